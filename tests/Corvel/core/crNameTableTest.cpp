// Hashed name tables built, fixed up and searched, with bad blocks refused.
#include "Corvel/core/crNameTable.h"

#include <gtest/gtest.h>

namespace Corvel {
namespace {

TEST(SSVTable, FindsEveryNameWithEqualHashes)
{
  // "mat2012" and "mat3000" share their SuperFastHash.
  auto block = SSVTable::Build({{"stone", 1}, {"mat2012", 2}, {"wood", 3}, {"mat3000", 4}, {"grass", 5}});
  SSVTable table;
  ASSERT_TRUE(table.Fixup(block.data(), block.size()));
  EXPECT_EQ(table.GetCount(), 5u);
  struct { const char* pName; uint32_t uValue; } cases[] = {
    {"stone", 1}, {"mat2012", 2}, {"wood", 3}, {"mat3000", 4}, {"grass", 5}};
  for (auto& c : cases)
  {
    uint32_t uValue = 0;
    EXPECT_TRUE(table.Find(c.pName, &uValue)) << c.pName;
    EXPECT_EQ(uValue, c.uValue) << c.pName;
  }
  EXPECT_TRUE(table.Find("wood", nullptr));
  EXPECT_FALSE(table.Find("mat2013", nullptr));
  EXPECT_FALSE(table.Find("", nullptr));
}

TEST(SSVTable, EmptyAndBadBlocks)
{
  auto empty = SSVTable::Build({});
  SSVTable table;
  ASSERT_TRUE(table.Fixup(empty.data(), empty.size()));
  EXPECT_FALSE(table.Find("x", nullptr));

  auto block = SSVTable::Build({{"a", 1}});
  auto bad = block;
  bad[0] = 0;
  EXPECT_FALSE(table.Fixup(bad.data(), bad.size()));
  EXPECT_FALSE(table.Fixup(block.data(), 40));  // arrays past the end
  bad = block;
  bad[8] = 0xFF;  // a count far beyond the block
  bad[11] = 0xFF;
  EXPECT_FALSE(table.Fixup(bad.data(), bad.size()));
  // A name offset outside the string area matches nothing.
  bad = block;
  bad[SSVTable::kHeaderBytes + 4] = 0x70;
  ASSERT_TRUE(table.Fixup(bad.data(), bad.size()));
  EXPECT_FALSE(table.Find("a", nullptr));
  // An unterminated last name matches nothing either.
  bad = block;
  bad.pop_back();
  ASSERT_TRUE(table.Fixup(bad.data(), bad.size()));
  EXPECT_FALSE(table.Find("a", nullptr));
}

} // namespace
} // namespace Corvel
