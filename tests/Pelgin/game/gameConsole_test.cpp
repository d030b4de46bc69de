// The console's line queue on its own: lines wait in the early queue until
// the installed check says the console is ready, then reach the pending list
// in the order they were made.
#include "Pelgin/game/gameConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ConsoleQueue : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_pfnShell = Pelgin::SetConsoleReadyCheck(nullptr);
    s_bReady = false;
    Pelgin::TakeConsoleLines();
    Pelgin::TakeConsolePending();
  }
  void TearDown() override
  {
    Pelgin::TakeConsoleLines();
    Pelgin::TakeConsolePending();
    Pelgin::SetConsoleReadyCheck(m_pfnShell);
  }
  static bool Ready() { return s_bReady; }

  static inline bool s_bReady = false;
  Pelgin::ConsoleReadyCheck m_pfnShell = nullptr;
};

TEST_F(ConsoleQueue, WithoutACheckTheConsoleIsNeverReady)
{
  Pelgin::ConsolePrint("a");
  Pelgin::ConsoleError("b");
  Pelgin::ConsoleDrain();
  EXPECT_FALSE(Pelgin::IsConsoleReady());
  EXPECT_TRUE(Pelgin::TakeConsolePending().empty());
  std::vector<Pelgin::ConsoleLine> lines = Pelgin::TakeConsoleLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "a");
  EXPECT_FALSE(lines[0].bError);
  EXPECT_EQ(lines[1].text, "b");
  EXPECT_TRUE(lines[1].bError);
}

TEST_F(ConsoleQueue, EarlyLinesGoAheadOfTheFirstReadyOne)
{
  EXPECT_EQ(Pelgin::SetConsoleReadyCheck(&Ready), nullptr);
  Pelgin::ConsolePrint("one");
  Pelgin::ConsoleEchoError("two");
  EXPECT_TRUE(Pelgin::TakeConsolePending().empty());
  s_bReady = true;
  Pelgin::ConsoleLog("three");
  EXPECT_EQ(Pelgin::TakeConsolePending(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(Pelgin::TakeConsolePending().empty());
  EXPECT_TRUE(Pelgin::TakeConsoleLines().empty());
}

} // namespace
