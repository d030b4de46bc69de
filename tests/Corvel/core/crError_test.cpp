// Per-thread error texts.
#include "Corvel/core/crError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks error texts kept per thread in a fixed set of slots. SetError returns the category
// pointer it was given and stores "category -> details" for the calling thread, which
// GetThreadErrorText reads back. Tests clear the slots first, since earlier claims would use them
// up.
TEST(ErrorText, CategoryWithoutDetails)
{
  Corvel::ClearErrorSlots();
  const char* p = Corvel::SetError(Corvel::Err::InvalidFormat, nullptr);
  EXPECT_EQ(p, Corvel::Err::InvalidFormat);
  EXPECT_STREQ(Corvel::GetThreadErrorText(), "Invalid Format -> no other information available");
}

TEST(ErrorText, FormattedDetailsAreCutToTheSlot)
{
  Corvel::ClearErrorSlots();
  EXPECT_EQ(Corvel::GetThreadErrorText(), nullptr);  // reading never claims a slot
  Corvel::SetError(Corvel::Err::InvalidParameter, "bad value %d", 7);
  EXPECT_STREQ(Corvel::GetThreadErrorText(), "Invalid Parameter -> bad value 7");
  std::string huge(5000, 'x');
  Corvel::SetError(Corvel::Err::InvalidParameter, "%s", huge.c_str());
  // The category prefix counts towards the 2047 characters kept.
  EXPECT_EQ(std::string(Corvel::GetThreadErrorText()).size(), 2047u);
}

// 32 slots: the 33rd thread still gets its category back but keeps no text,
// and concurrent first claims never share a slot.
TEST(ErrorText, ThirtyThreeThreadsClaimingAtOnce)
{
  Corvel::ClearErrorSlots();
  constexpr int kThreads = 33;
  std::atomic<int> nReady{0};
  std::vector<std::string> texts(kThreads);
  // Not vector<bool>: its packed bits would make threads writing neighbouring elements race.
  std::vector<char> sameCategory(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++nReady;
      // Spins until all 33 threads have started, so that their first claims collide.
      while (nReady.load() < kThreads) {
      }
      // Compares pointers, not text, and must hold even for the thread without a slot.
      sameCategory[i] = Corvel::SetError(Corvel::Err::OutOfMemory, "thread %d", i) == Corvel::Err::OutOfMemory;
      const char* p = Corvel::GetThreadErrorText();
      texts[i] = p ? p : "<none>";
    });
  }
  for (auto& t : threads)
    t.join();
  int nWithout = 0;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(sameCategory[i]);
    if (texts[i] == "<none>")
      ++nWithout;
    else
      EXPECT_EQ(texts[i], "Out Of Memory -> thread " + std::to_string(i));
  }
  EXPECT_EQ(nWithout, 1);
}

} // namespace
