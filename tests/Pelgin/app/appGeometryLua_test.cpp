// The geometry functions of the scripts: polygons, segments, circles, rays,
// cylinders, boxes and rotations, called as the scripts call them.
#include "Pelgin/app/appGeometryLua.h"

#include <gtest/gtest.h>

#include "common/testScriptEval.h"
#include "Pelgin/ge/geGameObject.h"

namespace {

// Evaluates the scripts' geometry functions on small integer shapes and compares the printed
// results. SetUp adds the box type to the script state and defines two windings of one square, ccw
// and cw, plus fmt, which prints a point list on one line. Tests define further shapes with Run
// and hand a table of calls and expected texts to ExpectAll. Coordinates are whole numbers, so
// many expected values show where a fraction is dropped. Bad input is checked twice, by the value
// returned and by the console text.
class GeometryFunctions : public EngineScriptTest
{
protected:
  void SetUp() override
  {
    EngineScriptTest::SetUp();
    Pelgin::RegisterBoxType(L);
    lua_settop(L, 0);
    // A point array as one text; the left-handed square runs counter-clockwise
    // (interior to the left of its edges), its reverse right-handed.
    Run(R"(
      function fmt(t) local s = {} for i, p in ipairs(t) do s[i] = tostring(p) end return table.concat(s, " ") end
      ccw = { point(0, 0), point(100, 0), point(100, 100), point(0, 100) }
      cw = { point(0, 100), point(100, 100), point(100, 0), point(0, 0) }
    )");
  }

  // A failed ASSERT leaves only this function; the calling test goes on.
  void Run(const char* pText) { ASSERT_EQ(luaL_dostring(L, pText), 0) << lua_tostring(L, -1); }

  // Several results of one call are compared as a single text, separated by commas, so their
  // number and order matter too.
  void ExpectAll(const std::vector<std::pair<const char*, const char*>>& cases)
  {
    for (const auto& [pCall, pExpected] : cases)
      EXPECT_EQ(Eval(pCall), pExpected) << pCall;
  }
};

TEST_F(GeometryFunctions, ContainmentDependsOnWindingOnlyAtTheBoundary)
{
  // The point (50, 0) lies on an edge: it is inside for ccw and outside for cw. Fewer than three
  // vertices enclose nothing.
  ExpectAll({
      {"IsPointInsidePoly2D(point(50, 50), ccw), IsPointInsidePoly2D(point(50, 50), cw)", "true, true"},
      {"IsPointInsidePoly2D(point(50, 0), ccw), IsPointInsidePoly2D(point(50, 0), cw)", "true, false"},
      {"IsPointInsidePoly2D(point(150, 50), ccw)", "false"},
      {"IsPointInsidePoly2D(point(0, 0), { point(0, 0), point(10, 0) })", "false"},
      {"IsPointInsidePoly2D(point(50, 50), 7), IsPointInsidePoly2D(point(50, 50), {})", "false, false"},
  });
  EXPECT_EQ(ConsoleText(), "") << "a bad polygon is no error";
  // A bad point, unlike a bad polygon, is reported.
  EXPECT_EQ(Eval("IsPointInsidePoly2D(7, ccw)"), "false");
  EXPECT_NE(ConsoleText().find("luaGameObject"), std::string::npos) << "the object reader's text is reported";
}

// Objects stand for where they are placed; lists give the vertices in order.
TEST_F(GeometryFunctions, ObjectsAndObjectListsStandForTheirPositions)
{
  // The script tables hold bare pointers to these objects, so the array must outlive the calls
  // below.
  Pelgin::GameObject objects[4];
  const Corvel::Point corners[4] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
  lua_newtable(L);
  lua_pushstring(L, "objlist");
  lua_setfield(L, -2, "userdatatype__");
  for (int i = 0; i < 4; ++i) {
    objects[i].m_pos = corners[i];
    lua_newtable(L);
    // A script object is a table that keeps its engine pointer under the key true.
    lua_pushboolean(L, 1);
    lua_pushlightuserdata(L, &objects[i]);
    lua_rawset(L, -3);
    // Lua lists start at 1, so square[3] is corners[2], the point (100, 100).
    lua_rawseti(L, -2, i + 1);
  }
  lua_setglobal(L, "square");
  ExpectAll({
      {"IsPointInsidePoly2D(point(50, 0), square)", "true"},
      {"IsPointInsidePoly2D(square[3], cw), IsPointInsidePoly2D(square[3], ccw)", "false, true"},
      {"fmt(ConvexHull2D(square))", "(0, 100, 0) (100, 100, 0) (100, 0, 0) (0, 0, 0)"},
      {"IsPointInsidePoly2D(false, ccw)", "false"},
  });
}

TEST_F(GeometryFunctions, HullsAreRightHandedAndOffsetOnlyThatWinding)
{
  // The inner point (50, 50) must vanish from the hull.
  Run("hull = ConvexHull2D({ point(0, 0), point(100, 0), point(50, 50), point(100, 100), point(0, 100) })");
  // The hull comes out clockwise, so its edge at y = 100 is outside and y = 99 is inside. Equal
  // points merge into one. A positive offset moves every side outwards and keeps the winding,
  // which is why two offsets of 10 add up to 20; the counter-clockwise square gives an empty list.
  ExpectAll({
      {"fmt(hull)", "(0, 100) (100, 100) (100, 0) (0, 0)"},
      {"IsPointInsidePoly2D(point(50, 100), hull), IsPointInsidePoly2D(point(50, 99), hull)", "false, true"},
      {"fmt(ConvexHull2D({ point(5, 5), point(5, 5) }))", "(5, 5)"},
      {"fmt(ConvexHull2D({ point(5, 5), point(6, 5) }))", "(5, 5) (6, 5)"},
      {"fmt(OffsetConvexPoly2D(hull, 10))", "(-10, -10) (-10, 110) (110, 110) (110, -10)"},
      {"fmt(OffsetConvexPoly2D(hull, -10))", "(10, 10) (10, 90) (90, 90) (90, 10)"},
      {"fmt(OffsetConvexPoly2D(OffsetConvexPoly2D(hull, 10), 10))", "(-20, -20) (-20, 120) (120, 120) (120, -20)"},
      {"#OffsetConvexPoly2D(ccw, 10)", "0"},
      {"ConvexHull2D(7)", "false"},
  });
  EXPECT_EQ(ConsoleText(), "");
  // An empty table returns no value at all and is reported, whereas a non-table quietly gives
  // false.
  EXPECT_EQ(Eval("select('#', ConvexHull2D({}))"), "0");
  EXPECT_NE(ConsoleText().find("no points for convex hull"), std::string::npos);
}

// Only the edges between consecutive vertices meet the circle; a line that
// only touches a circle misses it.
TEST_F(GeometryFunctions, CircleCrossingsSkipTheClosingEdgeAndTangents)
{
  // The circle around (150, 150) touches only the diagonal from (300, 300) to (0, 0), and that
  // edge exists only if the first vertex is repeated at the end. The hits then follow the edge's
  // direction, larger x first.
  Run("tri = { point(0, 0), point(0, 300), point(300, 300) }");
  ExpectAll({
      {"(function() local hit, pts = IntersectPolyWithCircle2D(tri, point(150, 150), 50) return hit, #pts end)()",
       "false, 0"},
      {"(function() local t = { point(0, 0), point(0, 300), point(300, 300), point(0, 0) } "
       "local hit, pts = IntersectPolyWithCircle2D(t, point(150, 150), 50) return hit, #pts, pts[1]:x() > pts[2]:x() end)()",
       "true, 2, true"},
      {"(function() local hit, pts = IntersectPolyWithCircle2D(ccw, point(50, 50), 10) return hit, #pts end)()",
       "false, 0"},
      {"IntersectLineWithCircle2D(point(-10, 100), point(10, 100), point(0, 0), 100)", "false"},
      {"IntersectLineWithCircle2D(point(-200, 0), point(200, 0), point(0, 0), 100)", "(-100, 0), (100, 0)"},
      {"IntersectLineWithCircle2D(point(5, 5), point(5, 5), point(0, 0), 100)", "false"},
      {"IntersectSegmentWithCircle2D(point(0, 0), point(200, 0), point(0, 0), 100)", "(100, 0)"},
      {"IntersectSegmentWithCircle2D(point(0, 0), point(50, 0), point(0, 0), 100)", "false"},
      {"IntersectSegmentWithCircle2D(point(-300, 100), point(300, 100), point(0, 0), 100)", "false"},
  });
}

TEST_F(GeometryFunctions, BoundsCentresAndTransforms)
{
  // The bounding circle carries its radius in z: 70.7 becomes 70. The bounding box ends one past
  // the largest coordinate, hence 101. Poly2DTransform takes four fractions and an offset: (10,
  // 20) gives x = 0 * 10 - 1 * 20 + 1000 = 980 and y = 10 + 0 * 20 + 2000 = 2010. Missing
  // numerators count as 0 and denominators as 1, so a call without numbers moves every vertex to
  // the origin.
  ExpectAll({
      {"Poly2DBoundingCircle({ point(5, 7) })", "(5, 7, 0)"},
      {"Poly2DBoundingCircle(ccw)", "(50, 50, 70)"},
      {"Poly2DGetCenter(ccw)", "(50, 50)"},
      {"Poly2DBoundingBox(ccw)", "(0, 0)-(101, 101)"},
      {"(function() local p, c = Poly2DCenter({ point(10, 10, 3), point(30, 10, 4) }) return fmt(p), c end)()",
       "(-10, 0, 3) (10, 0, 4), (20, 10)"},
      // A quarter turn: m11 = 0, m12 = -1, m21 = 1, m22 = 0, then the offset;
      // numeric texts count as numbers, other values keep the defaults.
      {"fmt(Poly2DTransform({ point(10, 20, 5) }, 0, 1, -1, 1, 1, 1, 0, 1, 1000, '2000'))", "(980, 2010, 5)"},
      {"fmt(Poly2DTransform({ point(10, 20) }, 1, 2, 0, 1, 0, 1, 3, {}))", "(5, 60)"},
      {"fmt(Poly2DTransform(ccw))", "(0, 0) (0, 0) (0, 0) (0, 0)"},
      {"IntersectPolyWithPoly2D(ccw, { point(50, 50), point(200, 50), point(200, 200) })", "true"},
      {"IntersectPolyWithPoly2D(ccw, { point(150, 150), point(200, 150), point(200, 200) })", "false"},
  });
  EXPECT_EQ(ConsoleText(), "");
  // An empty polygon gives no values, while a wrong argument gives one nil.
  ExpectAll({
      {"select('#', IntersectPolyWithPoly2D({}, ccw)), select('#', Poly2DCenter({}))", "0, 0"},
      {"Poly2DGetCenter(5), IntersectPolyWithPoly2D(ccw)", "nil, nil"},
  });
  std::string console = ConsoleText();
  EXPECT_NE(console.find("not a polygon"), std::string::npos);
  EXPECT_NE(console.find("Pelgin::l_Poly2DGetCenter: "), std::string::npos);
  EXPECT_NE(console.find("Pelgin::l_IntersectPolyWithPoly2D: Invalid number of arguments"), std::string::npos);
}

TEST_F(GeometryFunctions, SegmentsLinesAndRays)
{
  // The squared distance 100000 * 100000 doesn't fit 32 bits and stops at 2147483647. When two
  // segments miss but their lines cross, the crossing follows the false: (0, 0)-(4, 4) ends short
  // of (5, 5). Parallel lines return a plain false, but segments on one line add (0, 0).
  ExpectAll({
      {"DistSegmentToSegment2D(point(0, 0), point(10, 0), point(10, 0), point(10, 10))", "0"},
      {"DistSegmentToSegment2D(point(0, 0), point(10, 0), point(0, 5), point(10, 5))", "5"},
      {"DistSegmentToPt2D(point(0, 0), point(10, 0), point(5, 7))", "7"},
      {"DistSegmentToPt2D2(point(0, 0), point(10, 0), point(5, 7))", "49"},
      {"DistSegmentToPt2D2(point(0, 0), point(0, 0), point(100000, 0))", "2147483647"},
      {"DistSegmentToPt(point(0, 0, 0), point(10, 0, 0), point(5, 3, 4))", "5"},
      {"IntersectLineWithLine2D(point(0, 0), point(10, 10), point(0, 10), point(10, 0))", "(5, 5)"},
      {"IntersectLineWithLine2D(point(0, 0), point(10, 0), point(0, 1), point(10, 1))", "false"},
      {"IntersectSegmentWithSegment2D(point(0, 0), point(10, 10), point(0, 10), point(10, 0))", "(5, 5)"},
      {"IntersectSegmentWithSegment2D(point(0, 0), point(4, 4), point(0, 10), point(10, 0))", "false, (5, 5)"},
      {"IntersectSegmentWithSegment2D(point(0, 0), point(10, 0), point(20, 0), point(30, 0))", "false, (0, 0)"},
      {"IntersectRayWithSegment2D(point(0, 0), point(1, 0), point(50, -10), point(50, 10))", "(50, 0)"},
      {"IntersectRayWithSegment2D(point(0, 0), point(-1, 0), point(50, -10), point(50, 10))", "false, (50, 0)"},
      {"IntersectRayWithSegment2D(point(0, 0), point(1, 0), point(50, 10), point(50, 20))", "false, (50, 0)"},
      // Less than one direction length behind the origin still counts as ahead.
      {"IntersectRayWithSegment2D(point(10, 0), point(100, 0), point(5, -10), point(5, 10))", "(5, 0)"},
      {"IntersectRayWithSegment2D(point(0, 0), point(1, 0), point(0, 5), point(10, 5))", "false"},
  });
}

TEST_F(GeometryFunctions, ClosestPointsCarryTheUnclampedFraction)
{
  // The fraction is scaled by 4096 and not clamped, though the point is: x = 150 on a segment of
  // 100 gives the end point and 1.5 * 4096 = 6144. The ray version clamps neither way, so -50
  // stays -50. In the last row the projection is 0.6 of the maximum times (2, 1): x would be 1.2
  // times the maximum and saturates, y is 1288490188.
  ExpectAll({
      {"ClosestPtPointSegment(point(0, 0, 0), point(100, 0, 0), point(150, 10, 0))", "(100, 0, 0), 6144"},
      {"ClosestPtPointSegment(point(0, 0, 0), point(100, 0, 0), point(-50, 0, 0))", "(0, 0, 0), -2048"},
      {"ClosestPtPointSegment(point(0, 0, 0), point(100, 0, 100), point(25, 40, 25))", "(25, 0, 25), 1024"},
      {"ClosestPtPointSegment(point(0, 0), point(100, 0), point(75, 40))", "(75, 0), 3072"},
      {"ClosestPtPointRay(point(0, 0, 0), point(100, 0, 0), point(150, 10, 0))", "(150, 0, 0)"},
      {"ClosestPtPointRay(point(0, 0, 0), point(100, 0, 0), point(-50, 10, 0))", "(-50, 0, 0)"},
      // Huge coordinates saturate instead of wrapping.
      {"ClosestPtPointRay(point(0, 0), point(2, 1), point(2147483647, 2147483647))", "(2147483647, 1288490188)"},
  });
  // Without arguments each function falls back to its own failure value: false, 0 or nil.
  ExpectAll({{"DistSegmentToSegment2D()", "false"}, {"DistSegmentToPt2D()", "0"}, {"ClosestPtPointSegment()", "0"},
             {"IntersectLineWithCircle2D()", "nil"}, {"IntersectRayWithSegment2D()", "false"}});
  std::string console = ConsoleText();
  for (const char* pName : {"Pelgin::l_DistSegmentToSegment2D: ", "Pelgin::l_ClosestPtPointSegment: ",
                            "Pelgin::l_IntersectLineWithCircle2D: "})
    EXPECT_NE(console.find(pName), std::string::npos) << pName;
}

TEST_F(GeometryFunctions, RaysLeaveBoxesWhereTheSegmentCrossesTheirSides)
{
  Run("area = box(0, 0, 100, 100)");
  // An end point inside the box is kept. Otherwise the end moves to the side it crosses: towards
  // (250, 60), x = 100 is reached after a quarter of the way, so y is 52.5, cut to 52. The z of
  // the end point is kept. The last row shows that the function changes the point passed as its
  // second argument.
  ExpectAll({
      {"IntersectRayWithBox(point(50, 50), point(60, 70), area)", "(60, 70)"},
      {"IntersectRayWithBox(point(50, 50), point(250, 60), area)", "(100, 52)"},
      {"IntersectRayWithBox(point(50, 50), point(-250, 60), area)", "(0, 51)"},
      {"IntersectRayWithBox(point(50, 50), point(60, -150, 7), area)", "(52, 0, 7)"},
      {"IntersectRayWithBox(point(50, 50), point(150, 150), area)", "(100, 100)"},
      {"(function() local b = point(50, 300) IntersectRayWithBox(point(50, 50), b, area) return b end)()",
       "(50, 100)"},
  });
  EXPECT_EQ(Eval("IntersectRayWithBox(point(0, 0), area)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_IntersectRayWithBox: "), std::string::npos);
}

TEST_F(GeometryFunctions, SegmentsAgainstAVerticalCylinder)
{
  // Base (0, 0, 100), radius 50, height 200.
  Run("function cyl(a, b) return IntersectSegmentCylinder(a, b, point(0, 0, 100), 50, 200) end");
  // The cylinder spans z from 100 to 300. A vertical segment returns the base point before the top
  // point even when it runs downwards. With both ends inside there is no crossing, and a second
  // value, true, says so. Touching the side at y = 50 is a miss. The slanted segment rises 2 per
  // unit of x, so it meets x = -50 at z = 100 and x = 50 at z = 300.
  ExpectAll({
      {"cyl(point(0, 0, 0), point(0, 0, 50))", "false"},
      {"cyl(point(0, 0, 400), point(0, 0, 350))", "false"},
      {"cyl(point(10, 10, 500), point(10, 10, 0))", "true, (10, 10, 100), (10, 10, 300)"},
      {"cyl(point(10, 0, 150), point(-10, 0, 250))", "false, true"},
      {"cyl(point(100, 0, 50), point(100, 0, 500))", "false"},
      {"cyl(point(-100, 0, 200), point(100, 0, 200))", "true, (-50, 0, 200), (50, 0, 200)"},
      {"cyl(point(-100, 50, 200), point(100, 50, 200))", "false"},
      {"cyl(point(-100, 0, 0), point(100, 0, 400))", "true, (-50, 0, 100), (50, 0, 300)"},
      {"IntersectSegmentCylinder(point(0, 0))", "false"},
  });
}

TEST_F(GeometryFunctions, SegmentsAreCutWhereTheyLeaveABox)
{
  Run("area = box(0, 0, 0, 100, 100, 100)");
  // Only a segment with exactly one end inside is cut, and the cut point comes first whichever end
  // was outside. With both ends outside it is returned whole, even if it passes through the box.
  // Towards (150, 50, 450), z reaches 100 after one eighth of the way, so x is 62.5, cut to 62.
  ExpectAll({
      {"BoundSegmentInBox(point(-50, 50, 50), point(150, 50, 50), area)", "(-50, 50, 50), (150, 50, 50)"},
      {"BoundSegmentInBox(point(10, 20, 30), point(40, 50, 60), area)", "(10, 20, 30), (40, 50, 60)"},
      {"BoundSegmentInBox(point(50, 50, 50), point(250, 50, 50), area)", "(100, 50, 50), (50, 50, 50)"},
      {"BoundSegmentInBox(point(250, 50, 50), point(50, 50, 50), area)", "(100, 50, 50), (50, 50, 50)"},
      {"BoundSegmentInBox(point(50, 50, 50), point(150, 50, 450), area)", "(62, 50, 100), (50, 50, 50)"},
      {"BoundSegmentInBox(point(50, 50), point(-50, 50), area)", "(0, 50), (50, 50)"},
      {"BoundSegmentInBox(point(50, 50))", "false"},
  });
}

TEST_F(GeometryFunctions, RotationsCompose)
{
  // A full turn is 21600, so 20000 + 3000 wraps to 1400. An opposite axis subtracts: 5400 - 1000 =
  // 4400. A first rotation of angle 0 leaves the second unchanged, axis included.
  ExpectAll({
      {"ComposeRotation(point(0, 0, 4096), 20000, point(0, 0, 4096), 3000)", "(0, 0, 4096), 1400"},
      {"ComposeRotation(point(0, 0, 4096), 5400, point(0, 0, -4096), 1000)", "(0, 0, 4096), 4400"},
      {"ComposeRotation(point(4096, 0, 0), 0, point(0, 4096, 0), 300)", "(0, 4096, 0), 300"},
      {"ComposeRotation(point(0, 0, 4096))", "nil"},
  });
}

} // namespace
