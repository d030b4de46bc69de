// Segments against one object: its box, collision geometry or walk
// surfaces, the terrain in front of it, and the scripts' TestRay.
#include "Pelgin/surfaces/srfRayObject.h"

#include <gtest/gtest.h>

#include "common/testCollideWorld.h"

using Corvel::Point;

namespace {

class RayObject : public CollideWorldTest
{
protected:
  void SetUp() override
  {
    CollideWorldTest::SetUp();
    AddBox(Pelgin::stCollision, Point(-100, -100, 0), Point(100, 100, 200));
    m_pBox = Place("box", Point(4800, 4800, 1000), Pelgin::efCollision);
  }
  bool Ray(const Point& a, const Point& b, bool bWalk = false)
  {
    m_Hit = Point(0, 0, 0);
    return Pelgin::IntersectRayObject(m_pBox, a, b, m_Hit, bWalk);
  }
  Pelgin::GameObject* m_pBox = nullptr;
  Point m_Hit;
};

} // namespace

TEST_F(RayObject, TheNearestCollisionHitUnlessTheTerrainComesFirst)
{
  ASSERT_TRUE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 1080)));
  EXPECT_EQ(m_Hit, Point(4700, 4830, 1080));
  ASSERT_TRUE(Ray(Point(5600, 4830, 1080), Point(4000, 4830, 1080)));
  EXPECT_EQ(m_Hit, Point(4900, 4830, 1080));
  EXPECT_FALSE(Ray(Point(4000, 4830, 1080), Point(4600, 4830, 1080))) << "ends short of the box";
  EXPECT_FALSE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 500))) << "the ground is met first";
  EXPECT_FALSE(Ray(Point(4000, 4830, 1300), Point(5600, 4830, 1300))) << "above the box";
}

TEST_F(RayObject, WalkAndBlockPassOnlyStates)
{
  EXPECT_FALSE(Ray(Point(4800, 4800, 1050), Point(4800, 4800, 1250), true)) << "no walk surfaces";
  AddSurfaces(Pelgin::stWalk, {Triangle(Point(-100, -100, 150), Point(100, -100, 150), Point(0, 100, 150))});
  ASSERT_TRUE(Ray(Point(4800, 4800, 1050), Point(4800, 4800, 1250), true));
  EXPECT_EQ(m_Hit, Point(4800, 4800, 1150));
  // Only block-pass surfaces: the walk flag clear never hits.
  m_Entity.m_States[0].m_pSurfaces.reset();
  AddSurfaces(Pelgin::stBlockPass, {Triangle(Point(-100, -100, 0), Point(100, -100, 0), Point(0, 100, 200))});
  EXPECT_FALSE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 1080)));
  // Nothing but the box: the box answers.
  m_Entity.m_States[0].m_pSurfaces.reset();
  EXPECT_TRUE(Ray(Point(4000, 4830, 1080), Point(5600, 4830, 1080)));
  EXPECT_EQ(m_Hit, Point(4700, 4830, 1080));
}

TEST_F(RayObject, ATerrainLikeStateIsHitWhereTheTerrainIs)
{
  m_Entity.m_States[0].m_bTerrainDecal = true;
  ASSERT_TRUE(Ray(Point(4700, 4800, 1500), Point(4900, 4800, 500)));
  EXPECT_EQ(m_Hit.z, 1000);
  EXPECT_NEAR(m_Hit.x, 4800, 2);
  EXPECT_FALSE(Ray(Point(3700, 4800, 1500), Point(3900, 4800, 500))) << "the terrain hit lies beside the box";
}

TEST_F(RayObject, TestRayAndIsPointOverObjectAskTheObject)
{
  EXPECT_EQ(Eval("g_CObjectFuncs.TestRay(box, point(4000, 4830, 1080), point(5600, 4830, 1080)):x(), "
                 "g_CObjectFuncs.TestRay(box, point(4000, 4830, 1300), point(5600, 4830, 1300))"),
            "4700|false");
  EXPECT_EQ(Eval("g_CObjectFuncs.IsPointOverObject(box, point(4800, 4800, 1050))"), "false");
  AddSurfaces(Pelgin::stWalk, {Triangle(Point(-100, -100, 150), Point(100, -100, 150), Point(0, 100, 150))});
  EXPECT_EQ(Eval("g_CObjectFuncs.IsPointOverObject(box, point(4800, 4800, 1050))"), "true");
}
