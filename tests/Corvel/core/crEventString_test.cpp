// Events and text splitting.
#include "Corvel/core/crEvent.h"
#include "Corvel/core/crString.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks text splitting and a manual-reset event. Splitting treats the delimiters as a set of
// characters and drops empty pieces, so with no delimiters a non-empty text comes back whole.
TEST(SplitString, Pieces)
{
  struct Case
  {
    const char* pText;
    const char* pDelims;
    std::vector<std::string> pieces;
  } cases[] = {
      {",,a,,b,", ",", {"a", "b"}},
      {"a b\tc", " \t", {"a", "b", "c"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"a,b", "", {"a,b"}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    Corvel::SplitString(c.pText, c.pDelims, out);
    EXPECT_EQ(out, c.pieces) << c.pText;
  }
  // Pieces are appended, so a caller reusing a vector must clear it.
  std::vector<std::string> out{"kept"};
  Corvel::SplitString("x", ",", out);
  EXPECT_EQ(out, (std::vector<std::string>{"kept", "x"}));
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
  Corvel::Event ev;
  ev.Create();
  EXPECT_FALSE(ev.Wait(0));
  // The wait must succeed whether Set runs before or after it begins.
  std::thread setter([&] { ev.Set(); });
  EXPECT_TRUE(ev.Wait(10000));
  setter.join();
  EXPECT_TRUE(ev.Wait(0));  // stays set
  EXPECT_TRUE(ev.Wait(0));
  ev.Reset();
  EXPECT_FALSE(ev.Wait(1));
  ev.Close();
  // Closed, the event reports false instead of blocking.
  EXPECT_FALSE(ev.Wait(0));
}

} // namespace
