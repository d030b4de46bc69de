// The statistics text: every sender's lines while "vistra.RenderStatistics"
// is on, reprinted once the interval has passed, emptied when it goes off.
#include <gtest/gtest.h>

#include "Corvel/core/crStats.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enStatsText.h"
#include "Vistra/ui/uiDrawText.h"
#include "Vistra/ui/uiLayer.h"

using namespace Vistra;

namespace {

// Drives the statistics text with made-up frame times and counts how often a sender is asked to
// print. Constructing a StatsSender is enough for it to be asked, as nothing here passes one on.
// The level and the interval are variables shared by the process, so the fixture saves them, sets
// the interval to 250 and restores both after stopping the text.
class CountingSender final : public Corvel::StatsSender
{
public:
  CountingSender() : StatsSender(123456) {}
  uint32_t PrintStats(float, uint32_t uFrames, int32_t nLevel, char* pBuffer, uint32_t uSize) override
  {
    ++nPrints;
    return FormatStats(pBuffer, uSize, "test sender: %u frames at level %d\n", unsigned(uFrames), int(nLevel));
  }
  int32_t nPrints = 0;
};

struct StatsTextTest : ::testing::Test
{
  void SetUp() override
  {
    nSavedLevel = Pelgin::Var::vistra::RenderStatistics;
    nSavedInterval = Pelgin::Var::vistra::StatsInterval;
    Pelgin::Var::vistra::StatsInterval.Set(250);
    StartStatsText();
  }
  void TearDown() override
  {
    StopStatsText();
    UIL::Done();
    Pelgin::Var::vistra::RenderStatistics.Set(nSavedLevel);
    Pelgin::Var::vistra::StatsInterval.Set(nSavedInterval);
  }
  int32_t nSavedLevel = 0, nSavedInterval = 0;
  CountingSender sender;
};

TEST_F(StatsTextTest, PrintsAtTheIntervalAndEmptiesWhenOff)
{
  ASSERT_NE(GetStatsText(), nullptr);
  EXPECT_FLOAT_EQ(GetStatsText()->GetX(), 5.0f);
  Pelgin::Var::vistra::RenderStatistics.Set(0);
  StepStatsText(1000);
  EXPECT_EQ(sender.nPrints, 0);
  EXPECT_EQ(GetShownTextDrawCount(), 0u);

  Pelgin::Var::vistra::RenderStatistics.Set(1);
  StepStatsText(1000);
  EXPECT_EQ(sender.nPrints, 1) << "the first frame prints at once";
  EXPECT_EQ(GetShownTextDrawCount(), 1u);
  StepStatsText(1100);
  StepStatsText(1200);
  EXPECT_EQ(sender.nPrints, 1);
  // The last print was at 1000, so the next is due at 1250, and reaching that time exactly is
  // enough. The 3 frames reported are those at 1100, 1200 and 1250.
  StepStatsText(1250);
  EXPECT_EQ(sender.nPrints, 2);
  EXPECT_NE(GetStatsText()->GetText().find("test sender: 3 frames at level 1"), std::string::npos)
      << GetStatsText()->GetText();

  Pelgin::Var::vistra::RenderStatistics.Set(0);
  // Only 50 after the last print: switching off empties the text without waiting for the interval.
  StepStatsText(1300);
  EXPECT_EQ(GetStatsText()->GetText(), "");
}

TEST(StatsTextPrint, FullBufferStaysTerminated)
{
  class Flood final : public Corvel::StatsSender
  {
  public:
    Flood() : StatsSender(123457) {}
    uint32_t PrintStats(float, uint32_t, int32_t, char* pBuffer, uint32_t uSize) override
    {
      // Far more than the text can hold, so the output has to be cut and the terminator must not
      // end up counted as part of the text.
      std::string big(20000, 'x');
      return FormatStats(pBuffer, uSize, "%s", big.c_str());
    }
  } flood;
  const std::string text = PrintAllStats(1.0f, 1, 1);
  EXPECT_LT(text.size(), 8192u);
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

} // namespace
