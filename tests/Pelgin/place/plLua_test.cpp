// The placement functions as scripts call them: reader choice by argument
// count, error reports and neutral results, spline cutting, and the answers
// of road smoothing.
#include "Pelgin/place/plLua.h"

#include <gtest/gtest.h>

#include "Pelgin/place/plBlockPassOutline.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plBuildShape.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/place/plTestWorld.h"
#include "common/testSurfaceWorld.h"

namespace {

using Corvel::Point;

class PlacementScripts : public SurfaceWorldTest
{
protected:
  void SetUp() override
  {
    SurfaceWorldTest::SetUp();
    Pelgin::RegisterPlacementFunctions(L);
    ASSERT_EQ(Results("objlist = {} function objlist.new(self, t) t.userdatatype__ = 'objlist' return t end"), "");
    // Two triangles split along the diagonal make one square, so an object at (3000, 3000) covers
    // 2500..3500 both ways.
    AddSurfaces(Pelgin::stBuild, {Triangle({-500, -500, 0}, {500, -500, 0}, {500, 500, 0}),
                                  Triangle({-500, -500, 0}, {500, 500, 0}, {-500, 500, 0})});
    Pelgin::SetRoadSystem(&m_Roads);
    m_Entity.m_States[0].m_nBoxWidth = 600;
  }
  // The road system pointer, the blocked grid, the outlines and the class shapes live outside the
  // fixture and would carry over into the next test. The pointer refers to m_Roads, so it must be
  // cleared before that member is destroyed.
  void TearDown() override
  {
    Pelgin::SetRoadSystem(nullptr);
    Pelgin::TerrainFlattening::ResetBlockedGrid();
    Pelgin::ResetBlockPassOutlines();
    Pelgin::ResetClassBuildShapes();
    SurfaceWorldTest::TearDown();
  }
  // The object stands at the first point. For a road the four points are the spline's control
  // points, for a crossroad its corners.
  Pelgin::GameObject* Road(const char* pName, const std::array<Point, 4>& points, bool bCrossroad)
  {
    return m_Roads.Add(Place(pName, points[0]), points, bCrossroad);
  }

  Pelgin::Test::FakeRoads m_Roads;
};

TEST_F(PlacementScripts, OptionalArgumentsChooseTheReader)
{
  Place("house", Point(3000, 3000, 1000));
  // Leaving out the second argument means growing by 0. With 100 the box goes from 2500..3500 to
  // 2400..3600, and z stays at 1000.
  EXPECT_EQ(Eval("GetBuildBox(house) == GetBuildBox(house, 0), tostring(GetBuildBox(house, 100))"),
            "true|(2400, 2400, 1000)-(3600, 3600, 1000)");
  // The text is read and dropped here, so that the search below sees only the report of the next
  // call.
  ConsoleText();
  EXPECT_EQ(Eval("GetBuildBox(house, 0, 1)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetBuildBox: Invalid number of arguments - 2 expected, got 3"),
            std::string::npos);
  // A string in place of the object still gives a table, an empty one, so scripts can take its
  // length or loop over it without a check.
  EXPECT_EQ(Eval("type(GetIntersections('house', objlist:new{})), #GetIntersections('house', objlist:new{})"),
            "table|0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetIntersections: "), std::string::npos);
  // The house finds itself because it is in the list, with or without the optional third argument.
  EXPECT_EQ(Eval("#GetIntersections(house, objlist:new{house}), #GetIntersections(house, objlist:new{house}, true)"), "1|1");
  EXPECT_EQ(Eval("#GetCompositeIntersections(objlist:new{house}, objlist:new{house}, 0, false)"), "1");
  EXPECT_EQ(Eval("#GetBorderBuildPoints(house), tostring(GetBuildCenter(house))"), "8|(3000, 3000, 1000)");
}

// A wrong argument type and a wrong kind of object are told apart: RoadSmoothTerrain answers nil
// for the number 1 but false for a house, which is an object but no road.
TEST_F(PlacementScripts, RefusedArgumentsAnswerTheirNeutralResult)
{
  Place("house", Point(3000, 3000, 1000));
  struct Case
  {
    const char* pCall;
    const char* pResult;
    const char* pReport;
  } cases[] = {
      {"IntersectObjectWithSpline(house, {point(0, 0), point(1, 1), point(2, 2)}, 10)", "false",
       "Pelgin::l_IntersectObjectWithSpline: "},
      {"HasWaterAround(house, 1000, 0, 90)", "false", "Pelgin::l_HasWaterAround: "},
      {"HasWaterAround(house, 1000, 100, -5)", "false", "Pelgin::l_HasWaterAround: "},
      {"IsIntersect(house, false)", "false", "Pelgin::l_IsIntersect: "},
      {"GetBuildingSurfacesDist(house, house)", "nil", "Pelgin::l_GetBuildingSurfacesDist: "},
      {"GetPlaceZFlattening()", "false", "Pelgin::l_GetPlaceZFlattening: "},
      {"RoadSmoothTerrain(1)", "nil", "Pelgin::l_RoadSmoothTerrain: "},
      {"RoadSmoothTerrain(house, 'test')", "false", "Pelgin::l_RoadSmoothTerrain: road object expected"},
  };
  for (const Case& c : cases) {
    ConsoleText();
    EXPECT_EQ(Eval(c.pCall), c.pResult) << c.pCall;
    EXPECT_NE(ConsoleText().find(c.pReport), std::string::npos) << c.pCall;
  }
  // The two triangles have six corners between them, but the polygon comes back with the square's
  // four.
  EXPECT_EQ(Eval("GetRelativeSurfacesPoly(house, 0, 0), #GetRelativeSurfacesPoly(house, 128, 0)"), "false|4");
  // Counting with select tells a call that returns nothing from one that returns nil.
  EXPECT_EQ(Eval("select('#', DetectRenderSettings(1, 'x'))"), "0");
  // From y = 4000 it is 500 to the edge at 3500, and the closest point carries the surface's
  // height although the point asked about has none.
  EXPECT_EQ(Eval("GetBuildingSurfacesDist(point(3000, 4000), house)"), "500|(3000, 3500, 1000)");
  EXPECT_EQ(Eval("GetPlaceZFlattening(house)"), "1000|0");
}

TEST_F(PlacementScripts, SplinesAreCutByDeCasteljau)
{
  // The control points are evenly spaced, so the curve at the fraction t lies at x = 900 * t and
  // the cut can be read off directly.
  const std::string line = "{point(0, 0, 0), point(300, 0, 0), point(600, 0, 0), point(900, 0, 0)}";
  const std::string show =
      "local function s(a) local t = {} for i = 1, #a do t[i] = tostring(a[i]) end return table.concat(t, ' ') end ";
  // Without a parameter the cut falls in the middle, at 450. Both halves contain the cut point, as
  // the last of one and the first of the other.
  EXPECT_EQ(Results((show + "local a, b = RoadSpline_CutSpline(" + line + ") return s(a), s(b)").c_str()),
            "(0, 0, 0) (150, 0, 0) (300, 0, 0) (450, 0, 0)|(450, 0, 0) (600, 0, 0) (750, 0, 0) (900, 0, 0)");
  // The parameter counts in 4096ths: 1024 is a quarter, and 900 / 4 = 225.
  EXPECT_EQ(Results((show + "local a, b = RoadSpline_CutSpline(" + line + ", 1024) return s(a), s(b)").c_str()),
            "(0, 0, 0) (75, 0, 0) (150, 0, 0) (225, 0, 0)|(225, 0, 0) (450, 0, 0) (675, 0, 0) (900, 0, 0)");
  // A numeric string is accepted as the parameter. A point without z takes the height away from
  // each point averaged from it, while the two outer ends are passed on unchanged and keep their 0
  // and 8.
  EXPECT_EQ(Results((show + "local a, b = RoadSpline_CutSpline({point(0, 0, 0), point(300, 0), point(600, 0, 0), "
                            "point(900, 0, 8)}, '2048') return s(a), s(b)")
                        .c_str()),
            "(0, 0, 0) (150, 0) (300, 0) (450, 0)|(450, 0) (600, 0) (750, 0) (900, 0, 8)");
  struct Case
  {
    const char* pArgs;
    const char* pReport;
  } cases[] = {
      {"{point(0, 0), point(1, 1), point(2, 2)}", "luaL_getn(L, 1) == 4"},
      {"'points'", "lua_istable(L, 1)"},
      {"{point(0, 0), point(1, 1), 5, point(2, 2)}", "Pelgin::l_RoadSpline_CutSpline: point"},
  };
  // The list with a 5 in it has four entries, so it passes the count check and is refused only
  // when its third entry is read as a point.
  for (const Case& c : cases) {
    ConsoleText();
    EXPECT_EQ(Eval(std::string("RoadSpline_CutSpline(") + c.pArgs + ")"), "false") << c.pArgs;
    EXPECT_NE(ConsoleText().find(c.pReport), std::string::npos) << c.pArgs;
  }
}

// Every object of the test carries a deck 600 up over its footprint; only
// walkable objects' decks are stood on.
TEST_F(PlacementScripts, WalkableOwnersUnderTheFootprintRings)
{
  AddSurfaces(Pelgin::stWalk, {Triangle({-500, -500, 600}, {500, -500, 600}, {500, 500, 600}),
                               Triangle({-500, -500, 600}, {500, 500, 600}, {-500, 500, 600})});
  Place("deck", Point(3000, 3000, 1000), Pelgin::efWalkable);
  Place("pier", Point(3000, 4200, 1000), Pelgin::efWalkable);
  // The house covers 2800..3800 by 3100..4100. The deck's footprint ends at y = 3500 and the
  // pier's begins at 3700, so it overlaps both. It has the same raised surface but no efWalkable,
  // so it is not in the answer itself.
  Place("house", Point(3300, 3600, 1000));
  Place("far", Point(7000, 7000, 1000));
  // The test needs statements, so they are wrapped in a function that is called at once and gives
  // a single expression to evaluate.
  EXPECT_EQ(Eval("(function() local t = GetWalkablePlaceObjects(objlist:new{far, house}, 0) "
                 "return #t, show(t[1], t[2]) end)()"),
            "2|deck|pier");
  EXPECT_EQ(Eval("#GetWalkablePlaceObjects(objlist:new{far}, 0)"), "0");
}

TEST_F(PlacementScripts, BlockedModesAnswerTrueForRoadsAndNothingForCrossroads)
{
  Road("road", {Point(1500, 4800), Point(3500, 4800), Point(5500, 4800), Point(7500, 4800)}, false);
  Road("crossroad", {Point(3000, 3000, 1000), Point(4200, 3000, 1000), Point(4200, 4200, 1000), Point(3000, 4200, 1000)},
       true);
  EXPECT_EQ(Eval("RoadSmoothTerrain(road, 'clearblocked')"), "true");
  EXPECT_EQ(Eval("RoadSmoothTerrain(road, 'setblocked')"), "true");
  // A road that passes the checks gives no result at all, not even nil, unlike the two blocked
  // modes above.
  EXPECT_EQ(Eval("select('#', RoadSmoothTerrain(road, 'test'))"), "0");
  EXPECT_EQ(Eval("select('#', CrossroadSmoothTerrain(crossroad, 'clearblocked'))"), "0");
  // A road piece is not accepted as a crossroad, and the refusal is an explicit false rather than
  // an empty answer.
  EXPECT_EQ(Eval("CrossroadSmoothTerrain(road, 'clearblocked')"), "false");
  Pelgin::SetRoadSystem(nullptr);
  EXPECT_EQ(Eval("select('#', CrossroadSmoothTerrain(road))"), "0") << "no road system: nothing to do";
}

} // namespace
