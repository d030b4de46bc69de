// The marker stamp of the object brushes: every cell within the radius of a
// stroke segment, by the integer distance to the segment's rounded nearest
// point. The stamp decides most cells from the distance in doubles; these
// cases hold it to the integer answer cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/editor/edScatterBrush.h"

using Corvel::Point;

namespace {

constexpr int32_t kW = 90, kH = 70;

// Every cell of the grid tested with the integer distance alone.
std::vector<float> ReferenceStamp(const std::vector<float>& before, const Point& a, const Point& b, int32_t nRadius)
{
  std::vector<float> grid = before;
  for (int32_t j = 0; j < kH; ++j)
    for (int32_t i = 0; i < kW; ++i) {
      int64_t d2 = Corvel::DistSegmentToPt2D2(Point(a.x, a.y), Point(b.x, b.y), Point(i * 100, j * 100));
      if (int64_t(Corvel::ISqrt64(uint64_t(d2))) <= nRadius)
        grid[size_t(j) * kW + size_t(i)] = 1.0f;
    }
  return grid;
}

struct StampCase
{
  Point a, b;
  int32_t nRadius;
};

TEST(MarkerStampTest, EveryCellAsTheIntegerDistanceDecides)
{
  const StampCase cases[] = {
      {Point(4550, 3020), Point(4550, 3020), 1234},   // a press: one point
      {Point(1013, 977), Point(7891, 5517), 650},     // a long diagonal
      {Point(2500, 2500), Point(2600, 2500), 100},    // the radius on cell corners
      {Point(3333, 1111), Point(3334, 6666), 99},     // nearly upright, thin
      {Point(4000, 4000), Point(4100, 3900), 0},      // radius 0: the corners it passes
      {Point(-3000, -2500), Point(12000, 9000), 2750}, // ends outside the grid
      {Point(-60000, 3500), Point(70000, 3600), 61234}, // distances past 2^16 units
      {Point(4500, 3500), Point(4500, 3500), 70000},    // the whole grid
  };
  std::vector<StampCase> all(std::begin(cases), std::end(cases));
  // Radii swept across cell corners lying exactly on the circle (500 = 300,
  // 400 and 0, 500 away; 707 is the root of 500,000), and across a slanted
  // segment whose nearest points are rounded.
  for (int32_t r = 495; r <= 505; ++r)
    all.push_back({Point(4000, 3000), Point(4000, 3000), r});
  for (int32_t r = 703; r <= 710; ++r)
    all.push_back({Point(4000, 3000), Point(4000, 3000), r});
  for (int32_t r = 480; r <= 540; ++r)
    all.push_back({Point(2017, 1530), Point(6730, 4121), r});
  // Rows are written as spans: segments of every slope and length, ends in
  // and out of the grid, radii from a cell's fraction to past the grid.
  const size_t nChosen = all.size();
  std::mt19937 rng(99);
  std::uniform_int_distribution<int32_t> pos(-2000, 11000), len(-4000, 4000), radius(0, 3000);
  for (int32_t k = 0; k < 150; ++k) {
    Point a(pos(rng), pos(rng));
    Point b = k % 3 == 0 ? a : Point(a.x + len(rng), a.y + (k % 5 == 1 ? 0 : len(rng)));
    all.push_back({a, b, k % 7 == 0 ? radius(rng) / 30 : radius(rng)});
  }
  for (size_t n = 0; n < all.size(); ++n) {
    const StampCase& c = all[n];
    // Half the grid marked already, the rest holding other values.
    std::vector<float> before(size_t(kW) * kH);
    for (size_t k = 0; k < before.size(); ++k)
      before[k] = k % 3 == 0 ? 1.0f : k % 3 == 1 ? 0.0f : 0.5f;
    std::vector<float> grid = before;
    EDIT::StampedRows stamped;
    EDIT::StampMarkerSegment(grid.data(), kW, kH, c.a, c.b, c.nRadius, nullptr, &stamped);
    std::vector<float> expected = ReferenceStamp(before, c.a, c.b, c.nRadius);
    size_t nDiffering = 0, nMarked = 0, nMisreported = 0;
    for (int32_t j = 0; j < kH; ++j) {
      // The row's reported span: from its first newly marked cell to its last.
      int32_t nFirst = kW, nLast = -1;
      for (int32_t i = 0; i < kW; ++i) {
        size_t k = size_t(j) * kW + size_t(i);
        nDiffering += grid[k] != expected[k];
        if (grid[k] == 1.0f && before[k] != 1.0f) {
          ++nMarked;
          nFirst = std::min(nFirst, i);
          nLast = std::max(nLast, i);
        }
      }
      size_t uRow = size_t(j - stamped.y0);
      bool bListed = j >= stamped.y0 && uRow < stamped.rows.size();
      if (nLast < 0)
        nMisreported += bListed && stamped.rows[uRow].first <= stamped.rows[uRow].second;
      else
        nMisreported += !bListed || stamped.rows[uRow] != std::make_pair(nFirst, nLast);
    }
    std::string what = "segment (" + std::to_string(c.a.x) + ", " + std::to_string(c.a.y) + ") -> (" +
                       std::to_string(c.b.x) + ", " + std::to_string(c.b.y) + "), radius " +
                       std::to_string(c.nRadius);
    EXPECT_EQ(nDiffering, 0u) << what;
    EXPECT_EQ(nMisreported, 0u) << what << ": rows whose new marks are reported wrong";
    if (n < nChosen) {
      EXPECT_GT(nMarked, 0u) << what;
    }
  }
}

TEST(MarkerStampTest, ClearingTheMarkedCellsZeroesTheGridLikeAFullClear)
{
  const StampCase strokes[][2] = {
      {{Point(4550, 3020), Point(4550, 3020), 1234}, {Point(1013, 977), Point(2891, 1517), 650}},
      {{Point(-3000, -2500), Point(1200, 900), 2750}, {Point(8000, 6000), Point(12000, 9000), 300}},
      {{Point(-9000, -9000), Point(-8000, -9000), 500}, {Point(3000, 3000), Point(3000, 3000), 0}},
  };
  EDIT::MarkedCells marked;
  std::vector<float> grid(size_t(kW) * kH, 0.0f);
  uint32_t uClears = 0;
  for (const auto& stroke : strokes) {
    for (const StampCase& c : stroke)
      EDIT::StampMarkerSegment(grid.data(), kW, kH, c.a, c.b, c.nRadius, &marked);
    size_t nOutside = 0;
    for (int32_t j = 0; j < kH; ++j)
      for (int32_t i = 0; i < kW; ++i)
        nOutside += grid[size_t(j) * kW + size_t(i)] != 0.0f &&
                    (i < marked.x0 || i > marked.x1 || j < marked.y0 || j > marked.y1);
    EXPECT_EQ(nOutside, 0u) << "every mark lies in the named cells";
    EDIT::ClearMarkers(grid.data(), kW, kH, &marked);
    EXPECT_EQ(std::count(grid.begin(), grid.end(), 0.0f), std::ptrdiff_t(grid.size()));
    EXPECT_LT(marked.x1, marked.x0) << "nothing named after a clear";
    EXPECT_EQ(marked.uClears, ++uClears);
  }
  // Without a record of the marks every cell is cleared.
  std::fill(grid.begin(), grid.end(), 0.5f);
  EDIT::ClearMarkers(grid.data(), kW, kH, nullptr);
  EXPECT_EQ(std::count(grid.begin(), grid.end(), 0.0f), std::ptrdiff_t(grid.size()));
}

} // namespace
