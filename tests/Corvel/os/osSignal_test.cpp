// Quit signals: the first reaches the engine's request, a second one sent
// with it is the same request, and one a moment after the engine
// acknowledged the first ends the process at once. A write to a gone peer fails with EPIPE.
#include "Corvel/os/osSignal.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> s_nRequests{0};

void CountRequest()
{
  ++s_nRequests;
}

TEST(QuitSignals, TheFirstAsksTheSecondEndsOnceAcknowledged)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Corvel::OS::InstallQuitSignals(&CountRequest);
        raise(SIGTERM);
        if (s_nRequests != 1 || Corvel::OS::QuitSignalCount() != 1)
          _exit(3);
        // Sent together with the first (as `timeout` does): the engine has
        // not seen the first yet, so this one is the same request.
        raise(SIGTERM);
        if (s_nRequests != 1 || Corvel::OS::QuitSignalCount() != 2)
          _exit(5);
        // `timeout`'s second signal may come only after the engine began
        // to shut down: still the same request.
        Corvel::OS::AcknowledgeQuit();
        raise(SIGTERM);
        if (s_nRequests != 1 || Corvel::OS::QuitSignalCount() != 3)
          _exit(6);
        // The engine hangs in its shutdown: a signal a moment later must not wait for it.
        usleep(600000);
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

// Without it the write below ends the process with SIGPIPE.
TEST(BrokenPipes, AWriteToAGonePeerFailsInsteadOfEndingTheProcess)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Corvel::OS::IgnoreBrokenPipes();
        int fds[2];
        if (pipe(fds) != 0)
          _exit(2);
        close(fds[0]);
        const char byte = 0;
        _exit(write(fds[1], &byte, 1) == -1 && errno == EPIPE ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
