// The Mersenne Twister generator and its runtime seeding.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Corvel/core/crRandom.h"

using namespace Corvel;

TEST(Random, RuntimeGeneratorMatchesTheCRuntime)
{
  RuntimeSRand(1);
  EXPECT_EQ(RuntimeRand(), 41);
  EXPECT_EQ(RuntimeRand(), 18467);
  EXPECT_EQ(RuntimeRand(), 6334);
}

// Draws of a generator seeded with 0, around the first regeneration at the
// 625th draw and the second at the 1249th (reference values of the seeding
// rule and the untempered recurrence, worked out apart from the engine).
TEST(Random, KnownDrawsAcrossRegenerations)
{
  std::unique_ptr<IRandomGenerator> g(CreateRandomGenerator());
  ASSERT_TRUE(g);
  g->Seed(0);
  const std::map<int, int32_t> known = {
      {0, 2498087},      {1, 1391856005},   {2, 580333077},    {622, 2072793448}, {623, 1335507999},
      {624, 1212369474}, {625, 108920749},  {1247, 348510911}, {1248, 514247581}, {1249, 771057673},
  };
  for (int i = 0; i <= 1249; ++i) {
    int32_t n = g->Next();
    auto it = known.find(i);
    if (it != known.end()) {
      EXPECT_EQ(n, it->second) << "draw " << i;
    }
  }
}

TEST(Random, SeedingIsRepeatable)
{
  RandomGenMercenneTwister a, b;
  a.Seed(12345);
  b.Seed(12345);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(a.Next(), b.Next());
  a.Seed(12345);
  EXPECT_EQ(a.Next(), 497044188);
  EXPECT_EQ(a.Next(), 1690523245);
}

TEST(Random, Ranges)
{
  RandomGenMercenneTwister g;
  g.Seed(7);
  EXPECT_EQ(g.Range(5, 5), 5);
  EXPECT_EQ(g.Range(7, 3), 7);
  EXPECT_EQ(g.GetPosition(), 0u);
  for (int i = 0; i < 2000; ++i) {
    int32_t v = g.Range(-3, 4);
    ASSERT_GE(v, -3);
    ASSERT_LT(v, 4);
    ASSERT_LT(g.Below(10), 10);
  }
  // The first draw after Seed(7) is 4015118.
  g.Seed(7);
  EXPECT_EQ(g.Range(100, 200), 118);
  EXPECT_EQ(g.Next(), 997137280);
}
