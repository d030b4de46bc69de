// The map visitors of the application's script functions, over a fake
// source of objects' world-space surfaces.
#include "geTestWorld.h"

#include <map>

#include "lua.hpp"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "common/testLogCapture.h"

using namespace Pelgin;
using Corvel::Point;
using Corvel::Vec3F;

namespace {

// World surfaces are the object's listed triangles; its frame is a plain shift.
class FakeSurfaces : public IObjectSurfaceSource
{
public:
  // Appends to out without clearing it and gives the same triangles whichever surface kind is
  // asked for. Looking up an object with no triangles adds an empty entry, so it yields nothing.
  void GetWorldSurfaces(GameObject* pObject, int32_t, std::vector<Point>& out) override
  {
    out.insert(out.end(), triangles[pObject].begin(), triangles[pObject].end());
  }
  bool GetWorldSurfacesBox(GameObject* pObject, Corvel::Box& box) override
  {
    // An object without triangles has no box, and the caller's box is left as it was.
    if (triangles[pObject].empty())
      return false;
    // Starting from a new box keeps whatever the caller passed in from widening the result.
    box = Corvel::Box();
    for (const Point& p : triangles[pObject])
      box.AddPoint(p);
    return true;
  }
  Point ToWorld(GameObject* pObject, const Point& local) override { return local + pObject->m_pos; }

  std::map<GameObject*, std::vector<Point>> triangles;
};

class ScriptEnums : public GeTest
{
protected:
  void SetUp() override
  {
    GeTest::SetUp();
    // The source is installed as a pointer to a fixture member, so TearDown has to remove it
    // before the fixture goes away.
    SetObjectSurfaceSource(&m_Surfaces);
    m_Entity.m_States.emplace_back();
    auto pSurfaces = std::make_unique<Entity::State::Surfaces>();
    // One walk triangle and one scaffold parallelogram (as two triangles) 400 high, across y.
    Entity::Surface walk;
    walk.m_Corners[0] = Point(0, 0, 0), walk.m_Corners[1] = Point(10, 0, 0), walk.m_Corners[2] = Point(0, 10, 0);
    pSurfaces->m_Lists[stWalk].push_back(walk);
    Entity::Surface scaf;
    // The edge from the first to the second corner is at z = 200 where y = 0, so a line at y = 0,
    // z = 100 passes through this triangle.
    scaf.m_Corners[0] = Point(0, -500, 0), scaf.m_Corners[1] = Point(0, 500, 400), scaf.m_Corners[2] = Point(0, 500, 0);
    pSurfaces->m_Lists[stScafHeight].push_back(scaf);
    m_Entity.m_States[0].m_pSurfaces = std::move(pSurfaces);
    m_pClass = Class("Thing", efBuilding);
    m_pClass->m_pEntity = &m_Entity;
  }
  void TearDown() override
  {
    SetObjectSurfaceSource(nullptr);
    GeTest::TearDown();
  }

  // An object at x with a wall across the y axis (z 0..400) as two triangles.
  GameObject* Wall(CMap& map, int32_t x)
  {
    GameObject* pObject = Make(m_pClass, 1 | efBuilding);
    Place(map, pObject, Point(x, 0, 0));
    // These corners are world coordinates and don't follow m_pos, which is why x appears both here
    // and in the placing above.
    m_Surfaces.triangles[pObject] = {Point(x, -500, 0), Point(x, 500, 0), Point(x, 500, 400),
                                     Point(x, -500, 0), Point(x, 500, 400), Point(x, -500, 400)};
    return pObject;
  }

  FakeSurfaces m_Surfaces;
  Entity m_Entity;
  ClassRecord* m_pClass = nullptr;
};

} // namespace

// The line runs from x = 6000 down to 0, meeting the wall at 5000 after 1000 units and the one at
// 1000 after 5000. The far wall is visited first, so a later but closer hit has to replace it.
TEST_F(ScriptEnums, TheNearestObstacleWinsWhateverTheVisitingOrder)
{
  CMap& map = NewMap(9600, 4800);
  GameObject* pFar = Wall(map, 1000); // cell 0: visited first
  GameObject* pNear = Wall(map, 5000);
  Vec3F start{6000, 0, 100}, end{0, 0, 100};
  CMapAreaLine area(Point(6000, 0), Point(0, 0), 1100);
  EnumIntersectSurfaces nearest(start, end, &area, 0);
  map.EnumObjects(&area, nearest);
  EXPECT_EQ(nearest.m_pHitObject, pNear);
  EXPECT_FLOAT_EQ(nearest.m_HitPoint.x, 5000);
  // The winner of the first pass now carries the flag given to the second visitor, which must pass
  // over it and report the wall behind.
  pNear->m_gameFlags |= gofEditorSelection;
  EnumIntersectSurfaces skipping(start, end, &area, gofEditorSelection);
  map.EnumObjects(&area, skipping);
  EXPECT_EQ(skipping.m_pHitObject, pFar);
}

TEST_F(ScriptEnums, ScaffoldSurfacesStopTheMapAtTheFirstHit)
{
  CMap& map = NewMap(9600, 4800);
  GameObject* pFirst = Wall(map, 1000);
  Wall(map, 5000);
  // Shares the class, and so the scaffold surface, of the walls, but its own flags lack the
  // efBuilding that the visitor requires.
  GameObject* pNoBuilding = Make(m_pClass, 1);
  Place(map, pNoBuilding, Point(3000, 0, 0));
  EnumIntersectBuildingScafHeight scaffold(Vec3F{6000, 0, 100}, Vec3F{0, 0, 100}, nullptr, 0);
  EXPECT_EQ(scaffold.GetRequiredFlags(), efBuilding);
  map.EnumObjects(Point(6000, 0), Point(0, 0), 9000, scaffold);
  EXPECT_EQ(scaffold.m_pHitObject, pFirst) << "the first visited, not the nearest";
  EXPECT_FLOAT_EQ(scaffold.m_HitPoint.x, 1000);
}

// Each wall has six corners, that is two triangles, so two walls in the box give 4 entries.
// Numbering that began again at 1 for each object would overwrite the first wall's entries and
// leave a length of 2.
TEST_F(ScriptEnums, SurfaceTablesAreNumberedAcrossObjects)
{
  // The pool size is set before the state is created, and put back only after the state is closed.
  Pelgin::LuaSetPoolSize(4 << 20);
  lua_State* L = LuaCreateState();
  CMap& map = NewMap(9600, 4800);
  Wall(map, 1000);
  Wall(map, 2000);
  Wall(map, 8000); // outside the box
  lua_newtable(L);
  EnumAddSurfacesToTable walk(stWalk, Corvel::Box(Point(0, -1000), Point(3000, 1000)), L);
  map.EnumObjects(Corvel::Box(Point(0, -1000), Point(3000, 1000)), walk);
  EXPECT_EQ(lua_objlen(L, -1), 4u) << "two triangles of two objects";
  lua_newtable(L);
  // The fake source returns triangles for any kind, so an empty table here means the visitor
  // itself turns kind 16 down.
  EnumAddSurfacesToTable beyond(16, Corvel::Box(Point(0, -1000), Point(3000, 1000)), L);
  map.EnumAllObjects(beyond);
  EXPECT_EQ(lua_objlen(L, -1), 0u);
  // Only the two tables made here may remain: the visitors must leave the Lua stack balanced.
  EXPECT_EQ(lua_gettop(L), 2);
  LuaCloseState();
  Pelgin::LuaSetPoolSize(kLuaPoolSize);
}

TEST_F(ScriptEnums, MemoryReportComparesOneRecordPerClass)
{
  CMap& map = NewMap(9600, 4800);
  for (int i = 0; i < 3; ++i) {
    GameObject* pObject = Make(Class("Tower"));
    // The object needs its extension record before the next line writes through m_pEx.
    ASSERT_TRUE(pObject->GetEx());
    pObject->m_pEx->m_color = 1;
    Place(map, pObject, Point(100 * i, 0, 0));
  }
  Place(map, Make(Class("Hut")), Point(0, 100, 0));
  Corvel::Test::ScopedLogCapture log;
  ReportObjectMemoryEnum report;
  map.EnumAllObjects(report);
  EXPECT_EQ(report.m_nObjects, 4);
  EXPECT_EQ(report.m_nOwnEx, 3);
  EXPECT_EQ(report.m_OwnEx[Corvel::StrID("Tower")], 3);
  EXPECT_EQ(report.m_Objects[Corvel::StrID("Hut")], 1);
  std::string text = log.Text();
  size_t uFirst = text.find("(Different members in class Tower)");
  EXPECT_NE(uFirst, std::string::npos);
  // Searching from one past the first match shows that three Towers with records of their own
  // still give a single difference message.
  EXPECT_EQ(text.find("(Different members in class Tower)", uFirst + 1), std::string::npos);
}

TEST_F(ScriptEnums, TheScriptReportsWorkOnTheRealmsMap)
{
  Pelgin::LuaSetPoolSize(4 << 20);
  lua_State* L = LuaCreateState();
  CMap& map = NewMap(9600, 4800);
  // The script functions receive only the Lua state, so the map has to reach them through the
  // world links. The base TearDown resets the links before it frees the maps.
  GetWorldLinks().pMap = &map;
  std::vector<GameObject*> objects;
  for (int i = 0; i < 8; ++i) {
    objects.push_back(Make(Class("Tower")));
    Place(map, objects.back(), Point(10 * i, 0, 0));
  }
  // Taking one of the eight objects off the map leaves one hole in cell 0 for the compaction to
  // close. Move runs while m_pos still holds the old position, the same order as in Place.
  map.Move(objects[0], InvalidPos);
  objects[0]->m_pos = InvalidPos;
  ASSERT_TRUE(objects[1]->GetEx());
  ASSERT_EQ(map.GetCell(0).uHoles, 1u);
  l_CompactMapSlotsDuringRMGOrCrash(L);
  EXPECT_EQ(map.GetCell(0).uHoles, 0u);
  l_MapObjectStats(L);
  // The function is called directly and not through lua_call, so its result string is simply on
  // top of this stack.
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("Total GameObject : 8"), std::string::npos);
  // Capturing starts only now, so the text searched below comes from the memory report alone.
  Corvel::Test::ScopedLogCapture log;
  l_dbgReportObjectMemory(L);
  EXPECT_NE(log.Text().find("Tower"), std::string::npos) << "the class whose objects own extension records";
  LuaCloseState();
  Pelgin::LuaSetPoolSize(kLuaPoolSize);
}
