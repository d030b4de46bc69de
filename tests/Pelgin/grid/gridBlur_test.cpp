// The wrapping box blur against a direct window average, with and without a
// mask, and its worked cases.
#include "Pelgin/grid/gridBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// Mean over the wrapped window (only the inside cells when a mask is given;
// outside cells keep their value).
std::vector<float> WindowMeans(const std::vector<float>& cells, int32_t n, int32_t r, const std::vector<bool>* pInside)
{
  // Radii below 1 count as 1 and large ones as n - 1, so for side 5 a radius of 100 becomes 4. The
  // window is then 9 cells wide and wraps onto itself: the centre column counts once and the other
  // four twice.
  r = r < 1 ? 1 : std::min(r, n - 1);
  std::vector<float> out;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      if (pInside && !(*pInside)[size_t(y * n + x)]) {
        out.push_back(cells[size_t(y * n + x)]);
        continue;
      }
      double fSum = 0.0, fWeight = 0.0;
      for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx) {
          // The remainder of a negative number is negative in C++, hence the added n: for y = 0,
          // dy = -1 and n = 5, -1 becomes 4, the last row.
          int32_t i = ((y + dy) % n + n) % n * n + ((x + dx) % n + n) % n;
          if (!pInside || (*pInside)[size_t(i)]) {
            fSum += cells[size_t(i)];
            fWeight += 1.0;
          }
        }
      // The weight is at least 1, because a cell that gets here is inside and its own window
      // includes it.
      out.push_back(float(fSum / fWeight));
    }
  return out;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want)
{
  ASSERT_EQ(got.size(), want.size());
  // The tolerance grows with the expected value and stays at 1e-4 near zero; for 50 it is about
  // 0.005.
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-4f * (1.0f + std::fabs(want[i]))) << "cell " << i;
}

TEST(GridBlurModel, MatchesTheWindowMeanWithAndWithoutAMask)
{
  std::mt19937 rng(132);
  std::uniform_real_distribution<float> value(-50.0f, 50.0f);
  for (int32_t n : {2, 3, 5, 8, 13})
    for (int32_t r : {-2, 0, 1, 2, 4, 100}) {
      SCOPED_TRACE("side " + std::to_string(n) + " radius " + std::to_string(r));
      std::vector<float> cells;
      std::vector<bool> inside;
      for (int32_t i = 0; i < n * n; ++i) {
        cells.push_back(value(rng));
        inside.push_back(rng() % 3 != 0);
      }
      GridPtr grid = Make(Corvel::Float32, n, cells);
      ExpectNear(Cells(*GridPtr(Pelgin::GridBlur(*grid, r))), WindowMeans(cells, n, r, nullptr));
      // The mask is sometimes bits and sometimes floats. Outside cells are set to -1, which a bit
      // grid stores as 0, so both kinds describe the same inside.
      GridPtr mask = Make(rng() % 2 ? Corvel::Float32 : Corvel::UInt1, n);
      for (int32_t i = 0; i < n * n; ++i)
        mask->Set(i % n, i / n, inside[size_t(i)] ? 1.0f : -1.0f);
      std::vector<float> masked = WindowMeans(cells, n, r, &inside);
      ExpectNear(Cells(*GridPtr(Pelgin::GridBlurMasked(*grid, r, *mask))), masked);
      // Runs last because it overwrites the grid. Its result must match the new-grid form, so
      // cells already blurred must not feed into later means.
      ASSERT_TRUE(Pelgin::GridBlurMaskedInPlace(*grid, r, *mask));
      ExpectNear(Cells(*grid), masked);
    }
}

// A value of 9 spread over a 3 by 3 window leaves 1 in each cell. Starting at (0, 0) makes the
// window wrap over the edges into all four corners.
TEST(GridBlur, OneCellSpreadsOverItsWrappedNeighbourhood)
{
  for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{2, 2}, {0, 0}}) {
    GridPtr grid = Make(Corvel::Float32, 5);
    grid->Set(x, y, 9.0f);
    ASSERT_TRUE(Pelgin::GridBlurInPlace(*grid, 1));
    for (int32_t cy = 0; cy < 5; ++cy)
      for (int32_t cx = 0; cx < 5; ++cx) {
        // Distance the shorter way round: from x = 0 to cx = 4 the two ways are 4 and 1, so the
        // cell is a neighbour.
        int32_t dx = std::min((cx - x + 5) % 5, (x - cx + 5) % 5), dy = std::min((cy - y + 5) % 5, (y - cy + 5) % 5);
        EXPECT_FLOAT_EQ(grid->Get(cx, cy), dx <= 1 && dy <= 1 ? 1.0f : 0.0f) << cx << ", " << cy;
      }
  }
}

// Radii 0 and -7 must act as 1, and 1000 as 7 on a grid of side 8. A single cell has only itself
// to average and keeps its value.
TEST(GridBlur, RadiusClampAndEqualCells)
{
  std::mt19937 rng(1);
  GridPtr grid = MakeMixed(Corvel::Float32, 8, rng);
  for (int32_t i = 0; i < 64; ++i)
    grid->Set(i % 8, i / 8, float(i % 9));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridBlur(*grid, 0))), Cells(*GridPtr(Pelgin::GridBlur(*grid, 1))));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridBlur(*grid, -7))), Cells(*GridPtr(Pelgin::GridBlur(*grid, 1))));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridBlur(*grid, 1000))), Cells(*GridPtr(Pelgin::GridBlur(*grid, 7))));
  GridPtr even = Make(Corvel::Float32, 6, std::vector<float>(36, 0.75f));
  ExpectNear(Cells(*GridPtr(Pelgin::GridBlur(*even, 2))), std::vector<float>(36, 0.75f));
  GridPtr single = Make(Corvel::Float32, 1, {4.0f});
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridBlur(*single, 3))), std::vector<float>{4.0f});
}

TEST(GridBlur, OutsideValuesNeverEnterAndOutsideCellsKeepTheirs)
{
  std::vector<float> cells(25, 2.0f), inside(25, 1.0f);
  // These indices are the diagonal cells (0, 0) to (3, 3). Radius 2 on side 5 covers the whole
  // grid, so every inside cell has all four in its window; a sum that once took in the NaN or 1e30
  // could not come back to exactly 2.
  for (int32_t i : {0, 6, 12, 18}) {
    cells[size_t(i)] = i == 12 ? kNaN : 1e30f;
    inside[size_t(i)] = 0.0f;
  }
  GridPtr grid = Make(Corvel::Float32, 5, cells), mask = Make(Corvel::Float32, 5, inside);
  GridPtr out(Pelgin::GridBlurMasked(*grid, 2, *mask));
  for (int32_t i = 0; i < 25; ++i)
    EXPECT_TRUE(Same(out->Get(i % 5, i / 5), inside[size_t(i)] > 0.0f ? 2.0f : cells[size_t(i)])) << i;
}

// Only Float32 grids are blurred, and a mask must have the grid's side; otherwise the result is
// null or false.
TEST(GridBlur, RefusesOtherPackingsAndMaskSides)
{
  GridPtr bytes = Make(Corvel::Int8, 4), grid = Make(Corvel::Float32, 4), mask = Make(Corvel::Float32, 5);
  EXPECT_EQ(Pelgin::GridBlur(*bytes, 1), nullptr);
  EXPECT_FALSE(Pelgin::GridBlurInPlace(*bytes, 1));
  EXPECT_EQ(Pelgin::GridBlurMasked(*grid, 1, *mask), nullptr);
  EXPECT_FALSE(Pelgin::GridBlurMaskedInPlace(*grid, 1, *mask));
}

} // namespace
