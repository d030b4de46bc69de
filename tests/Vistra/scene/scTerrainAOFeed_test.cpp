// The realm's objects as occluders of the terrain's occlusion map: only
// classes with the occluding flag and an entity state count, their box
// scaled with the object, and the marked surroundings taken once.
#include <gtest/gtest.h>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/scene/scTerrainAOFeed.h"

namespace Vistra {
namespace {

struct AOFeedTest : ::testing::Test
{
  Pelgin::Entity entity;
  Pelgin::ClassRecord cls;
  Pelgin::GameObject object;

  void SetUp() override
  {
    entity.m_States.emplace_back();
    entity.m_States[0].m_BoxMin = {-500, -300, 0};
    entity.m_States[0].m_BoxMax = {500, 300, 800};
    cls.m_uClassFlags = 1 | kClassOccludesTerrain;
    cls.m_pEntity = &entity;
    object.m_pClass = &cls;
    object.m_pos = {10000, 20000, Corvel::InvalidZ};
    object.m_scale = 200;
    Corvel::Box stale;
    TakeTerrainAOBox(stale);
  }
  void TearDown() override { object.m_pClass = nullptr; }
};

TEST_F(AOFeedTest, OccludingClassesGiveTheirScaledStateBox)
{
  AOOccluder o;
  ASSERT_TRUE(DescribeAOOccluder(object, o));
  EXPECT_EQ(o.x, 10000);
  EXPECT_EQ(o.y, 20000);
  EXPECT_EQ(o.minX, -1000);
  EXPECT_EQ(o.minY, -600);
  EXPECT_EQ(o.maxX, 1000);
  EXPECT_EQ(o.maxY, 600);
  cls.m_uClassFlags = 1;
  EXPECT_FALSE(DescribeAOOccluder(object, o)) << "a class without the flag leaves no trace";
  cls.m_uClassFlags = kClassOccludesTerrain;
  entity.m_States.clear();
  EXPECT_FALSE(DescribeAOOccluder(object, o)) << "no state, no box";
}

TEST_F(AOFeedTest, MarkedOccludersAreTakenOnceAndOthersNotAtAll)
{
  Corvel::Box box;
  EXPECT_FALSE(TakeTerrainAOBox(box));
  MarkTerrainAOObject(object);
  ASSERT_TRUE(TakeTerrainAOBox(box));
  EXPECT_LE(box.min.x, 10000 - 1000);
  EXPECT_GE(box.max.y, 20000 + 600);
  EXPECT_FALSE(TakeTerrainAOBox(box));
  cls.m_uClassFlags = 1;
  MarkTerrainAOObject(object);
  EXPECT_FALSE(TakeTerrainAOBox(box));
}

} // namespace
} // namespace Vistra
