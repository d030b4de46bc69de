// Ramps on value grids: the climb along a cell's line, the choice of ramp
// lines by size and spacing, and the heights bent along them.
#include "Pelgin/mapgen/mgRamps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/grid/gridTestGrids.h"

namespace {

using GridTest::GridPtr;
using GridTest::Make;

GridPtr Filled(int32_t nPacking, int32_t n, float v)
{
  GridPtr grid = Make(nPacking, n);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      grid->Set(x, y, v);
  return grid;
}

int32_t CountBits(const Pelgin::CXMGrid& grid)
{
  int32_t n = 0;
  for (float v : GridTest::Cells(grid))
    n += v > 0.0f;
  return n;
}

TEST(CalculateRamps, ClimbsBothWaysAlongTheLineAcrossTheDirection)
{
  // Direction 0 climbs the cell's column: 1, 2, 3 below (then the edge) and
  // 5, 4 above give 3 and 5.
  GridPtr dirs = Filled(Corvel::Float32, 8, -1.0f), prox = Make(Corvel::Float32, 8);
  dirs->Set(3, 4, 0.0f);
  const float afColumn[] = {0, 0, 4, 5, 0, 1, 2, 3};
  for (int32_t y = 0; y < 8; ++y)
    prox->Set(3, y, afColumn[y]);
  // Direction 90 climbs the row instead; a row that falls at once gives 0.
  dirs->Set(3, 1, 90.0f);
  prox->Set(2, 1, -1.0f);
  prox->Set(4, 1, -2.0f);
  GridPtr ramps(Pelgin::CalculateRamps(*dirs, *prox));
  ASSERT_TRUE(ramps);
  EXPECT_EQ(ramps->Get(3, 4), 5.0f);
  EXPECT_EQ(ramps->Get(3, 1), 0.0f);
  EXPECT_EQ(ramps->Get(0, 0), 0.0f) << "no direction";
}

// Scores of 1 on the cells of two groups of like direction: a group of
// nFirst cells on row 10 from column 10, and one of 25 cells on row 10 from
// column nSecondX.
struct LineField
{
  GridPtr scores, dirs;
  LineField(int32_t n, int32_t nFirst, int32_t nSecondX)
      : scores(Make(Corvel::Float32, n)), dirs(Filled(Corvel::Float32, n, -1.0f))
  {
    for (int32_t x = 10; x < 10 + nFirst; ++x)
      Mark(x, 2.0f, 45.0f);
    for (int32_t x = nSecondX; x < nSecondX + 25; ++x)
      Mark(x, 1.0f, 47.0f);
  }
  void Mark(int32_t x, float fScore, float fDir)
  {
    scores->Set(x, 10, fScore);
    dirs->Set(x, 10, fDir);
  }
};

TEST(CutRampLines, LinesNeedTwentyCellsAndKeepTheirDistance)
{
  struct Case
  {
    int32_t nFirst, nSecondX, nPercent, nBits;
  };
  const Case cases[] = {
      {19, 100, 100, 25}, // 19 cells drop out; the 25 become the line
      {20, 200, 100, 45}, // both lines, far apart
      {20, 100, 100, 20}, // the second lies within 120 cells of the first
      {20, 200, 40, 20},  // the first line already holds 40% of the scores
      {20, 200, 0, 0},
  };
  for (const Case& c : cases) {
    LineField field(256, c.nFirst, c.nSecondX);
    GridPtr lines(Pelgin::CutRampLines(*field.scores, *field.dirs, c.nPercent, 10.0f));
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->m_packing, Corvel::UInt1);
    EXPECT_EQ(CountBits(*lines), c.nBits) << c.nFirst << " " << c.nSecondX << " " << c.nPercent;
  }
  GridPtr zeros = Make(Corvel::Float32, 16);
  GridPtr none(Pelgin::CutRampLines(*zeros, *zeros, 100, 10.0f));
  EXPECT_EQ(CountBits(*none), 0);
}

TEST(CutRampLines, DirectionsOutsideTheToleranceSplitALine)
{
  // Alternating 0 and 170 degrees: with a tolerance of 20 no group reaches
  // 20 cells; 0 and 350 differ by 10 across the wrap and join. A rejected
  // seed (no direction) drops out instead of being chosen forever.
  GridPtr scores = Make(Corvel::Float32, 64), dirs = Filled(Corvel::Float32, 64, -1.0f);
  for (int32_t x = 0; x < 40; ++x) {
    scores->Set(x + 5, 5, 1.0f);
    dirs->Set(x + 5, 5, x % 2 ? 170.0f : 0.0f);
    scores->Set(x + 5, 30, 1.0f);
    dirs->Set(x + 5, 30, x % 2 ? 350.0f : 0.0f);
  }
  scores->Set(50, 50, 9.0f);
  GridPtr lines(Pelgin::CutRampLines(*scores, *dirs, 100, 20.0f));
  EXPECT_EQ(CountBits(*lines), 40);
  EXPECT_EQ(lines->Get(5, 30), 1.0f);
  EXPECT_EQ(lines->Get(5, 5), 0.0f);
}

TEST(GenerateRamp, HeightsMeetHalfwayAndRunOutOverTheRampSize)
{
  // A ramp line down column 16 between a lower level (x < 16, heights 0)
  // and an upper one (x >= 16, heights 8).
  const int32_t n = 32, r = 8;
  GridPtr heights = Make(Corvel::Float32, n), terraces = Make(Corvel::UInt1, n), lines = Make(Corvel::UInt1, n);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      bool bUpper = x >= 16;
      heights->Set(x, y, bUpper ? 8.0f : 0.0f);
      terraces->Set(x, y, bUpper ? 1.0f : 0.0f);
      lines->Set(x, y, x == 16 ? 1.0f : 0.0f);
    }
  ASSERT_TRUE(Pelgin::GenerateRamp(*heights, *terraces, *lines, r, 0.0f, 8.0f));
  EXPECT_EQ(heights->Get(16, 10), 4.0f) << "the line on the upper level, lowered to half";
  for (int32_t d = 1; d < r; ++d) {
    EXPECT_EQ(heights->Get(16 - d, 10), float(r - d) * 8.0f / float(2 * r)) << d;
    EXPECT_EQ(heights->Get(16 + d, 10), float(d + r) * 8.0f / float(2 * r)) << d;
  }
  EXPECT_EQ(heights->Get(16 - r, 10), 0.0f) << "beyond the ramp";
  EXPECT_EQ(heights->Get(16 + r, 10), 8.0f);

  GridPtr flat = Filled(Corvel::Float32, 8, 2.0f), empty = Make(Corvel::UInt1, 8);
  ASSERT_TRUE(Pelgin::GenerateRamp(*flat, *empty, *empty, 253, 0.0f, 100.0f));
  EXPECT_EQ(GridTest::Diff(GridTest::Cells(*flat), std::vector<float>(64, 2.0f)), "");
}

TEST(WrapDegrees, BringsAnglesIntoTheHalfOpenRange)
{
  const std::pair<float, float> cases[] = {{0, 0}, {180, 180}, {-180, 180}, {190, -170}, {-350, 10}, {720.5f, 0.5f}};
  for (auto [in, out] : cases)
    EXPECT_FLOAT_EQ(Pelgin::WrapDegrees(in), out) << in;
  float fHuge = Pelgin::WrapDegrees(1e30f);
  EXPECT_TRUE(fHuge > -180.0f && fHuge <= 180.0f) << "no endless stepping by 360";
  EXPECT_TRUE(std::isnan(Pelgin::WrapDegrees(NAN)));
}

} // namespace
