// The editor's flat handle set: what the area delete brush uses to take each
// object once, however many steps of a stroke meet it.
#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/editor/edHandleSet.h"

namespace {

// Handles as the table makes them: negative slot indices shifted past the
// generation byte, two generations of each slot.
std::vector<Pelgin::Handle> SomeHandles(int32_t nSlots)
{
  std::vector<Pelgin::Handle> out;
  for (int32_t i = 1; i <= nSlots; ++i)
    for (uint32_t uGeneration : {0u, 7u})
      out.push_back(Pelgin::Handle(uint32_t(-i) << 8 | uGeneration));
  return out;
}

TEST(HandleSetTest, TakesEachHandleOnceThroughGrowthAndClear)
{
  EDIT::HandleSet set;
  std::vector<Pelgin::Handle> handles = SomeHandles(3000);
  for (int nRound = 0; nRound < 2; ++nRound) {
    // Every second handle first, so that growth rehashes a half-filled table.
    for (size_t i = 0; i < handles.size(); i += 2)
      EXPECT_TRUE(set.Insert(handles[i]));
    for (size_t i = 0; i < handles.size(); ++i)
      EXPECT_EQ(set.Insert(handles[i]), i % 2 == 1) << "handle " << i;
    EXPECT_EQ(set.GetCount(), handles.size());
    for (Pelgin::Handle h : handles)
      ASSERT_TRUE(set.Contains(h));
    // Another generation of a slot is another object.
    EXPECT_FALSE(set.Contains(Pelgin::Handle(uint32_t(-1) << 8 | 3u)));
    EXPECT_FALSE(set.Contains(0));
    EXPECT_FALSE(set.Insert(0));
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_FALSE(set.Contains(handles[0]));
  }
}

} // namespace
