// Reductions, four lanes at a time. Positions are tracked per lane and
// resolved once at the end; lanes past the last cell are masked out.
#include "Pelgin/grid/gridReduce.h"

#include <cfloat>

#include "Pelgin/grid/gridPack.h"

namespace Pelgin {

namespace {

using namespace GridLanes;

// A cell passes a mask whose value there is above the float epsilon 2^-23.
inline __m128 MaskPasses(__m128 mask) { return _mm_cmpgt_ps(mask, _mm_set1_ps(FLT_EPSILON)); }

// The cell number goes into the lanes as raw integer bits; the cast to float lanes converts
// nothing. Select then moves those bits untouched, so large numbers stay exact.
inline __m128 SelectCell(__m128 take, int32_t nCell, __m128 cells)
{
  return Select(take, _mm_castsi128_ps(_mm_set1_epi32(nCell)), cells);
}

// The accumulator's vectors held in registers for one walk.
struct MinMaxLanes
{
  __m128 min, max, minCell, maxCell;
  // The accumulator must outlive this object, since the destructor writes back through the
  // reference.
  GridMinMaxAccumulator& acc;

  // Loading the stored state instead of fresh limits lets a walk continue an earlier one, so
  // several grids can feed one accumulator. The aligned loads rely on the alignas(16) of its
  // arrays.
  explicit MinMaxLanes(GridMinMaxAccumulator& a) : acc(a)
  {
    min = _mm_load_ps(acc.m_afMin);
    max = _mm_load_ps(acc.m_afMax);
    minCell = _mm_load_ps(reinterpret_cast<const float*>(acc.m_anMinCell));
    maxCell = _mm_load_ps(reinterpret_cast<const float*>(acc.m_anMaxCell));
  }
  // Until this runs the accumulator still holds the old values. The walks therefore keep the
  // object in an inner block, which ends before they return.
  ~MinMaxLanes()
  {
    _mm_store_ps(acc.m_afMin, min);
    _mm_store_ps(acc.m_afMax, max);
    _mm_store_ps(reinterpret_cast<float*>(acc.m_anMinCell), minCell);
    _mm_store_ps(reinterpret_cast<float*>(acc.m_anMaxCell), maxCell);
  }
  // Records the first cell of the group, not the cell itself; PickLane adds the lane number later.
  // With the counter at 0 and i = 8, a new minimum in lane 2 stores 8 and is reported as cell 10.
  void FeedWithCells(__m128 v, __m128 take, int32_t i)
  {
    // Both tests run before either vector changes, so the first cell a lane sees can become its
    // minimum and its maximum at once.
    __m128 less = _mm_and_ps(_mm_cmplt_ps(v, min), take);
    __m128 more = _mm_and_ps(_mm_cmplt_ps(max, v), take);
    min = Select(less, v, min);
    minCell = SelectCell(less, acc.m_nCounter + i, minCell);
    max = Select(more, v, max);
    maxCell = SelectCell(more, acc.m_nCounter + i, maxCell);
  }
  // minps/maxps give their second operand for a NaN, so NaN cells leave the range.
  void FeedRange(__m128 v, __m128 take)
  {
    // Select keeps the old value in lanes that take excludes; without it a masked-out cell would
    // still widen the range.
    min = Select(take, _mm_min_ps(v, min), min);
    max = Select(take, _mm_max_ps(v, max), max);
  }
};

// The cell count rounded up to whole groups: 9 cells give 12. The counter stays a multiple of
// four, so position modulo 4 still names the lane when another grid follows.
int32_t GroupsEnd(const CXMGrid& grid) { return (grid.CellCount() + 3) & ~3; }

// The packing is resolved once, outside the loop, and bCells at compile time. The counter moves in
// both forms, even when no positions are recorded.
template <bool bCells> void Walk(const CXMGrid& grid, GridMinMaxAccumulator& acc)
{
  {
    MinMaxLanes lanes(acc);
    WithPacking(grid.m_packing, [&](auto tag) {
      VisitGroups<decltype(tag)::value>(grid.m_pData, grid.CellCount(), [&](__m128 v, int32_t i, __m128 valid) {
        bCells ? lanes.FeedWithCells(v, valid, i) : lanes.FeedRange(v, valid);
      });
    });
  }
  acc.m_nCounter += GroupsEnd(grid);
}

template <bool bCells> bool WalkMasked(const CXMGrid& grid, const CXMGrid& mask, GridMinMaxAccumulator& acc)
{
  // Checked before any state is loaded, so a refused mask leaves the values, positions and counter
  // as they were.
  if (grid.m_uSize != mask.m_uSize)
    return false;
  {
    MinMaxLanes lanes(acc);
    WithPacking(grid.m_packing, [&](auto a) {
      WithPacking(mask.m_packing, [&](auto m) {
        constexpr int PA = decltype(a)::value, PM = decltype(m)::value;
        VisitGroups2<PA, PM>(grid.m_pData, mask.m_pData, grid.CellCount(),
                             [&](__m128 v, __m128 mv, int32_t i, __m128 valid) {
                               // A lane counts when it is a real cell and its mask value passes. A
                               // NaN mask value fails the comparison and excludes the cell.
                               __m128 take = _mm_and_ps(valid, MaskPasses(mv));
                               bCells ? lanes.FeedWithCells(v, take, i) : lanes.FeedRange(v, take);
                             });
      });
    });
  }
  acc.m_nCounter += GroupsEnd(grid);
  return true;
}

// Lane 0 first; a later lane replaces the choice only when bBetter(lane, choice).
template <class Better> float PickLane(const float* pValues, const int32_t* pCells, int32_t* pCell, Better bBetter)
{
  // Minima {2, 1, 1, 5} with group cells {0, 4, 0, 8} choose lane 1: the value is 1 and the cell 4
  // + 1 = 5. Lane 2 ties but does not replace it, although its cell 2 comes earlier.
  int32_t k = 0;
  for (int32_t j = 1; j < 4; ++j)
    if (bBetter(pValues[j], pValues[k]))
      k = j;
  // The -1 must pass through unchanged; adding the lane number would turn "none" in lane 2 into
  // cell 1.
  if (pCell)
    *pCell = pCells[k] < 0 ? -1 : pCells[k] + k;
  return pValues[k];
}

// A new Float32 grid from the groups of several Float32 grids of one side.
template <class Fold> CXMGrid* FoldGrids(std::span<const CXMGrid* const> grids, Fold&& fold)
{
  if (grids.size() < 2)
    return nullptr;
  // The first pass tests grids[0] itself for null, so the later passes can read its side.
  for (const CXMGrid* p : grids)
    if (!p || p->m_packing != Corvel::Float32 || p->m_uSize != grids[0]->m_uSize)
      return nullptr;
  CXMGrid* pOut = CreateGridLike(*grids[0]);
  if (!pOut)
    return nullptr;
  using F = Pack<Corvel::Float32>;
  // Whole groups are written, so the last one may reach beyond the last cell.
  for (int32_t i = 0, nCells = pOut->CellCount(); i < nCells; i += 4)
    F::Store(pOut->m_pData, i, fold(i));
  return pOut;
}

} // namespace

void GridMinMaxAccumulator::Start()
{
  for (int k = 0; k < 4; ++k) {
    // These limits are also what GetMin and GetMax return when nothing was fed. The comparisons
    // are strict, so a cell equal to a limit leaves the position at -1.
    m_afMin[k] = FLT_MAX;
    m_afMax[k] = -FLT_MAX;
    m_anMinCell[k] = -1;
    m_anMaxCell[k] = -1;
  }
  m_nCounter = 0;
}

float GridMinMaxAccumulator::GetMin(int32_t* pCell) const
{
  return PickLane(m_afMin, m_anMinCell, pCell, [](float fLane, float fChoice) { return fChoice > fLane; });
}

float GridMinMaxAccumulator::GetMax(int32_t* pCell) const
{
  return PickLane(m_afMax, m_anMaxCell, pCell, [](float fLane, float fChoice) { return fLane > fChoice; });
}

double GridElementsSum(const CXMGrid& grid)
{
  __m128 sum = _mm_setzero_ps();
  WithPacking(grid.m_packing, [&](auto tag) {
    VisitGroups<decltype(tag)::value>(grid.m_pData, grid.CellCount(), [&](__m128 v, int32_t, __m128 valid) {
      // The AND turns lanes past the last cell into zeros. A NaN in a real cell does reach the
      // sum.
      sum = _mm_add_ps(sum, _mm_and_ps(v, valid));
    });
  });
  alignas(16) float afLanes[4];
  _mm_store_ps(afLanes, sum);
  return ((double(afLanes[3]) + afLanes[2]) + afLanes[1]) + afLanes[0];
}

void GridMinMax(const CXMGrid& grid, GridMinMaxAccumulator& acc) { Walk<true>(grid, acc); }

bool GridMinMaxMasked(const CXMGrid& grid, const CXMGrid& mask, GridMinMaxAccumulator& acc)
{
  return WalkMasked<true>(grid, mask, acc);
}

// Positions are left alone, so after a fresh Start GetMin and GetMax report cell -1 along with a
// valid value.
void GridValueRange(const CXMGrid& grid, GridMinMaxAccumulator& acc) { Walk<false>(grid, acc); }

bool GridValueRangeMasked(const CXMGrid& grid, const CXMGrid& mask, GridMinMaxAccumulator& acc)
{
  return WalkMasked<false>(grid, mask, acc);
}

namespace {

// Cell-wise fold with a lane function; the later grid is minps/maxps's first operand.
template <__m128 (*Lane)(__m128, __m128)> CXMGrid* FoldExtreme(std::span<const CXMGrid* const> grids)
{
  using F = Pack<Corvel::Float32>;
  return FoldGrids(grids, [&](int32_t i) {
    __m128 acc = F::Load(grids[0]->m_pData, i);
    // A NaN in a later grid is skipped, because the accumulator is the second operand. One in the
    // first grid stays for the same reason: 3 then NaN gives 3, NaN then 3 gives NaN.
    for (size_t g = 1; g < grids.size(); ++g)
      acc = Lane(F::Load(grids[g]->m_pData, i), acc);
    return acc;
  });
}

__m128 LaneMin(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
__m128 LaneMax(__m128 a, __m128 b) { return _mm_max_ps(a, b); }

} // namespace

CXMGrid* GridsMin(std::span<const CXMGrid* const> grids) { return FoldExtreme<LaneMin>(grids); }

CXMGrid* GridsMax(std::span<const CXMGrid* const> grids) { return FoldExtreme<LaneMax>(grids); }

CXMGrid* GridsMaxIndex(std::span<const CXMGrid* const> grids)
{
  using F = Pack<Corvel::Float32>;
  return FoldGrids(grids, [&](int32_t i) {
    __m128 acc = F::Load(grids[0]->m_pData, i), index = _mm_set1_ps(1.0f);
    for (size_t g = 1; g < grids.size(); ++g) {
      __m128 v = F::Load(grids[g]->m_pData, i);
      // Strict, so a tie keeps the earlier grid: cells 2, 5, 5 give 2. If the first grid holds NaN
      // no later value compares greater, and the answer stays 1.
      __m128 take = _mm_cmplt_ps(acc, v);
      acc = Select(take, v, acc);
      index = Select(take, _mm_set1_ps(float(g + 1)), index);
    }
    return index;
  });
}

} // namespace Pelgin
