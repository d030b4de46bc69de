// Statistics senders' list order and the profiling counters.
#include "Corvel/core/crStats.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "Corvel/core/crProfiler.h"

namespace Corvel {
namespace {

// Checks that statistics senders are listed by order number and then by construction, and that
// profiler counters change only between Start and Stop. A sender joins a shared list when
// constructed and leaves it when destroyed, so the tests filter that list down to their own
// objects.
class TestSender : public StatsSender
{
public:
  explicit TestSender(int32_t nOrder) : StatsSender(nOrder) {}
  uint32_t PrintStats(float, uint32_t, int32_t, char* pBuffer, uint32_t uSize) override
  {
    return FormatStats(pBuffer, uSize, "order %d", GetOrder());
  }
};

// Keeps the order of the shared list, not that of the argument, so the comparison really tests the
// sorting.
std::vector<StatsSender*> Only(const std::vector<StatsSender*>& mine)
{
  std::vector<StatsSender*> listed;
  for (StatsSender* p : StatsSender::GetSenders())
    if (std::find(mine.begin(), mine.end(), p) != mine.end())
      listed.push_back(p);
  return listed;
}

TEST(StatsSender, OrderedByNumberThenConstruction)
{
  TestSender a(5), b(3), c(5), d(1);
  EXPECT_EQ(Only({&a, &b, &c, &d}), (std::vector<StatsSender*>{&d, &b, &a, &c}));
  {
    // Order 4 belongs between b (3) and a (5), and the entry must vanish at the end of this scope.
    TestSender e(4);
    EXPECT_EQ(Only({&a, &b, &c, &d, &e}), (std::vector<StatsSender*>{&d, &b, &e, &a, &c}));
  }
  EXPECT_EQ(Only({&a, &b, &c, &d}), (std::vector<StatsSender*>{&d, &b, &a, &c}));
  EXPECT_STREQ(a.GetName(), "");
  EXPECT_FALSE(a.GetFlag());

  char buffer[6];
  // The text needs 7 characters and a terminator; when cut, the result is the buffer size, 6.
  EXPECT_EQ(a.PrintStats(0, 0, 1, buffer, sizeof(buffer)), 6u);  // "order 5" does not fit
  char wide[32];
  EXPECT_EQ(a.PrintStats(0, 0, 1, wide, sizeof(wide)), 7u);
}

TEST(Profiler, RunsOnlyWhileStarted)
{
  Profiler profiler;
  uint32_t uIndex = profiler.AddCounter("frame");
  // A marker value that shows whether a reset took place.
  profiler.GetCounter(uIndex).uMin = 5;
  profiler.Reset();  // not running: nothing changes
  profiler.Stop();
  EXPECT_EQ(profiler.GetCounter(uIndex).uMin, 5u);
  EXPECT_FALSE(profiler.IsRunning());

  profiler.Start();
  profiler.Start();
  EXPECT_TRUE(profiler.IsRunning());
  // Starting resets the minimum to the largest value, so the first sample can lower it.
  EXPECT_EQ(profiler.GetCounter(uIndex).uMin, 0xFFFFFFFFu);
  EXPECT_EQ(profiler.GetCounter(uIndex).uCount, 0u);
  uint32_t uSampled = profiler.AddCounter("sampled");
  // Stop samples counters that are still open, which adds the second count; the counter left
  // closed stays at 0.
  profiler.GetCounter(uSampled).bOpen = true;
  profiler.Sample(uSampled);
  profiler.Stop();
  EXPECT_FALSE(profiler.IsRunning());
  EXPECT_EQ(profiler.GetCounter(uSampled).uCount, 2u);  // once here, once by Stop
  EXPECT_LE(profiler.GetCounter(uSampled).uMin, profiler.GetCounter(uSampled).uMax);
  EXPECT_EQ(profiler.GetCounter(uIndex).uCount, 0u);
}

} // namespace
} // namespace Corvel
