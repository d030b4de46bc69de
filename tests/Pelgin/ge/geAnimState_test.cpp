// Animation channel arithmetic: ramps and phases.
#include <gtest/gtest.h>

#include "Pelgin/ge/geAnimState.h"
#include "Pelgin/ge/geObjectFlags.h"

using Pelgin::AnimState;

namespace {

// Each pair holds a start and a change, or a start time and a length; a speed of 100 advances the
// phase one ms per ms.
AnimState Channel(int16_t nSpeed, int16_t nChange, int32_t tStart, int32_t tLength, uint16_t uFlags = 0)
{
  AnimState a;
  a.speed[0] = nSpeed;
  a.speed[1] = nChange;
  a.tSpeed[0] = tStart;
  a.tSpeed[1] = tLength;
  a.flags = uFlags;
  return a;
}

} // namespace

TEST(AnimState, RampsHoldTheirEndsAndTruncate)
{
  AnimState a = Channel(100, 100, 1000, 300);
  EXPECT_EQ(a.GetSpeed(0), 100);
  // 100 ms into a 300 ms ramp: 100 + 100 * 100 / 300 = 133.3, cut to 133.
  EXPECT_EQ(a.GetSpeed(1100), 133);
  EXPECT_EQ(a.GetSpeed(5000), 200);
  a.weight[0] = 100;
  a.weight[1] = -100;
  a.tWeight[0] = 0;
  a.tWeight[1] = 0;
  EXPECT_EQ(a.GetWeight(123), 100) << "a ramp of length 0 holds its start";
}

TEST(AnimState, PhaseFollowsTheDistanceTheSpeedRampCovered)
{
  const struct
  {
    const char* pWhat;
    AnimState channel;
    // Phase is the area under the speed ramp: 1000 ms from 100 to 200 averages 150, giving 1500,
    // and another 1000 ms at 200 makes 3500. Reversing counts down from the duration when looping
    // (1000) and from the last ms otherwise (999). A time before the start stays negative, 40 -
    // 100 = -60, and is not wrapped.
    int32_t t, nDuration, nFactor, nPhase, nDirected;
  } cases[] = {
      {"steady speed, one ms per ms", Channel(100, 0, 0, 0), 730, 1000, 100, 730, 730},
      {"looping wraps", Channel(100, 0, 0, 0), 2300, 1000, 100, 300, 300},
      {"factor halves", Channel(100, 0, 0, 0), 800, 1000, 50, 400, 400},
      {"under the ramp", Channel(100, 100, 0, 1000), 1000, 5000, 100, 1500, 1500},
      {"after the ramp", Channel(100, 100, 0, 1000), 2000, 5000, 100, 3500, 3500},
      {"no loop stops on the last ms", Channel(100, 0, 0, 0, Pelgin::eNoLoop), 1200, 1000, 100, 999, 999},
      {"reversed at phase 0", Channel(100, 0, 0, 0, Pelgin::eReverse), 0, 1000, 100, 0, 1000},
      {"reversed without loop", Channel(100, 0, 0, 0, Pelgin::eReverse | Pelgin::eNoLoop), 0, 1000, 100, 0, 999},
      {"no duration", Channel(100, 0, 0, 0), 500, 0, 100, 0, 0},
      {"before the start counts back", Channel(100, 0, 100, 0), 40, 1000, 100, -60, -60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.channel.GetPhase(c.t, c.nDuration, c.nFactor), c.nPhase) << c.pWhat;
    EXPECT_EQ(c.channel.GetDirectedPhase(c.t, c.nDuration, c.nFactor), c.nDirected) << c.pWhat;
  }
}

TEST(AnimState, PhaseBaseCarriesOverAndLongTimesDoNotOverflow)
{
  AnimState a = Channel(30000, 0, 0, 0);
  a.phase = 250;
  // The distance, 300 ms per ms over 1000000000 ms, is far beyond 32 bits and must be reduced
  // before narrowing. It is a whole number of loops, so the base 250 remains.
  EXPECT_EQ(a.GetPhase(1000000000, 1000, 100), int32_t((250 + 300000000000LL) % 1000));
}
