// Seeded noise and random positions, the latter with a scripted generator.
#include "Pelgin/grid/gridNoise.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/core/crRandom.h"
#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// Answers Below(n) with the scripted index (mod n) and counts the draws.
class ScriptedRandom : public Corvel::IRandomGenerator
{
public:
  explicit ScriptedRandom(int32_t nIndex) : m_nIndex(nIndex) {}
  // Goes through Below, so hi is exclusive and the call counts as a draw. With index 5, Range(3,
  // 7) gives 3 + 5 % 4 = 4.
  int32_t Range(int32_t lo, int32_t hi) override { return lo + Below(hi - lo); }
  // n must be above 0, as the index is taken modulo n. The bound is kept so that a test can see
  // among how many candidates the code chose.
  int32_t Below(int32_t n) override
  {
    ++m_nDraws;
    m_nLastBound = n;
    return m_nIndex % n;
  }
  int32_t Next() override { return m_nIndex; }
  void Seed(uint32_t) override {}
  const char* Persist(Corvel::IPersistStream*) override { return nullptr; }

  int32_t m_nIndex, m_nDraws = 0, m_nLastBound = 0;
};

TEST(GridNoise, SameSideAndSeedGiveTheSameGrid)
{
  GridPtr first(Pelgin::GridMakeNoise(9, 1234));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->m_packing, Corvel::Float32);
  // Other generators and the thread's runtime generator move in between.
  GridPtr other(Pelgin::GridMakeNoise(9, 99));
  // Reseeding and drawing from the runtime generator between the two calls would change the second
  // grid if the noise depended on that shared state.
  Corvel::RuntimeSRand(7);
  Corvel::RuntimeRand();
  GridPtr again(Pelgin::GridMakeNoise(9, 1234));
  EXPECT_EQ(Diff(Cells(*again), Cells(*first)), "");
  EXPECT_NE(Diff(Cells(*other), Cells(*first)), "");
  for (float v : Cells(*first)) {
    EXPECT_GE(v, 0.0f);
    // Values are k / 1024 with k from 0 to 1023. Multiplying by 1024 is exact in float, so a
    // fraction left over would mean a value off that scale.
    EXPECT_LE(v, 1023.0f / 1024.0f);
    EXPECT_EQ(v * 1024.0f, std::trunc(v * 1024.0f));
  }
  EXPECT_EQ(Pelgin::GridMakeNoise(0, 1), nullptr);
}

TEST(GridNoise, DrawsGoToTheCellsInOrder)
{
  GridPtr grid = Make(Corvel::Int8, 3);
  std::unique_ptr<Corvel::IRandomGenerator> random(Corvel::CreateRandomGenerator());
  random->Seed(5);
  std::vector<float> want;
  {
    // A second generator with the same seed replays the draws, one per cell in row order. Each is
    // scaled and put through the Int8 rule: a draw of 301 gives 75.25 and is stored as 75, while
    // 600 gives 150 and stops at 127.
    std::unique_ptr<Corvel::IRandomGenerator> copy(Corvel::CreateRandomGenerator());
    copy->Seed(5);
    for (int32_t i = 0; i < 9; ++i)
      want.push_back(Stored(Corvel::Int8, float(copy->Below(1024)) * 0.25f));
  }
  Pelgin::GridNoise(*grid, *random, 0.25f);
  EXPECT_EQ(Cells(*grid), want);
}

TEST(GridRandomPos, PicksAmongTheCellsStrictlyInsideTheWindow)
{
  // The set bits are indices 1, 4, 10 and 11, which are the cells listed below in row order.
  GridPtr bits = Make(Corvel::UInt1, 4, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0});
  const Corvel::Point want[] = {{1, 0, Corvel::InvalidZ}, {0, 1, Corvel::InvalidZ}, {2, 2, Corvel::InvalidZ},
                                {3, 2, Corvel::InvalidZ}};
  // The scripted index k must select the k-th candidate. One draw with a bound of 4 shows that the
  // cells are counted first and that the choice is made in a single step.
  for (int32_t k = 0; k < 4; ++k) {
    ScriptedRandom random(k);
    EXPECT_EQ(Pelgin::GridRandomPos(*bits, 0.0f, 2.0f, random), want[k]);
    EXPECT_EQ(random.m_nDraws, 1);
    EXPECT_EQ(random.m_nLastBound, 4);
  }
  ScriptedRandom random(0);
  // Without a candidate the position is (-1, -1), and the generator is not touched, so later draws
  // do not shift.
  EXPECT_EQ(Pelgin::GridRandomPos(*bits, 1.0f, 1.0f, random), Corvel::Point(-1, -1, Corvel::InvalidZ));
  EXPECT_EQ(Pelgin::GridRandomPos(*bits, 1.0f, 2.0f, random), Corvel::Point(-1, -1, Corvel::InvalidZ))
      << "a bound equal to the value excludes the cell";
  EXPECT_EQ(random.m_nDraws, 0);
}

TEST(GridRandomPos, PlacesPastTheLastCellAreNoCandidates)
{
  // Nine cells do not fill whole groups of four. Places past the ninth could read as 0, which lies
  // inside the window of -1 to 1 while the real cells at 5 do not, so a hit here would be a place
  // outside the grid.
  GridPtr grid = Make(Corvel::Float32, 3, std::vector<float>(9, 5.0f));
  ScriptedRandom random(0);
  EXPECT_EQ(Pelgin::GridRandomPos(*grid, -1.0f, 1.0f, random), Corvel::Point(-1, -1, Corvel::InvalidZ));
  grid->Set(2, 2, 0.0f);
  ScriptedRandom last(2);
  EXPECT_EQ(Pelgin::GridRandomPos(*grid, -1.0f, 1.0f, last), Corvel::Point(2, 2, Corvel::InvalidZ));
  // A bound of 1 shows that the last cell alone was counted, with none of the places behind it.
  EXPECT_EQ(last.m_nLastBound, 1);
}

} // namespace
