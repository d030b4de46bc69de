// The Mersenne Twister generator and its runtime seeding.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Corvel/core/crRandom.h"

using namespace Corvel;

namespace {

// The reference MT19937 recurrence without tempering, applied to a copy.
void Regenerate(std::vector<uint32_t>& mt)
{
  for (size_t k = 0; k < 624; ++k) {
    uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % 624] & 0x7FFFFFFFu);
    mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
  }
}

int32_t AsResult(uint32_t w)
{
  int32_t n = int32_t(w);
  return n < 0 && n != INT32_MIN ? -n : n;
}

std::vector<uint32_t> SeedWords(uint32_t uSeed)
{
  uint32_t s = uSeed;
  auto draw = [&s] {
    s = s * 214013u + 2531011u;
    return (s >> 16) & 0x7FFFu;
  };
  std::vector<uint32_t> w(624);
  for (auto& v : w) {
    uint32_t r1 = draw(), r2 = draw();
    v = (r1 << 16) + r2;
  }
  return w;
}

} // namespace

TEST(Random, RuntimeGeneratorMatchesTheCRuntime)
{
  RuntimeSRand(1);
  EXPECT_EQ(RuntimeRand(), 41);
  EXPECT_EQ(RuntimeRand(), 18467);
  EXPECT_EQ(RuntimeRand(), 6334);
}

TEST(Random, FirstWordsAreTheSeedAndRegenerationComesAtDraw625)
{
  std::unique_ptr<IRandomGenerator> g(CreateRandomGenerator());
  ASSERT_TRUE(g);
  g->Seed(0);
  std::vector<uint32_t> words = SeedWords(0);
  EXPECT_EQ(words[0], (38u << 16) + 7719u);
  for (size_t i = 0; i < 624; ++i)
    ASSERT_EQ(g->Next(), AsResult(words[i])) << i;
  Regenerate(words);
  for (size_t i = 0; i < 624; ++i)
    ASSERT_EQ(g->Next(), AsResult(words[i])) << i;
}

TEST(Random, SeedingIsRepeatable)
{
  RandomGenMercenneTwister a, b;
  a.Seed(12345);
  b.Seed(12345);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(a.Next(), b.Next());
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
  RandomGenMercenneTwister h;
  h.Seed(7);
  int32_t nRaw = h.Next();
  g.Seed(7);
  EXPECT_EQ(g.Range(100, 200), 100 + nRaw % 100);
}
