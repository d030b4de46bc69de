// Quit signals: the first reaches the engine's request, a second one while
// it is still on its way out ends the process at once.
#include "Corvel/os/osSignal.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> s_nRequests{0};

void CountRequest()
{
  ++s_nRequests;
}

TEST(QuitSignals, TheFirstAsksTheSecondEnds)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Corvel::OS::InstallQuitSignals(&CountRequest);
        raise(SIGTERM);
        if (s_nRequests != 1 || Corvel::OS::QuitSignalCount() != 1)
          _exit(3);
        // The engine hangs in its shutdown: the next signal must not wait for it.
        raise(SIGINT);
        _exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "");
}

TEST(QuitSignals, NullGivesTheDefaultBack)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Corvel::OS::InstallQuitSignals(&CountRequest);
        Corvel::OS::InstallQuitSignals(nullptr);
        raise(SIGHUP);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

} // namespace
