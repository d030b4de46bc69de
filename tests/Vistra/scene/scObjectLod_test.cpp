// Level-of-detail hysteresis over two views and the hand-over of a decided
// level to the render object made after a drop.
#include "Vistra/scene/scObjectLod.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Vistra;

const std::vector<int32_t> kStarts = {0, 100, 200, 400}; // metres

TEST(ObjectLod, FarDistancesMoveOneLevelPerCallPastTheTolerance)
{
  struct Case
  {
    int32_t nFrom, d, nTo;
  } cases[] = {
      {0, 110, 0},  // 10 % beyond 100 is not yet more than 10 %
      {0, 111, 1},
      {0, 5000, 1}, // one step, however far
      {1, 199, 1},  // below the next start, above its own
      {1, 99, 0},
      {3, 5000, 3}, // the last level stays
      {2, 0, 1},
  };
  for (const Case& c : cases) {
    ObjectLod lod;
    lod.Start(kStarts, c.nFrom, 100);
    StepViewLod(lod, kStarts, c.d, 0, 101, 10);
    EXPECT_EQ(c.nTo, lod.nViewLod[0]) << c.nFrom << " at " << c.d;
  }
}

TEST(ObjectLod, TwoViewsTakeTheFinerLevelUntilOneGoesStale)
{
  ObjectLod lod;
  lod.Start(kStarts, 2, 100);
  // View 1 sees it close by at frame 100, view 0 far away ever after.
  EXPECT_EQ(1, StepViewLod(lod, kStarts, 150, 1, 100, 10));
  EXPECT_EQ(1, StepViewLod(lod, kStarts, 500, 0, 101, 10)); // view 0 now at 3
  EXPECT_EQ(3, lod.nViewLod[0]);
  EXPECT_EQ(1, StepViewLod(lod, kStarts, 500, 0, 115, 10)); // 100 + 15: view 1 still counts
  EXPECT_EQ(3, StepViewLod(lod, kStarts, 500, 0, 116, 10));
}

TEST(ObjectLod, ADroppedObjectComesBackAtTheDecidedLevel)
{
  int owner = 0;
  ObjectLod lod;
  lod.Start(kStarts, 0, 10);
  // View 1 still wants level 0 within its life; after it only view 0 counts.
  ASSERT_FALSE(SwitchLevel(lod, kStarts, &owner, 5000, 0, 25, 10));
  ASSERT_TRUE(SwitchLevel(lod, kStarts, &owner, 5000, 0, 26, 10));
  // Its own distance would give level 3; view 0 had gone up to 2 by then.
  EXPECT_EQ(2, ChooseInitialLevel(kStarts, &owner, 5000.0f, true));
  // The entry is used once.
  EXPECT_EQ(3, ChooseInitialLevel(kStarts, &owner, 5000.0f, true));
  EXPECT_EQ(0, ChooseInitialLevel(kStarts, &owner, 5000.0f, false));
}

TEST(ObjectLod, ASingleLevelEntityNeverSwitches)
{
  int owner = 0;
  const std::vector<int32_t> one = {0};
  ObjectLod lod;
  lod.Start(one, 0, 10);
  EXPECT_EQ(-10000, lod.nNear);
  EXPECT_EQ(10000, lod.nFar);
  size_t uBefore = GetPendingLods().GetSize();
  EXPECT_FALSE(SwitchLevel(lod, one, &owner, 100000, 0, 11, 10));
  EXPECT_EQ(uBefore, GetPendingLods().GetSize());
  EXPECT_EQ(0, ChooseInitialLevel(one, &owner, 100000.0f, true));
}

TEST(ObjectLod, StartRangesAndDistances)
{
  ObjectLod lod;
  lod.Start(kStarts, 2, 7);
  EXPECT_EQ(200, lod.nNear);
  EXPECT_EQ(400, lod.nFar);
  EXPECT_EQ(7u, lod.uViewStamp[1]);
  EXPECT_EQ(0, LevelForDistance(kStarts, 0.0f));
  EXPECT_EQ(1, LevelForDistance(kStarts, 100.0f));
  EXPECT_EQ(3, LevelForDistance(kStarts, 1e6f));
  EXPECT_EQ(250, LodDistance(125.9f, 50, 100)); // integer metres, half scale doubles it
  EXPECT_EQ(0, LodDistance(125.0f, 0, 100));
}

} // namespace
