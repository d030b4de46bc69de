// Values at fractional cell coordinates: bilinear reads, shares written and
// added, the 0.000001 threshold, the last row and column, and positions
// outside the grid.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// Cell (x, y) = 10 y + x.
GridPtr Ramp(int32_t nPacking, int32_t nSide)
{
  std::vector<float> cells;
  for (int32_t i = 0; i < nSide * nSide; ++i)
    cells.push_back(float(10 * (i / nSide) + i % nSide));
  return Make(nPacking, nSide, cells);
}

TEST(GridGetAt, BilinearReadsOnlyTheCellsItUses)
{
  struct Case
  {
    float fx, fy, fWant;
  } const cases[] = {
      {2.5f, 3.0f, 32.5f},        // two cells of a row: their mean
      {2.0f, 3.5f, 37.0f},        // two cells of a column
      {2.5f, 3.5f, 37.5f},        // four cells
      {2.0000005f, 3.0f, 32.0f},  // a fraction not above 0.000001
      {4.5f, 1.0f, 14.0f},        // last column: no right neighbour
      {1.0f, 4.75f, 41.0f},       // last row
      {4.9f, 4.9f, 44.0f},
      {-0.5f, 0.0f, 0.0f},        // truncates to cell 0 with a negative fraction
      {-1.5f, 0.0f, 0.0f},        // outside
      {5.0f, 0.0f, 0.0f},
      {kNaN, 1.0f, 0.0f},
      {3e9f, 1.0f, 0.0f},
  };
  for (int32_t nPacking : {Corvel::Int8, Corvel::Int16, Corvel::Float32}) {
    GridPtr grid = Ramp(nPacking, 5);
    for (const Case& c : cases)
      EXPECT_FLOAT_EQ(grid->GetAt(c.fx, c.fy), c.fWant) << PackingName(nPacking) << " at " << c.fx << ", " << c.fy;
  }
}

TEST(GridGetAt, BitsTruncateTheCoordinates)
{
  GridPtr bits = Make(Corvel::UInt1, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0});
  EXPECT_EQ(bits->GetAt(1.9f, 0.9f), 1.0f);
  EXPECT_EQ(bits->GetAt(0.5f, 0.5f), 0.0f);
  EXPECT_EQ(bits->GetAt(2.99f, 1.5f), 1.0f);
}

TEST(GridSetAt, SharesFollowTheBilinearWeights)
{
  GridPtr grid = Make(Corvel::Float32, 4);
  grid->SetAt(1.25f, 1.5f, 8.0f);
  std::vector<float> want(16, 0.0f);
  want[5] = 3.0f;  // (1, 1)
  want[9] = 3.0f;  // (1, 2)
  want[6] = 1.0f;  // (2, 1)
  want[10] = 1.0f; // (2, 2)
  EXPECT_EQ(Diff(Cells(*grid), want), "");

  grid->AddAt(1.25f, 1.5f, 8.0f);
  for (float& f : want)
    f *= 2.0f;
  EXPECT_EQ(Diff(Cells(*grid), want), "");

  grid->SetAt(3.5f, 0.0f, 2.0f); // last column: the whole value to one cell
  want[3] = 2.0f;
  EXPECT_EQ(Diff(Cells(*grid), want), "");
}

TEST(GridSetAt, IntegerSharesAreStoredOneByOne)
{
  GridPtr bytes = Make(Corvel::Int8, 4);
  bytes->SetAt(1.25f, 2.0f, 10.0f); // shares 7.5 and 2.5
  EXPECT_EQ(bytes->Get(1, 2), 7.0f);
  EXPECT_EQ(bytes->Get(2, 2), 2.0f);
  GridPtr words = Make(Corvel::Int16, 4);
  words->AddAt(1.25f, 2.0f, 10.0f);
  words->AddAt(1.25f, 2.0f, 10.0f);
  EXPECT_EQ(words->Get(1, 2), 16.0f); // 8 + 8: each 7.5 rounds to even
  EXPECT_EQ(words->Get(2, 2), 4.0f);
  GridPtr bits = Make(Corvel::UInt1, 4);
  bits->SetAt(1.75f, 2.5f, 1.0f);
  EXPECT_EQ(Cells(*bits)[9], 1.0f);
  EXPECT_EQ(Diff(Cells(*bits), [] { std::vector<float> v(16, 0.0f); v[9] = 1.0f; return v; }()), "");
}

TEST(GridSetAt, SharesOutsideTheGridAreDropped)
{
  GridPtr grid = Make(Corvel::Float32, 3);
  for (float f : {-1.5f, 3.0f, 1e10f, kNaN}) {
    grid->SetAt(f, 1.0f, 5.0f);
    grid->AddAt(1.0f, f, 5.0f);
  }
  EXPECT_EQ(Cells(*grid), std::vector<float>(9, 0.0f));
}

} // namespace
