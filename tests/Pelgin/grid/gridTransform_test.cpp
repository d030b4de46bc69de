// Point-wise transforms against the cell rules over every packing (and pair
// of packings), then the worked cases.
#include "Pelgin/grid/gridTransform.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// The interpolation step written per cell.
float Step(float a, float b, float t, float m)
{
  // Moves a toward b by the fraction t of the distance, but by at least m and never past b. For a
  // = 10, b = 0, t = 0.25, m = 4 the distance e is 10, the step 2.5 rises to 4 and the result is
  // 6.
  float d = b - a;
  float e = (0.0f - d) > d ? 0.0f - d : d; // maxps: the second operand unless the first is greater
  float s = t * e;
  s = s > m ? s : m; // maxps: m when either is NaN
  // The cap comes after the minimum, so a large m lands on b instead of overshooting: with m = 20
  // and a distance of 10 the step is 10.
  s = s < e ? s : e;
  // Equal inputs take the -1 branch, which does no harm because the step has been capped to 0 by
  // then.
  return s * (0.0f < d ? 1.0f : -1.0f) + a;
}

// Expected cells for a rule f: the result is computed in float and only then passed through the
// store rule of the output packing.
std::vector<float> Apply(int32_t nPacking, const std::vector<float>& cells, const std::function<float(float)>& f)
{
  std::vector<float> out;
  for (float v : cells)
    out.push_back(Stored(nPacking, f(v)));
  return out;
}

TEST(GridTransformModel, OneGridTransformsInEveryPacking)
{
  std::mt19937 rng(131);
  for (int32_t nSide : kSides)
    for (int32_t nPacking : kPackings) {
      SCOPED_TRACE(std::string(PackingName(nPacking)) + " side " + std::to_string(nSide));
      GridPtr grid = MakeMixed(nPacking, nSide, rng);
      std::vector<float> a = Cells(*grid);
      // Not the same as std::fabs: for -0.0 neither side is greater, so x comes back with its
      // sign. Diff compares bit patterns, so this has to match in Float32.
      auto abs = [](float x) { float n = 0.0f - x; return n > x ? n : x; };
      // Written as a subtraction because 0 - 0 is +0, whereas -x would give -0 and a different bit
      // pattern.
      EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridNegate(*grid))), Apply(nPacking, a, [](float x) { return 0.0f - x; })), "");
      EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridAbs(*grid))), Apply(nPacking, a, abs)), "");
      EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridSubtractFrom(*grid, 1.5f))),
                     Apply(nPacking, a, [](float x) { return 1.5f - x; })), "");
      auto scaled = Apply(nPacking, a, [](float x) { return -0.75f * x + 3.0f; });
      EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridScaleOffset(*grid, -0.75f, 3.0f))), scaled), "");
      // Comes after the other one-grid checks because it overwrites the grid; the repacking below
      // starts from these scaled cells.
      Pelgin::GridScaleOffsetInPlace(*grid, -0.75f, 3.0f);
      EXPECT_EQ(Diff(Cells(*grid), scaled), "");
      for (int32_t nTo : kPackings) {
        GridPtr repacked(Pelgin::GridRepack(*grid, nTo));
        ASSERT_EQ(repacked->m_packing, nTo);
        // The rule is the identity, so any change in a cell comes from the target packing's store
        // rule alone.
        EXPECT_EQ(Diff(Cells(*repacked), Apply(nTo, scaled, [](float x) { return x; })), "") << "to " << PackingName(nTo);
      }
    }
}

TEST(GridTransformModel, TwoGridTransformsForEveryPair)
{
  std::mt19937 rng(132);
  for (int32_t nSide : {1, 3, 4, 5, 37})
    for (int32_t p1 : kPackings)
      for (int32_t p2 : kPackings) {
        SCOPED_TRACE(std::string(PackingName(p1)) + " with " + PackingName(p2) + " side " + std::to_string(nSide));
        GridPtr g1 = MakeMixed(p1, nSide, rng), g2 = MakeMixed(p2, nSide, rng);
        std::vector<float> a = Cells(*g1), b = Cells(*g2), stepped, added;
        for (size_t i = 0; i < a.size(); ++i) {
          // Results take the packing of the first grid, whatever the second one uses.
          stepped.push_back(Stored(p1, Step(a[i], b[i], 0.25f, 4.0f)));
          added.push_back(Stored(p1, -2.0f * b[i] + a[i]));
        }
        EXPECT_EQ(Diff(Cells(*GridPtr(Pelgin::GridInterpolate(*g1, *g2, 0.25f, 4.0f))), stepped), "");
        // Run after the interpolation, since it changes g1, from which the stepped result is
        // computed.
        ASSERT_TRUE(Pelgin::GridAddScaled(*g1, *g2, -2.0f));
        EXPECT_EQ(Diff(Cells(*g1), added), "");
      }
}

TEST(GridTransform, WorkedCases)
{
  GridPtr values = Make(Corvel::Float32, 2, {2, 5, 7, 5});
  // The smallest and largest cells trade places: 2 + 7 = 9, so 2 becomes 7 and 5 becomes 4.
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridInvert(*values))), (std::vector<float>{7, 4, 2, 4}));
  Pelgin::GridInvertInPlace(*values);
  EXPECT_EQ(Cells(*values), (std::vector<float>{7, 4, 2, 4}));

  GridPtr from = Make(Corvel::Float32, 2, {0, 10, 10, 3}), to = Make(Corvel::Float32, 2, {10, 0, 10, 3});
  struct Case
  {
    // Minimum step, with t fixed at 0.25. At 0 the quarter step of 2.5 stands, at 4 it is raised,
    // and at 20 it is capped so the cells arrive at their targets. The pairs that start equal
    // never move.
    float m;
    std::vector<float> want;
  } const steps[] = {{0, {2.5f, 7.5f, 10, 3}}, {4, {4, 6, 10, 3}}, {20, {10, 0, 10, 3}}};
  for (const Case& c : steps)
    EXPECT_EQ(Cells(*GridPtr(Pelgin::GridInterpolate(*from, *to, 0.25f, c.m))), c.want) << c.m;

  // 0.7 is positive and so a set bit, is truncated to 0 in Int8 and is rounded to 1 in Int16. 300
  // fits Int16 but saturates to 127 in Int8.
  GridPtr mixed = Make(Corvel::Float32, 2, {0.7f, 300, -40000, 0});
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridRepack(*mixed, Corvel::UInt1))), (std::vector<float>{1, 1, 0, 0}));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridRepack(*mixed, Corvel::Int8))), (std::vector<float>{0, 127, -127, 0}));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridRepack(*mixed, Corvel::Int16))), (std::vector<float>{1, 300, -32767, 0}));
  EXPECT_EQ(Pelgin::GridRepack(*mixed, 7), nullptr);

  GridPtr bits = Make(Corvel::UInt1, 2, {1, 0, 1, 1});
  // Negated bits are 0 or -1, neither of them above zero, so every cell is stored as 0.
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridNegate(*bits))), std::vector<float>(4, 0.0f));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridAbs(*bits))), Cells(*bits));
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridSubtractFrom(*bits, 1.0f))), (std::vector<float>{0, 1, 0, 0}));
}

TEST(GridTransform, Normalisation)
{
  GridPtr grid = Make(Corvel::Float32, 2, {2, 4, 6, 10});
  // Minimum 2 and range 8 map 4 to 2 / 8 = 0.25.
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridNormalize(*grid, nullptr))), (std::vector<float>{0, 0.25f, 0.5f, 1}));
  // The mask selects only which cells set the range, here 4 to 6. All cells are still rescaled and
  // none is clamped, so 2 gives -1 and 10 gives 3.
  GridPtr mask = Make(Corvel::UInt1, 2, {0, 1, 1, 0});
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridNormalize(*grid, mask.get()))), (std::vector<float>{-1, 0, 1, 3}));
  GridPtr none = Make(Corvel::UInt1, 2);
  EXPECT_EQ(Cells(*GridPtr(Pelgin::GridNormalize(*grid, none.get()))), std::vector<float>(4, 0.0f));
  // Equal cells have a range of zero, which must give zeros and success, not a division result.
  GridPtr flat = Make(Corvel::Float32, 2, {3, 3, 3, 3});
  ASSERT_TRUE(Pelgin::GridNormalizeInPlace(*flat, nullptr));
  EXPECT_EQ(Cells(*flat), std::vector<float>(4, 0.0f));
  GridPtr other = Make(Corvel::UInt1, 4);
  EXPECT_EQ(Pelgin::GridNormalize(*grid, other.get()), nullptr);
  EXPECT_FALSE(Pelgin::GridNormalizeInPlace(*grid, other.get()));
}

TEST(GridTransform, SecondGridsOfAnotherSideAreRefused)
{
  // Ones, so that a refused addition that wrote anything would show in the last check.
  GridPtr grid = Make(Corvel::Float32, 4, std::vector<float>(16, 1.0f)), small = Make(Corvel::Float32, 2);
  EXPECT_FALSE(Pelgin::GridAddScaled(*grid, *small, 1.0f));
  EXPECT_EQ(Pelgin::GridInterpolate(*grid, *small, 0.5f, 0.0f), nullptr);
  EXPECT_EQ(Cells(*grid), std::vector<float>(16, 1.0f));
}

} // namespace
