// Circle stamps, slope, level and flood fill.
#include "Pelgin/grid/gridFloat.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/core/crPoint.h"
#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;
using Corvel::Point;

// Exercises the float-grid operations against hand-worked cells and, for flood fill, against a
// small reference model. The circle tests stamp a fresh zero grid and read it back through
// Written, which counts a non-zero cell as written, so a stamp that stored 0 would not show. Cells
// come back as a set of (x, y) pairs, which makes the comparison independent of visiting order.
// The random flood fill test hands the same start cells to GridFloodFill and FloodModel and
// compares the two results whole. Refused input is expected to give false or a null grid, and
// float grids given to refused calls are checked to be unchanged.
std::set<std::pair<int32_t, int32_t>> Written(const Pelgin::CXMGrid& grid)
{
  std::set<std::pair<int32_t, int32_t>> cells;
  for (int32_t y = 0; y < grid.m_uSize; ++y)
    for (int32_t x = 0; x < grid.m_uSize; ++x)
      if (grid.Get(x, y) != 0.0f)
        cells.insert({x, y});
  return cells;
}

// With a step of 100, cell (10, 9) lies 190 from the centre at (1000, 1090) and is the sole cell
// of row 9 within 200. Cell (9, 10) is about 135 away, well in reach, yet it stays empty because
// row 10 starts at x = 10, where row 9 first wrote. Rows 11 and 12 inherit that start, so the
// stamp is lopsided by design of this test.
TEST(GridCircle, RowsStartWhereTheRowBeforeFirstWrote)
{
  GridPtr grid = Make(Corvel::Float32, 20);
  float fLo = 0.0f, fHi = 1.0f;
  ASSERT_TRUE(Pelgin::CXMGrid::ApplyCircle(*grid, Pelgin::CircleSet, 1.0f, Point(1000, 1090, 0), 200, 100, fLo, fHi,
                                           200, nullptr));
  std::set<std::pair<int32_t, int32_t>> want = {{10, 9}, {10, 10}, {11, 10}, {10, 11}, {11, 11}, {10, 12}, {11, 12}};
  EXPECT_EQ(Written(*grid), want);
  // The range passed in was 0 to 1. It comes back as the range of the values written, here 1
  // alone.
  EXPECT_EQ(fLo, 1.0f);
  EXPECT_EQ(fHi, 1.0f);
}

TEST(GridCircle, FallOffStretchAndReportedRange)
{
  // A radius of 0 with an outer reach of 400 makes the whole stamp fall-off, from 2 at the centre
  // down towards 0 at 400.
  GridPtr grid = Make(Corvel::Float32, 20);
  float fLo = 0.0f, fHi = 0.0f;
  Pelgin::CXMGrid::ApplyCircle(*grid, Pelgin::CircleSet, 2.0f, Point(1000, 1000), 0, 100, fLo, fHi, 400, nullptr);
  EXPECT_EQ(grid->Get(10, 10), 2.0f);
  // Cell 8 lies 200 from the centre, half of the reach, so the weight 2 drops to about 1. The
  // product is spelt out in this order because the comparison is exact and another order could
  // round differently.
  EXPECT_EQ(grid->Get(8, 10), (400.0f - 200.0f) * (2.0f / 400.0f));
  EXPECT_EQ(grid->Get(7, 7), 0.0f); // 180000 is beyond 400 squared
  EXPECT_EQ(fHi, 2.0f);

  // Row 10 is compared cell by cell, while the other rows are merely held to y 8..12: the y
  // stretch of 100 leaves the vertical reach at 200, two cells either way.
  GridPtr stretched = Make(Corvel::Float32, 20);
  Point stretch(50, 100);
  Pelgin::CXMGrid::ApplyCircle(*stretched, Pelgin::CircleSet, 1.0f, Point(1000, 1000), 200, 100, fLo, fHi, 200, &stretch);
  std::set<int32_t> row;
  for (auto [x, y] : Written(*stretched)) {
    if (y == 10)
      row.insert(x);
    EXPECT_GE(y, 8);
    EXPECT_LE(y, 12);
  }
  // The right reach doubles to cell 14; cell 8 is in reach but row 10 starts
  // where row 9 first wrote.
  EXPECT_EQ(row, (std::set<int32_t>{9, 10, 11, 12, 13, 14}));

  // Four cells at a step of 100 end at 300, far from a centre at 90000. The reported range is then
  // the inverted pair 1 and 0, whatever came in, so a caller can tell an empty stamp by low being
  // above high.
  GridPtr far = Make(Corvel::Float32, 4);
  fLo = fHi = 0.5f;
  Pelgin::CXMGrid::ApplyCircle(*far, Pelgin::CircleSet, 1.0f, Point(90000, 90000), 10, 100, fLo, fHi, 10, nullptr);
  EXPECT_EQ(fLo, 1.0f);
  EXPECT_EQ(fHi, 0.0f) << "nothing written";
}

TEST(GridCircle, CombinersAndRefusals)
{
  // Each combiner takes the old value, the weight and the range 0..1. Add sums and then clamps:
  // 0.9 + 0.5 = 1.4 becomes 1. Max takes the larger and clamps: 3 becomes 1. Clamp caps the old
  // value at the weight and raises it to the low end, so 0.75 with weight 0.5 gives 0.5, 0.25
  // stays, and -1 becomes 0.
  struct Case
  {
    Pelgin::GridCircleFn fn;
    float fOld, w, fWant;
  } const cases[] = {
      {Pelgin::CircleAdd, 0.5f, 0.25f, 0.75f}, {Pelgin::CircleAdd, 0.9f, 0.5f, 1.0f}, {Pelgin::CircleAdd, -0.5f, 0.25f, 0.0f},
      {Pelgin::CircleMax, 0.5f, 0.25f, 0.5f},  {Pelgin::CircleMax, 0.5f, 3.0f, 1.0f},  {Pelgin::CircleClamp, -1.0f, 0.5f, 0.0f},
      {Pelgin::CircleClamp, 0.75f, 0.5f, 0.5f}, {Pelgin::CircleClamp, 0.25f, 0.5f, 0.25f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.fn(c.fOld, c.w, 0.0f, 1.0f), c.fWant) << c.fOld << " " << c.w;

  float fLo = 0.0f, fHi = 1.0f;
  GridPtr bytes = Make(Corvel::Int8, 4), floats = Make(Corvel::Float32, 4);
  // Two separate refusals: a packing other than Float32, and a step of 0, which could not map
  // positions to cells.
  EXPECT_FALSE(Pelgin::CXMGrid::ApplyCircle(*bytes, Pelgin::CircleSet, 1.0f, Point(0, 0), 100, 100, fLo, fHi, 0, nullptr));
  EXPECT_FALSE(Pelgin::CXMGrid::ApplyCircle(*floats, Pelgin::CircleSet, 1.0f, Point(0, 0), 100, 0, fLo, fHi, 0, nullptr));
  EXPECT_EQ(Cells(*floats), std::vector<float>(16, 0.0f));

  // Extreme steps, radii and stretches stay defined (the sanitizer stops on overflow).
  Point extreme(INT32_MIN, INT32_MAX);
  // These calls check the return value and the arithmetic, not the cells. The far corner position,
  // the largest radius and the extreme stretch are combined with both the smallest positive and
  // the largest step.
  for (int32_t nStep : {1, INT32_MAX})
    EXPECT_TRUE(Pelgin::CXMGrid::ApplyCircle(*floats, Pelgin::CircleAdd, 1.0f, Point(INT32_MAX, INT32_MIN), INT32_MAX,
                                             nStep, fLo, fHi, INT32_MAX, &extreme));
}

TEST(GridSlope, PlaneGivesItsGradient)
{
  // The height is 2 * x and does not depend on y, so the gradient is 2 along x and 0 along y,
  // giving a slope of 2 in the interior. Border cells lack a neighbour on one side and are
  // expected to be 0.
  std::vector<float> plane;
  for (int32_t i = 0; i < 49; ++i)
    plane.push_back(float(2 * (i % 7)));
  GridPtr slope(Pelgin::GridSlope(*Make(Corvel::Float32, 7, plane)));
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      bool bBorder = x == 0 || y == 0 || x == 6 || y == 6;
      // The allowed error of 2 / 4096 is one part in 4096 of the expected 2, so an approximate
      // root passes. The flat grid below has no such allowance and must give exactly 0.
      EXPECT_NEAR(slope->Get(x, y), bBorder ? 0.0f : 2.0f, 2.0f / 4096.0f) << x << ", " << y;
    }
  GridPtr flat(Pelgin::GridSlope(*Make(Corvel::Float32, 4, std::vector<float>(16, 3.0f))));
  EXPECT_EQ(Cells(*flat), std::vector<float>(16, 0.0f));
  EXPECT_EQ(Pelgin::GridSlope(*Make(Corvel::Int16, 4)), nullptr);
}

TEST(GridLevel, ShareOfTheCellsOnA1024Scale)
{
  std::vector<float> values;
  for (int32_t i = 0; i < 100; ++i)
    values.push_back(float(i));
  // The cells hold 0..99 once each, so a share of the cells translates directly into a value. A
  // low bound of 0 with a high bound of -1 is an inverted window and counts the whole grid.
  GridPtr grid = Make(Corvel::Float32, 10, values);
  // Cells 0..49 make up exactly half, which does not yet exceed the share, so the cell holding 50
  // settles the level. The answer is a step of the scale and not a cell value: 516 / 1024 * 99 is
  // about 49.89.
  EXPECT_FLOAT_EQ(Pelgin::GridLevel(*grid, 0.5f, 0.0f, -1.0f), 516.0f / 1024.0f * 99.0f);
  // A share of 1 can never be exceeded, so the answer falls back to the largest value. The empty
  // window further down ends the same way.
  EXPECT_EQ(Pelgin::GridLevel(*grid, 1.0f, 0.0f, -1.0f), 99.0f);
  EXPECT_EQ(Pelgin::GridLevel(*grid, 0.0f, 0.0f, -1.0f), 0.0f);
  // Only cells 50..99 count: the first of them already exceeds a share of 0.
  EXPECT_FLOAT_EQ(Pelgin::GridLevel(*grid, 0.0f, 50.0f, 99.0f), 516.0f / 1024.0f * 99.0f);
  EXPECT_EQ(Pelgin::GridLevel(*grid, 0.5f, 200.0f, 300.0f), 99.0f) << "no counted cell";

  // Lowest and highest value coincide here, so the scale has no width; the level must still be
  // that one value.
  EXPECT_EQ(Pelgin::GridLevel(*Make(Corvel::Float32, 4, std::vector<float>(16, 2.5f)), 0.5f, 0.0f, -1.0f), 2.5f);
  // The NaNs replace the two lowest values. They must not spoil the value range or the level,
  // which has to stay in the upper half of the scale.
  values[0] = kNaN;
  values[1] = kNaN;
  GridPtr withNaN = Make(Corvel::Float32, 10, values);
  float fLevel = Pelgin::GridLevel(*withNaN, 0.5f, 0.0f, -1.0f);
  EXPECT_FALSE(std::isnan(fLevel));
  EXPECT_GT(fLevel, 49.0f);
}

// Breadth-first reference: the 4-connected region of equal bit patterns.
std::vector<float> FloodModel(std::vector<float> cells, int32_t n, int32_t x, int32_t y, float v)
{
  // The seed is read without a range check, so callers must pass one inside the grid. fOld is a
  // copy, which matters because the fill overwrites the seed cell itself.
  float fOld = cells[size_t(y * n + x)];
  // Without this exit a filled cell would still match the old value, and the queue would never run
  // empty. Comparing bytes keeps 0.0 and -0.0 apart and lets a NaN match itself.
  if (std::memcmp(&fOld, &v, 4) == 0)
    return cells;
  std::deque<std::pair<int32_t, int32_t>> queue = {{x, y}};
  auto same = [&](int32_t cx, int32_t cy) {
    float f = cells[size_t(cy * n + cx)];
    return std::memcmp(&f, &fOld, 4) == 0;
  };
  while (!queue.empty()) {
    // The pair is copied out, since pop_front destroys the element.
    auto [cx, cy] = queue.front();
    queue.pop_front();
    // The bounds come first so that same() never indexes outside the cells. A cell may be queued
    // by several neighbours; once filled it no longer matches and is skipped here.
    if (cx < 0 || cy < 0 || cx >= n || cy >= n || !same(cx, cy))
      continue;
    cells[size_t(cy * n + cx)] = v;
    queue.insert(queue.end(), {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}});
  }
  return cells;
}

TEST(GridFloodFill, FillsExactlyTheSeedsRegion)
{
  std::mt19937 rng(105);
  for (int32_t nSide : {1, 2, 5, 16, 33})
    for (int32_t nTry = 0; nTry < 8; ++nTry) {
      std::vector<float> cells;
      // About two thirds of the cells are 0.0 and the rest split between 1.0 and -0.0. The
      // negative zeros act as walls to a region of 0.0, which a plain float comparison would flood
      // through.
      for (int32_t i = 0; i < nSide * nSide; ++i)
        cells.push_back(rng() % 3 ? 0.0f : rng() % 2 ? 1.0f : -0.0f);
      int32_t x = int32_t(rng() % uint32_t(nSide)), y = int32_t(rng() % uint32_t(nSide));
      // Filling with 1 every third try sometimes meets a seed that already holds 1, where the call
      // must succeed and change nothing.
      float v = nTry % 3 == 0 ? 1.0f : 2.0f;
      GridPtr grid = Make(Corvel::Float32, nSide, cells);
      ASSERT_TRUE(Pelgin::GridFloodFill(*grid, x, y, v));
      EXPECT_EQ(Diff(Cells(*grid), FloodModel(cells, nSide, x, y, v)), "") << nSide << " seed " << x << ", " << y;
    }
}

TEST(GridFloodFill, RefusesWhatItCannotFill)
{
  GridPtr grid = Make(Corvel::Float32, 4);
  for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {0, -1}, {4, 0}, {0, 4}})
    EXPECT_FALSE(Pelgin::GridFloodFill(*grid, x, y, 1.0f));
  EXPECT_FALSE(Pelgin::GridFloodFill(*Make(Corvel::Int8, 4), 0, 0, 1.0f));
  EXPECT_EQ(Cells(*grid), std::vector<float>(16, 0.0f));
  // From (0, 0) the fill goes right to (1, 0) and then down to (1, 1); the 0 at (0, 1) stays.
  GridPtr nan = Make(Corvel::Float32, 2, {kNaN, kNaN, 0, kNaN});
  ASSERT_TRUE(Pelgin::GridFloodFill(*nan, 0, 0, 5.0f));
  EXPECT_EQ(Cells(*nan), (std::vector<float>{5, 5, 0, 5})) << "a NaN matches the same NaN";
}

} // namespace
