// Points, boxes, point lists and control points between scripts and engine.
#include <gtest/gtest.h>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaTestState.h"

namespace {

// Arguments go through lua_tointeger, which reads an absent one as 0, so a point made by a script
// here has z = 0 rather than no z. Tests that need a point without z build it in C++.
int l_MakePoint(lua_State* L)
{
  return Pelgin::LuaReturnPoint(L, Corvel::Point(static_cast<int32_t>(lua_tointeger(L, 1)),
                                                 static_cast<int32_t>(lua_tointeger(L, 2)),
                                                 static_cast<int32_t>(lua_tointeger(L, 3))));
}

// A (point, int) binding: the point's x plus the integer, or nothing.
int l_Shift(lua_State* L)
{
  Corvel::Point pt;
  int32_t n = 0;
  // Both the count and the kinds are checked before the outputs may be used; pt and n count only
  // when pError is null.
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Corvel::Point, int32_t>(L, &pt, &n);
  if (r.pError) {
    Pelgin::LuaReportFuncError(L, "Pelgin::l_Shift", r.pError);
    // Returning no results lets the script run on after the report, and the assignment at the call
    // site receives nil.
    return 0;
  }
  // The pusher's return value serves as the binding's result count.
  return Pelgin::LuaPushInt(L, pt.x + n);
}

class LuaGeometryTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    // Points and boxes are both userdata and are told apart by their metatable, so each kind gets
    // its own table under its registry key. Empty tables are enough, as only their identity
    // matters here. This has to follow the base SetUp, which provides L.
    for (int nKey : {Pelgin::kLuaPointMetaKey, Pelgin::kLuaBoxMetaKey}) {
      lua_newtable(L);
      lua_rawseti(L, LUA_REGISTRYINDEX, nKey);
    }
    lua_register(L, "point", &l_MakePoint);
    lua_register(L, "Shift", &l_Shift);
  }
};

TEST_F(LuaGeometryTest, PointIntBindingReportsCountAndType)
{
  // Call a passes and gives 5 + 2 = 7. The other three fail on the count, on argument 2 and on
  // argument 1, and the script still reaches its last line.
  Run("a = Shift(point(5, 0, 0), 2)\n"
      "b = Shift(point(5, 0, 0), 2, 3)\n"
      "c = Shift(point(5, 0, 0), 'two')\n"
      "d = Shift({}, 2)\n"
      "reached = true");
  Run("assert(a == 7 and b == nil and c == nil and d == nil and reached)");
  auto lines = Console();
  // Three failed calls print two lines each, so the error texts stand at 0, 2 and 4.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].text, "Pelgin::l_Shift: Invalid number of arguments - 2 expected, got 3");
  EXPECT_EQ(lines[2].text, "Pelgin::l_Shift: \narg 2 - 'number' expected, got 'string'.");
  EXPECT_EQ(lines[4].text, "Pelgin::l_Shift: \narg 1 - 'point' expected, got 'table'.");
}

TEST_F(LuaGeometryTest, PointsAndBoxesPointIntoTheirValues)
{
  Corvel::Box box;
  box.min = Corvel::Point(1, 2, 3);
  box.max = Corvel::Point(4, 5, 6);
  // The box becomes stack index 1 and the point index 2; the readers below rely on that order.
  Pelgin::LuaReturnBox(L, box);
  Pelgin::LuaPushPointValue(L, Corvel::Point(7, 8));
  const Corvel::Box* pBox = nullptr;
  const Corvel::Point* pPoint = nullptr;
  EXPECT_EQ(Pelgin::LuaGetBoxPtr(L, 1, &pBox), nullptr);
  // The reader hands out the address inside the Lua value, not a copy, so the pointer holds only
  // while the script value is alive.
  EXPECT_EQ(static_cast<const void*>(pBox), lua_touserdata(L, 1));
  EXPECT_EQ(pBox->max.z, 6);
  // A box is refused as a point even though both are userdata, and the text can name only the raw
  // Lua type.
  EXPECT_STREQ(Pelgin::LuaGetPointPtr(L, 1, &pPoint), "\narg 1 - 'point' expected, got 'userdata'.");
  EXPECT_EQ(Pelgin::LuaGetPointPtr(L, 2, &pPoint), nullptr);
  EXPECT_EQ(pPoint->y, 8);
  EXPECT_FALSE(pPoint->HasZ());
  EXPECT_STREQ(Pelgin::LuaGetBoxPtr(L, 2, &pBox), "\narg 2 - 'box' expected, got 'userdata'.");
}

TEST_F(LuaGeometryTest, PointListsSkipOtherValues)
{
  std::vector<Corvel::Point> points;
  Run("list = { point(1, 0, 0), 'x', point(2, 0, 0) } none = { 1, 2 } empty = {}");
  // The globals land at indexes 1, 2 and 3 in this order.
  for (const char* pName : {"list", "none", "empty"})
    lua_getglobal(L, pName);
  EXPECT_EQ(Pelgin::LuaGetPointVector(L, 1, &points), nullptr);
  // The text between the two points is dropped and the gap closes, so point(2, 0, 0) is found at
  // index 1 of the vector.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].x, 2);
  // A table that has elements but no point among them is an error, while a table with no elements
  // is a valid empty list.
  EXPECT_STREQ(Pelgin::LuaGetPointVector(L, 2, &points), "\narg 2 - 'vector<Corvel::Point>' expected, got 'table'.");
  EXPECT_EQ(Pelgin::LuaGetPointVector(L, 3, &points), nullptr);
  // The vector held two points after the first read, so the reader must replace its contents
  // rather than append.
  EXPECT_TRUE(points.empty());

  // The third point has no z, and the round trip through Lua must keep it as InvalidZ instead of
  // turning it into 0.
  Corvel::Point raw[3] = {Corvel::Point(1, 1, 1), Corvel::Point(2, 2, 2), Corvel::Point(3, 3)};
  Pelgin::LuaPushPointArray(L, raw, 3);
  EXPECT_EQ(Pelgin::LuaGetPointVector(L, -1, &points), nullptr);
  EXPECT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].z, Corvel::InvalidZ);
  Pelgin::LuaPushPointArray(L, raw, 0);
  EXPECT_EQ(lua_objlen(L, -1), 0u);
}

TEST_F(LuaGeometryTest, ControlPointsFailAtTheFirstMissingElement)
{
  Corvel::Point ctrl[4];
  // The struct refers to the caller's array and carries its length, so ctrl must outlive the
  // reads.
  Pelgin::SplineControlPoints points{ctrl, 4};
  Run("three = { point(1, 0, 0), point(2, 0, 0), point(3, 0, 0) }\n"
      "five = { point(1, 0, 0), point(2, 0, 0), point(3, 0, 0), point(4, 0, 0), point(5, 0, 0) }");
  lua_getglobal(L, "three");
  EXPECT_STREQ(Pelgin::LuaGetSplineControlPoints(L, &points),
               "/narg 1, table element 4 - expected 'point', got 'nil'.");
  int32_t n = 0;
  // The text lands at index 2 only if the failed read above left nothing on the stack but the
  // table, so the error naming argument 2 as a string also proves the stack was restored.
  lua_pushstring(L, "x");
  EXPECT_STREQ(Pelgin::LuaGetInt(L, 2, &n), "\narg 2 - 'number' expected, got 'string'.");
  lua_settop(L, 0);
  lua_getglobal(L, "five");
  // Only as many elements are read as there is room for: the fifth point is ignored and ctrl[3]
  // gets the fourth.
  EXPECT_EQ(Pelgin::LuaGetSplineControlPoints(L, &points), nullptr);
  EXPECT_EQ(ctrl[3].x, 4);
}

TEST_F(LuaGeometryTest, RoadHitWithoutObjectHasNoObj)
{
  Pelgin::LuaRoadHit hit;
  hit.closest = Corvel::Point(10, 20, 30);
  hit.nDist = 15;
  // With no object set, the key obj is absent from the result, so a script can test it against
  // nil.
  Pelgin::LuaPushRoadHit(L, hit);
  lua_setglobal(L, "hit");
  Run("assert(hit.obj == nil and hit.dist == 15 and type(hit.closest_pt) == 'userdata')");
}

TEST_F(LuaGeometryTest, StrIDsAreInterned)
{
  lua_pushstring(L, "House");
  lua_pushinteger(L, 5);
  Corvel::StrID id;
  EXPECT_EQ(Pelgin::LuaGetStrID(L, 1, &id), nullptr);
  EXPECT_EQ(id, Corvel::StrID("House"));
  // A number is refused, although Lua itself would convert it to text.
  EXPECT_STREQ(Pelgin::LuaGetStrID(L, 2, &id), "\narg 2 - 'string (strid)' expected, got 'number'.");
}

} // namespace
