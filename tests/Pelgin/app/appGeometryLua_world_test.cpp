// The geometry functions that ask the world, called as scripts call them: rays
// against the ground and the objects' collision and scaffold surfaces, the
// walkable height and what carries a walker, and the surfaces in a box.
#include "Pelgin/app/appGeometryLua.h"

#include <gtest/gtest.h>

#include "common/testSurfaceWorld.h"

using Corvel::Point;
using Pelgin::Entity;

namespace {

class WorldGeometry : public SurfaceWorldTest
{
protected:
  void SetUp() override
  {
    SurfaceWorldTest::SetUp();
    // A wall across y at the object (800 high, 1000 wide), a walk deck 600
    // up beside it, 800 x 400, and a scaffold parallelogram along the wall.
    AddSurfaces(Pelgin::stCollision, {Triangle({0, -500, 0}, {0, 500, 0}, {0, 500, 800}),
                                      Triangle({0, -500, 0}, {0, 500, 800}, {0, -500, 800})});
    AddSurfaces(Pelgin::stWalk, {Triangle({100, -200, 600}, {100, 200, 600}, {900, 200, 600}),
                                 Triangle({100, -200, 600}, {900, 200, 600}, {900, -200, 600})});
    AddSurfaces(Pelgin::stScafHeight, {Triangle({-50, -500, 0}, {-50, 500, 800}, {-50, 500, 0})});
    m_pClass->m_uEnumFlags |= Pelgin::efBuilding;
  }

  // Raises the visible ground to h over the columns of samples i0..i1.
  void Ridge(int32_t i0, int32_t i1, uint16_t h)
  {
    Pelgin::Terrain& t = Terrain();
    for (int32_t j = 0; j < t.m_nHeightMapHeight; ++j)
      for (int32_t i = i0; i <= i1; ++i)
        t.m_pVisHeightMap[j * t.m_nHeightMapWidth + i] = h;
  }
};

} // namespace

TEST_F(WorldGeometry, TheNearerObstacleWinsFromEitherSide)
{
  Place("west", Point(3000, 4800, 1000), Pelgin::efBuilding);
  Pelgin::GameObject* pEast = Place("east", Point(6000, 4800, 1000), Pelgin::efBuilding);
  EXPECT_EQ(Eval("show(IntersectRayWithObstacles(point(8000, 4800, 1500), point(1000, 4800, 1500), 0))"),
            "true|east|(6000, 4800, 1500)");
  EXPECT_EQ(Eval("show(IntersectRayWithObstacles(point(1000, 4800, 1500), point(8000, 4800, 1500), 0))"),
            "true|west|(3000, 4800, 1500)");
  // Excluded by its game flags, the east wall lets the ray through to the west one.
  pEast->m_gameFlags |= Pelgin::gofEditorSelection;
  EXPECT_EQ(Eval("show(IntersectRayWithObstacles(point(8000, 4800, 1500), point(1000, 4800, 1500), " +
                 std::to_string(Pelgin::gofEditorSelection) + "))"),
            "true|west|(3000, 4800, 1500)");
  EXPECT_EQ(Eval("IntersectRayWithObstacles(point(8000, 4800, 900), point(8000, 1000, 1500), 0)"), "false");
}

TEST_F(WorldGeometry, TheGroundInFrontHidesTheObjectsBehindIt)
{
  Place("wall", Point(3000, 4800, 1000), Pelgin::efBuilding);
  Ridge(15, 16, 3000); // x 4500..4800 at 3000, down to 1000 at 5100
  EXPECT_EQ(Eval("(function() local hit, obj, p = IntersectRayWithObstacles(point(5500, 4800, 1500), "
                 "point(1000, 4800, 1500), 0) "
                 "return hit, obj, p:x() >= 5023 and p:x() <= 5027, p:y(), p:z() >= 1498 and p:z() <= 1502 end)()"),
            "true|false|true|4800|true");
  // Rising from below the ground towards the sky is no hit; starting on
  // the ground counts as just above it.
  EXPECT_EQ(Eval("IntersectRayWithObstacles(point(7000, 4800, 500), point(7000, 4800, 5000), 0)"), "false");
  EXPECT_EQ(Eval("IntersectRayWithObstacles(point(7000, 4800, 1000), point(7500, 4800, 1000), 0)"),
            "true|false|(7500, 4800, 1000)");
  EXPECT_EQ(Eval("IntersectRayWithObstacles(point(1, 1, 1), 0)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_IntersectRaysWithObstacles: "), std::string::npos);
}

TEST_F(WorldGeometry, ScaffoldsAnswerTheirBuildingAndHitPoint)
{
  Place("scaffolded", Point(3000, 4800, 1000), Pelgin::efBuilding);
  EXPECT_EQ(Eval("show(IntersectRayWithScafHeight(point(8000, 4800, 1400), point(1000, 4800, 1400), 0))"),
            "true|scaffolded|(2950, 4800, 1400)");
  EXPECT_EQ(Eval("IntersectRayWithScafHeight(point(8000, 4800, 1900), point(1000, 4800, 1900), 0)"), "false");
}

TEST_F(WorldGeometry, WalkersStandOnDecksOrTheGround)
{
  Place("deck", Point(3000, 3000, 1100), Pelgin::efWalkable);
  EXPECT_EQ(Eval("GetWalkableZ(point(3500, 3000))"), "1700");
  EXPECT_EQ(Eval("GetWalkableObject(point(3500, 3000, 9999)) == deck, select(2, GetWalkableObject(point(3500, 3000)))"),
            "true|1700");
  EXPECT_EQ(Eval("GetWalkableObject(point(6000, 6000))"), "nil|1000");
  // Radius 0 asks the point nine times; across the deck's edge the highest
  // sample is on the deck and the lowest on open ground.
  EXPECT_EQ(Eval("(function() local hi, lo, ohi, olo = GetWalkableZInRadius(point(3500, 3000), 0) "
                 "return hi, lo, ohi == deck, olo == deck end)()"),
            "1700|1700|true|true");
  EXPECT_EQ(Eval("(function() local hi, lo, ohi, olo = GetWalkableZInRadius(point(3500, 3000), 600) "
                 "return hi, lo, ohi == deck, olo end)()"),
            "1700|1000|true|false");
  EXPECT_EQ(Eval("GetWalkableZInRadius(point(6000, 6000), 300)"), "1000|1000|false|false");
  EXPECT_EQ(Eval("GetWalkableZ('here')"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetWalkableZ: "), std::string::npos);
}

TEST_F(WorldGeometry, SurfacesOfOneTypeNearABox)
{
  Place("near", Point(3000, 3000, 1000));
  Place("far", Point(8000, 8000, 1000));
  EXPECT_EQ(Eval("(function() local t = GetSurfaces(box(2500, 2500, 2600, 2600), 0) "
                 "return #t, #t[1], tostring(t[1][1]), tostring(t[1][2]), tostring(t[1][3]), tostring(t[2][3]) end)()"),
            "2|3|(3000, 2500, 1000)|(3000, 3500, 1000)|(3000, 3500, 1800)|(3000, 2500, 1800)");
  EXPECT_EQ(Eval("#GetSurfaces(box(0, 0, 9600, 9600), 0), #GetSurfaces(box(0, 0, 9600, 9600), 2)"), "4|4");
  EXPECT_EQ(Eval("#GetSurfaces(box(0, 0, 9600, 9600), 16), #GetSurfaces(box(5000, 500, 5001, 501), 0)"), "0|0");
  ConsoleText();
  EXPECT_EQ(Eval("type(GetSurfaces('box', 0)), #GetSurfaces('box', 0)"), "table|0");
  std::string report = ConsoleText();
  EXPECT_NE(report, "");
  EXPECT_EQ(report.find("Pelgin::l_GetSurfaces"), std::string::npos) << "the reader's message alone";
}

// A moving object stands for where it is seen now, not where it is going.
TEST_F(WorldGeometry, PolygonVerticesOfObjectsAreTheirVisualPositions)
{
  Pelgin::GameObject* pMover = Place("mover", Point(1000, 1000, 1000));
  pMover->SetPos(Point(3000, 1000, 1000), 0, 1000);
  EXPECT_EQ(Eval("IsPointInsidePoly2D(mover, { point(0, 0), point(2000, 0), point(2000, 2000), point(0, 2000) }), "
                 "IsPointInsidePoly2D(mover, { point(2500, 0), point(3500, 0), point(3500, 2000), point(2500, 2000) })"),
            "true|false");
}
