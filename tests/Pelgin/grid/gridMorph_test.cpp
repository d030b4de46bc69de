// Erosion, dilation, the 3 x 3 filter, outlines, orientation and the chamfer
// distance transform.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// A grid of side n with value v at the listed cells and 0 elsewhere.
GridPtr Dots(int32_t nPacking, int32_t n, std::vector<int32_t> cells, float v = 1.0f)
{
  // Cells are listed as y * n + x and are not range-checked, so an index has to stay below n * n.
  std::vector<float> values(size_t(n * n), 0.0f);
  for (int32_t i : cells)
    values[size_t(i)] = v;
  return Make(nPacking, n, values);
}

// Gives fIn to the cell at (cx, cy) and its eight neighbours and fOut to the rest, in row order. A
// square that overlaps the edge is simply cut off, because the loops visit existing cells alone.
std::vector<float> Square3x3(int32_t n, int32_t cx, int32_t cy, float fIn, float fOut)
{
  std::vector<float> cells;
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      cells.push_back(std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1 ? fIn : fOut);
  return cells;
}

TEST(GridMorph, DilateAndErodeInEveryPacking)
{
  for (int32_t nPacking : kPackings) {
    SCOPED_TRACE(PackingName(nPacking));
    // Index 2 * 6 + 3 is cell (3, 2), far enough from the edge for its 3 x 3 square to stay inside
    // the border. Dilation therefore fills the square completely, and the result is Float32
    // whatever the source packing.
    GridPtr dot = Dots(nPacking, 6, {2 * 6 + 3});
    GridPtr grown(dot->Dilate());
    EXPECT_EQ(grown->m_packing, Corvel::Float32);
    EXPECT_EQ(Cells(*grown), Square3x3(6, 3, 2, 1.0f, 0.0f));

    GridPtr hole = Make(nPacking, 6, std::vector<float>(36, 1.0f));
    hole->Set(3, 2, 0.0f);
    // Erosion is the mirror case: a single 0 clears its eight neighbours.
    EXPECT_EQ(Cells(*GridPtr(hole->Erode())), Square3x3(6, 3, 2, 0.0f, 1.0f));
    hole->Set(0, 0, 0.0f); // a border cell copies the binarised source
    std::vector<float> want = Square3x3(6, 3, 2, 0.0f, 1.0f);
    // Cell 0 copies its own new 0. Index 7 is (1, 1), the one interior cell that sees that corner,
    // so it erodes. The border cells beside the corner just copy their source and stay 1.
    want[0] = 0.0f;
    want[7] = 0.0f;
    EXPECT_EQ(Cells(*GridPtr(hole->Erode())), want);
  }
  GridPtr nan = Dots(Corvel::Float32, 6, {2 * 6 + 2}, kNaN);
  EXPECT_EQ(Cells(*GridPtr(nan->Dilate())), Square3x3(6, 2, 2, 1.0f, 0.0f)) << "NaN counts as non-zero";
  // In a 2 x 2 grid each cell lies on the border, so erosion has nothing to work on. The result
  // shows the binarising alone: -3 is not zero and becomes 1.
  GridPtr tiny = Dots(Corvel::Int8, 2, {1}, -3.0f);
  EXPECT_EQ(Cells(*GridPtr(tiny->Erode())), (std::vector<float>{0, 1, 0, 0}));
}

TEST(GridFilter, WeightsReachTheirNeighboursAndTheBorderCopies)
{
  std::vector<float> cells;
  // Whole numbers from -8 to 8, which Int8 holds exactly, so one list of expected values serves
  // both packings.
  for (int32_t i = 0; i < 25; ++i)
    cells.push_back(float(i * i % 17) - 8.0f);
  // Weights that round, so that the order of the sum shows.
  const float k[9] = {0.1f, -1.3f, 2.7f, 0.33f, 3.1f, -0.77f, 1.9f, 0.11f, -2.3f};
  for (int32_t nPacking : {Corvel::Int8, Corvel::Float32}) {
    GridPtr grid = Make(nPacking, 5, cells);
    GridPtr out(grid->Filter3x3(k));
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        // Does not check its range: it may be called for interior cells alone, which the condition
        // below ensures.
        auto v = [&](int32_t dx, int32_t dy) { return cells[size_t((y + dy) * 5 + x + dx)]; };
        float fWant = cells[size_t(y * 5 + x)];
        if (x > 0 && y > 0 && x < 4 && y < 4)
          fWant = k[5] * v(1, 0) + k[1] * v(0, -1) + k[6] * v(-1, 1) + k[2] * v(1, -1) + k[8] * v(1, 1) +
                  k[7] * v(0, 1) + k[3] * v(-1, 0) + k[0] * v(-1, -1) + k[4] * v(0, 0);
        EXPECT_EQ(out->Get(x, y), fWant) << PackingName(nPacking) << " " << x << ", " << y;
      }
  }
  // A single 1 at the centre must return the source unchanged, interior and border alike.
  const float identity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  GridPtr grid = Make(Corvel::Float32, 5, cells);
  EXPECT_EQ(Cells(*GridPtr(grid->Filter3x3(identity))), cells);
}

TEST(GridOutline, RingJustOutsideTheRegion)
{
  for (int32_t nPacking : kPackings) {
    GridPtr dot = Dots(nPacking, 5, {12});
    GridPtr ring(dot->Outline(0.5f));
    EXPECT_EQ(ring->m_packing, Corvel::UInt1);
    std::vector<float> want(25, 0.0f);
    // The neighbours above, left, right and below the cell at 12. The diagonal ones and the cell
    // itself stay 0, so the ring is made of cells that are not above the threshold but touch one
    // that is.
    for (int32_t i : {7, 11, 13, 17})
      want[size_t(i)] = 1.0f;
    EXPECT_EQ(Cells(*ring), want) << PackingName(nPacking);
  }
  // The region fills the top row, so the ring should lie in row 1. Cells 5 and 9 also touch the
  // region, yet they are on the border, which is left at 0, and 6, 7 and 8 remain.
  GridPtr edge = Dots(Corvel::Float32, 5, {0, 1, 2, 3, 4});
  EXPECT_EQ(Cells(*GridPtr(edge->Outline(0.5f))), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0,
                                                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  GridPtr nan = Dots(Corvel::Float32, 3, {1}, kNaN);
  EXPECT_EQ(Cells(*GridPtr(nan->Outline(0.5f))), std::vector<float>(9, 0.0f)) << "a NaN neighbour is not above";
}

TEST(GridOrientation, DirectionOfLines)
{
  // Angles are in degrees, with rows counted downwards: a line running down to the right is 45 and
  // one running down to the left is 135. The probe is an index on a side of 10, so 24 means cell
  // (4, 2), the middle of the horizontal line.
  struct Case
  {
    const char* pName;
    std::vector<int32_t> cells;
    int32_t nProbe, r;
    float fWant;
  } const cases[] = {
      {"horizontal", {22, 23, 24, 25, 26}, 24, 1, 0.0f},
      {"vertical", {3, 13, 23, 33, 43}, 23, 1, 90.0f},
      {"diagonal", {0, 11, 22, 33, 44}, 22, 1, 45.0f},
      {"anti-diagonal", {4, 13, 22, 31, 40}, 22, 2, 135.0f},
  };
  for (const Case& c : cases) {
    GridPtr grid = Dots(Corvel::Int16, 10, c.cells, 5.0f);
    GridPtr out(grid->Orientation(c.r));
    ASSERT_TRUE(out) << c.pName;
    EXPECT_NEAR(out->Get(c.nProbe % 10, c.nProbe / 10), c.fWant, 1e-4) << c.pName;
    EXPECT_EQ(out->Get(9, 9), 0.0f) << c.pName << ": not positive";
    // A line has no direction of travel, so angles stay below 180 and a result of exactly 180
    // would be wrong.
    for (float f : Cells(*out))
      EXPECT_TRUE(f >= 0.0f && f < 180.0f) << c.pName;
  }
  GridPtr line = Dots(Corvel::Float32, 6, {13, 14, 15});
  // A negative radius gives a grid of zeros and not a null pointer.
  EXPECT_EQ(Cells(*GridPtr(line->Orientation(-1))), std::vector<float>(36, 0.0f));
  // Radii past the side wrap more than once.
  for (int32_t r : {6, 13, 40}) {
    GridPtr out(line->Orientation(r));
    ASSERT_TRUE(out);
    for (float f : Cells(*out))
      EXPECT_TRUE(f >= 0.0f && f < 180.0f) << r;
  }
}

TEST(GridDistance, OneSidedChamferAroundOneCell)
{
  // Three times the square root of 2: a diagonal step costs this, a straight one 3.
  const float D = 4.2426405f;
  for (int32_t nPacking : kPackings) {
    SCOPED_TRACE(PackingName(nPacking));
    GridPtr grid = Dots(nPacking, 6, {2 * 6 + 2});
    Pelgin::CXMGrid* pOut = grid->DistanceTransform();
    ASSERT_TRUE(pOut);
    // For Float32 the transform works in place and returns the grid it was called on, which
    // already has an owner. Taking that pointer into a second GridPtr would free it twice, so the
    // other packings alone hand over a new grid here.
    GridPtr owned(nPacking == Corvel::Float32 ? nullptr : pOut);
    EXPECT_EQ(pOut == grid.get(), nPacking == Corvel::Float32);
    EXPECT_EQ(pOut->Get(2, 2), 0.0f);
    EXPECT_EQ(pOut->Get(1, 2), 3.0f);
    EXPECT_EQ(pOut->Get(3, 2), 3.0f);
    EXPECT_EQ(pOut->Get(2, 1), 3.0f);
    EXPECT_EQ(pOut->Get(2, 3), 3.0f);
    EXPECT_EQ(pOut->Get(1, 1), D);
    EXPECT_EQ(pOut->Get(3, 3), D);
    // The upper right and lower left neighbours cost two straight steps, 3 + 3 = 6, while the
    // upper left and lower right ones get the diagonal step. That is the one-sidedness, and a
    // symmetric transform would fail here.
    EXPECT_EQ(pOut->Get(3, 1), 6.0f);
    EXPECT_EQ(pOut->Get(1, 3), 6.0f);
    // The last column and the last row of the result are 0, however far they are from the set
    // cell.
    for (int32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(pOut->Get(5, i), 0.0f);
      EXPECT_EQ(pOut->Get(i, 5), 0.0f);
    }
  }
}

TEST(GridDistance, EmptyGridsAndTheFirstRowDoNotPropagate)
{
  GridPtr empty = Make(Corvel::Float32, 5);
  // The result can be ignored because a Float32 grid is transformed in place.
  empty->DistanceTransform();
  EXPECT_EQ(empty->Get(0, 0), 20.0f);
  // Stops at 3, since the last row and column are 0 and hold no distance.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_GE(empty->Get(x, y), 20.0f);

  // The set cell lies in row 0. It gets distance 0 itself, but the cell directly below does not
  // receive the 3 that one straight step would give.
  GridPtr top = Dots(Corvel::Int8, 5, {2});
  GridPtr out(top->DistanceTransform());
  EXPECT_EQ(out->Get(2, 0), 0.0f);
  EXPECT_GT(out->Get(2, 1), 3.0f);
  // The smallest side: the one cell is first and last row at once and must end as 0.
  GridPtr one = Make(Corvel::Float32, 1, {7});
  one->DistanceTransform();
  EXPECT_EQ(one->Get(0, 0), 0.0f);
}

} // namespace
