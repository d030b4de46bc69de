// The scripts' object collision functions, called as scripts call them.
#include "Pelgin/collide/colCollideLua.h"

#include <gtest/gtest.h>

#include "common/testCollideWorld.h"

using Corvel::Point;

namespace {

// The 200-unit box of the object tests at (4800, 4800), and a helper that
// shows a result list with points as "x,y,z".
class CollideFunctions : public CollideWorldTest
{
protected:
  void SetUp() override
  {
    CollideWorldTest::SetUp();
    AddBox(Pelgin::stCollision, Point(-100, -100, 0), Point(100, 100, 200));
    Place("box", Point(4800, 4800, 1000), Pelgin::efCollision);
    // The count from select keeps nils at the end of the list, which the length operator could
    // lose. A point without a height shows "nil" as its third part.
    Run("function pts(...) local t, n = {...}, select('#', ...) "
        "  for i = 1, n do if type(t[i]) == 'userdata' and t[i].xyz then "
        "    local x, y, z = t[i]:xyz() t[i] = x .. ',' .. y .. ',' .. tostring(z) end end "
        "  return show(unpack(t, 1, n)) end");
  }
};

} // namespace

// The box covers 4700 to 4900 in x and y. At y 4400 the unit passes well clear of it; at y 4800
// the same kind of move runs straight into the west wall.
TEST_F(CollideFunctions, CollideGivesOneResultWhenFreeAndThreeWhenAnObjectBlocks)
{
  // Positions in tenths of units with scale 10, the radius in units.
  EXPECT_EQ(Eval("pts(Collide(point(44000, 44000), 50, point(1000, 0), 10))"), "45000,44000,nil");
  const std::string blocked = Eval("pts(Collide(point(44000, 48000), 50, point(8000, 0), 10))");
  EXPECT_NE(blocked.find("|true|box"), std::string::npos) << blocked;
  EXPECT_EQ(Eval("select('#', Collide(point(44000, 48000), 50, point(8000, 0), 10))"), "3");
  // Contact is at 4700 - 50 = 4650 units, which is 46500 in tenths.
  EXPECT_EQ(Eval("Collide(point(44000, 48000), 50, point(8000, 0), 10):x() < 46500"), "true");
  // With a slide the unit goes on along the wall it met at an angle.
  EXPECT_EQ(Eval("Collide(point(44000, 48000), 50, point(8000, 2000), 10, false, true):y() > 48600"), "true");
}

TEST_F(CollideFunctions, CollideInWorldUnitsStopsAtTheSameWall)
{
  // The box's west wall is at x 4700; a unit of radius 50 stops 50 before it.
  EXPECT_EQ(Eval("select('#', Collide(point(4400, 4800), 50, point(800, 0), 1))"), "3");
  EXPECT_EQ(Eval("Collide(point(4400, 4800), 50, point(800, 0), 1):x() <= 4650"), "true");
  // The lower bound makes sure that the unit really moved up to the wall: it may stop short of the
  // contact at 4650, but by less than 50.
  EXPECT_EQ(Eval("Collide(point(4400, 4800), 50, point(800, 0), 1):x() > 4600"), "true");
  EXPECT_EQ(Eval("pts(Collide(point(4400, 4400), 50, point(800, 0), 1))"), "5200,4400,nil") << "beside the box";
}

// The result is the shift from the start, not a position: 500 from x 3800 lands at 4300, well
// before the wall at 4700.
TEST_F(CollideFunctions, TeleportsLandOutsideObjectsOnTheirLine)
{
  // World units: aimed at the box's centre, the unit lands 500 back on the line.
  EXPECT_EQ(Eval("pts(GetTeleportPoint(point(3800, 4800), 50, point(1000, 0)))"), "500,0,nil");
  EXPECT_EQ(Eval("pts(GetTeleportPoint(point(3800, 4400), 50, point(1000, 0)))"), "1000,0,nil") << "beside the box";
  EXPECT_EQ(Eval("pts(GetTeleportPoint(point(3800, 4800), 50, point(1100, 0), false, function() end))"), "600,0,nil");
}

TEST_F(CollideFunctions, CollideKeepsTheSubUnitPositionInItsContainer)
{
  // The container carries the exact position from one Collide call to the next, so the calls below
  // depend on their order.
  Run("c = CollideRealPosContainer()");
  EXPECT_EQ(Eval("pts(Collide(point(44000, 44000), 50, point(1000, 0), 10, false, false, c))"), "45000,44000,nil");
  EXPECT_EQ(Eval("RealPosContainerToString(c)"), "45000.0000, 44000.0000, 0.0000");
  // Within 3 x scale of the start the container's position is the start.
  EXPECT_EQ(Eval("pts(Collide(point(45020, 44000), 50, point(100, 0), 10, false, false, c))"), "45100,44000,nil");
  // The call before began at 45020, only 20 from the stored 45000 and within 3 x 10 = 30, so the
  // move of 100 counted from 45000 and ended at 45100, not 45120. A value that is no container
  // gives an empty text.
  EXPECT_EQ(Eval("RealPosContainerToString(CloneRealPosContainer(c)), RealPosContainerToString(5)"),
            "45100.0000, 44000.0000, 0.0000|");
  EXPECT_EQ(Eval("select('#', CloneRealPosContainer(point(1, 2)))"), "0");
}

TEST_F(CollideFunctions, BadArgumentsAreReportedAndAnsweredWithoutZeros)
{
  struct Case
  {
    const char* pCall;
    const char* pResult;
    const char* pName;
  };
  // The second Collide has all its arguments but a scale of 0, which is refused like a missing
  // one. What comes back depends on the function: a zero point, false or nil.
  const Case cases[] = {
      {"pts(Collide(point(1, 1)))", "0,0,0", "Pelgin::l_Collide"},
      {"pts(Collide(point(1, 1), 5, point(1, 1), 0))", "0,0,0", "Pelgin::l_Collide"},
      {"CollideSphere('x')", "false", "Pelgin::l_CollideSphere"},
      {"CollideSegmentsAll(5)", "false", "Pelgin::LuaCollideSegmentsHelper"},
      {"CollideSpheroidAndObjectBBox(5, point(1, 1), 1, 1)", "false", "Pelgin::l_CollideSpheroidAndObjectBBox"},
      {"DistanceToObjBBox(false, point(1, 1))", "nil", "Pelgin::l_DistanceToObjBBox"},
      {"CollideUnits(5, point(1, 1))", "nil", "Pelgin::l_CollideUnits"},
  };
  for (const Case& c : cases) {
    // Read and dropped, so that the search below meets this case's own report; two cases expect
    // the same name.
    ConsoleText();
    EXPECT_EQ(Eval(c.pCall), c.pResult) << c.pCall;
    EXPECT_NE(ConsoleText().find(c.pName), std::string::npos) << c.pCall;
  }
}

TEST_F(CollideFunctions, SegmentFunctionsReturnTheirHitsFromOne)
{
  // Two points make one segment. The first runs west through the box at a height of 80 over its
  // base; the second is far away from it.
  Run("segs = {point(5100, 4830, 1080), point(4500, 4830, 1080), point(100, 100, 1500), point(200, 100, 1500)}");
  EXPECT_EQ(Eval("select('#', CollideSegmentsAny(segs)), select('#', CollideSegmentsNearest(segs))"), "2|3");
  // A list of one or three points leaves a segment without its end, and the answer is then no
  // result at all, not false.
  EXPECT_EQ(Eval("select('#', CollideSegmentsAll({point(1, 1, 1)})), select('#', CollideSegmentsAll({point(1, 1, 1), "
                 "point(2, 2, 2), point(3, 3, 3)}))"),
            "0|0");
  Run("ok, hits, n = CollideSegmentsNearest(segs)");
  // The hit list stays in step with the segments: one that met nothing holds the smallest 32-bit
  // integer in each coordinate. The first segment comes from the east, so it meets the wall at x
  // 4900.
  EXPECT_EQ(Eval("ok, n, pts(hits[1], hits[2])"), "true|1|4900,4830,1080|-2147483648,-2147483648,-2147483648");
  EXPECT_EQ(Eval("(CollideSegmentsAll(segs))"), "false") << "one of two segments hit";
}

TEST_F(CollideFunctions, SphereBoxAndDistanceQueries)
{
  // The sphere reaches from 4990 down to 4890 and so overlaps the east wall at 4900 without
  // moving. The answer is the wall's outward direction with length 4096.
  EXPECT_EQ(Eval("pts((CollideSphere(point(4940, 4800, 1100), 50, point(0, 0))))"), "4096,0,nil");
  EXPECT_EQ(Eval("select('#', CollideSpheroid(point(6000, 4800, 1100), 50, 80, point(0, 0)))"), "0");
  EXPECT_EQ(Eval("pts(CollideSphereAndObject(box, point(4940, 4800, 1100), 50, point(0, 0)))"), "4096,0,nil");
  // The second call holds because the box is taken 300 further east, over 5000 to 5200, where the
  // sphere at 5100 lies. The third takes the box at the given position instead of its own.
  EXPECT_EQ(Eval("CollideSpheroidAndObjectBBox(box, point(4800, 4800, 1100), 10, 10), "
                 "CollideSpheroidAndObjectBBox(box, point(5100, 4800, 1100), 10, 10, point(300, 0)), "
                 "CollideSpheroidAndObjectPredictedBBox(box, point(6000, 4800, 1000), point(6000, 4800, 1100), 10, 10)"),
            "true|true|true");
  // From x 5000 the wall at 4900 is 100 away. The third argument shifts the point, to 4900 and
  // distance 0; the fourth shifts the box, its wall to 4950 and the distance to 50. With the box
  // predicted at 4000 the wall is at 4100, 150 from 4250.
  EXPECT_EQ(Eval("DistanceToObjBBox(box, point(5000, 4800, 1100)), DistanceToObjBBox(box, point(5000, 4800, 1100), "
                 "point(-100, 0, 0)), DistanceToObjBBox(box, point(5000, 4800, 1100), nil, point(50, 0, 0)), "
                 "DistanceToObjPredictedBBox(box, point(4000, 4800, 1000), point(4250, 4800, 1100), point(0, 0, 0))"),
            "100|0|50|150");
  EXPECT_EQ(Eval("pts(NearestCollisionToPoint(point(5000, 4830, 1080), 500))"), "4900,4830,1080|4096,0,0");
  EXPECT_EQ(Eval("select('#', NearestCollisionToPoint(point(6000, 4830, 1080), 500))"), "0");
}

TEST_F(CollideFunctions, CollidePFWalksTheLandPassGridCellByCell)
{
  Pelgin::Terrain& t = Terrain();
  // Pass cells are 75 units wide, so y 1000 falls in row 13, and the move from x 1000 to 2000
  // crosses columns 13 to 26.
  for (uint32_t x = 0; x < 60; ++x)
    t.m_pLandPassMap->SetBit(x, 13, true);
  EXPECT_EQ(Eval("pts(CollidePF(point(100, 100), point(10, 10)))"), "110,110,nil") << "one cell: no grid";
  EXPECT_EQ(Eval("pts(CollidePF(point(1000, 1000), point(1000, 0)))"), "2000,1000,nil");
  t.m_pLandPassMap->SetBit(20, 13, false);
  // Column 20 begins at x 1500; the walk ends at 1450, still in column 19.
  EXPECT_EQ(Eval("pts(CollidePF(point(1000, 1000), point(1000, 0)))"), "1450,1000,nil");
  EXPECT_EQ(Eval("pts(CollidePF(point(1000, 1000, 0), point(0, 0, 500)))"), "1000,1000,0") << "a vertical move";
  // Every step passable, the destination cell not.
  t.m_pLandPassMap->SetBit(20, 13, true);
  t.m_pLandPassMap->SetBit(27, 13, false);
  // The end at x 2030 lies in column 27, which begins at 2025. A blocked destination gives back
  // the start, not the last passable step.
  EXPECT_EQ(Eval("pts(CollidePF(point(1000, 1000), point(1030, 0)))"), "1000,1000,nil");
}

TEST_F(CollideFunctions, CollideUnitsSweepsAgainstOtherUnitsOnly)
{
  // In tenths this radius is 1000, and with the mover's 500 the centres stay 1500 apart: moving
  // from 8000 towards the unit at 10000, it stops at 8500, a shift of 500.
  m_pClass->m_nRadius = 100;
  Place("u", Point(1000, 1000, 1000), Pelgin::efCollision);
  Run("function units(...) return { userdatatype__ = 'objlist', ... } end");
  // Circles are tenths of the unit's world position; the mover passes the same.
  EXPECT_EQ(Eval("pts(CollideUnits(units(u), point(8000, 10000, 1000), 500, point(4000, 0), false))"), "500,0,nil");
  EXPECT_EQ(Eval("pts(CollideUnits(units(u), point(8000, 10000, 1100), 500, point(4000, 0), false))"), "4000,0,nil")
      << "another height";
  EXPECT_EQ(Eval("pts(CollideUnits(units(u), point(1000, 1000, 1000), 500, point(4000, 0), false))"), "4000,0,nil")
      << "the mover itself";
  // A jump of no length gives no shift, even from the place where the unit stands.
  EXPECT_EQ(Eval("pts(GetTeleportPoint(point(1000, 1000), 50, point(0, 0)))"), "0,0,nil");
}
