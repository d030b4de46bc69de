// String IDs: identity, the intern table's growth and the text store's limit.
#include "Corvel/core/crStrID.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Corvel {
namespace {

// Checks that equal texts share one stored copy, so that IDs can be compared by pointer, and that
// the table and the text store behave at their limits. The StrID tests go through the store shared
// by the whole process and prefix their texts to keep them apart from other IDs. The StrIDStore
// tests build private stores, where bucket counts and free bytes are predictable.
TEST(StrID, EqualTextsShareOneCopy)
{
  std::string a = "StrIDTest.Material", b = a;
  StrID first(a.c_str());
  uint32_t uUsed = StrID::GetStore().GetStoreUsed();
  StrID second(b.c_str());
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.c_str(), second.c_str());
  EXPECT_NE(first.c_str(), a.c_str());
  EXPECT_EQ(StrID::GetStore().GetStoreUsed(), uUsed);

  EXPECT_NE(StrID("StrIDTest.material"), first);
  EXPECT_EQ(StrID(""), StrID());
  EXPECT_TRUE(StrID().IsEmpty());
  const char high[] = "StrIDTest.\xC3\xA9t\xC3\xA9\xFF";
  StrID h1(high);
  EXPECT_EQ(StrID(std::string(high).c_str()), h1);
  EXPECT_STREQ(h1.c_str(), high);
}

TEST(StrID, ThreadsAgreeOnIDs)
{
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread appends only to its own inner vector and the
  // outer one never moves.
  std::vector<std::vector<const char*>> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 200; ++i)
        seen[t].push_back(StrID(("StrIDTest.thread." + std::to_string(i)).c_str()).c_str());
    });
  for (auto& thread : threads)
    thread.join();
  for (int t = 1; t < 4; ++t)
    EXPECT_EQ(seen[t], seen[0]);
}

// FNV-1 with each byte sign-extended before the exclusive or, then one
// Park-Miller step; bytes from 0x80 give other values than unsigned bytes
// would (1859548239 for "\x80", 1860640694 for "\xFF", 409006410 for "é").
TEST(StrIDStore, HashIsScrambledFnv1)
{
  struct Case
  {
    const char* pText;
    uint32_t uHash;
  } cases[] = {
      {"a", 1858993608u},
      {"\x80", 288994249u},
      {"\xFF", 290086704u},
      {"\xC3\xA9", 1174513296u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrIDStore::Hash(c.pText), c.uHash) << c.pText;
}

TEST(StrIDStore, ThirtyThirdTextGrowsTheTable)
{
  StrIDStore store(4096);
  std::vector<const char*> ids;
  for (int i = 0; i < 32; ++i)
    ids.push_back(store.Intern(("name" + std::to_string(i)).c_str()));
  // Eight buckets hold 32 texts, four per bucket on average; one more text grows the table
  // eightfold.
  EXPECT_EQ(store.GetBucketCount(), 8u);
  ids.push_back(store.Intern("name32"));
  EXPECT_EQ(store.GetBucketCount(), 64u);
  for (int i = 0; i < 33; ++i)
  {
    std::string text = "name" + std::to_string(i);
    // Growing must not move the stored texts, since IDs already handed out point at them.
    EXPECT_EQ(store.Find(text.c_str()), ids[i]) << text;
    EXPECT_EQ(store.Intern(text.c_str()), ids[i]);
  }
  EXPECT_EQ(store.GetCount(), 33u);
}

TEST(StrIDStore, TextThatExactlyFillsTheStoreFits)
{
  StrIDStore store(StrID::kStoreBytes);
  ASSERT_NE(store.Intern("abc"), nullptr);
  uint32_t uLeft = StrID::kStoreBytes - store.GetStoreUsed();
  // The terminator takes a byte too: uLeft - 1 characters fill the store exactly, and uLeft
  // characters are one too many.
  std::string fill(uLeft - 1, 'x');
  std::string tooLong(uLeft, 'y');
  // A refused text must use no room, or the exact fit on the next line would fail.
  EXPECT_EQ(store.Intern(tooLong.c_str()), nullptr);
  EXPECT_NE(store.Intern(fill.c_str()), nullptr);
  EXPECT_EQ(store.GetStoreUsed(), StrID::kStoreBytes);
  EXPECT_EQ(store.Intern("z"), nullptr);
  EXPECT_NE(store.Intern("abc"), nullptr);  // known texts need no room
  EXPECT_EQ(store.GetMemoryUsed(), 1u + 3u + (uLeft - 1));
}

TEST(StrIDStoreDeathTest, FullProcessStoreIsFatal)
{
  // This style runs the test program again for the child, so the child does not depend on threads
  // or store contents of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::string big(StrID::kStoreBytes / 2, 'q');
        StrID a(big.c_str());
        big[0] = 'r';
        StrID b(big.c_str());
      },
      "");
}

} // namespace
} // namespace Corvel
