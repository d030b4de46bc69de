// Grid arithmetic against a cell-by-cell reference over every pair of
// packings, every operation and the new, in-place and constant forms; then
// the worked cases of each packing.
#include "Pelgin/grid/gridArith.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;
using Pelgin::GridArith;

constexpr GridArith kOps[] = {GridArith::Add, GridArith::Sub, GridArith::Mul, GridArith::Div, GridArith::AddAngle};

// Works out one cell in float, before any packing limits apply; Reference then converts the result
// with Stored.
float Apply(GridArith op, float a, float b)
{
  const float fPi = 3.14159274f, fTwoPi = 6.28318548f;
  switch (op) {
  case GridArith::Add: return a + b;
  case GridArith::Sub: return a - b;
  case GridArith::Mul: return a * b;
  // Multiplying by the reciprocal rounds twice, so the last bit can differ from a / b. For b = 0
  // it gives infinity for 5, minus infinity for -5 and NaN for 0.
  case GridArith::Div: return a * (1.0f / b);
  case GridArith::AddAngle: {
    // The sum is shifted by one turn at most, aiming at -pi up to but not including pi. So 3 + 1 =
    // 4 becomes about -2.283 and exactly pi becomes -pi, but -11 + 1 = -10 ends at about -3.717,
    // still below the range.
    float s = a + b;
    if (s < -fPi)
      s = s + fTwoPi;
    if (fPi <= s)
      s = s - fTwoPi;
    return s;
  }
  }
  return 0.0f;
}

// Expected cells for an operation, stored in the packing passed in, which callers take from the
// first operand. b must have at least as many cells as a.
std::vector<float> Reference(int32_t nPacking, const std::vector<float>& a, const std::vector<float>& b, GridArith op)
{
  std::vector<float> out;
  for (size_t i = 0; i < a.size(); ++i)
    out.push_back(Stored(nPacking, Apply(op, a[i], b[i])));
  return out;
}

// The fixed seed makes a failing combination repeatable. The new-grid and in-place forms are held
// to the same expected cells, so they must also agree with each other.
TEST(GridArithModel, EveryPairOfPackingsMatchesTheCellRules)
{
  std::mt19937 rng(37);
  for (int32_t nSide : kSides)
    for (int32_t p1 : kPackings)
      for (int32_t p2 : kPackings) {
        GridPtr g1 = MakeMixed(p1, nSide, rng), g2 = MakeMixed(p2, nSide, rng);
        std::vector<float> a = Cells(*g1), b = Cells(*g2);
        for (GridArith op : kOps) {
          SCOPED_TRACE(std::string(PackingName(p1)) + " with " + PackingName(p2) + " side " + std::to_string(nSide) +
                       " op " + std::to_string(int(op)));
          std::vector<float> want = Reference(p1, a, b, op);
          GridPtr out(Pelgin::GridCombine(*g1, *g2, op));
          ASSERT_TRUE(out);
          EXPECT_EQ(out->m_packing, p1);
          EXPECT_EQ(Diff(Cells(*out), want), "");
          // The in-place form overwrites its first operand, so each operation starts from a new
          // grid built from the saved cells.
          GridPtr inPlace = Make(p1, nSide, a);
          ASSERT_TRUE(Pelgin::GridCombineInPlace(*inPlace, *g2, op));
          EXPECT_EQ(Diff(Cells(*inPlace), want), "");
        }
      }
}

TEST(GridArithModel, ConstantOperandMatchesTheCellRules)
{
  std::mt19937 rng(41);
  for (int32_t nSide : kSides)
    for (int32_t nPacking : kPackings) {
      GridPtr grid = MakeMixed(nPacking, nSide, rng);
      std::vector<float> a = Cells(*grid);
      // The two zeros differ under Div, where 1 gives plus infinity for 0.0 and minus infinity for
      // -0.0. The value 1e30 goes beyond the integer packings, and NaN has to pass through each
      // packing's conversion.
      for (float c : {-1.5f, 0.5f, 0.0f, -0.0f, 3.0f, 1e30f, kNaN})
        for (GridArith op : kOps) {
          SCOPED_TRACE(std::string(PackingName(nPacking)) + " side " + std::to_string(nSide) + " constant " +
                       std::to_string(c) + " op " + std::to_string(int(op)));
          // A constant counts as a second grid filled with that value, so the same reference
          // serves both tests.
          std::vector<float> want = Reference(nPacking, a, std::vector<float>(a.size(), c), op);
          GridPtr out(Pelgin::GridConstOp(*grid, c, op));
          ASSERT_TRUE(out);
          EXPECT_EQ(Diff(Cells(*out), want), "");
          GridPtr inPlace = Make(nPacking, nSide, a);
          Pelgin::GridConstOpInPlace(*inPlace, c, op);
          EXPECT_EQ(Diff(Cells(*inPlace), want), "");
        }
      EXPECT_EQ(Diff(Cells(*grid), a), "") << "the source of a new-grid form is unchanged";
    }
}

// The Int8 rows show truncation and limits: 5 - 1.5 = 3.5 is stored as 3, 100 + 100 as 127, and
// the NaN from 0 divided by 0 as -127. Int16 rounds halves to even, so 0.5 gives 0 and 1.5 gives
// 2. A bit is set when the result is above 0, so 1 - 0.5 stays set and 1 - 1 is cleared.
TEST(GridArith, WorkedCasesOfThePackings)
{
  struct Case
  {
    int32_t nPacking;
    GridArith op;
    float c;
    std::vector<float> in, out;
  } const cases[] = {
      {Corvel::Int8, GridArith::Add, -1.5f, {0, 1, -1, 5}, {-1, 0, -2, 3}},
      {Corvel::Int8, GridArith::Add, 100.0f, {100, 0, 0, 0}, {127, 100, 100, 100}},
      {Corvel::Int8, GridArith::Div, 0.0f, {5, -5, 0, 1}, {127, -127, -127, 127}},
      {Corvel::Int16, GridArith::Add, 0.5f, {0, 1, -1, 5}, {0, 2, 0, 6}},
      {Corvel::Int16, GridArith::Add, 1.0f, {32767, 0, 0, 0}, {32767, 1, 1, 1}},
      {Corvel::Float32, GridArith::AddAngle, 1.0f, {3.0f, 2.14159274f, -11.0f, 0}, {-2.2831855f, -3.14159274f, -3.7168145f, 1}},
      {Corvel::Float32, GridArith::Div, 0.0f, {1, -1, 0, 2}, {kInf, -kInf, kNaN, kInf}},
      // bits and a constant: add keeps the bits for -1 < c <= 0, clears them from -1 down
      {Corvel::UInt1, GridArith::Add, -0.5f, {1, 0, 1, 0}, {1, 0, 1, 0}},
      {Corvel::UInt1, GridArith::Add, -1.0f, {1, 0, 1, 0}, {0, 0, 0, 0}},
      {Corvel::UInt1, GridArith::Mul, -2.0f, {1, 0, 1, 0}, {0, 0, 0, 0}},
      {Corvel::UInt1, GridArith::Div, 0.0f, {1, 0, 1, 0}, {1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PackingName(c.nPacking)) + " op " + std::to_string(int(c.op)) + " " + std::to_string(c.c));
    GridPtr grid = Make(c.nPacking, 2, c.in);
    GridPtr out(Pelgin::GridConstOp(*grid, c.c, c.op));
    EXPECT_EQ(Diff(Cells(*out), c.out), "");
  }
}

// The usual arithmetic followed by "above 0 is set" gives or for Add, a without b for Sub, and and
// for Mul. Div leaves a unchanged: 1 divided by 0 is infinity and stays set, while 0 divided by 0
// is NaN and stays clear.
TEST(GridArith, BitGridsCombineAsSetOperations)
{
  GridPtr a = Make(Corvel::UInt1, 2, {1, 1, 0, 0}), b = Make(Corvel::UInt1, 2, {1, 0, 1, 0});
  auto combine = [&](GridArith op) { return Cells(*GridPtr(Pelgin::GridCombine(*a, *b, op))); };
  EXPECT_EQ(combine(GridArith::Add), (std::vector<float>{1, 1, 1, 0}));
  EXPECT_EQ(combine(GridArith::Sub), (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(combine(GridArith::Mul), (std::vector<float>{1, 0, 0, 0}));
  EXPECT_EQ(combine(GridArith::Div), (std::vector<float>{1, 1, 0, 0}));
}

TEST(GridArith, ResultTakesTheFirstGridsPacking)
{
  GridPtr floats = Make(Corvel::Float32, 2, {0.5f, -2, 3, 0}), bits = Make(Corvel::UInt1, 2, {1, 0, 1, 1});
  GridPtr sum(Pelgin::GridCombine(*floats, *bits, GridArith::Add));
  EXPECT_EQ(sum->m_packing, Corvel::Float32);
  EXPECT_EQ(Cells(*sum), (std::vector<float>{1.5f, -2, 4, 1}));
  // With the operands swapped the sums 1.5, -2, 4 and 1 are stored as bits, giving 1, 0, 1, 1.
  GridPtr bitSum(Pelgin::GridCombine(*bits, *floats, GridArith::Add));
  EXPECT_EQ(bitSum->m_packing, Corvel::UInt1);
  EXPECT_EQ(Cells(*bitSum), (std::vector<float>{1, 0, 1, 1}));
}

// Source and target are the same cells, so each must be read before it is written and handled
// once; a second pass over a cell would give more than 6. Bits are left out because 1 + 1 is still
// stored as 1.
TEST(GridArith, InPlaceWithItselfDoubles)
{
  for (int32_t nPacking : {Corvel::Int8, Corvel::Int16, Corvel::Float32}) {
    GridPtr grid = Make(nPacking, 5, std::vector<float>(25, 3.0f));
    ASSERT_TRUE(Pelgin::GridCombineInPlace(*grid, *grid, GridArith::Add));
    EXPECT_EQ(Cells(*grid), std::vector<float>(25, 6.0f)) << PackingName(nPacking);
  }
}

// A mismatch is reported by a null result or false, and the in-place target must not be partly
// written.
TEST(GridArith, UnequalSidesChangeNothing)
{
  GridPtr big = Make(Corvel::Float32, 64, std::vector<float>(64 * 64, 1.0f)), small = Make(Corvel::Float32, 32);
  EXPECT_EQ(Pelgin::GridCombine(*big, *small, GridArith::Add), nullptr);
  EXPECT_FALSE(Pelgin::GridCombineInPlace(*big, *small, GridArith::Add));
  EXPECT_EQ(Cells(*big), std::vector<float>(64 * 64, 1.0f));
}

TEST(GridArith, SideOneChangesOnlyItsCell)
{
  GridPtr grid = Make(Corvel::Int8, 1, {4});
  // A copy of the whole block, which is larger than its single cell, taken before the operation so
  // that a byte beyond the cell can be compared afterwards.
  std::vector<uint8_t> before(static_cast<uint8_t*>(grid->m_pBlock),
                              static_cast<uint8_t*>(grid->m_pBlock) + Pelgin::GridBlockBytes(Corvel::Int8, 1));
  Pelgin::GridConstOpInPlace(*grid, 1.0f, GridArith::Add);
  EXPECT_EQ(grid->Get(0, 0), 5.0f);
  EXPECT_EQ(static_cast<uint8_t*>(grid->m_pBlock)[4], before[4]);
}

} // namespace
