// Cell access of every packing: blocks of 16 cells, single cells and the
// bilinear reads and writes at fractional coordinates. A single-cell change
// in an integer or bit grid reads its group of four and stores it again.
#include <cmath>

#include "Pelgin/grid/gridPack.h"
#include "Pelgin/grid/gridTemplate.h"

namespace Pelgin {

namespace {

using GridLanes::Pack;

// Truncates toward zero; false for NaN and values no cell index can hold.
bool TruncCell(float f, int32_t& n)
{
  // The range test is negated so that NaN, which fails both comparisons, is refused too; the cast
  // after it is undefined for values outside 32 bits.
  if (!(f > -2147483648.0f && f < 2147483648.0f))
    return false;
  n = int32_t(f);
  return true;
}

bool Inside(const CXMGrid& g, int32_t x, int32_t y)
{
  return x >= 0 && y >= 0 && x < g.m_uSize && y < g.m_uSize;
}

// The base cell of a fractional position, its fractions and which
// neighbours take part.
struct Bilinear
{
  int32_t ix, iy;
  float tx, ty;
  bool bUseX, bUseY;

  // Truncation puts a position between -1 and 0 into cell 0 with a negative fraction: fx = -0.4
  // gives ix 0 and tx -0.4, so bUseX is false and column 0 stands alone.
  bool Init(const CXMGrid& g, float fx, float fy)
  {
    if (!TruncCell(fx, ix) || !TruncCell(fy, iy))
      return false;
    tx = fx - float(ix);
    ty = fy - float(iy);
    // A fraction above the threshold implies a base of 0 or more, and the second test that a
    // further column exists. Neighbours of an inside base are therefore inside too, and GetAt
    // reads them unchecked.
    bUseX = tx > 0.000001f && ix < g.m_uSize - 1;
    bUseY = ty > 0.000001f && iy < g.m_uSize - 1;
    return true;
  }
};

template <int P> void SetLane(CXMGrid& g, int32_t i, float v, bool bAdd)
{
  alignas(16) float afGroup[4];
  // Cell 6, for example, is lane 2 of the group that starts at cell 4.
  _mm_store_ps(afGroup, Pack<P>::Load(g.m_pData, i & ~3));
  afGroup[i & 3] = bAdd ? afGroup[i & 3] + v : v;
  Pack<P>::Store(g.m_pData, i & ~3, _mm_load_ps(afGroup));
}

} // namespace

template <int P> void GridCellOps<P>::ReadBlock16(const CXMGrid& g, int32_t i, float* pOut)
{
  int32_t nCells = g.CellCount();
  // pOut must be 16-byte aligned; a group that starts past the last cell reads as zeros.
  for (int32_t k = 0; k < 16; k += 4)
    _mm_store_ps(pOut + k, i + k < nCells ? Pack<P>::Load(g.m_pData, i + k) : _mm_setzero_ps());
}

template <int P> void GridCellOps<P>::WriteBlock16(CXMGrid& g, int32_t i, const float* pIn)
{
  int32_t nCells = g.CellCount();
  for (int32_t k = 0; k < 16 && i + k < nCells; k += 4)
    Pack<P>::Store(g.m_pData, i + k, _mm_load_ps(pIn + k));
}

template <int P> float GridCellOps<P>::Get(const CXMGrid& g, int32_t x, int32_t y)
{
  return Pack<P>::Cell(g.m_pData, g.m_uSize * y + x);
}

template <int P> void GridCellOps<P>::Set(CXMGrid& g, int32_t x, int32_t y, float v)
{
  int32_t i = g.m_uSize * y + x;
  if constexpr (P == Corvel::Float32)
    Pack<P>::Cells(g.m_pData)[i] = v;
  else
    SetLane<P>(g, i, v, false);
}

template <int P> void GridCellOps<P>::Add(CXMGrid& g, int32_t x, int32_t y, float v)
{
  int32_t i = g.m_uSize * y + x;
  if constexpr (P == Corvel::Float32)
    Pack<P>::Cells(g.m_pData)[i] += v;
  else
    SetLane<P>(g, i, v, true);
}

template <int P> float GridCellOps<P>::GetAt(const CXMGrid& g, float fx, float fy)
{
  Bilinear b;
  if (!b.Init(g, fx, fy) || !Inside(g, b.ix, b.iy))
    return 0.0f;
  float c00 = Get(g, b.ix, b.iy);
  if constexpr (P == Corvel::UInt1)
    return c00;
  if (b.bUseX && b.bUseY) {
    float c10 = Get(g, b.ix + 1, b.iy), c01 = Get(g, b.ix, b.iy + 1), c11 = Get(g, b.ix + 1, b.iy + 1);
    // With c00 = 0, c10 = 4, c01 = 8, c11 = 16, tx = 0.5 and ty = 0.25 this is (4 * 0.5 + 8) *
    // 0.25 + 2 = 4.5.
    return ((c11 - c01 - c10 + c00) * b.tx + (c01 - c00)) * b.ty + (c10 - c00) * b.tx + c00;
  }
  if (b.bUseX)
    return (Get(g, b.ix + 1, b.iy) - c00) * b.tx + c00;
  if (b.bUseY)
    return (Get(g, b.ix, b.iy + 1) - c00) * b.ty + c00;
  return c00;
}

template <int P> void GridCellOps<P>::ShareAt(CXMGrid& g, float fx, float fy, float v, bool bAdd)
{
  Bilinear b;
  if (!b.Init(g, fx, fy))
    return;
  // A share that falls outside the grid is dropped. With bAdd false a cell is set to its share of
  // v, not to v itself.
  auto put = [&](int32_t x, int32_t y, float fShare) {
    if (Inside(g, x, y))
      bAdd ? Add(g, x, y, fShare) : Set(g, x, y, fShare);
  };
  if (P == Corvel::UInt1 || (!b.bUseX && !b.bUseY)) {
    put(b.ix, b.iy, v);
  } else if (b.bUseX && b.bUseY) {
    // The four weights add up to 1: v = 8 at tx = 0.5 and ty = 0.25 is split into 3, 1, 3 and 1,
    // in the order written.
    float fTxTy = b.tx * b.ty;
    put(b.ix, b.iy, (1.0f - b.tx - b.ty + fTxTy) * v);
    put(b.ix, b.iy + 1, (b.ty - fTxTy) * v);
    put(b.ix + 1, b.iy, (b.tx - fTxTy) * v);
    put(b.ix + 1, b.iy + 1, fTxTy * v);
  } else if (b.bUseX) {
    put(b.ix, b.iy, (1.0f - b.tx) * v);
    put(b.ix + 1, b.iy, b.tx * v);
  } else {
    put(b.ix, b.iy, (1.0f - b.ty) * v);
    put(b.ix, b.iy + 1, b.ty * v);
  }
}

PELGIN_GRID_INSTANTIATE(GridCellOps);

} // namespace Pelgin
