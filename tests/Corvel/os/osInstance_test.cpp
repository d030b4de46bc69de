// The per-user instance lock.
#include "Corvel/os/osInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// Checks that a named lock has one holder at a time, even within one process. XDG_RUNTIME_DIR
// points to a directory of this process during the test, so its lock files stay apart.
TEST(InstanceLock, OneHolderAtATime)
{
  std::filesystem::path dir = std::filesystem::current_path() / ("instance_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const char* pOld = getenv("XDG_RUNTIME_DIR");
  std::string old = pOld ? pOld : "";
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

  // The slash becomes an underscore, keeping the name a single file.
  EXPECT_EQ(Corvel::OS::InstanceLock::PathFor("me/VerdanoMutex"), (dir / "me_VerdanoMutex.lock").string());
  Corvel::OS::InstanceLock first, second;
  ASSERT_TRUE(first.Acquire("me/VerdanoMutex"));
  EXPECT_TRUE(first.IsHeld());
  EXPECT_FALSE(second.Acquire("me/VerdanoMutex"));
  EXPECT_TRUE(second.Acquire("someone elseVerdanoMutex"));
  first.Release();
  EXPECT_TRUE(second.Acquire("me/VerdanoMutex"));

  old.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
  // Lets go of the lock before its directory is deleted.
  second.Release();
  std::filesystem::remove_all(dir);
}
