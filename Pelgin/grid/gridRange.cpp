// Clamp, band and masks: lane masks from the range tests select the kept
// value with a bitwise AND, so no cell is decided by a branch.
#include "Pelgin/grid/gridRange.h"

#include "Pelgin/grid/gridPack.h"

namespace Pelgin {

namespace {

using namespace GridLanes;

struct RangeLanes
{
  __m128 low, high, value;
  explicit RangeLanes(const GridRangeParams& range)
      : low(_mm_set1_ps(range.fLow)), high(_mm_set1_ps(range.fHigh)), value(_mm_set1_ps(range.fValue))
  {
  }
  __m128 Inside(__m128 v) const { return _mm_and_ps(_mm_cmple_ps(v, high), _mm_cmplt_ps(low, v)); }
  // maxps and minps give their second operand for a NaN: the clamp of a NaN is high.
  __m128 Clamp(__m128 v) const { return _mm_min_ps(_mm_max_ps(low, v), high); }
};

} // namespace

CXMGrid* GridClamp(const CXMGrid& grid, const GridRangeParams& range)
{
  RangeLanes lanes(range);
  return MapGridToNew<kOwnPacking>(grid, [&](__m128 v) { return lanes.Clamp(v); });
}

void GridClampInPlace(CXMGrid& grid, const GridRangeParams& range)
{
  RangeLanes lanes(range);
  MapGrid<kOwnPacking>(grid, grid, [&](__m128 v) { return lanes.Clamp(v); });
}

CXMGrid* GridBand(const CXMGrid& grid, const GridRangeParams& range)
{
  RangeLanes lanes(range);
  return MapGridToNew<kOwnPacking>(grid, [&](__m128 v) { return _mm_and_ps(lanes.Inside(v), v); });
}

CXMGrid* GridMask(const CXMGrid& grid, const GridRangeParams& range)
{
  RangeLanes lanes(range);
  return MapGridToNew<kOwnPacking>(grid, [&](__m128 v) { return _mm_and_ps(lanes.Inside(v), lanes.value); });
}

void GridMaskInPlace(CXMGrid& grid, const GridRangeParams& range)
{
  RangeLanes lanes(range);
  MapGrid<kOwnPacking>(grid, grid, [&](__m128 v) { return _mm_and_ps(lanes.Inside(v), lanes.value); });
}

CXMGrid* GridBitMask(const CXMGrid& grid, const GridRangeParams& range)
{
  RangeLanes lanes(range);
  return MapGridToNew<Corvel::UInt1>(grid, [&](__m128 v) { return _mm_and_ps(lanes.Inside(v), lanes.value); });
}

} // namespace Pelgin
