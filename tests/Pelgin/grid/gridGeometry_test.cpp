// Copies, rotation, frames, extension and resizing.
#include "Pelgin/grid/gridGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// Exercises the operations that build a new grid from an old one, and Frame, which changes a grid
// in place. Most tests fill a grid with Counting, take the cells back after the packing has stored
// them, and use that snapshot to predict each output cell from its source index. The snapshot
// matters because a packing such as UInt1 does not keep the counted values. New grids arrive as
// raw pointers and go straight into a GridPtr, while sides or rotations that cannot be served must
// give null.
std::vector<float> Counting(int32_t nCount, float fScale = 1.0f)
{
  std::vector<float> cells;
  // Wrapping at 100 keeps the values inside the Int8 range at a scale of 1. Neighbouring cells
  // differ, so a shifted or swapped cell shows in packings that hold numbers.
  for (int32_t i = 0; i < nCount; ++i)
    cells.push_back(float(i % 100) * fScale);
  return cells;
}

TEST(GridClone, CopiesTheCellBytes)
{
  std::mt19937 rng(103);
  for (int32_t nPacking : kPackings)
    for (int32_t nSide : kSides) {
      GridPtr grid = MakeMixed(nPacking, nSide, rng);
      GridPtr copy(grid->Clone());
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->m_packing, nPacking);
      EXPECT_EQ(copy->m_uSize, nSide);
      // Raw bytes are compared instead of cell values, so NaNs and signed zeros have to survive as
      // well, and no store rule may be applied on the way.
      EXPECT_EQ(std::memcmp(copy->m_pData, grid->m_pData, size_t(grid->m_uBytes)), 0);
    }
}

TEST(GridRotate, IdentityAndQuarterTurnMoveWholeCells)
{
  for (int32_t nPacking : kPackings) {
    SCOPED_TRACE(PackingName(nPacking));
    GridPtr grid = Make(nPacking, 7, Counting(49));
    std::vector<float> cells = Cells(*grid);
    // Cosine 1 and sine 0 is the identity. The result is Float32 whatever the source packing, and
    // the fill of -5 must not appear in it.
    GridPtr same(grid->Rotate(1.0f, 0.0f, -5.0f));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->m_packing, Corvel::Float32);
    EXPECT_EQ(Cells(*same), cells);
    GridPtr turned(grid->Rotate(0.0f, 1.0f, -5.0f));
    ASSERT_EQ(turned->m_uSize, 7);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 7; ++x)
        EXPECT_EQ(turned->Get(x, y), cells[size_t(x * 7 + 6 - y)]) << x << ", " << y;
  }
}

TEST(GridRotate, EighthTurnGrowsTheSideAndFillsTheCorners)
{
  GridPtr grid = Make(Corvel::Float32, 8, std::vector<float>(64, 1.0f));
  GridPtr turned(grid->Rotate(0.7071068f, 0.7071068f, -3.0f));
  // The side grows by cosine plus sine: 8 * 1.4142 is about 11.3, which gives 11. The turned
  // square leaves the corners of that larger grid uncovered, so they hold the fill, while the
  // middle keeps the source value.
  ASSERT_EQ(turned->m_uSize, 11);
  EXPECT_EQ(turned->Get(0, 0), -3.0f);
  EXPECT_EQ(turned->Get(10, 10), -3.0f);
  EXPECT_EQ(turned->Get(5, 5), 1.0f);
  // Zero cosine and sine would give a side of 0, a NaN gives no side at all, and 3000 would need 8
  // * 3000 = 24000, past the limit of 16384.
  EXPECT_EQ(grid->Rotate(0.0f, 0.0f, 0.0f), nullptr);
  EXPECT_EQ(grid->Rotate(kNaN, 0.0f, 0.0f), nullptr);
  EXPECT_EQ(grid->Rotate(3000.0f, 0.0f, 0.0f), nullptr);
}

TEST(GridRotate, ArcMinutesGiveSineAndCosine)
{
  float c, s;
  // The cosine is the first output and the sine the second, although the function's name puts them
  // the other way round. 5400 arc minutes are 90 degrees; the sine is exactly 1, while the cosine
  // gets a small tolerance because a quarter turn has no exact float value.
  Pelgin::GridRotationSinCos(5400, c, s);
  EXPECT_EQ(s, 1.0f);
  EXPECT_LT(std::fabs(c), 1e-6f);
  Pelgin::GridRotationSinCos(0, c, s);
  EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(s, 0.0f);
}

// Each case frames a grid of 7 (interior 1) and checks border and interior.
TEST(GridFrame, WritesTheBandWithoutTheStoreRule)
{
  // The fill is converted by cast and not by the rule that Set applies. In Int8, 300 wraps to 300
  // - 256 = 44, -1.5 loses its fraction and -128 survives, where Set would stop at -127; in Int16,
  // 70000 wraps to 70000 - 65536 = 4464. In UInt1 anything but 0 sets the bit, even -0.5 and NaN,
  // which Set stores as 0.
  struct Case
  {
    int32_t nPacking, w;
    float v, fBorder;
  } const cases[] = {
      {Corvel::Int8, 1, 300.0f, 44.0f},     {Corvel::Int8, 2, -1.5f, -1.0f},    {Corvel::Int8, 1, kNaN, 0.0f},
      {Corvel::Int8, 1, -128.0f, -128.0f},  {Corvel::Int16, 1, 70000.0f, 4464.0f}, {Corvel::Int16, 3, -32768.0f, -32768.0f},
      {Corvel::UInt1, 1, -0.5f, 1.0f},      {Corvel::UInt1, 2, kNaN, 1.0f},      {Corvel::UInt1, 1, 0.0f, 0.0f},
      {Corvel::Float32, 4, kNaN, kNaN},     {Corvel::Float32, 0, 9.0f, 0.0f},    {Corvel::Float32, -3, 9.0f, 0.0f},
      {Corvel::Float32, 1000, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PackingName(c.nPacking)) + " width " + std::to_string(c.w) + " value " + std::to_string(c.v));
    GridPtr grid = Make(c.nPacking, 7, std::vector<float>(49, 1.0f));
    grid->Frame(c.w, c.v);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        // Width 3 on a side of 7 leaves just the cell (3, 3), and width 4 leaves none, since x < 4
        // or x >= 3 holds everywhere. Widths of 0 and below write nothing.
        bool bBorder = c.w > 0 && (x < c.w || y < c.w || x >= 7 - c.w || y >= 7 - c.w);
        // Same is needed because the NaN case would fail a plain equality.
        EXPECT_TRUE(Same(grid->Get(x, y), bBorder ? c.fBorder : 1.0f)) << x << ", " << y;
      }
  }
}

TEST(GridExtend, CropsOrPadsWithTheConvertedFill)
{
  for (int32_t nPacking : kPackings) {
    SCOPED_TRACE(PackingName(nPacking));
    GridPtr grid = Make(nPacking, 5, Counting(25));
    std::vector<float> cells = Cells(*grid);
    GridPtr cropped(grid->Extend(3, 7.0f));
    ASSERT_EQ(cropped->m_uSize, 3);
    EXPECT_EQ(cropped->m_packing, nPacking);
    for (int32_t i = 0; i < 9; ++i)
      EXPECT_EQ(Cells(*cropped)[size_t(i)], cells[size_t(i / 3 * 5 + i % 3)]);
    GridPtr padded(grid->Extend(8, 300.0f));
    // The fill wraps or collapses as in Frame: 300 becomes 44 in Int8 and 1 in UInt1, and fits the
    // other packings as it is. Old cells stay at the low corner and the fill takes the new columns
    // and rows.
    float fFill = nPacking == Corvel::UInt1 ? 1.0f : nPacking == Corvel::Int8 ? 44.0f : 300.0f;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(padded->Get(x, y), x < 5 && y < 5 ? cells[size_t(y * 5 + x)] : fFill) << x << ", " << y;
    EXPECT_EQ(grid->Extend(0, 0.0f), nullptr);
    EXPECT_EQ(grid->Extend(16385, 0.0f), nullptr);
  }
}

TEST(GridResize, ShrinkAveragesBlocks)
{
  GridPtr grid = Make(Corvel::Float32, 8, Counting(64, 0.5f));
  GridPtr half(grid->Resize(2, false));
  ASSERT_TRUE(half);
  std::vector<float> cells = Cells(*grid), want(4, 0.0f);
  // Each 4 x 4 block averages into one cell. Index 37 is row 4, column 5, so it adds to 1 * 2 + 1
  // = 3. The cells are multiples of 0.5 and the divisor is 16, so the sums are exact in float and
  // can be compared for equality.
  for (int32_t i = 0; i < 64; ++i)
    want[size_t((i / 8) / 4 * 2 + (i % 8) / 4)] += cells[size_t(i)] / 16.0f;
  EXPECT_EQ(Cells(*half), want);
}

TEST(GridResize, GrowCopiesOrFollowsTheWrappedCubic)
{
  std::vector<float> src = {0, 1, 4, 2, 5, 7, 3, 1, 8, 2, 6, 0, 1, 9, 3, 4};
  GridPtr grid = Make(Corvel::Float32, 4, src);
  GridPtr copied(grid->Resize(8, false));
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(copied->Get(x, y), src[size_t(y / 2 * 4 + x / 2)]);

  // Adding 4 before the modulo makes index -1 wrap to 3 instead of going negative; the largest
  // index used, 5, wraps to 1.
  auto cell = [&](int32_t x, int32_t y) { return src[size_t(((y + 4) % 4) * 4 + (x + 4) % 4)]; };
  // Passes through p1 at t = 0 and p2 at t = 1. For the first row at x = 1 the points are 2, 0, 1,
  // 4 after wrapping, so a0 = 1, a1 = 1, a2 = -1, and t = 0.5 gives -0.125, below the source
  // values.
  auto cubic = [](float p0, float p1, float p2, float p3, float t) {
    float a0 = p3 - p2 - p0 + p1, a1 = p0 - p1 - a0, a2 = p2 - p0;
    return ((a0 * t + a1) * t + a2) * t + p1;
  };
  GridPtr smooth(grid->Resize(8, true));
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      int32_t i = x / 2, j = y / 2;
      float tx = float(x % 2) * 0.5f, ty = float(y % 2) * 0.5f, q[4];
      // Four columns are interpolated along y first, then their results along x. Both this order
      // and the order of operations inside cubic must match the implementation, as the comparison
      // is exact.
      for (int32_t c = 0; c < 4; ++c)
        q[c] = cubic(cell(i - 1 + c, j - 1), cell(i - 1 + c, j), cell(i - 1 + c, j + 1), cell(i - 1 + c, j + 2), ty);
      EXPECT_EQ(smooth->Get(x, y), cubic(q[0], q[1], q[2], q[3], tx)) << x << ", " << y;
      if (x % 2 == 0 && y % 2 == 0) {
        EXPECT_EQ(smooth->Get(x, y), src[size_t(j * 4 + i)]);
      }
    }
}

TEST(GridResize, SidesItCannotFillGiveNoGrid)
{
  GridPtr twelve = Make(Corvel::Float32, 12), four = Make(Corvel::Float32, 4);
  EXPECT_EQ(twelve->Resize(4, false), nullptr);  // shrink from a side that is not a power of two
  EXPECT_EQ(four->Resize(6, false), nullptr);    // grow to a non-multiple
  EXPECT_EQ(four->Resize(0, false), nullptr);
  EXPECT_EQ(four->Resize(-4, true), nullptr);
  EXPECT_EQ(Make(Corvel::Int8, 4)->Resize(8, false), nullptr);
  // Asking for the present side is allowed and gives a separate grid with the same cells, even
  // with smoothing on.
  GridPtr same(four->Resize(4, true));
  ASSERT_TRUE(same);
  EXPECT_EQ(Cells(*same), Cells(*four));
}

} // namespace
