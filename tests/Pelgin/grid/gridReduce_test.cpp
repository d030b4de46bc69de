// Reductions against a lane model written from the rules: lane k sees the
// cells of remainder k in index order, positions resolve at the end, places
// past the last cell never count. Then the worked cases.
#include "Pelgin/grid/gridReduce.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;
using Pelgin::GridMinMaxAccumulator;

// Reference for the four-lane minimum and maximum. The constructor gathers one running best per
// index remainder, and Min and Max then choose among the four lanes, so the tie rules follow lane
// order instead of plain cell order.
struct LaneModel
{
  // A lane that takes no cell keeps these limits. With nothing taken at all, the minimum reads
  // FLT_MAX and the maximum -FLT_MAX.
  float afMin[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
  float afMax[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
  // Holds the index of the first cell of the winning group, not of the cell itself; -1 means the
  // lane has taken nothing.
  int32_t anMinCell[4] = {-1, -1, -1, -1}, anMaxCell[4] = {-1, -1, -1, -1};

  // Both lists must have the same length, since take is indexed by cell.
  LaneModel(const std::vector<float>& cells, const std::vector<bool>& take)
  {
    for (size_t i = 0; i < cells.size(); ++i) {
      size_t k = i % 4;
      if (!take[i])
        continue;
      // Strict, so the earliest group keeps a tie within the lane. NaN fails the comparison and
      // never enters, here or in the maximum.
      if (cells[i] < afMin[k]) {
        afMin[k] = cells[i];
        // Cell 6 is in lane 2 and stores 4; Pick adds the lane number back to give 6.
        anMinCell[k] = int32_t(i - k);
      }
      if (afMax[k] < cells[i]) {
        afMax[k] = cells[i];
        anMaxCell[k] = int32_t(i - k);
      }
    }
  }
  // Lane 0 first; a later lane only when strictly better.
  template <class Better> static float Pick(const float* pValues, const int32_t* pCells, int32_t& nCell, Better better)
  {
    size_t k = 0;
    // An equal value in a later lane does not replace the current one. With 5 at cells 1 and 4,
    // lane 0 wins and reports cell 4, although cell 1 comes first.
    for (size_t j = 1; j < 4; ++j)
      if (better(pValues[j], pValues[k]))
        k = j;
    // The lane number is added only to a real position, so an empty lane reports -1.
    nCell = pCells[k] < 0 ? -1 : pCells[k] + int32_t(k);
    return pValues[k];
  }
  // Pick passes the later lane's value as a and the current best as b, so b > a means that the
  // later one is smaller.
  float Min(int32_t& nCell) const { return Pick(afMin, anMinCell, nCell, [](float a, float b) { return b > a; }); }
  float Max(int32_t& nCell) const { return Pick(afMax, anMaxCell, nCell, [](float a, float b) { return a > b; }); }
};

// Adds in float within each lane and widens to double only for the final sum, from lane 3 down to
// lane 0. The test compares for exact equality, so changing the precision or the order could
// change the rounding and break the match.
double ModelSum(const std::vector<float>& cells)
{
  float afLanes[4] = {};
  for (size_t i = 0; i < cells.size(); ++i)
    afLanes[i % 4] += cells[i];
  return ((double(afLanes[3]) + afLanes[2]) + afLanes[1]) + afLanes[0];
}

// Checks values by bit pattern and positions by cell index, so a right value found at the wrong
// tied cell still fails.
void ExpectAccumulator(const GridMinMaxAccumulator& acc, const LaneModel& model)
{
  int32_t nCell = 0, nWant = 0;
  EXPECT_TRUE(Same(acc.GetMin(&nCell), model.Min(nWant)));
  EXPECT_EQ(nCell, nWant);
  EXPECT_TRUE(Same(acc.GetMax(&nCell), model.Max(nWant)));
  EXPECT_EQ(nCell, nWant);
}

// Finite values with many ties, so that lane order and the earliest group matter.
std::vector<float> TiedValues(std::mt19937& rng, int32_t nCount)
{
  std::vector<float> values;
  // Only seven values are possible, from -4.5 to 4.5 in steps of 1.5. The remainder is cast to
  // signed before 3 is subtracted, so half of the nonzero ones are negative.
  for (int32_t i = 0; i < nCount; ++i)
    values.push_back(float(int32_t(rng() % 7) - 3) * 1.5f);
  return values;
}

TEST(GridReduceModel, SumAndMinMaxWithAndWithoutMasks)
{
  std::mt19937 rng(130);
  for (int32_t nSide : kSides)
    for (int32_t nPacking : kPackings) {
      GridPtr grid = Make(nPacking, nSide, TiedValues(rng, nSide * nSide));
      std::vector<float> cells = Cells(*grid);
      SCOPED_TRACE(std::string(PackingName(nPacking)) + " side " + std::to_string(nSide));
      EXPECT_EQ(Pelgin::GridElementsSum(*grid), ModelSum(cells));

      GridMinMaxAccumulator acc;
      Pelgin::GridMinMax(*grid, acc);
      ExpectAccumulator(acc, LaneModel(cells, std::vector<bool>(cells.size(), true)));

      for (int32_t nMaskPacking : kPackings) {
        SCOPED_TRACE(std::string("mask ") + PackingName(nMaskPacking));
        GridPtr mask = Make(nMaskPacking, nSide, TiedValues(rng, nSide * nSide));
        std::vector<bool> take;
        // The threshold is strict, and it applies to the mask cells as stored: zeros and negatives
        // exclude their cells, and in a bit mask just the set bits take part.
        for (float m : Cells(*mask))
          take.push_back(m > FLT_EPSILON);
        LaneModel model(cells, take);
        // The accumulator is reused, so Start has to clear the earlier result before each further
        // reduction.
        acc.Start();
        ASSERT_TRUE(Pelgin::GridMinMaxMasked(*grid, *mask, acc));
        ExpectAccumulator(acc, model);
        acc.Start();
        // Only the two values are compared after this form, not their positions.
        ASSERT_TRUE(Pelgin::GridValueRangeMasked(*grid, *mask, acc));
        int32_t nIgnored;
        EXPECT_EQ(acc.GetMin(), model.Min(nIgnored));
        EXPECT_EQ(acc.GetMax(), model.Max(nIgnored));
      }
    }
}

TEST(GridReduce, PlacesPastTheLastCellNeverCount)
{
  // Side 3 of positive cells: the zeros past cell 8 must not be the minimum,
  // nor -5 left in a bit grid's unused bits.
  GridPtr grid = Make(Corvel::Float32, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  GridMinMaxAccumulator acc;
  Pelgin::GridMinMax(*grid, acc);
  int32_t nCell;
  EXPECT_EQ(acc.GetMin(&nCell), 1.0f);
  EXPECT_EQ(nCell, 0);
  acc.Start();
  Pelgin::GridValueRange(*grid, acc);
  EXPECT_EQ(acc.GetMin(), 1.0f);

  GridPtr bits = Make(Corvel::UInt1, 3);
  std::vector<uint8_t> raw = {0xFF, 0xFF}; // bits 9..15 set past the last cell
  bits->SetData(raw.data(), 2);
  // Nine cells of one; counting the seven spare bits as well would give 16.
  EXPECT_EQ(Pelgin::GridElementsSum(*bits), 9.0);
  GridPtr negative = Make(Corvel::Int16, 1, {-5});
  EXPECT_EQ(Pelgin::GridElementsSum(*negative), -5.0);
}

TEST(GridReduce, WorkedCases)
{
  GridMinMaxAccumulator acc;
  int32_t nCell = 0;
  // Every cell ties, so both positions must be the first cell of lane 0.
  GridPtr equal = Make(Corvel::Int8, 4, std::vector<float>(16, 7));
  Pelgin::GridMinMax(*equal, acc);
  EXPECT_EQ(acc.GetMin(&nCell), 7.0f);
  EXPECT_EQ(nCell, 0);
  EXPECT_EQ(acc.GetMax(&nCell), 7.0f);
  EXPECT_EQ(nCell, 0);

  std::vector<float> cells(16, 9.0f);
  // Cell 1 is lane 1 of the first group and cell 4 is lane 0 of the second, which puts lane order
  // and cell order in conflict.
  cells[1] = cells[4] = 5.0f;
  acc.Start();
  Pelgin::GridMinMax(*Make(Corvel::Float32, 4, cells), acc);
  EXPECT_EQ(acc.GetMin(&nCell), 5.0f);
  EXPECT_EQ(nCell, 4) << "remainder 0 wins over remainder 1";

  // Only eight of the sixteen cells are listed; the rest stay at the zeros Make starts with.
  EXPECT_EQ(Pelgin::GridElementsSum(*Make(Corvel::UInt1, 4, {1, 0, 1, 1, 0, 0, 0, 1})), 4.0);
}

TEST(GridReduce, MaskAtTheEpsilonExcludesAndAnEmptyMaskReportsNoCell)
{
  GridPtr grid = Make(Corvel::Float32, 2, {-3, 1, 2, 5});
  // Cell 0 sits exactly on the threshold and is left out, and cell 2 is the next float above it
  // and is taken. The extremes -3 and 5 are therefore both masked off, leaving 1 and 2.
  GridPtr mask = Make(Corvel::Float32, 2, {FLT_EPSILON, 1, std::nextafter(FLT_EPSILON, 1.0f), 0});
  GridMinMaxAccumulator acc;
  ASSERT_TRUE(Pelgin::GridMinMaxMasked(*grid, *mask, acc));
  int32_t nCell;
  EXPECT_EQ(acc.GetMin(&nCell), 1.0f);
  EXPECT_EQ(nCell, 1);
  EXPECT_EQ(acc.GetMax(&nCell), 2.0f);
  EXPECT_EQ(nCell, 2);

  acc.Start();
  // Start followed by a mask of zeros must show the starting limits again, with no cell.
  ASSERT_TRUE(Pelgin::GridMinMaxMasked(*grid, *Make(Corvel::UInt1, 2), acc));
  EXPECT_EQ(acc.GetMin(&nCell), FLT_MAX);
  EXPECT_EQ(nCell, -1);
  EXPECT_EQ(acc.GetMax(&nCell), -FLT_MAX);
  EXPECT_EQ(nCell, -1);

  EXPECT_FALSE(Pelgin::GridMinMaxMasked(*grid, *Make(Corvel::UInt1, 4), acc));
}

TEST(GridReduce, NaNCellsLeaveTheRange)
{
  // Lanes 0 and 3 see only NaN and keep their starting limits, which lose to the real values in
  // lanes 1 and 2.
  GridPtr grid = Make(Corvel::Float32, 2, {kNaN, 3, -1, kNaN});
  GridMinMaxAccumulator acc;
  Pelgin::GridValueRange(*grid, acc);
  EXPECT_EQ(acc.GetMin(), -1.0f);
  EXPECT_EQ(acc.GetMax(), 3.0f);
}

TEST(GridReduce, CellwiseMinMaxAndArgmaxOfSeveralGrids)
{
  GridPtr a = Make(Corvel::Float32, 3, {1, 5, 3, 0, 0, 0, 9, 9, 9});
  GridPtr b = Make(Corvel::Float32, 3, {2, 4, 3, 0, 0, 0, 9, 9, 9});
  GridPtr c = Make(Corvel::Float32, 3, {0, 6, 3, 1, 0, 0, 9, 9, 10});
  const Pelgin::CXMGrid* grids[] = {a.get(), b.get(), c.get()};
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridsMin(grids))), (std::vector<float>{0, 4, 3, 0, 0, 0, 9, 9, 9}));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridsMax(grids))), (std::vector<float>{2, 6, 3, 1, 0, 0, 9, 9, 10}));
  // Indices count from 1, and a tie goes to the earliest grid: cell 0 holds 1, 2, 0 and gives 2,
  // while cell 2 holds 3 in all three grids and gives 1.
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridsMaxIndex(grids))), (std::vector<float>{2, 3, 1, 3, 1, 1, 1, 1, 3}));

  GridPtr big = Make(Corvel::Float32, 3, std::vector<float>(9, 50.0f));
  const Pelgin::CXMGrid* thirdLargest[] = {a.get(), b.get(), big.get()};
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridsMaxIndex(thirdLargest))), std::vector<float>(9, 3.0f));

  // Grids of different packing or side give null, and the index form also refuses a single grid.
  GridPtr bytes = Make(Corvel::Int8, 3), small = Make(Corvel::Float32, 2);
  const Pelgin::CXMGrid* mixedPacking[] = {a.get(), bytes.get()};
  const Pelgin::CXMGrid* mixedSide[] = {a.get(), small.get()};
  const Pelgin::CXMGrid* single[] = {a.get()};
  EXPECT_EQ(Pelgin::GridsMin(mixedPacking), nullptr);
  EXPECT_EQ(Pelgin::GridsMax(mixedSide), nullptr);
  EXPECT_EQ(Pelgin::GridsMaxIndex(single), nullptr);
}

} // namespace
