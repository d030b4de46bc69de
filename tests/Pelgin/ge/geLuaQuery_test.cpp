// The scripts' object queries: query tables, flags from classes, areas, the
// filter and evaluation callbacks, nested queries and the drag rectangle.
#include "Pelgin/ge/geLuaQuery.h"

#include <string>

#include "Pelgin/luaBase/luaClassManager.h"
#include "geObjectLuaTest.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::CLuaQuery;
using Pelgin::GameObject;

class LuaQueryTest : public ObjectLuaTest
{
protected:
  void SetUp() override
  {
    ObjectLuaTest::SetUp();
    // The three classes differ in their enumeration flags, which is what the flag test reads back.
    // Barn has efBuilding added to the flags it already holds.
    Pelgin::Test::ObjectPools::Class("Unit", Pelgin::efVisible | Pelgin::efSelectable | Pelgin::efUnit);
    // A class named by a digit lets a test pass the Lua number 5 in a class list and see it taken
    // as the name "5".
    Pelgin::Test::ObjectPools::Class("5", Pelgin::efVisible);
    Pelgin::Test::ObjectPools::Class("Barn")->m_uEnumFlags |= Pelgin::efBuilding;
    Pelgin::RegisterBoxType(L);
    // Registering the types may leave values on the Lua stack, and the code after this expects it
    // to be empty.
    lua_settop(L, 0);
    // The loop gives both script classes their name and a metatable whose __index is the class
    // itself, so that their objects find the class's methods.
    Run("class('Unit', {'CObject'}, {}) class('5', {'CObject'}, {})"
        "for _, name in ipairs{'Unit', '5'} do local c = g_Classes[name] c.class = name c.__objmeta = {__index = c} "
        "end");
    Pelgin::SetClassManager(Pelgin::CLuaStaticClassManager::Create());
    Pelgin::RegisterObjectQueryFunctions(L);
  }

  void TearDown() override
  {
    // The heading source and the class managers are global state. Without this reset, the heading
    // set by the drag test would turn the rectangles of later tests.
    Pelgin::SetDragHeadingSource(nullptr);
    Pelgin::DeleteClassManagers();
    ObjectLuaTest::TearDown();
  }

  // A new object of the class in the global "name", placed at (x, y).
  GameObject* Make(const std::string& name, const char* pClass, int32_t x, int32_t y)
  {
    // The class is pasted in as a Lua expression, so "g_Classes['5']" works where a plain
    // identifier could not.
    Run((name + " = " + pClass + ":new()").c_str());
    GameObject* pObject = Obj(name);
    pObject->SetPos(Point(x, y, InvalidZ), 0, 0);
    return pObject;
  }

  // Five trees t1..t5 in one map cell and the map's visiting order of them in "order".
  void FiveTrees()
  {
    // The trees stand at x = 1100, 1200, 1300, 1400 and 1500, all with y = 1000.
    for (int i = 1; i <= 5; ++i)
      Make("t" + std::to_string(i), "Tree", 1000 + 100 * i, 1000);
    // The visiting order is taken from a query instead of being assumed to match the order of
    // creation. Tests that depend on it compare with order[i], not with t1 to t5.
    Run("order = GetObjects{class = 'Tree'}");
  }

  // The query's flags after parsing the table expression.
  std::pair<uint32_t, uint32_t> ParsedFlags(const std::string& table)
  {
    Run(("__q = " + table).c_str());
    // The stack is emptied so that the query table is the one value on it when Parse runs.
    lua_settop(L, 0);
    lua_getglobal(L, "__q");
    CLuaQuery* pQuery = CLuaQuery::Acquire();
    EXPECT_TRUE(pQuery->Parse(L, "test"));
    // The flags are copied out before Release, because the query object can be handed out again
    // after that.
    std::pair<uint32_t, uint32_t> flags(pQuery->m_uRequired, pQuery->m_uAny);
    CLuaQuery::Release(pQuery);
    lua_settop(L, 0);
    return flags;
  }
};

TEST_F(LuaQueryTest, FlagsComeFromTheClassesWithinTheQueryMask)
{
  // Bit 1 is required even by an empty query. One class puts its flag in both masks (0x200 | 1 =
  // 0x201 required), but with two classes an object needs just one of the flags, so 0x100 | 0x200
  // = 0x300 goes into the second mask alone. In the last case the string '8' is read as a number
  // and gives 1 | 8 = 9, while flags = 64 fills the second mask.
  const struct
  {
    const char* pTable;
    uint32_t uRequired, uAny;
  } cases[] = {
      {"{}", 1, 1},
      {"{class = 'Unit'}", 0x201, 0x200},
      {"{class = 'House'}", 0x101, 0x100},
      {"{classes = 'House, Unit'}", 1, 0x300},
      {"{class = 'Tree', allflags = '8', flags = 64}", 9, 64},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParsedFlags(c.pTable), std::make_pair(c.uRequired, c.uAny)) << c.pTable;
}

TEST_F(LuaQueryTest, ClassListsAndTheirReports)
{
  Make("u", "Unit", 500, 500);
  Make("five", "g_Classes['5']", 600, 500);
  Make("h", "House", 700, 500);
  Make("b", "Barn", 800, 500);
  // Four objects are on the map. Unknown names are dropped from a list, so 'Unit, Nope, Zip' still
  // finds the one Unit, but when no valid name remains the class limit disappears and all four are
  // counted. An argument that is no table gives no result from CountObjects and an empty list from
  // GetObjects.
  const struct
  {
    const char* pQuery;
    const char* pExpected;
    const char* pReport; // null: none
  } cases[] = {
      {"CountObjects{classes = {'Unit', 5}}", "2", nullptr},
      {"CountObjects{class = 'House'}", "2", nullptr}, // Barn derives from House
      {"CountObjects{classes = {'Unit', true}}", "1", "non string class given to query at index 2"},
      {"CountObjects{class = 'Nope'}", "4", "invalid class names given to query : Nope"},
      {"CountObjects{classes = 'Unit, Nope, Zip'}", "1", "invalid class names given to query : Nope, Zip"},
      {"CountObjects(5)", "", "Pelgin::l_CountObjects"},
      {"#GetObjects(5)", "0", "Pelgin::l_GetObjects"},
  };
  Console();
  for (const auto& c : cases) {
    EXPECT_EQ(Results((std::string("return ") + c.pQuery).c_str()), c.pExpected) << c.pQuery;
    std::string console = ConsoleText();
    if (c.pReport) {
      EXPECT_NE(console.find(c.pReport), std::string::npos) << c.pQuery << ": " << console;
    } else {
      EXPECT_EQ(console, "") << c.pQuery;
    }
  }
}

TEST_F(LuaQueryTest, AreasSelectWhereTheMapLooks)
{
  Make("near", "Tree", 1000, 1000);
  Make("far", "Tree", 5000, 1000);
  // This tree is never given a position, so it exists without being on the map. The counts below
  // tell the two cases apart: 2 means placed trees, 3 includes this one.
  Run("loose = Tree:new()");
  // A point area without a radius is reported but still finds the tree 50 units away. A radius of
  // 4001 just reaches the far tree, 4000 units off. An unfinished line or an unknown word falls
  // back to all three trees, while a value of the wrong type falls back to the two on the map.
  const struct
  {
    const char* pQuery;
    const char* pExpected;
    const char* pReport;
  } cases[] = {
      {"CountObjects{class = 'Tree', area = point(1050, 1000)}", "1", "expected number in 'arearadius' field"},
      {"CountObjects{class = 'Tree', area = point(1000, 1000), arearadius = 4001}", "2", nullptr},
      {"CountObjects{class = 'Tree', area = box(0, 0, 2000, 2000)}", "1", nullptr},
      {"CountObjects{class = 'Tree', area = 'line', areapoint1 = point(0, 1000), areapoint2 = point(3000, 1000), "
       "arearadius = 10}",
       "1", nullptr},
      {"CountObjects{class = 'Tree', area = 'line', areapoint1 = point(0, 1000)}", "3",
       "expected points in 'areapoint1' and 'areapoint2' fields"},
      {"CountObjects{class = 'Tree', area = 'detached'}", "1", nullptr},
      {"CountObjects{class = 'Tree', area = 'realm'}", "3", nullptr},
      {"CountObjects{class = 'Tree', area = 'outsiders'}", "0", nullptr},
      {"CountObjects{class = 'Tree', area = 'moon'}", "3", "invalid string in 'area' field"},
      {"CountObjects{class = 'Tree', area = 5}", "2", "invalid area given to query; using default"},
  };
  Console();
  for (const auto& c : cases) {
    EXPECT_EQ(Results((std::string("return ") + c.pQuery).c_str()), c.pExpected) << c.pQuery;
    // The text is fetched once per case and kept, since each fetch returns only what was printed
    // since the last one. The silent cases that follow a reporting case rely on this.
    std::string console = ConsoleText();
    if (c.pReport) {
      EXPECT_NE(console.find(c.pReport), std::string::npos) << c.pQuery << ": " << console;
    } else {
      EXPECT_EQ(console, "") << c.pQuery;
    }
  }
}

TEST_F(LuaQueryTest, FilterBreakKeepsTheRestUnfiltered)
{
  FiveTrees();
  ASSERT_EQ(Results("return #order"), "5");
  // Stop(drop) builds a filter that breaks at the third visited object and, before that, drops or
  // keeps objects according to its argument.
  Run("calls = 0 "
      "function Stop(drop) return function(o) calls = calls + 1 if o == order[3] then return 'break' end "
      "return not drop end end");
  // Two objects pass, and the third call breaks: the count ends there, without the third object.
  // Lua evaluates the results from left to right, so calls is read after the query has run.
  EXPECT_EQ(Results("return CountObjects{class = 'Tree', filter = Stop(false)}, calls"), "2|3");
  // The first two objects are filtered out, and the break leaves the third and those after it in
  // the list: order[3], order[4], order[5].
  EXPECT_EQ(Results("local l = GetObjects{class = 'Tree', filter = Stop(true)} "
                    "return #l, l[1] == order[3], l[3] == order[5]"),
            "3|true|true");
  EXPECT_EQ(Results("return CountObjects{class = 'Tree', filter = function(o) return o == t2 end}"), "1");
  Console();
  // A result that is neither a boolean nor 'break' keeps the object, and so does an error inside
  // the filter, as the next query shows by indexing nil. Both are reported.
  EXPECT_EQ(Results("return #GetObjects{class = 'Tree', filter = function(o) return 5 end}"), "5");
  EXPECT_NE(ConsoleText().find("unrecognized return type in filter function during query"), std::string::npos);
  EXPECT_EQ(Results("return #GetObjects{class = 'Tree', filter = function(o) local t = nil return t.x end}"), "5");
  EXPECT_NE(ConsoleText().find("lua query filter error:"), std::string::npos);
}

TEST_F(LuaQueryTest, EvaluationFindsTheFirstSmallestValue)
{
  FiveTrees();
  // Two objects share the smallest value, so the test can tell that the first one visited wins.
  // The others return the string '9', which has to be compared as a number.
  Run("function Seven(o) if o == order[2] or o == order[4] then return 7 end return '9' end");
  EXPECT_EQ(Results("local o, v, n = FindMinObject{class = 'Tree', eval = Seven} return o == order[2], v, n"),
            "true|7|5");
  // A value this large does not count as a minimum, so the result is the same as for a query
  // without eval: no object, and zeros.
  EXPECT_EQ(Results("return FindMinObject{class = 'Tree', eval = function() return 1000000000 end}"), "nil|0|0");
  EXPECT_EQ(Results("return FindMinObject{class = 'Tree'}"), "nil|0|0");
  // Tree t4 is at (1400, 1000), so the distance is 1030 - 1000 = 30, returned as a plain distance
  // and not as its square.
  EXPECT_EQ(Results("local o, d, n = FindNearest({class = 'Tree'}, point(1400, 1030)) return o == t4, d, n"),
            "true|30|5");
  Console();
  EXPECT_EQ(Results("return FindNearest({class = 'Tree'}, 5)"), "nil|0|0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_FindNearest"), std::string::npos);
  // Returning true from exec does not end the loop: all five objects are visited.
  EXPECT_EQ(Results("seen = 0 return ForEach{class = 'Tree', exec = function(o) seen = seen + 1 return true end}, "
                    "seen"),
            "5|5");
  EXPECT_EQ(Results("return ForEach{class = 'Tree'}"), "5");
  EXPECT_NE(ConsoleText().find("'exec' field required"), std::string::npos);
  EXPECT_EQ(Results("return #GetObjects{class = 'Tree', eval = Seven}"), "5");
  EXPECT_NE(ConsoleText().find("'eval' will be ignored in GetObjects"), std::string::npos);
}

TEST_F(LuaQueryTest, NestedQueriesKeepTheOuterResults)
{
  FiveTrees();
  Make("h", "House", 1200, 1200);
  // Each call of this filter runs two whole queries while the outer one is still collecting. If
  // they shared its working state, the outer list would lose or mix up its objects.
  Run("inner = {} function Nested(o) inner[#inner + 1] = CountObjects{class = 'House'} "
      "return #GetObjects{class = 'House'} == 1 end");
  EXPECT_EQ(Results("local l = GetObjects{class = 'Tree', filter = Nested} return #l, l[5] == order[5], #inner, "
                    "inner[5]"),
            "5|true|5|1");
  CLuaQuery* pOuter = CLuaQuery::Acquire();
  // While one query object is in use, a second Acquire must hand out a different one.
  CLuaQuery* pInner = CLuaQuery::Acquire();
  EXPECT_NE(pOuter, pInner);
  CLuaQuery::Release(pInner);
  CLuaQuery::Release(pOuter);
  EXPECT_EQ(CLuaQuery::Acquire(), pOuter) << "the kept object is free again";
  CLuaQuery::Release(pOuter);
}

TEST_F(LuaQueryTest, FilterObjectsTestsAGivenList)
{
  FiveTrees();
  Make("h", "House", 1200, 9000);
  Run("list = objlist:new{t1, h, t3, t5}");
  // The class drops h and the filter drops t3. The remaining t1 and t5 keep the order of the given
  // list.
  EXPECT_EQ(Results("local l = FilterObjects({class = 'Tree', filter = function(o) return o ~= t3 end}, list) "
                    "return #l, l[1] == t1, l[2] == t5"),
            "2|true|true");
  // The box ends at x = 1350, so t1 (1100) and t3 (1300) are inside. Tree t5 at 1500 and the house
  // at y = 9000 are not.
  EXPECT_EQ(Results("return #FilterObjects({area = box(0, 0, 1350, 2000)}, list)"), "2");
  Console();
  EXPECT_EQ(Results("return FilterObjects({}, 5)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_FilterObjects"), std::string::npos);
}

TEST_F(LuaQueryTest, DragRectangleFindsVisibleObjectsInsideTheQuad)
{
  // The rectangle used below spans x 10 to 20 and y 10 to 30. The tree at x = 25 lies outside it,
  // and the hidden one lies inside but lacks efVisible.
  Make("in1", "Tree", 15, 20);
  Make("in2", "Unit", 12, 28);
  Make("out", "Tree", 25, 20);
  Make("hidden", "Tree", 16, 21)->ClearEnumFlags(Pelgin::efVisible);
  // The corners are the second result of the call, so select(2, ...) skips the object list. The
  // single %s takes the arguments of each case.
  const char* pCorners = "local c = select(2, GetObjectsFromDragRect(%s)) local t = {} "
                         "for i = 1, 4 do t[i] = c[i]:x() .. ',' .. c[i]:y() end return table.concat(t, ' ')";
  auto corners = [&](const char* pArgs) {
    char chunk[512];
    snprintf(chunk, sizeof(chunk), pCorners, pArgs);
    return Results(chunk);
  };
  EXPECT_EQ(corners("'', point(10, 10), point(20, 30)"), "10,10 20,10 20,30 10,30");
  // The corners begin at the point where the drag started and are not sorted: the second corner
  // has the end's x, the third is the end itself and the fourth has the end's y.
  EXPECT_EQ(corners("'', point(20, 10), point(10, 30)"), "20,10 10,10 10,30 20,30");
  // A drag that covers no area gives four zero corners.
  EXPECT_EQ(corners("'Tree', point(10, 10), point(10, 10)"), "0,0 0,0 0,0 0,0");
  EXPECT_EQ(Results("local l = GetObjectsFromDragRect('', point(10, 10), point(20, 30)) return #l"), "2");
  EXPECT_EQ(Results("local l = GetObjectsFromDragRect('Tree', point(10, 10), point(20, 30)) return #l, l[1] == in1"),
            "1|true");
  EXPECT_EQ(Results("return #GetObjectsFromDragRect('Unit, Tree', point(-100, -100), point(20, 30))"), "2")
      << "the part off the terrain is cut";
  // A heading of 10800 sixtieths of a degree is 180 degrees. It stays set for the rest of this
  // test and is cleared in TearDown.
  Pelgin::SetDragHeadingSource([] { return int32_t(10800); });
  EXPECT_EQ(corners("'', point(10, 10), point(20, 30)"), "10,10 10,30 20,30 20,10")
      << "turned half round, the second and fourth corners trade places";
  Console();
  EXPECT_EQ(Results("return GetObjectsFromDragRect('Tree', point(1, 1))"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetObjectsFromDragRect"), std::string::npos);
}

} // namespace
