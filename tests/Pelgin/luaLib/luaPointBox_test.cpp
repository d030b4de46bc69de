// Point and box values of the scripts: methods, operators, global
// functions, type checks and the reported failures.
#include <gtest/gtest.h>

#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "luaLibTestState.h"

namespace {

using LuaPointTest = LuaLibTest;

// Evaluates script expressions on points and boxes and compares their printed results, mostly as
// tables of cases passed to Check. Coordinates are 32-bit integers, a point may lack a z, and a
// box leaves out its upper edge; many expected values follow from these three rules. Wrong
// operands either raise, which Eval returns as text, or write a console line and return a
// fallback. Tests of console lines empty the console first, so that the first line belongs to the
// call under test.
TEST_F(LuaPointTest, MethodsAndOperators)
{
  // The squared length of (50000, 0) is 2500000000, too large for 32 bits, so the script sees it
  // negative while the length itself is right. With one flat operand the distance ignores z: (3,
  // 4) gives 5. Division cuts toward zero, -7 / 2 being -3 with remainder -1, and a zero divisor
  // gives (0, 0). A missing z equals const.InvalidZ and sorts after z = 0.
  Check({
    {"tostring(point(1, 2))", "(1, 2)"},
    {"point(1, 2):z(), select('#', point(1, 2):xyz())", "nil, 2"},
    {"point(1, 2, 3):xyz()", "1, 2, 3"},
    {"point(1, 2):IsValidZ(), point(1, 2, 0):IsValidZ()", "false, true"},
    {"point(1, 2, 3, 4)", "(1, 2, 3)"},
    {"type(point(1, 2).x)", "function"},
    {"point(3, 4):Len(), point(3, 4, 12):Len(), point(3, 4, 12):Len2D()", "5, 13, 5"},
    {"point(50000, 0):Len2D2() < 0, point(50000, 0):Len2D()", "true, 50000"},
    {"point(0, 0, 100):Dist(point(3, 4)), point(0, 0, 100):Dist2(point(3, 4))", "5, 25"},
    {"point(1, 2, 3) + point(10, 20)", "(11, 22)"},
    {"point(1, 2, 3) - point(1, 1, 1)", "(0, 1, 2)"},
    {"point(2, 3) * 4, 4 * point(2, 3)", "(8, 12), (8, 12)"},
    {"point(-7, 7) / 2, point(-7, 7) % 2", "(-3, 3), (-1, 1)"},
    {"point(5, 5, 5) / 0, point(5, 5, 5) % 0", "(0, 0), (0, 0)"},
    {"-point(1, -2), -point(1, 2, 3)", "(-1, 2), (-1, -2, -3)"},
    {"point(1, 2) == point(1, 2, const.InvalidZ), point(1, 2) == point(1, 2, 0)", "true, false"},
    {"point(1, 2, 0) < point(1, 2), point(1, 2) < point(1, 2, 0)", "true, false"},
    {"point(1, 2) <= point(1, 2)", "true"},
    {"point(1, 2):SetX(5), point(1, 2, 3):SetZ(9), point(1, 2):SetInvalidZ()", "(5, 2), (1, 2, 9), (1, 2)"},
    {"point(1, 2):SetTerrainZ(), point(1, 2):SetTerrainZ(7)", "(1, 2, 0), (1, 2, 7)"},
  });
}

// Division and remainder never trap, also at the edges of the 32-bit range.
TEST_F(LuaPointTest, DivisionEdgesFollowScriptNumbers)
{
  // The true quotient, 2147483648, is one more than the largest 32-bit value and wraps back to the
  // lowest.
  Check({
    {"point(-2147483648, 4) / -1", "(-2147483648, -4)"},
    {"point(-2147483648, 5, 7) % -1", "(0, 0, 0)"},
    {"(-2147483648) / -1, (-2147483648) % -1", "-2147483648, 0"},
  });
}

// Lengths, angles and differences at the ends of the 32-bit range compute in
// wider arithmetic (run under the sanitizer build, an overflow fails here);
// the script sees the low 32 bits where a result does not fit. Roots above
// 2^32 are the engine's shortened integer root, not the exact one.
class ExtremeValues : public LuaLibTest
{
protected:
  void SetUp() override
  {
    LuaLibTest::SetUp();
    // Opens the os library, whose difftime is among the cases below.
    lua_pushcfunction(L, &Pelgin::LuaOpenOsIo);
    lua_call(L, 0, 0);
    // m and M are the two ends of the range; pM3 has a z one lower, which makes its differences
    // unequal.
    Run("m = -2147483648 M = 2147483647 pm = point(m, m) pm3 = point(m, m, m) pM3 = point(M, M, M - 1)");
  }
};

TEST_F(ExtremeValues, ComputeWithoutOverflow)
{
  // For pm the squares add up to 2^62 + 2^62 = 2^63, whose low 32 bits are 0. From pM3 to pm3 the
  // differences are 2^32 - 1 twice and 2^32 - 2, so the low bits of the squared distance are 1 + 1
  // + 4 = 6. os.difftime(M, m) is 2^32 - 1, seen as -1. The box centre halves -1 to 0 and, in z,
  // -2 to -1.
  Check({
    {"pm:Len2D(), pm:Len(), pm3:Len(), pm:Len2(), pm3:Len2()", "-1258029056, -1258029056, -575471616, 0, 0"},
    {"pm:Len2D2(), pm3:Dist2D2(point(0, 0))", "0, 0"},
    {"point(0, 0):Dist(pm), point(0, 0):Dist2D(pm), pM3:Dist2(pm3), pM3:Dist(pm3)", "-1258029056, -1258029056, 6, 2"},
    {"SetLen(pm, 10), SetLen(pm3, m), SetLen(pM3, M)",
     "(-7, -7), (1239868631, 1239868631, 1239868631), (1239868630, 1239868630, 1239868629)"},
    {"LimitLen(pm3, m), rawequal(LimitLen(point(3, 4), m), point(3, 4))", "(1239868631, 1239868631, 1239868631), false"},
    {"Shorten(pm, 5), Lengthen(pm, 5)", "(889579116, 889579116), (889579109, 889579109)"},
    {"AngleBetweenVectors(pm, pm), AngleBetweenVectors(pm, point(M, M))", "0, 10800"},
    {"HermiteSpline(m, m, M, m, 65536), HermiteSpline(m, m, M, m, 0)", "2147483647, -2147483648"},
    {"HermiteSpline(m, M, m, M, m), HermiteSpline(M, m, m, M, M)", "-1073725440, -1073512452"},
    {"os.difftime(M, m), os.difftime(m, M), os.difftime(m)", "-1, 1, -2147483648"},
    {"box(0, 0, 0, 1, 1, 1):Dist(point(M - 1, M - 1, M - 1)), box(0, 0, 0, 1, 1, 1):Dist2D(point(M - 1, M - 1, M - 1))",
     "-575471616, -1258029056"},
    {"box(m, m, m, M, M, M - 1):Center(), box(m, m, M, M):size()", "(0, 0, -1), (0, 0)"},
  });
  // The negative limit does not shorten a point of length 5, and the very same value comes back,
  // not a copy.
  Run("local p = point(3, 4) assert(rawequal(LimitLen(p, m), p))");
}

TEST_F(LuaPointTest, InBoxChecksDimensions)
{
  // The lower edge belongs to the box and the upper does not, so x = 10 is outside 0 to 10. InRect
  // ignores the point's z, whereas InBox raises when the dimensions differ, as checked below.
  Check({
    {"point(0, 0):InBox(box(0, 0, 10, 10)), point(10, 5):InBox(box(0, 0, 10, 10))", "true, false"},
    {"point(5, 5, 5):InBox(box(0, 0, 0, 10, 10, 10)), point(5, 5, 10):InBox(box(0, 0, 0, 10, 10, 10))", "true, false"},
    {"point(5, 5, 5):InRect(box(0, 0, 10, 10))", "true"},
  });
  EXPECT_NE(Eval("point(5, 5, 5):InBox(box(0, 0, 10, 10))").find("3D 'box' expected instead of 2D 'box'"),
            std::string::npos);
  EXPECT_NE(Eval("point(5, 5):InBox(box(0, 0, 0, 10, 10, 10))").find("2D 'box' expected instead of 3D 'box'"),
            std::string::npos);
}

TEST_F(LuaPointTest, WrongOperandsRaiseOrReport)
{
  EXPECT_NE(Eval("point(1, 1) * point(1, 1)").find("number expected, got userdata"), std::string::npos);
  EXPECT_NE(Eval("point(1, 2, nil)").find("number expected, got nil"), std::string::npos);
  EXPECT_NE(Eval("SetLen({}, 3)").find("'point' expected"), std::string::npos);
  // Drops earlier console lines, so that lines[0] comes from the SetX call.
  Console();
  EXPECT_EQ(Eval("point(1, 2):SetX(5, 6)"), "nil");
  auto lines = Console();
  ASSERT_FALSE(lines.empty());
  // The counts include the point itself: one argument expected and two given read as 2 and 3.
  EXPECT_EQ(lines[0].text, "Pelgin::lua_PointSetX: Invalid number of arguments - 2 expected, got 3");
}

TEST_F(LuaPointTest, PointFunctions)
{
  // Scales are in thousandths: 3 * 500 / 1000 is cut to 1. Rotate, atan2 and GetAngle use
  // sixtieths of a degree, so 5400 is a right angle, but CalcSignedAngleBetween and
  // CalcAngleBetween give whole degrees. A zero vector has no direction, and SetLen lays it along
  // y. MulDivRound takes halves away from zero, 2.5 to 3 and -2.5 to -3, while MulDivAdd adds
  // before dividing: (5 + 1) / 2 = 3. Dot leaves out z when one point is flat: 4 + 10 = 14.
  Check({
    {"SetLen(point(0, 0), 10), SetLen(point(3, 4), 10)", "(0, 10), (6, 8)"},
    {"Lengthen(point(3, 4), 5), Shorten(point(3, 4), 5)", "(6, 8), (0, 0)"},
    {"LimitLen(point(300000, 0), 50000)", "(50000, 0)"},
    {"ScalePoint(point(3, 5), 500), ScalePoint(point(10, 10, 10), 1000, 2000)", "(1, 2), (10, 20, 10)"},
    {"ScalePoint(point(1, 2), 1000), ScalePoint(point(10, 20, 30), point(1000, 500, 2000))", "(1, 2), (10, 10, 60)"},
    {"Rotate(point(4096, 0), 5400), Rotate(point(7, 8, 9), 0)", "(0, 4096), (7, 8, 9)"},
    {"CalcOrientation(point(0, 0), point(0, -10)), CalcOrientation(point(1, 0))", "16200, 0"},
    {"CalcSignedAngleBetween(point(1, 0), point(0, 1)), CalcSignedAngleBetween(point(0, 1), point(1, 0))", "90, -90"},
    {"CalcSignedAngleBetween(point(1, 0), point(-1, 0)), CalcSignedAngleBetween(point(-1, 0), point(1, 0))",
     "180, 180"},
    {"CalcAngleBetween(point(0, 1), point(1, 0))", "90"},
    {"atan2(1, 0), atan2(0, -1), atan2(0, 0)", "5400, 10800, 0"},
    {"MulDivRound(5, 1, 2), MulDivRound(-5, 1, 2), MulDivTrunc(-5, 1, 2), MulDivAdd(5, 1, 2, 1)", "3, -3, -2, 3"},
    {"MulDivTrunc(point(10, 20), 3, 2), MulDivTrunc(3, point(10, 20), 2)", "(15, 30), (15, 30)"},
    {"IsPoint(), IsPoint(point(1, 1)), IsPoint(box(0, 0, 1, 1))", "false, true, false"},
    {"Dot(point(1, 2, 3), point(4, 5, 6)), Dot(point(1, 2), point(4, 5, 6))", "32, 14"},
    {"Cross(point(1, 0, 0), point(0, 1, 0))", "(0, 0, 1)"},
    {"GetAngle(point(1, 0), point(0, 5)), GetAxisAngle(point(1, 0, 0), point(0, 1, 0))", "5400, (0, 0, 1), 5400"},
    {"InvalidPos()", "(-2147483648, -2147483648, -2147483648)"},
    {"IsInsideTriangle(point(1, 1, 0), point(0, 0, 0), point(10, 0, 0), point(0, 10, 0))", "true"},
    {"IsInsideTriangle(point(20, 1, 0), point(0, 0, 0), point(10, 0, 0), point(0, 10, 0))", "false"},
    {"RotateAxis(point(100, 0, 0), point(0, 0, 1), 5400)", "(0, 100, 0)"},
  });
  // RotateXYZ changes its argument in place and also returns an equal but separate point, so a
  // script that still needs the old position must copy it first.
  Run("local p = point(100, 0, 0) local q = RotateXYZ(p, 0, 0, 5400)\n"
      "assert(p == point(0, 100, 0) and q == p and not rawequal(p, q), tostring(p))");
  // A point whose length equals the limit is returned as it is, without a new value.
  Run("local p = point(3, 4) assert(rawequal(LimitLen(p, 5), p))");
}

TEST_F(LuaPointTest, ReportedFailures)
{
  Console();
  // None of these calls raises; each returns its own fallback and leaves a line on the console.
  Check({
    {"ScalePoint(point(1, 1), 'x')", "(-1, -1, -1)"},
    {"MulDivTrunc(1, 1, 0), MulDivRound(point(1, 1), 1, 0), MulDivAdd(1, 1, 0, 0)", "0, 0, 0"},
    {"RotateAxis(point(1, 1))", "(0, 0, 0)"},
    {"CalcOrientation(1)", "0"},
  });
  auto lines = Console();
  std::vector<std::string> heads;
  // Keeps the first line of each report and skips other console output.
  for (const auto& line : lines)
    if (line.text.rfind("Pelgin::", 0) == 0 || line.text.rfind("division", 0) == 0)
      heads.push_back(line.text);
  // One from ScalePoint, three from the divisions by zero, one from RotateAxis and one from
  // CalcOrientation. RotateAxis is therefore heads[4].
  ASSERT_EQ(heads.size(), 6u);
  EXPECT_EQ(heads[0], "Pelgin::lua_PointScale: \narg 2 - 'point' expected, got 'string'.");
  EXPECT_EQ(heads[1], "division by zero in MulDiv");
  EXPECT_EQ(heads[4].rfind("Pelgin::lua_PointRotateAxis: Invalid number of arguments - 3 expected", 0), 0u);
}

TEST_F(LuaPointTest, CameraLerpEnds)
{
  const char* pArgs = "point(0, 0, 1000), point(1000, 0, 0), point(0, 1000, 1000), point(0, 2000, 0)";
  // In each of the three modes, time 0 of 100 must give exactly the first pair of points and time
  // 100 the second, with no rounding left over.
  for (int nMode = 0; nMode < 3; ++nMode) {
    std::string m = std::to_string(nMode);
    EXPECT_EQ(Eval(std::string("CameraLerp(") + pArgs + ", 0, 100, " + m + ", 0)"), "(0, 0, 1000), (1000, 0, 0)") << m;
    EXPECT_EQ(Eval(std::string("CameraLerp(") + pArgs + ", 100, 100, " + m + ", 1)"), "(0, 1000, 1000), (0, 2000, 0)")
      << m;
  }
}

using LuaBoxTest = LuaLibTest;

TEST_F(LuaBoxTest, MethodsAndFunctions)
{
  // Distances run to the last point inside, one below the upper edge: from x = 15 to a box ending
  // at 10 it is 15 - 9 = 6, and (-3, 14) gives the root of 9 + 25, cut to 5. For the same reason
  // AddPoint puts the upper edge one past the point. An empty box adds nothing to a union. Boxes
  // that do not meet intersect to one whose lower corner lies above its upper, and an invalid
  // position is 2147483647 away.
  Check({
    {"box(0, 0, 10, 10), box(0, 0, 10, 10):minz(), box(0, 0, 10, 10):sizez()", "(0, 0)-(10, 10), nil, nil"},
    {"box(point(0, 0, 0), point(10, 10, 10))", "(0, 0, 0)-(10, 10, 10)"},
    {"box(1, 2, 3, 4, 5, 6):min(), box(1, 2, 3, 4, 5, 6):max(), box(1, 2, 3, 4, 5, 6):size()", "(1, 2, 3), (4, 5, 6), (3, 3, 3)"},
    {"boxdiag(10, 10, 0, 0) == box(0, 0, 10, 10)", "true"},
    {"box(10, 10, 0, 0):sizex(), box(10, 10, 0, 0):IsValid()", "0, false"},
    {"box(0, 0, 3, 3):Center(), box(-3, -3, 0, 0):Center()", "(1, 1), (-1, -1)"},
    {"box(0, 0, 10, 10):Dist(point(15, 5)), box(0, 0, 10, 10):Dist(point(5, 5))", "6, 0"},
    {"box(0, 0, 10, 10):Dist(point(-3, 14)), box(0, 0, 10, 10):Dist2D(point(-3, 14, 99))", "5, 5"},
    {"box(0, 0, 10, 10):Dist(InvalidPos()), box(0, 0, 10, 10):Dist2D(InvalidPos())", "2147483647, 2147483647"},
    {"box(0, 0, 0, 10, 10, 10):Dist(point(12, 13, 9)), box(0, 0, 0, 10, 10, 10):Dist(point(10, 10, 10))", "5, 1"},
    {"AddPoint(box(0, 0, 0, 0), point(5, 5)), AddPoint(box(0, 0, 10, 10), point(20, 5))", "(5, 5)-(6, 6), (0, 0)-(21, 10)"},
    {"AddRects(box(0, 0, 0, 0), box(1, 2, 3, 4)), AddRects(box(0, 0, 1, 1), box(5, 5, 6, 6))", "(1, 2)-(3, 4), (0, 0)-(6, 6)"},
    {"IntersectRects(box(0, 0, 10, 10), box(20, 20, 30, 30))", "(20, 20)-(10, 10)"},
    {"box(0, 0, 10, 10):grow(2), box(0, 0, 1, 1, 1, 1):grow(1)", "(-2, -2)-(12, 12), (-1, -1, 0)-(2, 2, 2)"},
    {"ScaleBox(box(0, 0, 10, 10), 500), ScaleBox(box(0, 0, 10, 10), point(2000, 1000, 0))", "(0, 0)-(5, 5), (0, 0)-(20, 10)"},
    {"ScaleBox(box(0, 0, 0, 10, 10, 10), 1000, 2000, 3000)", "(0, 0, 0)-(10, 20, 30)"},
    {"MoveTo(box(0, 0, 10, 10), point(100, 100)), Offset(box(0, 0, 1, 1), point(5, 6))", "(100, 100)-(110, 110), (5, 6)-(6, 7)"},
    {"Resize(box(1, 1, 2, 2), point(4, 5)), sizebox(point(1, 1), point(2, 3))", "(1, 1)-(5, 6), (1, 1)-(3, 4)"},
    {"IsBox(box(0, 0, 1, 1)), IsBox(point(0, 0)), IsBox()", "true, false, false"},
    {"box(0, 0, 1, 1) == box(0, 0, 1, 1), box(0, 0, 1, 1) == point(0, 0)", "true, false"},
  });
}

TEST_F(LuaBoxTest, ReportedFailuresReturnFallbacks)
{
  Console();
  // Reported failures return nil, an inverted box, an empty box or 0, so the chunk goes on.
  Check({
    {"box(1, 2, 3)", "nil"},
    {"ScaleBox(box(0, 0, 10, 10), 'x')", "(0, 0)-(-1, -1)"},
    {"box(0, 0, 1, 1):grow()", "(0, 0)-(0, 0)"},
    {"box(0, 0, 1, 1):Dist(3)", "0"},
  });
  auto lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text, "Pelgin::lua_BoxNew: Invalid number of arguments - 4 expected, got 3");
  // A wrong type for AddRects raises instead of being reported.
  EXPECT_NE(Eval("AddRects(box(0, 0, 1, 1), point(1, 1))").find("'box' expected"), std::string::npos);
}

TEST_F(LuaPointTest, SetTerrainZTakesTheHigherSource)
{
  // A reference to height sources that outlive this test, so the assignments below change what
  // SetTerrainZ uses elsewhere too.
  Pelgin::LuaPointHeights& heights = Pelgin::GetLuaPointHeights();
  heights.pfnTerrainHeight = [](int32_t x, int32_t) { return x; };
  heights.pfnWalkableZ = [](const Corvel::Point& p) { return p.y; };
  // Terrain returns x and the walkable height returns y, so either source wins once: (50, 20)
  // takes 50 from the terrain, and (20, 50) takes 50 from the walkable height, less the offset of
  // 5.
  Check({{"point(50, 20):SetTerrainZ(), point(20, 50, 0):SetTerrainZ(-5)", "(50, 20, 50), (20, 50, 45)"}});
  // Restores the defaults for later tests. Check uses only EXPECT, so a failing case still reaches
  // this line.
  heights = Pelgin::LuaPointHeights();
}

} // namespace
