// Stamps against a cell-by-cell model: every footprint cell combined once,
// nothing outside it, and the groups the footprint touches stored again by
// the store rule (raw fills reach -128 and -32768, which that rule changes).
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// Fills the grid with random bytes through SetData, bypassing the store rule. Float cells can thus
// be NaN or infinite, and the bits of a UInt1 grid past its last cell can be set.
GridPtr MakeRaw(int32_t nPacking, int32_t nSide, std::mt19937& rng)
{
  GridPtr grid = Make(nPacking, nSide);
  std::vector<uint8_t> raw(size_t(grid->m_uBytes));
  for (uint8_t& b : raw)
    b = uint8_t(rng());
  grid->SetData(raw.data(), grid->m_uBytes);
  return grid;
}

// combine(old, destination index, stamp index) for each footprint cell, row
// by row; after each row the other cells of the groups it touched are stored
// again (so a cell can pass the store rule before its own row combines it).
using Combine = std::function<float(float, int32_t, int32_t)>;

// Returns the cells expected after stamping an nStamp by nStamp square with its corner at (x, y).
// It reads dest as it is now, so it has to be called before the operation under test changes the
// grid.
std::vector<float> Model(const Pelgin::CXMGrid& dest, int32_t nStamp, int32_t x, int32_t y, const Combine& combine)
{
  std::vector<float> want = Cells(dest);
  int32_t n = dest.m_uSize;
  for (int32_t j = 0; j < nStamp; ++j) {
    // Both sets start empty for each stamp row, because storing again happens after each row and
    // not once at the end.
    std::set<int32_t> row, groups;
    for (int32_t i = 0; i < nStamp; ++i) {
      // Widened to 64 bits before adding, since x may be close to INT32_MAX and the sum would
      // overflow 32 bits.
      int64_t X = int64_t(x) + i, Y = int64_t(y) + j;
      if (X < 0 || Y < 0 || X >= n || Y >= n)
        continue;
      int32_t d = int32_t(Y * n + X);
      // Reads want and not the original cell, because an earlier row may have stored it again. In
      // an Int8 grid of side 2, row 0 touches group 0, which also holds cells 2 and 3. A -128 in
      // cell 2 becomes -127 there, so adding 5 in row 1 gives -122 and not -123.
      want[size_t(d)] = Stored(dest.m_packing, combine(want[size_t(d)], d, j * nStamp + i));
      row.insert(d);
      // Groups run over the cell index without regard to row ends: at side 5, cell 5 opens row 1
      // but shares group 1 with cell 4 of row 0.
      groups.insert(d / 4);
    }
    // Stores the untouched neighbours of this row again. The n * n bound keeps the last, possibly
    // partial, group inside the list.
    for (int32_t g : groups)
      for (int32_t d = 4 * g; d < 4 * g + 4 && d < n * n; ++d)
        if (!row.count(d))
          want[size_t(d)] = Stored(dest.m_packing, want[size_t(d)]);
  }
  return want;
}

TEST(GridRasterModel, StampsMatchTheCellModel)
{
  std::mt19937 rng(122);
  for (int32_t nPacking : kPackings)
    for (int32_t nSide : {1, 2, 3, 5, 8, 13})
      for (int32_t nStamp : {1, 2, 3, 4, 8})
        for (int32_t nTry = 0; nTry < 6; ++nTry) {
          // Positions run from -10 to nSide + 1, so with stamps of up to 8 cells the footprint may
          // lie inside, cross an edge or miss the grid. The remainder is cast to signed before 10
          // is subtracted, so that it can go negative.
          int32_t x = int32_t(rng() % uint32_t(nSide + 12)) - 10, y = int32_t(rng() % uint32_t(nSide + 12)) - 10;
          SCOPED_TRACE(std::string(PackingName(nPacking)) + " side " + std::to_string(nSide) + " stamp " +
                       std::to_string(nStamp) + " at " + std::to_string(x) + ", " + std::to_string(y));
          // The added stamp shares the destination's packing and the mask is a bit grid; other
          // combinations are refused.
          GridPtr source = MakeRaw(nPacking, nStamp, rng), mask = MakeRaw(Corvel::UInt1, nStamp, rng);
          GridPtr values = MakeRaw(nPacking, nSide, rng);
          std::vector<float> src = Cells(*source), bits = Cells(*mask), vals = Cells(*values);

          GridPtr dest = MakeRaw(nPacking, nSide, rng);
          auto want = Model(*dest, nStamp, x, y, [&](float a, int32_t, int32_t s) { return a + src[size_t(s)]; });
          // A stamp that misses the grid altogether still has to return true; false is kept for
          // grids that do not fit.
          ASSERT_TRUE(dest->RasterizeAdd(*source, x, y));
          EXPECT_EQ(Diff(Cells(*dest), want), "") << "add";

          dest = MakeRaw(nPacking, nSide, rng);
          want = Model(*dest, nStamp, x, y, [&](float a, int32_t, int32_t s) { return bits[size_t(s)] ? 2.5f : a; });
          ASSERT_TRUE(dest->RasterizeMask(2.5f, *mask, x, y));
          EXPECT_EQ(Diff(Cells(*dest), want), "") << "mask";

          dest = MakeRaw(nPacking, nSide, rng);
          // The two indices differ here: the mask is read at the stamp cell s, but the value comes
          // from the same place d as the destination cell.
          want = Model(*dest, nStamp, x, y, [&](float a, int32_t d, int32_t s) { return bits[size_t(s)] ? vals[size_t(d)] : a; });
          ASSERT_TRUE(dest->RasterizeCopyMask(*values, *mask, x, y));
          EXPECT_EQ(Diff(Cells(*dest), want), "") << "copy mask";
        }
}

TEST(GridRaster, FootprintsOfTheWorkedCases)
{
  struct Case
  {
    int32_t nStamp, x, y;
    std::set<int32_t> changed; // destination cells of a side-8 grid
  };
  // Cell indices of a rectangle whose bounds are all inclusive, for side 8.
  auto rect = [](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    std::set<int32_t> cells;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x)
        cells.insert(8 * y + x);
    return cells;
  };
  // At (-2, -1) a stamp of side 8 loses its first two columns and first row, leaving columns 0..5
  // and rows 0..6. The extreme coordinates must miss the grid without wrapping back onto it.
  const Case cases[] = {
      {8, 0, 0, rect(0, 7, 0, 7)},  {4, 1, 0, rect(1, 4, 0, 3)},  {2, 1, 1, rect(1, 2, 1, 2)},
      {8, -2, -1, rect(0, 5, 0, 6)}, {8, 8, 0, {}},                {8, 0, 8, {}},
      {8, -8, 0, {}},                {8, 0, -8, {}},               {8, INT32_MAX, INT32_MIN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nStamp) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    GridPtr dest = Make(Corvel::Float32, 8);
    // Ones added to zeros: a covered cell reads 1, a missed one 0, and one combined twice would
    // read 2.
    GridPtr stamp = Make(Corvel::Float32, c.nStamp, std::vector<float>(size_t(c.nStamp * c.nStamp), 1.0f));
    ASSERT_TRUE(dest->RasterizeAdd(*stamp, c.x, c.y));
    std::vector<float> cells = Cells(*dest);
    for (int32_t d = 0; d < 64; ++d)
      EXPECT_EQ(cells[size_t(d)], c.changed.count(d) ? 1.0f : 0.0f) << "cell " << d;
  }
}

TEST(GridRaster, StampValuesLandOnTheirCells)
{
  // Each stamp cell holds its own index, so the sum over a zero grid tells which stamp cell landed
  // there: (2, 1) is 8 * 1 + 2 = 10.
  std::vector<float> stampCells;
  for (int32_t i = 0; i < 64; ++i)
    stampCells.push_back(float(i));
  GridPtr dest = Make(Corvel::Float32, 8), stamp = Make(Corvel::Float32, 8, stampCells);
  dest->RasterizeAdd(*stamp, -2, -1);
  EXPECT_EQ(dest->Get(0, 0), 10.0f); // stamp cell (2, 1)
  EXPECT_EQ(dest->Get(5, 6), 63.0f); // stamp cell (7, 7)
}

TEST(GridRaster, PackingsSaturateOrUnite)
{
  // 100 + 100 = 200 saturates to 127, and -200 to -127.
  GridPtr bytes = Make(Corvel::Int8, 2, {100, -100, 5, 0}), bytesStamp = Make(Corvel::Int8, 2, {100, -100, 5, 0});
  bytes->RasterizeAdd(*bytesStamp, 0, 0);
  EXPECT_EQ(Cells(*bytes), (std::vector<float>{127, -127, 10, 0}));
  // In bits 1 + 1 is stored as 1, so adding acts as a union.
  GridPtr bits = Make(Corvel::UInt1, 2, {1, 0, 0, 0}), bitStamp = Make(Corvel::UInt1, 2, {1, 1, 0, 0});
  bits->RasterizeAdd(*bitStamp, 0, 0);
  EXPECT_EQ(Cells(*bits), (std::vector<float>{1, 1, 0, 0}));
  GridPtr mask = Make(Corvel::UInt1, 2, {1, 0, 0, 1});
  for (int32_t nPacking : kPackings) {
    GridPtr grid = Make(nPacking, 2, {1, 1, 1, 1});
    grid->RasterizeMask(2.5f, *mask, 0, 0);
    // 2.5 is truncated to 2 in Int8 and rounded to the even 2 in Int16; in bits any positive value
    // is 1.
    float fWant = nPacking == Corvel::Float32 ? 2.5f : nPacking == Corvel::UInt1 ? 1.0f : 2.0f;
    EXPECT_EQ(Cells(*grid), (std::vector<float>{fWant, 1, 1, fWant})) << PackingName(nPacking);
    // A zero fill must clear the masked cells, so the value is written and not added or skipped.
    grid->RasterizeMask(0.0f, *mask, 0, 0);
    EXPECT_EQ(Cells(*grid), (std::vector<float>{0, 1, 1, 0})) << PackingName(nPacking);
  }
}

TEST(GridRaster, GridsThatDoNotFitAreRefused)
{
  // Starts all ones, so a refused fill with 0 or copy from the zero grids would show in the final
  // comparison if it had written anything.
  GridPtr dest = Make(Corvel::UInt1, 4, std::vector<float>(16, 1.0f));
  GridPtr byteStamp = Make(Corvel::Int8, 2, {1, 1, 1, 1}), bitMask = Make(Corvel::UInt1, 2, {1, 1, 1, 1});
  GridPtr floatMask = Make(Corvel::Float32, 2, {1, 1, 1, 1});
  GridPtr otherSide = Make(Corvel::UInt1, 5), otherPacking = Make(Corvel::Int8, 4);
  EXPECT_FALSE(dest->RasterizeAdd(*byteStamp, 0, 0));
  EXPECT_FALSE(dest->RasterizeMask(0.0f, *floatMask, 0, 0));
  EXPECT_FALSE(dest->RasterizeCopyMask(*otherSide, *bitMask, 0, 0));
  EXPECT_FALSE(dest->RasterizeCopyMask(*otherPacking, *bitMask, 0, 0));
  EXPECT_FALSE(dest->RasterizeCopyMask(*Make(Corvel::UInt1, 4), *floatMask, 0, 0));
  EXPECT_EQ(Cells(*dest), std::vector<float>(16, 1.0f));
}

} // namespace
