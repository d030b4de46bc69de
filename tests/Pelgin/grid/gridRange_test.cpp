// Clamp, band and masks against the cell rules in every packing, then the
// worked cases: NaN cells, reversed and empty ranges, bit grids.
#include "Pelgin/grid/gridRange.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;
using Pelgin::GridRangeParams;

// Half-open test: the low bound is excluded and the high bound included, so for {0, 1} the value 1
// passes and 0 does not. NaN fails both comparisons and counts as outside. With low equal to or
// above high no value passes, which is the expected result for empty and reversed ranges.
bool Inside(const GridRangeParams& r, float v) { return r.fLow < v && v <= r.fHigh; }

// The clamp written out: max(low, v) gives v when either is NaN, min(x, high)
// gives high when either is NaN.
float Clamp(const GridRangeParams& r, float v)
{
  // The operand order carries the NaN rule: fLow > NaN is false, so v itself is kept here.
  // Swapping the two sides would change which operand survives.
  float m = r.fLow > v ? r.fLow : v;
  // A NaN in m fails the comparison and becomes fHigh. The high bound is applied last, so with {2,
  // 1} an input of -5 first becomes 2 and then 1.
  return m < r.fHigh ? m : r.fHigh;
}

TEST(GridRangeModel, EveryPackingMatchesTheCellRules)
{
  std::mt19937 rng(121);
  // The fill value 2.5 is cut to 2 in the integer packings and to 1 in bits, while -3 becomes 0 in
  // bits. The infinite range still leaves out -inf, because the low bound is excluded.
  const GridRangeParams ranges[] = {{0.0f, 1.0f}, {-130.0f, 5.0f, 2.5f}, {2.0f, 1.0f}, {-kInf, kInf, -3.0f}};
  for (int32_t nSide : kSides)
    for (int32_t nPacking : kPackings)
      for (const GridRangeParams& r : ranges) {
        SCOPED_TRACE(std::string(PackingName(nPacking)) + " side " + std::to_string(nSide) + " range " +
                     std::to_string(r.fLow) + ".." + std::to_string(r.fHigh));
        GridPtr grid = MakeMixed(nPacking, nSide, rng);
        // The model starts from the cells read back, not from the generated values, since storing
        // them has already rounded and saturated them.
        std::vector<float> cells = Cells(*grid);
        // Applies one cell rule to the whole list, then the store rule of the output packing,
        // which for the bit mask differs from the input packing.
        auto want = [&](int32_t nOut, const std::function<float(float)>& rule) {
          std::vector<float> out;
          for (float v : cells)
            out.push_back(Stored(nOut, rule(v)));
          return out;
        };
        auto clamp = want(nPacking, [&](float v) { return Clamp(r, v); });
        auto band = want(nPacking, [&](float v) { return Inside(r, v) ? v : 0.0f; });
        auto mask = want(nPacking, [&](float v) { return Inside(r, v) ? r.fValue : 0.0f; });
        EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridClamp(*grid, r))), clamp), "");
        EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridBand(*grid, r))), band), "");
        EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridMask(*grid, r))), mask), "");
        GridPtr bits(Pelgin::GridBitMask(*grid, r));
        EXPECT_EQ(bits->m_packing, Corvel::UInt1);
        EXPECT_EQ(Diff(Cells(*bits), want(Corvel::UInt1, [&](float v) { return Inside(r, v) ? r.fValue : 0.0f; })), "");
        GridPtr inPlace = Make(nPacking, nSide, cells);
        Pelgin::GridClampInPlace(*inPlace, r);
        EXPECT_EQ(Diff(Cells(*inPlace), clamp), "");
        // Refilled because the clamp above has overwritten the grid.
        inPlace = Make(nPacking, nSide, cells);
        Pelgin::GridMaskInPlace(*inPlace, r);
        EXPECT_EQ(Diff(Cells(*inPlace), mask), "");
      }
}

TEST(GridRange, WorkedCases)
{
  struct Case
  {
    const char* pName;
    int32_t nPacking;
    std::function<Pelgin::CXMGrid*(const Pelgin::CXMGrid&, const GridRangeParams&)> op;
    GridRangeParams range;
    std::vector<float> in, out;
  } const cases[] = {
      {"clamp to 0..1, NaN high", Corvel::Float32, Pelgin::GridClamp, {0, 1}, {-0.5f, 0.5f, 7, kNaN}, {0, 0.5f, 1, 1}},
      {"clamp low above high", Corvel::Float32, Pelgin::GridClamp, {2, 1}, {-5, 1.5f, 7, kNaN}, {1, 1, 1, 1}},
      {"band (0, 1]", Corvel::Float32, Pelgin::GridBand, {0, 1}, {0.5f, 1, 0, -0.5f, 1.5f, kNaN, 0, 0, 0}, {0.5f, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"Int8 mask (0, 1]", Corvel::Int8, Pelgin::GridMask, {0, 1}, {1, 0, -1, 2}, {1, 0, 0, 0}},
      {"Int16 bitmask (-1, 0]", Corvel::Int16, Pelgin::GridBitMask, {-1, 0}, {0, -1, 1, 0}, {1, 0, 0, 1}},
      {"empty range band", Corvel::Float32, Pelgin::GridBand, {1, 1}, {1, 0.5f, 2, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    int32_t nSide = c.in.size() == 9 ? 3 : 2;
    // The source grid is a temporary that dies at the end of this statement, so the result must
    // own its cells. GridPtr takes ownership of the raw pointer.
    GridPtr out(c.op(*Make(c.nPacking, nSide, c.in), c.range));
    EXPECT_EQ(Diff(Cells(*out), c.out), "");
  }
}

TEST(GridRange, BandStoresAKeptMinus128AsMinus127)
{
  GridPtr bytes = Make(Corvel::Int8, 2);
  // Byte 0x80 is -128 as a signed byte. It goes in through SetData because the store rule stops at
  // -127.
  std::vector<uint8_t> raw = {0x80, 0, 0, 0};
  bytes->SetData(raw.data(), 4);
  GridPtr out(Pelgin::GridBand(*bytes, {-200, 0}));
  EXPECT_EQ(out->Get(0, 0), -127.0f);
}

TEST(GridRange, MaskInPlaceOfBitsKeepsOrInverts)
{
  std::vector<float> bits = {1, 0, 0, 1, 1, 1, 0, 0, 1};
  GridPtr grid = Make(Corvel::UInt1, 3, bits);
  // (0, 1] holds 1 but not 0, so the bits stay as they were.
  Pelgin::GridMaskInPlace(*grid, {0, 1});
  EXPECT_EQ(Cells(*grid), bits);
  // (-1, 0] holds 0 but not 1, so cleared bits become set and set bits become cleared.
  Pelgin::GridMaskInPlace(*grid, {-1, 0});
  EXPECT_EQ(Cells(*grid), (std::vector<float>{0, 1, 1, 0, 0, 0, 1, 1, 0}));
}

} // namespace
