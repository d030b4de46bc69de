// Point-wise transforms, four lanes at a time; two-grid forms have one loop
// per pair of packings.
#include "Pelgin/grid/gridTransform.h"

#include <cstring>

#include "Pelgin/grid/gridPack.h"
#include "Pelgin/grid/gridReduce.h"

namespace Pelgin {

namespace {

using namespace GridLanes;

// For -3 this is max(3, -3) = 3. A NaN stays NaN, since maxps gives its second operand, x.
__m128 AbsLanes(__m128 x) { return _mm_max_ps(_mm_sub_ps(_mm_setzero_ps(), x), x); }

// The factors a, b of the cell map a x + b that takes the range onto 0..1.
void NormalizeFactors(const GridMinMaxAccumulator& acc, float& a, float& b)
{
  // A range of 2..6 gives r = 4, a = 0.25 and b = -0.5, so 2 maps to 0 and 6 to 1. The test for r
  // = 0 avoids dividing by zero. If no cell was counted, the starting limits make r minus infinity
  // and both factors zero, so finite cells map to 0.
  float fMin = acc.GetMin(), r = acc.GetMax() - fMin;
  a = r == 0.0f ? 0.0f : 1.0f / r;
  b = r == 0.0f ? 0.0f : (-1.0f / r) * fMin;
}

// Feeds acc without restarting it, so callers pass a fresh one. It can fail only with a mask, when
// the sides differ.
bool RangeOf(const CXMGrid& grid, const CXMGrid* pMask, GridMinMaxAccumulator& acc)
{
  if (!pMask) {
    GridValueRange(grid, acc);
    return true;
  }
  return GridValueRangeMasked(grid, *pMask, acc);
}

// For a range of 2..6 the constant is 8, so 2 becomes 6 and 6 becomes 2. NaN cells do not affect
// it.
float InvertConstant(const CXMGrid& grid)
{
  GridMinMaxAccumulator acc;
  GridValueRange(grid, acc);
  return acc.GetMax() + acc.GetMin();
}

} // namespace

CXMGrid* GridNegate(const CXMGrid& grid)
{
  return MapGridToNew<kOwnPacking>(grid, [](__m128 x) { return _mm_sub_ps(_mm_setzero_ps(), x); });
}

CXMGrid* GridAbs(const CXMGrid& grid) { return MapGridToNew<kOwnPacking>(grid, AbsLanes); }

void GridAbsInPlace(CXMGrid& grid) { MapGrid<kOwnPacking>(grid, grid, AbsLanes); }

CXMGrid* GridSubtractFrom(const CXMGrid& grid, float c)
{
  __m128 cc = _mm_set1_ps(c);
  return MapGridToNew<kOwnPacking>(grid, [cc](__m128 x) { return _mm_sub_ps(cc, x); });
}

void GridSubtractFromInPlace(CXMGrid& grid, float c)
{
  __m128 cc = _mm_set1_ps(c);
  MapGrid<kOwnPacking>(grid, grid, [cc](__m128 x) { return _mm_sub_ps(cc, x); });
}

CXMGrid* GridScaleOffset(const CXMGrid& grid, float a, float b)
{
  __m128 aa = _mm_set1_ps(a), bb = _mm_set1_ps(b);
  return MapGridToNew<kOwnPacking>(grid, [aa, bb](__m128 x) { return _mm_add_ps(_mm_mul_ps(aa, x), bb); });
}

void GridScaleOffsetInPlace(CXMGrid& grid, float a, float b)
{
  __m128 aa = _mm_set1_ps(a), bb = _mm_set1_ps(b);
  MapGrid<kOwnPacking>(grid, grid, [aa, bb](__m128 x) { return _mm_add_ps(_mm_mul_ps(aa, x), bb); });
}

bool GridAddScaled(CXMGrid& grid, const CXMGrid& second, float k)
{
  if (grid.m_uSize != second.m_uSize)
    return false;
  __m128 kk = _mm_set1_ps(k);
  // The grid is both first input and output.
  MapGrids2(grid, second, grid, [kk](__m128 x, __m128 y) { return _mm_add_ps(_mm_mul_ps(kk, y), x); });
  return true;
}

CXMGrid* GridInterpolate(const CXMGrid& grid, const CXMGrid& target, float t, float m)
{
  if (grid.m_uSize != target.m_uSize)
    return nullptr;
  CXMGrid* pOut = CreateGridLike(grid);
  if (!pOut)
    return nullptr;
  __m128 tt = _mm_set1_ps(t), mm = _mm_set1_ps(m), zero = _mm_setzero_ps();
  MapGrids2(grid, target, *pOut, [&](__m128 a, __m128 b) {
    __m128 d = _mm_sub_ps(b, a);
    __m128 e = AbsLanes(d);
    // With a = 10, b = 4, t = 0.25 and m = 2, e is 6 and t of it 1.5; the minimum raises the step
    // to 2 and the cell becomes 8. With b = 11 the step of 2 is cut to e = 1, landing on the
    // target. The cap must come last, or m could overshoot.
    __m128 s = _mm_min_ps(_mm_max_ps(_mm_mul_ps(tt, e), mm), e);
    // Equal cells get -1 here, which is harmless because e = 0 caps a positive step to zero.
    __m128 direction = Select(_mm_cmplt_ps(zero, d), _mm_set1_ps(1.0f), _mm_set1_ps(-1.0f));
    return _mm_add_ps(_mm_mul_ps(s, direction), a);
  });
  return pOut;
}

CXMGrid* GridRepack(const CXMGrid& grid, int32_t nPacking)
{
  CXMGrid* pOut = CreateGrid(nPacking, grid.m_uSize);
  if (!pOut)
    return nullptr;
  // Float32 to Float32 needs no conversion, so the bytes are copied. Other equal packings still go
  // through load and store.
  if (nPacking == grid.m_packing && nPacking == Corvel::Float32) {
    std::memcpy(pOut->m_pData, grid.m_pData, size_t(grid.m_uBytes));
    return pOut;
  }
  WithPacking(grid.m_packing, [&](auto src) {
    WithPacking(nPacking, [&](auto dst) {
      MapGroups<decltype(src)::value, decltype(dst)::value>(grid.m_pData, pOut->m_pData, grid.CellCount(),
                                                            [](__m128 v, int32_t) { return v; });
    });
  });
  return pOut;
}

CXMGrid* GridInvert(const CXMGrid& grid) { return GridSubtractFrom(grid, InvertConstant(grid)); }

// The constant is complete before the first cell is overwritten; the range has to come from the
// old values.
void GridInvertInPlace(CXMGrid& grid) { GridSubtractFromInPlace(grid, InvertConstant(grid)); }

CXMGrid* GridNormalize(const CXMGrid& grid, const CXMGrid* pMask)
{
  GridMinMaxAccumulator acc;
  float a, b;
  if (!RangeOf(grid, pMask, acc))
    return nullptr;
  NormalizeFactors(acc, a, b);
  // The mask shapes only the range, while all cells are mapped. With a masked range of 2..6, a
  // cell of 10 outside the mask maps to 2 before it is stored.
  return GridScaleOffset(grid, a, b);
}

bool GridNormalizeInPlace(CXMGrid& grid, const CXMGrid* pMask)
{
  GridMinMaxAccumulator acc;
  float a, b;
  // Returns before any cell is written, so a mismatched mask leaves the grid as it was.
  if (!RangeOf(grid, pMask, acc))
    return false;
  NormalizeFactors(acc, a, b);
  GridScaleOffsetInPlace(grid, a, b);
  return true;
}

} // namespace Pelgin
