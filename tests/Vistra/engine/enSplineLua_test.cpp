// The BS3_ spline functions as scripts call them: the four-point check,
// the argument forms of the closest-point query and the smooth spline's
// inner control points.
#include "Vistra/engine/enSplineLua.h"

#include <gtest/gtest.h>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "common/testLuaRun.h"
#include "Pelgin/luaLib/luaPoint.h"

namespace Vistra {
namespace {

struct SplineLuaTest : LuaStateTest
{
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    RegisterSplineFunctions(L);
    Run("function xy(p) return p:x() .. ',' .. p:y() end "
        "function pts(t) local s = '' for i, p in ipairs(t) do s = s .. xy(p) .. ' ' end return s end");
  }
  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk); }
};

TEST_F(SplineLuaTest, ThreePointTablesAreRefused)
{
  Console();
  EXPECT_EQ(Eval("return BS3_GetSplinePos({point(0, 0), point(10, 0), point(20, 0)}, 0)"),
            "table with 4 points expected");
  std::vector<Pelgin::ConsoleLine> lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].text.find("Vistra::l_BS3_GetSplinePos: s_Lua_spline.size() == 4"), std::string::npos)
      << lines[0].text;
  EXPECT_EQ(Eval("return xy(BS3_GetSplinePos({point(0, 0), point(1000, 0), point(2000, 0), point(3000, 0)}, 4096))"),
            "3000,0");
}

TEST_F(SplineLuaTest, ClosestPointFormsByCount)
{
  Run("s = {point(0, 0), point(1000, 0), point(2000, 0), point(3000, 0)}");
  Console();
  EXPECT_EQ(Eval("return BS3_GetSplineClosestPoint(s, point(1500, 500), 0)"), "nil");
  EXPECT_EQ(Eval("return BS3_GetSplineClosestPoint(s[1], s[2], s[3], s[4], point(1, 1), 0)"), "nil");
  EXPECT_TRUE(Console().empty()) << "three and six arguments answer nil silently";
  EXPECT_EQ(Eval("local p, t = BS3_GetSplineClosestPoint(s, point(1500, 500)) return xy(p), t > 1800 and t < 2300"),
            "1500,0|true");
  EXPECT_EQ(Eval("local p = BS3_GetSplineClosestPoint(s[1], s[2], s[3], s[4], point(3500, 0)) return xy(p)"),
            "3000,0");
}

TEST_F(SplineLuaTest, SmoothSplineInnerPoints)
{
  EXPECT_EQ(Eval("return pts(BS3_CreateSmoothSpline(point(0, 0), nil, point(1001, 200)))"),
            "0,0 500,100 500,100 1001,200 ");
  // Ends 6 apart: half of that is below 10, so the directions are 10 long.
  EXPECT_EQ(Eval("return pts(BS3_CreateSmoothSpline(point(0, 0), point(0, 50), point(6, 0), point(0, -7)))"),
            "0,0 0,10 6,-10 6,0 ");
  // Only the first direction: c2 lies half-way from c1 to the end.
  EXPECT_EQ(Eval("return pts(BS3_CreateSmoothSpline(point(0, 0), point(1, 0), point(0, 4000)))"),
            "0,0 2000,0 1000,2000 0,4000 ");
  EXPECT_NE(Eval("return BS3_CreateSmoothSpline(1, nil, point(0, 0))").find("<error:"), std::string::npos);
}

} // namespace
} // namespace Vistra
