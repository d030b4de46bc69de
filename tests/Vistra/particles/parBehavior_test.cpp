// The shared behaviour rules: letter masks, the activity window, times in
// steps, dynamic values from a carrier, probability rolls, the registry,
// and thinning an instance to a budget.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/testParticles.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parRename.h"

using namespace Vistra::Particles;

namespace {

// Letters count from 'A' as bit 0, and case makes no difference. The backquote pins the edge of
// that rule: its code lies 31 after 'A', just before 'a', so it lands on bit 31, while 'a' wraps
// round to bit 0 again.
TEST(LetterMaskTest, LettersToBits)
{
  struct Case
  {
    const char* pLetters;
    uint32_t uMask;
  };
  const Case cases[] = {{"", 0u}, {"A", 1u}, {"a", 1u}, {"Aa", 1u}, {"Z", 1u << 25}, {"AC", 5u},
                        {"`", 1u << 31}, {"z", 1u << 25}};
  for (const Case& c : cases)
    EXPECT_EQ(LetterMask(c.pLetters), c.uMask) << '"' << c.pLetters << '"';
}

TEST(ActivityWindowTest, StartStopAndExactPeriods)
{
  struct Case
  {
    int32_t nStart, nStop, nPeriod;
    const char* pActive; // one character per step t = 0, 1, ...
  };
  // The stop step itself is already outside the window: start 2 and stop 5 act on steps 2, 3 and
  // 4. With a period the same test runs on the step within the period, so start 1, stop -1 and
  // period 4 rest on steps 0 and 4 only.
  const Case cases[] = {
      {0, -1, 0, "xxxxxxxx"},   // a negative stop never stops
      {0, 0, 0, "........"},    // stop 0 never lets it act
      {2, 5, 0, "..xxx..."},
      {0, 2, 3, "xx.xx.xx."},   // the window repeats every period
      {1, -1, 4, ".xxx.xxx"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh behavior and is asked about its steps in rising order from 0, so no
    // period state carries over from the case before.
    Rename behavior;
    behavior.m_TimeStart.Set(c.nStart);
    behavior.m_TimeStop.Set(c.nStop);
    behavior.m_TimePeriod.Set(c.nPeriod);
    std::string seen;
    for (int32_t t = 0; t < int32_t(std::strlen(c.pActive)); ++t)
      seen += behavior.IsActiveAt(t) ? 'x' : '.';
    EXPECT_EQ(seen, c.pActive) << c.nStart << " " << c.nStop << " " << c.nPeriod;
  }
}

// Stop 1 leaves one active step per period, so every active step found here is the start of a new
// period and the distance between two of them is the period's real length.
TEST(ActivityWindowTest, RandomizedPeriodsStartAtMostOnePeriodLate)
{
  SeedRandom(3);
  Rename behavior;
  behavior.m_TimeStop.Set(1);
  behavior.m_TimePeriod.Set(10);
  // 100 percent of the period 10 may be added at random, which puts each gap between 10 and 20
  // steps.
  behavior.m_RandomizePeriod.Set(100);
  int nStarts = 0, nPrevious = -100;
  for (int32_t t = 0; t < 2000; ++t) {
    if (!behavior.IsActiveAt(t))
      continue;
    // The first start has no predecessor to measure from, so only later ones are checked.
    if (nStarts > 0) {
      ASSERT_GE(t - nPrevious, 10);
      ASSERT_LE(t - nPrevious, 20);
    }
    nPrevious = t;
    ++nStarts;
  }
  // If every gap were 20 there would be 2000 / 20 = 100 starts, and if every gap were 10 there
  // would be 200. The strict bounds therefore need gaps that really vary.
  EXPECT_GT(nStarts, 100);
  EXPECT_LT(nStarts, 200);
}

TEST(BehaviorTest, TimesBecomeStepsButNegativeStopsStay)
{
  PlainEmitter emitter;
  emitter.m_TimeStart.Set(500);
  emitter.m_TimeStop.Set(-1000);
  emitter.m_TimePeriod.Set(1990);
  emitter.m_nLifetimeMax = 1000;
  // The argument is in steps per second and the times are in milliseconds: 500 * 20 / 1000 = 10.
  // Fractions are cut off, so 1990 gives 39 and not 40. The negative stop has to keep its sign to
  // go on meaning "never stops".
  emitter.ScaleTimes(20);
  EXPECT_EQ(emitter.m_TimeStart.Get(), 10);
  EXPECT_EQ(emitter.m_TimeStop.Get(), -1000);
  EXPECT_EQ(emitter.m_TimePeriod.Get(), 39);
  EXPECT_EQ(emitter.m_nLifetimeMax, 20);
}

TEST(BehaviorTest, DynamicValuesFollowTheCarrier)
{
  FakeCarrier carrier;
  // Carrier values are whole hundredths, so 250 reads as 2.5.
  carrier.Set(1, 250);
  carrier.Set(2, -100);
  PlainEmitter emitter;
  emitter.m_PartsPerSec.nIndex = 1;
  emitter.m_PartsPerMeter.nIndex = 2;
  emitter.m_Position.nIndex = 7; // values 7, 8 and 9; 9 reads 0
  carrier.Set(7, 300);
  carrier.Set(8, 400);
  emitter.SetParamSource(&carrier);
  // The result is false for this emitter, which takes values from the carrier, and true for the
  // plain one below, although both have the same source.
  EXPECT_FALSE(emitter.ValidateParams());
  EXPECT_EQ(emitter.m_PartsPerSec.Get(), 2.5f);
  EXPECT_EQ(emitter.m_PartsPerMeter.Get(), float(uint32_t(-100)) / 100.0f) << "read unsigned";
  EXPECT_EQ(emitter.m_Position.Get().x, 3.0f);
  EXPECT_EQ(emitter.m_Position.Get().y, 4.0f);
  EXPECT_EQ(emitter.m_Position.Get().z, 0.0f);
  PlainEmitter plain;
  plain.SetParamSource(&carrier);
  EXPECT_TRUE(plain.ValidateParams());
}

TEST(BehaviorTest, ProbabilityZeroStillActsOnAboutOneBirthInAHundredAndOne)
{
  SeedRandom(11);
  RenderObj instance;
  Rename* pSometimes = new Rename();
  pSometimes->m_nProbability = 0;
  instance.AddBehavior(pSometimes);
  instance.AddBehavior(new Rename()); // probability 100
  // Bits follow the order of adding: mask bit 1 belongs to the behavior with probability 0, bit 2
  // to the one with probability 100, which must pass at every birth.
  int nSet = 0;
  for (int i = 0; i < 100000; ++i) {
    Particle p;
    instance.BirthParticle(&p);
    nSet += (p.uBehaviorMask & 1u) != 0;
    ASSERT_NE(p.uBehaviorMask & 2u, 0u);
  }
  // 100000 / 101 is 990 in whole numbers, and a tenth of it, 99, is the tolerance.
  EXPECT_NEAR(nSet, 100000 / 101, 100000 / 101 / 10);
}

// The mask has 32 bits, so indexes 0 to 31 use it up. A behavior without a bit can't record a
// failed roll, so its probability of 0 has no effect and only the bins decide.
TEST(BehaviorTest, BehaviorsFromTheThirtyThirdOnHaveNoBitAndAlwaysPass)
{
  RenderObj instance;
  for (int i = 0; i < 34; ++i) {
    Rename* pRename = new Rename();
    pRename->m_uBins = 1;
    pRename->m_nProbability = 0;
    instance.AddBehavior(pRename);
  }
  EXPECT_EQ(instance.GetBehavior(31)->m_uBit, 1u << 31);
  EXPECT_EQ(instance.GetBehavior(32)->m_uBit, 0u);
  Particle p;
  p.uBins = 1;
  EXPECT_TRUE(instance.GetBehavior(33)->ActsOn(p));
  p.uBins = 2;
  EXPECT_FALSE(instance.GetBehavior(33)->ActsOn(p)) << "no shared bin";
}

// The two factories return different classes, so the class name of the made object tells which
// registration was used.
Behavior* MakeFirst()
{
  return new Rename();
}

Behavior* MakeSecond()
{
  return new PlainEmitter();
}

TEST(RegistryTest, LaterRegistrationWinsAndUnknownNamesMakeNothing)
{
  Register("Twice", &MakeFirst);
  Register("Twice", &MakeSecond);
  std::unique_ptr<Behavior> pMade(CreateBehavior("Twice"));
  ASSERT_NE(pMade, nullptr);
  EXPECT_STREQ(pMade->GetClassName(), "ParticleEmitter");
  EXPECT_EQ(CreateBehavior("NoSuchBehavior"), nullptr);
  ClearRegistry();
  EXPECT_EQ(CreateBehavior("Twice"), nullptr);
}

// The survivors match a running sum that grows by uKeep per particle and keeps one each time it
// reaches uOf. For 2 of 5 the sums are 2, 4, 6: particle 2 stays and 1 is left over, then 3, 5:
// particle 4 stays. A share of one or more keeps everything.
TEST(ThinTest, KeepsTheGivenShareInOrder)
{
  struct Case
  {
    uint32_t uKeep, uOf;
    std::vector<int> kept; // birth steps of the ten particles 0..9 that stay
  };
  const Case cases[] = {{1, 2, {1, 3, 5, 7, 9}},
                        {3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                        {4, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                        {1, 5, {4, 9}},
                        {2, 5, {2, 4, 7, 9}}};
  for (const Case& c : cases) {
    RenderObj instance;
    PlainEmitter* pEmitter = new PlainEmitter();
    instance.AddBehavior(pEmitter);
    for (int i = 0; i < 10; ++i) {
      Particle p;
      p.nBirthStep = i;
      instance.GetParticles().push_back(p);
    }
    instance.Thin(c.uKeep, c.uOf);
    std::vector<int> kept;
    for (const Particle& p : instance.GetParticles())
      kept.push_back(p.nBirthStep);
    EXPECT_EQ(kept, c.kept) << c.uKeep << " of " << c.uOf;
    // The particles were pushed in directly and never counted by the emitter, so its count starts
    // at 0 and drops below it: 1 of 2 keeps five and leaves -5.
    EXPECT_EQ(pEmitter->GetLiveCount(), int(kept.size()) - 10) << "each removal reaches its creator";
  }
}

} // namespace
