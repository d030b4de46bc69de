// Command line, speaker-mode option and the clock.
#include "Corvel/core/crSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks command-line splitting, the speaker-mode option that reads the split arguments, and the
// conversion of counter values to time. The command line and the clock divisor are shared state: a
// line must be set and then split before its arguments can be read, and the tests free the line or
// restore the divisor when done.
std::vector<std::string> Split(const char* pLine)
{
  Corvel::SetCommandLine(pLine);
  Corvel::SplitCommandLine();
  std::vector<std::string> args;
  for (int i = 0; i < Corvel::GetArgCount(); ++i)
    args.push_back(Corvel::GetArg(i));
  return args;
}

TEST(CommandLine, SplitsAtSpacesOnly)
{
  EXPECT_EQ(Split("a  b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Split(""), std::vector<std::string>{});
  EXPECT_EQ(Split("   "), std::vector<std::string>{});
  // Quotes and tabs are ordinary characters; only the space separates.
  EXPECT_EQ(Split("\"C:/My Games\"\tx"), (std::vector<std::string>{"\"C:/My", "Games\"\tx"}));
  EXPECT_EQ(Corvel::GetArg(-1), nullptr);
  // Two arguments remain from the last split, so index 2 is the first one past the end.
  EXPECT_EQ(Corvel::GetArg(2), nullptr);
  Corvel::FreeCommandLine();
  EXPECT_EQ(Corvel::GetArgCount(), 0);
}

TEST(CommandLine, SpeakerModeOption)
{
  // An unknown value lets the search go on to a later /a. In "/a /a mono" the second /a is taken
  // as the value of the first, so mono is never tried.
  struct Case
  {
    const char* pLine;
    int nMode;
  } cases[] = {
      {"/a 5.1", 5},           {"/A quad", 3},         {"/a quad", 3},
      {"/a what /a RAW", 0},   {"x /a", -1},           {"", -1},
      {"/a prologic", 7},      {"/a /a mono", -1},      {"a 7.1", -1},
  };
  for (const Case& c : cases) {
    Split(c.pLine);
    EXPECT_EQ(Corvel::GetSpeakerModeOption(), c.nMode) << c.pLine;
  }
  Corvel::FreeCommandLine();
}

TEST(Clock, CounterToUnits)
{
  uint32_t uSaved = Corvel::GetClockDivisor();
  Corvel::SetClockDivisor(3579545 / 10);
  EXPECT_EQ(Corvel::GetClockDivisor(), 357954u);
  // The divisor was cut to 357954, and 3579540 is exactly ten times that: 10 * 100 = 1000.
  EXPECT_EQ(Corvel::PerfCounterToUnits(3579540, 0, 100), 1000u);
  // The high word goes through its own division: 2^32 counts at 1 count per
  // unit of divisor 1 is exactly 2^32 units.
  Corvel::SetClockDivisor(1);
  EXPECT_EQ(Corvel::PerfCounterToUnits(0, 1, 1), 1ull << 32);
  EXPECT_EQ(Corvel::PerfCounterToUnits(5, 2, 3), (2ull << 32) * 3 + 15);
  Corvel::SetClockDivisor(uSaved);
}

TEST(Clock, MonotonicAndFallsBackToTicks)
{
  Corvel::InitTimer();
  EXPECT_NE(Corvel::GetClockDivisor(), 0u);
  uint32_t a = Corvel::GetTimeMs();
  uint32_t b = Corvel::GetTimeMs();
  EXPECT_LE(a, b);
  // Both sides come down to whole seconds; the extra one allows for a second passing between the
  // readings.
  EXPECT_LE(Corvel::GetTimeUnits(1000) / 1000, Corvel::GetTimeUnits(1000000) / 1000000 + 1);
  Corvel::SetClockDivisor(0);
  uint32_t t = Corvel::GetTimeMs();
  EXPECT_LE(t, Corvel::GetTicks());
  // Sets the divisor up again after the zero used above.
  Corvel::InitTimer();
}

} // namespace
