// The grid class of each packing. Its operations are written once per topic
// as class templates over the packing (gridCells.cpp, gridRaster.cpp, ...),
// each instantiated for the four packings in its own file. Private to the
// grid code.
#pragma once

#include "Pelgin/grid/gridGrid.h"

// Instantiates a topic's class template for the four packings, at the end
// of the file that defines its members.
#define PELGIN_GRID_INSTANTIATE(Ops)         \
  template struct Ops<Corvel::UInt1>;        \
  template struct Ops<Corvel::Int8>;         \
  template struct Ops<Corvel::Int16>;        \
  template struct Ops<Corvel::Float32>

namespace Pelgin {

// Cell access (gridCells.cpp).
template <int P> struct GridCellOps
{
  static void ReadBlock16(const CXMGrid& g, int32_t i, float* pOut);
  static void WriteBlock16(CXMGrid& g, int32_t i, const float* pIn);
  static float Get(const CXMGrid& g, int32_t x, int32_t y);
  static float GetAt(const CXMGrid& g, float fx, float fy);
  // Serves both SetAt and AddAt; bAdd tells them apart.
  static void ShareAt(CXMGrid& g, float fx, float fy, float v, bool bAdd);
  static void Set(CXMGrid& g, int32_t x, int32_t y, float v);
  static void Add(CXMGrid& g, int32_t x, int32_t y, float v);
};

// Stamps (gridRaster.cpp).
template <int P> struct GridRasterOps
{
  // The source must have packing P, otherwise the result is false and g is unchanged. A stamp
  // wholly outside g counts as success. Partly outside it is clipped: side 4 at x = -1 on a side
  // of 10 covers columns 0 to 2, starting from stamp column 1.
  static bool Add(CXMGrid& g, const CXMGrid& source, int32_t x, int32_t y);
  // The mask must be a UInt1 grid whatever P is; fValue is written where its bit is set and other
  // cells keep their value.
  static bool Mask(CXMGrid& g, float fValue, const CXMGrid& mask, int32_t x, int32_t y);
  // The mask is the stamp and moves with x and y, but values is read at the destination's own
  // cell. That is why values must match g in side and packing, while the mask may have another
  // side.
  static bool CopyMask(CXMGrid& g, const CXMGrid& values, const CXMGrid& mask, int32_t x, int32_t y);
};

// Copies, rotation, frames, resizing (gridGeometry.cpp).
template <int P> struct GridGeometryOps
{
  static CXMGrid* Clone(const CXMGrid& g);
  static CXMGrid* Rotate(const CXMGrid& g, float c, float s, float fFill);
  // Works on g itself and returns nothing, unlike the other operations of this group, which take g
  // as const and return a grid.
  static void Frame(CXMGrid& g, int32_t w, float v);
  static CXMGrid* Resize(const CXMGrid& g, int32_t m, bool bInterpolate);
  static CXMGrid* Extend(const CXMGrid& g, int32_t m, float fFill);
};

// Neighbourhood operations (gridMorph.cpp, gridDistance.cpp).
template <int P> struct GridMorphOps
{
  static CXMGrid* Erode(const CXMGrid& g);
  static CXMGrid* Dilate(const CXMGrid& g);
  static CXMGrid* Filter3x3(const CXMGrid& g, const float* pWeights);
  static CXMGrid* Outline(const CXMGrid& g, float t);
  static CXMGrid* Orientation(const CXMGrid& g, int32_t r);
  // Takes g as non-const, unlike its neighbours, so the virtual method that forwards here is
  // non-const as well and cannot be called on a const grid.
  static CXMGrid* DistanceTransform(CXMGrid& g);
};

// Joins the virtual interface of CXMGrid to the static templates. A virtual call selects the
// packing of the grid it is made on, and from there P is a compile-time constant. The class adds
// no fields. A new operation needs a virtual method in the base, a static member in one of the Ops
// templates, defined before that file's instantiation line, and an override here.
template <int P> class CXMGridOf final : public CXMGrid
{
public:
  // Passing P to the base keeps the m_packing field in step with the template argument; code that
  // switches on the field, such as WithPacking, depends on that.
  explicit CXMGridOf(int32_t nSide) : CXMGrid(P, nSide) {}

  void ReadBlock16(int32_t i, float* pOut) const override { GridCellOps<P>::ReadBlock16(*this, i, pOut); }
  void WriteBlock16(int32_t i, const float* pIn) override { GridCellOps<P>::WriteBlock16(*this, i, pIn); }
  float Get(int32_t x, int32_t y) const override { return GridCellOps<P>::Get(*this, x, y); }
  float GetAt(float fx, float fy) const override { return GridCellOps<P>::GetAt(*this, fx, fy); }
  // Differs from AddAt in the last argument alone: false replaces, true adds.
  void SetAt(float fx, float fy, float v) override { GridCellOps<P>::ShareAt(*this, fx, fy, v, false); }
  void AddAt(float fx, float fy, float v) override { GridCellOps<P>::ShareAt(*this, fx, fy, v, true); }
  void Set(int32_t x, int32_t y, float v) override { GridCellOps<P>::Set(*this, x, y, v); }
  // Defined below the class, after the declaration of the GridSetData it calls.
  bool SetData(const void* pBytes, int32_t nLength) override;
  void Add(int32_t x, int32_t y, float v) override { GridCellOps<P>::Add(*this, x, y, v); }

  CXMGrid* Clone() const override { return GridGeometryOps<P>::Clone(*this); }
  CXMGrid* Erode() const override { return GridMorphOps<P>::Erode(*this); }
  CXMGrid* Dilate() const override { return GridMorphOps<P>::Dilate(*this); }
  CXMGrid* Filter3x3(const float* pWeights) const override { return GridMorphOps<P>::Filter3x3(*this, pWeights); }
  CXMGrid* Rotate(float c, float s, float fFill) const override { return GridGeometryOps<P>::Rotate(*this, c, s, fFill); }
  void Frame(int32_t w, float v) override { GridGeometryOps<P>::Frame(*this, w, v); }
  CXMGrid* Outline(float t) const override { return GridMorphOps<P>::Outline(*this, t); }
  CXMGrid* Orientation(int32_t r) const override { return GridMorphOps<P>::Orientation(*this, r); }
  CXMGrid* DistanceTransform() override { return GridMorphOps<P>::DistanceTransform(*this); }
  CXMGrid* Resize(int32_t m, bool bInterpolate) const override
  {
    return GridGeometryOps<P>::Resize(*this, m, bInterpolate);
  }
  CXMGrid* Extend(int32_t m, float fFill) const override { return GridGeometryOps<P>::Extend(*this, m, fFill); }

  bool RasterizeAdd(const CXMGrid& source, int32_t x, int32_t y) override
  {
    // P is the packing of the destination. The source arrives as a plain CXMGrid of any packing,
    // so the operation compares its m_packing at run time and its false is passed on.
    return GridRasterOps<P>::Add(*this, source, x, y);
  }
  bool RasterizeMask(float fValue, const CXMGrid& mask, int32_t x, int32_t y) override
  {
    return GridRasterOps<P>::Mask(*this, fValue, mask, x, y);
  }
  bool RasterizeCopyMask(const CXMGrid& values, const CXMGrid& mask, int32_t x, int32_t y) override
  {
    return GridRasterOps<P>::CopyMask(*this, values, mask, x, y);
  }
};

// The same for every packing: a plain byte copy.
bool GridSetData(CXMGrid& g, const void* pBytes, int32_t nLength);

// Nothing here depends on P, so one ordinary function serves the four packings and its result is
// returned as is.
template <int P> bool CXMGridOf<P>::SetData(const void* pBytes, int32_t nLength)
{
  return GridSetData(*this, pBytes, nLength);
}

} // namespace Pelgin
