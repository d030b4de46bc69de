// Value grids: n x n cells in one of four packings, read as floats and stored
// by the packing's store rule. Grids live on the script thread; a grid is
// owned by the script values that hold it (m_nRefs) and destroyed with delete.
// Cell coordinates are the caller's to keep inside the grid unless an
// operation says otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace Corvel {

struct Point;

// Cell packings; the codes are what scripts see.
enum GridPacking : int32_t
{
  UInt1 = 0,   // one bit, cell i = bit i % 8 of byte i / 8
  Int8 = 1,    // signed byte, stored clamped to -127..127, truncated
  Int16 = 2,   // signed 16-bit, stored clamped to -32767..32767, rounded half to even
  Float32 = 3, // float, stored unchanged; cells start on a 16-byte boundary
};

} // namespace Corvel

namespace Pelgin {

class CXMGrid;

// A stamp's combiner: the new cell from the old one, the stamp's value w and
// the bounds lo and hi (gridFloat.h has the four).
using GridCircleFn = float (*)(float fOld, float w, float fLo, float fHi);

// The abstract grid: the record and the packing-dependent operations.
class BaseGrid
{
public:
  enum : int32_t { MaxSide = 16384 };

  BaseGrid(const BaseGrid&) = delete;
  BaseGrid& operator=(const BaseGrid&) = delete;
  // Frees the cell block to where it came from.
  virtual ~BaseGrid();

  // The 16 cells from index i (a multiple of 4) as floats; pOut 16-byte
  // aligned. Groups that start past the last cell read as 0.
  virtual void ReadBlock16(int32_t i, float* pOut) const = 0;
  // Stores 16 floats into the cells from index i (a multiple of 4); groups
  // that start past the last cell are not written.
  virtual void WriteBlock16(int32_t i, const float* pIn) = 0;
  virtual float Get(int32_t x, int32_t y) const = 0;
  // Bilinear value at fractional cell coordinates (bits: the truncated cell);
  // 0 when the base cell lies outside the grid.
  virtual float GetAt(float fx, float fy) const = 0;
  // Share v over up to four cells by the bilinear weights; shares that fall
  // outside the grid are dropped.
  virtual void SetAt(float fx, float fy, float v) = 0;
  virtual void AddAt(float fx, float fy, float v) = 0;
  virtual void Set(int32_t x, int32_t y, float v) = 0;
  // Raw copy of exactly m_uBytes bytes over the cells; false (nothing
  // changed) for any other length.
  virtual bool SetData(const void* pBytes, int32_t nLength) = 0;
  virtual void Add(int32_t x, int32_t y, float v) = 0;

  // Shape and neighbourhood operations; each new grid is null when memory
  // runs out or the result's side lies outside 1..MaxSide.
  // Same packing and side, same cell bytes.
  virtual CXMGrid* Clone() const = 0;
  // Float32 grids of 0 and 1 (sources read by their packing): a border cell
  // copies whether its source is non-zero; an inner cell is 1 when all
  // (Erode) or any (Dilate) of its 3 x 3 neighbourhood are non-zero.
  virtual CXMGrid* Erode() const = 0;
  virtual CXMGrid* Dilate() const = 0;
  // Float32 grid of the 3 x 3 weighted sums (weights row by row from
  // (x - 1, y - 1)); border cells copy the source.
  virtual CXMGrid* Filter3x3(const float* pWeights) const = 0;
  // Float32 grid of side trunc((|c| + |s|) n + 0.5) sampled from this grid
  // turned by the angle of cosine c and sine s about the centres; fill where
  // the source has no cell.
  virtual CXMGrid* Rotate(float c, float s, float fFill) const = 0;
  // Writes v into a border band of width w (v truncated and cut to 8 or 16
  // bits unclamped, a bit set when v is not 0).
  virtual void Frame(int32_t w, float v) = 0;
  // Bit grid: set on cells <= t with an edge neighbour > t; border clear.
  virtual CXMGrid* Outline(float t) const = 0;
  // Float32 grid: for positive cells the mean direction, in degrees
  // [0, 180), to the positive cells within radius r (the grid wraps).
  virtual CXMGrid* Orientation(int32_t r) const = 0;
  // Chamfer distances (3 per step, 4.2426405 per diagonal) to the nearest
  // non-zero cell. A Float32 grid is changed in place and returned itself;
  // other packings give a new Float32 grid.
  virtual CXMGrid* DistanceTransform() = 0;
  // Float32 only: shrink by block means (both sides powers of two) or grow
  // by a whole factor, copying or with the wrapped bicubic; null otherwise.
  virtual CXMGrid* Resize(int32_t m, bool bInterpolate) const = 0;
  // Same packing, side m: the top left min(n, m) square copied, the rest
  // filled (converted as for Frame).
  virtual CXMGrid* Extend(int32_t m, float fFill) const = 0;

  // Stamps into this grid at (x, y), which may lie partly or wholly outside.
  // Each returns false and changes nothing when a grid argument does not fit:
  // RasterizeAdd needs the source in this grid's packing, the masks must be
  // bit grids, and the value grid of RasterizeCopyMask this grid's side and
  // packing.
  virtual bool RasterizeAdd(const CXMGrid& source, int32_t x, int32_t y) = 0;
  virtual bool RasterizeMask(float fValue, const CXMGrid& mask, int32_t x, int32_t y) = 0;
  virtual bool RasterizeCopyMask(const CXMGrid& values, const CXMGrid& mask, int32_t x, int32_t y) = 0;

  void* m_pBlock = nullptr;     // the block as allocated; null only while constructing fails
  uint8_t* m_pData = nullptr;   // cell 0; 16-byte aligned for Float32
  int32_t m_packing;            // Corvel::GridPacking
  int32_t m_uSize;              // side n in cells
  int32_t m_uBytes;             // bytes the cells occupy
  std::string m_strName;        // free for the owner; no operation uses it
  int32_t m_nRefs = 0;          // script values holding the grid
  bool m_bDtmMemory = false;    // the block came from memory lent by texture streaming

protected:
  BaseGrid(int32_t nPacking, int32_t nSide);
};

// A grid as everything outside the grid code sees it.
class CXMGrid : public BaseGrid
{
public:
  int32_t GetSize() const { return m_uSize; }
  int32_t GetPacking() const { return m_packing; }
  int32_t CellCount() const { return m_uSize * m_uSize; }

  // Stamps a disc of radius nOuter (world units, nStep per cell) centred on
  // the point's x and y into a Float32 grid: w = v within nInner, falling
  // linearly to 0 at nOuter; pStretch (percent per axis) lengthens one side
  // of each axis. Cells are measured from their low corner; each row starts
  // where the row before first wrote. On return fLo and fHi hold the least
  // and greatest values written (1 and 0 when none). False, nothing
  // changed, for another packing or nStep <= 0.
  static bool ApplyCircle(CXMGrid& grid, GridCircleFn combine, float v, const Corvel::Point& centre, int32_t nInner,
                          int32_t nStep, float& fLo, float& fHi, int32_t nOuter, const Corvel::Point* pStretch);

protected:
  using BaseGrid::BaseGrid;
};

// A new grid with undefined cells, or null for a packing outside 0..3, a side
// outside 1..MaxSide or when memory runs out. Adds the cell bytes to
// "GridStats.Memory".
CXMGrid* CreateGrid(int32_t nPacking, int32_t nSide);
// As CreateGrid, with every cell byte 0.
CXMGrid* CreateClearedGrid(int32_t nPacking, int32_t nSide);
// Same packing and side as the model.
inline CXMGrid* CreateGridLike(const CXMGrid& model) { return CreateGrid(model.m_packing, model.m_uSize); }

// Bytes the cells of a grid take, and the size of its block with the spare
// bytes that let four-lane code read whole groups of 4 and 16 cells.
int32_t GridCellBytes(int32_t nPacking, int32_t nSide);
int32_t GridBlockBytes(int32_t nPacking, int32_t nSide);

// For a bit grid: out[k] = 1000 or 0 for the cells from..to-1.
void GridBitsToThousandths(const CXMGrid& grid, int32_t nFrom, int32_t nTo, int32_t* pOut);

} // namespace Pelgin
