// The brushes that place and delete objects by painting: the scatter brush
// (grid draws, ranges, replacement with keeping, enrich tables), the area
// delete brush, and the null and combine brushes with editor.SetCombineBrush.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Pelgin/editor/edCombineBrush.h"
#include "Pelgin/editor/edDeleteBrush.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"
#include "common/testObjectWorld.h"

using Corvel::Point;
using Pelgin::GameObject;
namespace V = Pelgin::Var::EditorState;
namespace C = Pelgin::Var::const_;
namespace T = Corvel::Terminal;

namespace {

// Pine derives from Tree, so a query or brush setting for Tree also covers Pine. The class called
// empty is an ordinary placeable class here; the enrich tables use it to leave points free.
constexpr char kBrushClasses[] = R"(
class("House", {"CObject"}, {})
class("Tree", {"CObject"}, {})
class("Pine", {"Tree"}, {})
class("Rock", {"CObject"}, {})
class("Bush", {"CObject"}, {})
class("empty", {"CObject"}, {})
FinishObjectClasses()
)";

// Read by the seed source installed in SetUp. A test that wants another layout changes it before
// the stroke, and SetUp puts back 1234 so the tests do not depend on their order.
uint32_t s_uBrushSeed = 1234;
// Collects only the boxes reported with bUnpack set; other grass updates are ignored.
std::vector<Corvel::Box> s_GrassUnpacks;
// The position the editor gets from its cursor link. Mouse events in these tests carry zero
// coordinates, so this must be set before an event is sent. It sits at file scope, like the two
// above, so that the callbacks can reach it without capturing anything.
Point s_BrushCursor(0, 0);

// Fixture that builds a world with a few script classes, two terrain types and an active editor
// whose seed, cursor and grass callbacks are under the test's control. Tests choose a brush
// through Settings, draw with Stroke or single mouse events, and then inspect the map and the undo
// queue. The editor, links, variables and terrain textures are global state, so TearDown has to
// put back whatever SetUp and the tests changed, or it would leak into the next test.
class ObjectBrushTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenWorld();
    Pelgin::RegisterDefaultStates();
    Pelgin::Entity::RebuildStateNames();
    RegisterObjectScripts(kBrushClasses);
    Pelgin::ReloadStaticClassData();
    m_Entity.m_States.emplace_back();
    for (const char* pName : {"CObject", "House", "Tree", "Pine", "Rock", "Bush", "empty"}) {
      Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible | Pelgin::efSurfaces);
      pClass->m_uClassFlags = Pelgin::cfLuaObject;
      pClass->m_uGameFlags = 0;
      pClass->m_pEntity = &m_Entity;  // placement takes only classes with an entity
    }
    Pelgin::ClassRecord* pRock = Pelgin::Test::ObjectPools::Class("Rock");
    // Only Rock gets a colour deviation here. 40 spreads the grey over 20 either side of 100, with
    // the upper end left out: 80 to 119.
    pRock->m_nColorDev = 40;
    pRock->m_uClassFlags |= Pelgin::cfTerrainNormalOnPlace;
    // Lua gives the entry without a key index 1, so Grass is type 0 and Dirt is type 1. The enrich
    // test writes these numbers straight into the type map. The script has to run before the
    // textures are loaded from it.
    Run(R"(
      function GetNumberOfTerrainTextures() return 2 end
      TerrainTextures = { terrains = { [0] = { name = "Grass" }, { name = "Dirt" } } }
    )");
    Pelgin::LoadTerrainTextures();
    s_uBrushSeed = 1234;
    s_GrassUnpacks.clear();
    // A fixed seed makes a stroke repeatable, which the layout comparisons rely on.
    EDIT::SetScatterSeedSource([] { return s_uBrushSeed; });
    EDIT::EditorLinks& links = EDIT::GetEditorLinks();
    links.pfnUpdateGrass = [](const Corvel::Box& box, bool bUnpack) {
      if (bUnpack)
        s_GrassUnpacks.push_back(box);
    };
    links.pfnCursor = [](Point& p) {
      p = s_BrushCursor;
      return true;
    };
    // Numbers the brush types 1 to 7 in list order. They must be distinct and set before BrushType
    // takes one of them, since the editor tells the brushes apart by these values.
    int32_t n = 0;
    for (Pelgin::LuaInt* p : {&C::ebtObjects, &C::ebtDeleteObjects, &C::ebtPlaceObjects, &C::ebtEnrichTerrain,
                              &C::ebtNull, &C::ebtCombine, &C::ebtTerrainType})
      p->Set(++n);
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    V::Active.Set(1);
    // The type is chosen before the reload, so the scatter brush is the one that gets attached;
    // the assertion at the end of SetUp checks this.
    V::BrushType.Set(C::ebtPlaceObjects);
    EDIT::g_pEditor->Reload(true);
    EDIT::RegisterEditorLua(L);
    ASSERT_TRUE(Scatter().IsAttached());
  }
  void TearDown() override
  {
    // The editor is shut down and released while its links and seed source are still in place;
    // only then are these reset.
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    EDIT::SetScatterSeedSource(nullptr);
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    V::Active.Set(0);
    V::BrushType.Set(0);
    V::BrushSize.Set(0);
    V::BrushObjectsDensity.Set(0);
    for (Pelgin::LuaInt* p : {&C::ebtObjects, &C::ebtDeleteObjects, &C::ebtPlaceObjects, &C::ebtEnrichTerrain,
                              &C::ebtNull, &C::ebtCombine, &C::ebtTerrainType})
      p->Set(0);
    for (Pelgin::LuaStr* p : {&V::ObjClassList, &V::ObjIgnoreClassList, &V::StatusText1, &V::StatusText2,
                              &V::StatusText3, &V::StatusIcon1, &V::StatusIcon2})
      p->SetValue("");
    Pelgin::ClearTerrainTextures();
    CloseWorld();
    Pelgin::DeleteClassManagers();
    GameWorldTest::TearDown();
  }

  using GameWorldTest::Run;
  // The using declaration above matters: without it this overload would hide the inherited one,
  // the char pointer would convert back to std::string, and the method would call itself without
  // end.
  void Run(const std::string& text) { Run(text.c_str()); }
  // A global that is missing or not a number reads as 0, so a test expecting 0 cannot tell the two
  // apart. The pop keeps the Lua stack balanced.
  int32_t GetGlobalInt(const char* pName)
  {
    lua_getglobal(L, pName);
    int32_t n = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return n;
  }
  EDIT::Editor& Ed() { return *EDIT::g_pEditor; }
  EDIT::PlaceObjectsBrush& Scatter() { return *EDIT::GetScatterBrush(); }
  // Reached through its slot, so it can be inspected whichever brush is current.
  EDIT::DeleteObjectsBrush& Deleter()
  {
    return *dynamic_cast<EDIT::DeleteObjectsBrush*>(Ed().GetBrushAt(EDIT::kDeleteObjects));
  }
  EDIT::UndoQueue& Undo() { return *static_cast<EDIT::UndoQueue*>(Ed().GetUndo()); }
  Pelgin::Terrain& Terrain() { return *m_pRealm->GetTerrain(); }

  // All the variables are written first and the editor is updated once at the end, so it never
  // sees a mix of old and new settings. An omitted pIgnore clears the list left by an earlier
  // call.
  void Settings(int32_t nType, const char* pClasses, int32_t nSize, int32_t nSpacing, const char* pIgnore = "")
  {
    V::BrushType.Set(nType);
    V::ObjClassList.SetValue(pClasses);
    V::ObjIgnoreClassList.SetValue(pIgnore);
    V::BrushSize.Set(nSize);
    V::BrushObjectsDensity.Set(nSpacing);
    Ed().Update();
  }

  // One stroke through the editor's mouse handler along the points.
  void Stroke(const std::vector<Point>& points)
  {
    // The press happens at the first point, the moves cover the others, and the release happens
    // wherever the last move left the cursor. A single point is therefore a plain click.
    s_BrushCursor = points.front();
    // If this assertion fails it returns from Stroke only; the calling test carries on.
    ASSERT_EQ(Ed().OnMouse({T::LButtonDown, 0, 0, 0}), 0);
    for (size_t i = 1; i < points.size(); ++i) {
      s_BrushCursor = points[i];
      Ed().OnMouse({T::MousePos, 0, 0, 0});
    }
    Ed().OnMouse({T::LButtonUp, 0, 0, 0});
  }

  // Creates the object through the Lua global o, which the next call reassigns, so callers keep
  // the returned pointer or its handle. The invalid z leaves the height unspecified.
  GameObject* Make(const char* pClass, int32_t x, int32_t y)
  {
    Run((std::string("o = ") + pClass + ":new()").c_str());
    GameObject* pObject = Obj("o");
    pObject->SetPos(Point(x, y, Corvel::InvalidZ), 0, 0);
    pObject->SetFlags(Pelgin::gofPermanent);
    return pObject;
  }

  // Gathers objects and skips those already done, so an object that is deleted but still
  // enumerated does not count as being on the map. It always continues, so the walk is never cut
  // short.
  struct Found : Pelgin::IMapEnum
  {
    int32_t Visit(GameObject* p) override
    {
      if (!p->IsDone())
        objects.push_back(p);
      return kContinue;
    }
    std::vector<GameObject*> objects;
  };
  // The live objects of the class and its descendants on the map (null: all).
  std::vector<GameObject*> OnMap(const char* pClass = nullptr)
  {
    Found found;
    // Both enumerations feed one list, so a check for an empty map covers objects reported by
    // either.
    m_pRealm->GetMap()->EnumAllObjects(found);
    m_pRealm->GetMap()->EnumOutsideObjects(found);
    std::vector<GameObject*> out;
    for (GameObject* p : found.objects)
      if (!pClass || Pelgin::IsKindOf(p->m_pClass->m_Name, Corvel::StrID(pClass)))
        out.push_back(p);
    return out;
  }
  // Sorted, so two layouts compare equal whatever order the map lists the objects in. Colour and
  // handles are left out: an object placed again at the same spot with the same angle and scale
  // counts as the same.
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> Layout(const char* pClass)
  {
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> out;
    for (GameObject* p : OnMap(pClass))
      out.emplace_back(p->m_pos.x, p->m_pos.y, p->m_angle, p->GetScale());
    std::sort(out.begin(), out.end());
    return out;
  }

  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
  // All seven test classes point at this one entity, so it has to live as long as the class
  // records are in use.
  Pelgin::Entity m_Entity;
};

// ---- the grid draws and the enrich pick

TEST(ScatterDraws, GridDrawsArePureAndBounded)
{
  // Seeded again before the second pass, so both passes start from the same state. Columns and
  // rows run through negative values as well, and the range is half open: -50 can occur, 50
  // cannot.
  EDIT::SeedGridRandom(77);
  std::vector<int32_t> first;
  for (int32_t i = -20; i < 20; ++i)
    first.push_back(EDIT::GridRandom(77, -50, 50, i, 3 * i));
  EDIT::SeedGridRandom(77);
  for (int32_t i = -20; i < 20; ++i) {
    int32_t v = EDIT::GridRandom(77, -50, 50, i, 3 * i);
    EXPECT_EQ(v, first[size_t(i + 20)]) << "one seed, one column and row: one value";
    EXPECT_GE(v, -50);
    EXPECT_LT(v, 50);
  }
  EXPECT_EQ(EDIT::GridRandom(77, 5, 5, 1, 2), 5) << "an empty range gives its minimum";
  EXPECT_EQ(EDIT::GridRandom(77, 120, 80, 1, 2), 120) << "a maximum below the minimum gives the minimum";
  // The widest range together with a negative column: the arithmetic must not overflow into a
  // negative result.
  EXPECT_EQ(EDIT::GridRandom(77, 0, 0x7fffffff, -3, 9) >= 0, true);
}

TEST(ScatterDraws, EnrichPickWalksTheWeights)
{
  EDIT::EnrichTable table;
  // With weights 1 and 1 the running sums are 1 and 2. An entry is taken once the draw does not
  // exceed its sum, so 0 and 1 give the first entry and 2 gives the second. A table without
  // entries gives -1.
  table.m_Entries = {{Corvel::StrID("Tree"), 1}, {Corvel::StrID("Rock"), 1}};
  const struct
  {
    int32_t r, nEntry;
  } kCases[] = {{0, 0}, {1, 0}, {2, 1}};
  for (const auto& c : kCases)
    EXPECT_EQ(EDIT::PickEnrichEntry(table, c.r), c.nEntry) << "draw " << c.r;
  EXPECT_EQ(EDIT::PickEnrichEntry(EDIT::EnrichTable(), 0), -1);
}

// ---- the scatter brush

TEST_F(ObjectBrushTest, DefaultRangesGiveUnturnedFullScaleMidGreyInsideTheMargin)
{
  // The size is large on purpose, so that the 1000 unit margin checked below limits the placement
  // rather than the edge of the brush.
  Settings(C::ebtPlaceObjects, "Tree", 20000, 500);
  Stroke({Point(4800, 4800)});
  std::vector<GameObject*> trees = OnMap("Tree");
  ASSERT_GT(trees.size(), 50u) << Terrain().m_nMapWidth << " x " << Terrain().m_nMapHeight;
  int32_t w = Terrain().m_nMapWidth, h = Terrain().m_nMapHeight;
  for (GameObject* p : trees) {
    EXPECT_EQ(p->m_angle, 0);
    EXPECT_EQ(p->GetScale(), 100);
    // 100 is 0x64, repeated in the three colour channels; the mask drops the top byte.
    EXPECT_EQ(p->GetColorModifier(0) & 0xFFFFFFu, 0x646464u) << "grey 100; the alpha byte is not the modifier's";
    EXPECT_TRUE(p->GetGameFlags() & Pelgin::gofPermanent);
    EXPECT_TRUE(p->GetEnumFlags() & Pelgin::efSurfaces) << "surfaces back at the release";
    EXPECT_TRUE(p->m_pos.x >= 1000 && p->m_pos.x < w - 1000 && p->m_pos.y >= 1000 && p->m_pos.y < h - 1000)
        << p->m_pos.x << "," << p->m_pos.y;
  }
  EXPECT_EQ(Ed().GetLastPlaced().GetCount(), trees.size());
  EXPECT_EQ(Undo().GetUndoCount(), 1u);
  EXPECT_FALSE(s_GrassUnpacks.empty()) << "the stroke's area is unpacked from the grass";
}

TEST_F(ObjectBrushTest, RangesAndColourDeviationBoundTheDraws)
{
  // One row of settings and the inclusive bounds expected from them. Rotation is given in degrees
  // while the object's angle counts sixtieths of a degree, so 10 becomes 600 and 30 becomes 1800.
  // Upper limits are excluded from the draws, so a scale range of 80 to 120 ends at 119.
  struct Case
  {
    const char* pClass;
    int32_t rot[2], scale[2];
    int32_t angleLo, angleHi, scaleLo, scaleHi, greyLo, greyHi;
  };
  const Case kCases[] = {
      {"Tree", {10, 10}, {100, 100}, 600, 600, 100, 100, 100, 100},
      {"Tree", {0, 0}, {80, 120}, 0, 0, 80, 119, 100, 100},
      {"Rock", {0, 0}, {100, 100}, 0, 0, 100, 100, 80, 119},
      {"Tree", {30, 10}, {120, 80}, 1800, 1800, 120, 120, 100, 100},  // maximum below minimum: the minimum
  };
  for (const Case& c : kCases) {
    Run(("editor.SetRotationRange(" + std::to_string(c.rot[0]) + ", " + std::to_string(c.rot[1]) + ")").c_str());
    Run(("editor.SetScaleRange(" + std::to_string(c.scale[0]) + ", " + std::to_string(c.scale[1]) + ")").c_str());
    Settings(C::ebtPlaceObjects, c.pClass, 20000, 400);
    Stroke({Point(4800, 4800)});
    std::vector<GameObject*> placed = OnMap(c.pClass);
    ASSERT_GT(placed.size(), 100u) << c.pClass;
    std::set<int32_t> scales, greys;
    for (GameObject* p : placed) {
      int32_t nAngle = p->m_angle;
      EXPECT_GE(nAngle, c.angleLo);
      EXPECT_LE(nAngle, c.angleHi);
      EXPECT_GE(p->GetScale(), c.scaleLo);
      EXPECT_LE(p->GetScale(), c.scaleHi);
      uint32_t col = p->GetColorModifier(0);
      int32_t g = int32_t(col & 0xff);
      // Multiplying by 0x10101 copies one channel into all three, so equality proves that red,
      // green and blue match.
      EXPECT_EQ(col & 0xFFFFFFu, uint32_t(g) * 0x10101u) << "a grey";
      EXPECT_GE(g, c.greyLo);
      EXPECT_LE(g, c.greyHi);
      scales.insert(p->GetScale());
      greys.insert(g);
    }
    // Bounds alone would also pass if every draw gave the same value. A real range must yield
    // several values, a collapsed one exactly one.
    EXPECT_EQ(scales.size() > 1, c.scaleHi > c.scaleLo) << "draws spread over the range";
    EXPECT_EQ(greys.size() > 1, c.greyHi > c.greyLo);
    // Also empties the map for the next case, whose checks would otherwise include these objects.
    Undo().Undo();
    EXPECT_TRUE(OnMap(c.pClass).empty()) << "undo takes the stroke's objects away";
  }
}

TEST_F(ObjectBrushTest, OneStrokeFillsEachPointOnceAndASeedRepeatsItsLayout)
{
  Settings(C::ebtPlaceObjects, "Tree, Bush", 1500, 200);
  // The path repeats a point and doubles back over its own track, so the same grid points come
  // under the brush several times within one stroke.
  std::vector<Point> path = {Point(3000, 3000), Point(3000, 3000), Point(3400, 3200), Point(3000, 3000),
                             Point(3400, 3200)};
  Stroke(path);
  auto trees = Layout("Tree"), bushes = Layout("Bush");
  ASSERT_FALSE(trees.empty());
  ASSERT_FALSE(bushes.empty()) << "the classes are drawn per point";
  std::set<std::pair<int32_t, int32_t>> at;
  // The insertion fails when the position is already in the set, which reveals a point that was
  // filled twice.
  for (GameObject* p : OnMap())
    EXPECT_TRUE(at.insert({p->m_pos.x, p->m_pos.y}).second) << "a second object at " << p->m_pos.x << "," << p->m_pos.y;
  EXPECT_EQ(Scatter().GetPlacedCount(), trees.size() + bushes.size());

  Undo().Undo();
  ASSERT_TRUE(OnMap().empty());
  Stroke(path);
  EXPECT_EQ(Layout("Tree"), trees) << "same seed, same stroke: same layout";
  EXPECT_EQ(Layout("Bush"), bushes);
  Undo().Undo();
  // Changed between strokes without reloading the editor, so the layout only moves if the seed is
  // asked for again by the next stroke.
  s_uBrushSeed = 98765;
  Stroke(path);
  EXPECT_NE(Layout("Tree"), trees) << "another seed moves the points";
}

TEST_F(ObjectBrushTest, ASecondStrokeKeepsObjectsInItsPointsCellsAndReplacesTheRest)
{
  // The grid points of the coming stroke, worked out from the same draws.
  constexpr int32_t kSpacing = 1000;
  EDIT::SeedGridRandom(s_uBrushSeed);
  std::set<std::pair<int32_t, int32_t>> pointCells;
  Point kept;
  // The brush spans 3500 to 5900 on each axis and a point moves by at most 500, so columns and
  // rows 2 to 7 cover each grid point it could reach, with room to spare.
  for (int32_t cy = 2; cy <= 7; ++cy)
    for (int32_t cx = 2; cx <= 7; ++cx) {
      int32_t jx = EDIT::GridRandom(s_uBrushSeed, -kSpacing / 2, kSpacing / 2, cx, cy);
      // The same draw with column and row swapped gives a second value from one seed. Where both
      // are equal, as at 4 and 4, the point moves by the same amount on both axes.
      int32_t jy = EDIT::GridRandom(s_uBrushSeed, -kSpacing / 2, kSpacing / 2, cy, cx);
      Point q(kSpacing * cx + jx, kSpacing * cy + jy);
      // Cells are 100 units wide. The kept object goes to the middle of its point's cell rather
      // than onto the point: a point at x 4230 gives 4250. Sharing the cell must be enough to be
      // kept.
      pointCells.insert({q.x / 100, q.y / 100});
      if (cx == 4 && cy == 4)
        kept = Point(q.x / 100 * 100 + 50, q.y / 100 * 100 + 50);
    }
  Point unkept(4550, 5050);
  // Steps right along the row until the cell holds no grid point. At most 36 cells are taken, so
  // the search ends.
  while (pointCells.count({unkept.x / 100, unkept.y / 100}))
    unkept.x += 100;
  GameObject* pKept = Make("Pine", kept.x, kept.y);  // a descendant of the chosen class
  GameObject* pUnkept = Make("Tree", unkept.x, unkept.y);
  GameObject* pOther = Make("House", 4650, 4650);
  // Taken before the stroke, because afterwards a pointer may no longer refer to a live object and
  // only the handle can tell.
  Pelgin::Handle hKept = pKept->m_handle, hUnkept = pUnkept->m_handle, hOther = pOther->m_handle;

  Settings(C::ebtPlaceObjects, "Tree", 1200, kSpacing);
  // The mouse events are sent by hand instead of through Stroke, so the state between press and
  // release can be checked.
  s_BrushCursor = Point(4700, 4700);
  Ed().OnMouse({T::LButtonDown, 0, 0, 0});
  EXPECT_TRUE(pKept->GetEnumFlags() & Pelgin::efVisible) << "kept: visible again within the stroke";
  EXPECT_FALSE(pUnkept->GetEnumFlags() & Pelgin::efVisible) << "hidden while the stroke may still keep it";
  Ed().OnMouse({T::LButtonUp, 0, 0, 0});

  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  ASSERT_NE(pHandles->Resolve(hKept), nullptr);
  EXPECT_FALSE(pKept->IsDone());
  GameObject* pGone = pHandles->Resolve(hUnkept);
  EXPECT_TRUE(!pGone || pGone->IsDone()) << "an unkept object of a chosen class is replaced";
  EXPECT_FALSE(pOther->IsDone()) << "other classes are not touched";
  EXPECT_EQ(pHandles->Resolve(hOther), pOther);
  Pelgin::ObjList& last = Ed().GetLastPlaced();
  EXPECT_NE(std::find(last.m_Handles.begin(), last.m_Handles.end(), hKept), last.m_Handles.end())
      << "the kept object is part of the placement";
  std::vector<GameObject*> trees = OnMap("Tree");
  // No grid point lies in the unkept object's cell, so a new tree cannot land exactly there, and
  // anything found at that spot would be the old one.
  EXPECT_EQ(std::count_if(trees.begin(), trees.end(),
                          [&](GameObject* p) { return p->m_pos.x == unkept.x && p->m_pos.y == unkept.y; }),
            0);

  Undo().Undo();
  std::vector<GameObject*> back;
  // Searched by position, since the object that undo brings back need not have the old pointer or
  // handle.
  for (GameObject* p : OnMap("Tree"))
    if (p->m_pos.x == unkept.x && p->m_pos.y == unkept.y)
      back.push_back(p);
  ASSERT_EQ(back.size(), 1u) << "undo brings the replaced object back";
  EXPECT_TRUE(back[0]->GetEnumFlags() & Pelgin::efVisible);
  EXPECT_EQ(OnMap("Pine").size(), 1u) << "and the kept one stays";
}

TEST_F(ObjectBrushTest, EnrichTablesChooseClassesPerTerrainType)
{
  // Tree and empty weigh 1 each, so the Grass total is 2. The weight "0x0" adds nothing, which
  // leaves Dirt with a table whose total is 0.
  Run(R"(
    editor.EnrichTerrain = {
      Grass = { Tree = 1, empty = 1 },
      Dirt = { Rock = "0x0" },
    }
    editor.LoadEnrichTerrainTable()
  )");
  const auto& tables = Scatter().GetEnrichTables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables.at(Corvel::StrID("Grass")).m_nTotal, 2);
  EXPECT_EQ(tables.at(Corvel::StrID("Dirt")).m_nTotal, 0);

  // The map's left half is Dirt, whose table adds up to nothing: skipped.
  Pelgin::Terrain& t = Terrain();
  for (int32_t j = 0; j < t.m_nTypeMapHeight; ++j)
    for (int32_t i = 0; i < t.m_nTypeMapWidth / 2; ++i)
      t.m_pTypeMap[j * t.m_nTypeMapWidth + i] = 1;
  GameObject* pOldTree = Make("Tree", 2050, 4050);  // on Dirt, whose table holds no Tree
  // The class list stays empty: in this mode the classes come from the tables.
  Settings(C::ebtEnrichTerrain, "", 20000, 300);
  ASSERT_TRUE(Scatter().IsEnrich());
  Stroke({Point(4800, 4800)});
  EXPECT_TRUE(OnMap("empty").empty()) << "placeholders end with the stroke";
  EXPECT_TRUE(OnMap("Rock").empty());
  std::vector<GameObject*> trees = OnMap("Tree");
  ASSERT_GT(trees.size(), 20u);
  // Counts the grid points that lie clearly on the Grass side. The 1000 unit margin is widened by
  // one spacing of 300, so a shifted point cannot fall outside it, and the count stays on the low
  // side.
  int32_t nMid = t.m_nMapWidth / 2, nGrassPoints = 0;
  for (int32_t cy = 0; cy <= t.m_nMapHeight / 300; ++cy)
    for (int32_t cx = 0; cx <= t.m_nMapWidth / 300; ++cx) {
      int32_t x = 300 * cx, y = 300 * cy;
      nGrassPoints += x > nMid + 300 && x < t.m_nMapWidth - 1300 && y > 1300 && y < t.m_nMapHeight - 1300;
    }
  // Without the empty entry nearly each counted point would hold a tree. Three quarters leaves
  // room for uneven draws between the two entries.
  EXPECT_LT(int32_t(trees.size()), nGrassPoints * 3 / 4) << "the empty entry keeps its share of points free";
  EXPECT_FALSE(pOldTree->IsDone()) << "a type without a usable table touches nothing";
  for (GameObject* p : trees)
    if (p != pOldTree) {
      // The border is half the type map's width times 300 units per type cell; 150 allows for half
      // a cell.
      EXPECT_GE(p->m_pos.x + 150, (t.m_nTypeMapWidth / 2) * 300) << "trees only on Grass";
    }
}

TEST_F(ObjectBrushTest, RangeFunctionsReadTwoIntegersOverTheDefaults)
{
  // Each call starts from the defaults, 100 and 100 for scale and 0 and 0 for rotation, not from
  // the previous values. A wrong number of arguments leaves both defaults. With two arguments,
  // reading stops at the first that is not an integer: (10, 'x') gives 10 and 0, while ('x', 7)
  // does not take the 7.
  const struct
  {
    const char* pCall;
    const char* pGetter;
    int32_t nMin, nMax;
  } kCases[] = {
      {"editor.SetScaleRange(80, 120)", "GetScaleRange", 80, 120},
      {"editor.SetScaleRange(50)", "GetScaleRange", 100, 100},
      {"editor.SetScaleRange('x', 7)", "GetScaleRange", 100, 100},
      {"editor.SetRotationRange(10, 'x')", "GetRotationRange", 10, 0},
      {"editor.SetRotationRange(0, 360)", "GetRotationRange", 0, 360},
      {"editor.SetRotationRange(1, 2, 3)", "GetRotationRange", 0, 0},
  };
  for (const auto& c : kCases) {
    Run(c.pCall);
    Run((std::string("lo, hi = editor.") + c.pGetter + "()").c_str());
    EXPECT_EQ(GetGlobalInt("lo"), c.nMin) << c.pCall;
    EXPECT_EQ(GetGlobalInt("hi"), c.nMax) << c.pCall;
  }
  EXPECT_TRUE(Console().empty()) << "no errors reported";
  Run("editor.SetRotationRange(5, 9) editor.SetScaleRange(20, 30)");
  Ed().Reload(true);
  Run("rlo, rhi = editor.GetRotationRange() slo, shi = editor.GetScaleRange()");
  EXPECT_EQ(GetGlobalInt("rlo") + GetGlobalInt("rhi"), 0) << "Attach resets the ranges";
  // Packs both limits into one comparison: 100 * 1000 + 100 is 100100.
  EXPECT_EQ(GetGlobalInt("slo") * 1000 + GetGlobalInt("shi"), 100100);
}

TEST_F(ObjectBrushTest, NoSpacingOrNoClassesPlaceAndTouchNothing)
{
  // Stands inside the brush and belongs to the chosen class, so a stroke that began replacing
  // objects despite the unusable settings would hide or delete it.
  GameObject* pTree = Make("Tree", 4850, 4850);
  for (int32_t nSpacing : {0, -100}) {
    Settings(C::ebtPlaceObjects, "Tree", 3000, nSpacing);
    Stroke({Point(4800, 4800), Point(5000, 4800)});
    EXPECT_EQ(OnMap().size(), 1u) << "spacing " << nSpacing;
    EXPECT_TRUE(pTree->GetEnumFlags() & Pelgin::efVisible);
  }
  // The spacing is valid this time; the unknown name alone leaves the brush without a class to
  // place.
  Settings(C::ebtPlaceObjects, "NoSuchClass", 3000, 200);
  Stroke({Point(4800, 4800)});
  EXPECT_EQ(OnMap().size(), 1u);
  EXPECT_FALSE(pTree->IsDone());
}

TEST_F(ObjectBrushTest, ScriptStrokeRunsTheCurrentBrushLikeTheMouse)
{
  Run("stops = 0 function editor.OnStopDrawing() stops = stops + 1 end");
  Settings(C::ebtPlaceObjects, "Bush", 1200, 300);
  Run("ok = editor.Stroke({ point(3000, 3000), point(3600, 3000) })");
  EXPECT_EQ(GetGlobalInt("stops"), 1);
  EXPECT_EQ(Undo().GetUndoCount(), 1u);
  size_t nBushes = OnMap("Bush").size();
  EXPECT_GT(nBushes, 10u);
  // Clears the script's bushes, so that the mouse stroke starts from the same empty map and the
  // counts can be compared.
  Undo().Undo();
  s_BrushCursor = Point(3000, 3000);
  Stroke({Point(3000, 3000), Point(3600, 3000)});
  EXPECT_EQ(OnMap("Bush").size(), nBushes) << "the same stroke by the mouse";
  Run("bad = editor.Stroke({})");
  lua_getglobal(L, "bad");
  EXPECT_FALSE(lua_toboolean(L, -1)) << "no points, no stroke";
  lua_pop(L, 1);
}

// ---- the area delete brush

TEST_F(ObjectBrushTest, AreaDeleteTakesWholeTreesOfChosenClassesUnderTheStroke)
{
  GameObject* pHouse = Make("House", 3000, 3000);
  GameObject* pChild = Make("Tree", 3000, 3000);
  // An attached tree is judged by its root. With Tree alone chosen it stays, and when the House is
  // deleted it goes along.
  pHouse->Attach(pChild, 0);
  GameObject* pCarried = Make("House", 6000, 3000);
  GameObject* pCarriedTree = Make("Tree", 6000, 3000);
  pCarried->Attach(pCarriedTree, 0);
  GameObject* pBush = Make("Bush", 3300, 3000);
  // The distance is measured to the cell's lower corner: y 3390 gives 3300, which is 300 from the
  // click and inside the radius of 400. For the far tree 3550 gives 3500, which is 500 away.
  GameObject* pNear = Make("Tree", 3000, 3390);   // cell corner within 400 of the click
  GameObject* pFar = Make("Tree", 3000, 3550);    // its cell's corner lies outside
  Pelgin::Handle hNear = pNear->m_handle;

  // Trees only: the carried trees go only with their root, which is a House.
  Settings(C::ebtDeleteObjects, "Tree", 400, 0);
  Stroke({Point(3000, 3000)});
  // The handle is tested first, so the pointer is only followed while its object still resolves.
  EXPECT_TRUE(!Pelgin::HandleManager::Get()->Resolve(hNear) || pNear->IsDone()) << "a click deletes within the radius";
  EXPECT_FALSE(pFar->IsDone()) << "a cell outside the circle stays, though the object is near";
  EXPECT_FALSE(pChild->IsDone());
  EXPECT_FALSE(pHouse->IsDone());
  EXPECT_EQ(Undo().GetUndoCount(), 1u);

  // Everything but Bush, swept along the row: the houses go with their trees.
  Settings(C::ebtDeleteObjects, "CObject", 400, 0, "Bush");
  // The points are 1500 apart with a radius of 400, so the segments between them must be swept
  // too. The bush at x 3300 lies under the first one. CObject covers every test class, which
  // leaves the ignore list as its only protection.
  Stroke({Point(3000, 3000), Point(4500, 3000), Point(6000, 3000)});
  EXPECT_TRUE(pHouse->IsDone() || !pHouse->m_handle);
  EXPECT_FALSE(pBush->IsDone()) << "an ignored class survives";
  EXPECT_EQ(OnMap("House").size(), 0u);
  EXPECT_EQ(OnMap("Tree").size(), 1u) << "only the far tree is left";

  Undo().Undo();
  EXPECT_EQ(OnMap("House").size(), 2u) << "undo re-creates every deleted object";
  for (GameObject* p : OnMap())
    EXPECT_TRUE(p->GetEnumFlags() & Pelgin::efVisible);
  Undo().Redo();
  EXPECT_EQ(OnMap("House").size(), 0u);
}

TEST_F(ObjectBrushTest, AreaDeleteHidesDuringTheStrokeAndIgnoresAPressWithoutGrid)
{
  GameObject* pTree = Make("Tree", 3000, 3000);
  Settings(C::ebtDeleteObjects, "Tree", 500, 0);
  s_BrushCursor = Point(3000, 3000);
  Ed().OnMouse({T::LButtonDown, 0, 0, 0});
  EXPECT_FALSE(pTree->GetEnumFlags() & Pelgin::efVisible) << "hidden at once";
  // The collected list lasts for the stroke only: it holds the tree after the press and is empty
  // again after the release.
  EXPECT_EQ(Deleter().GetCollectedCount(), 1u);
  Ed().OnMouse({T::LButtonUp, 0, 0, 0});
  EXPECT_EQ(Deleter().GetCollectedCount(), 0u);

  GameObject* pOther = Make("Tree", 3000, 3000);
  // Detaching takes the grid away. The brush is then called directly, without the editor in
  // between, and must leave both the operation and the tree alone.
  Deleter().Detach();
  EDIT::EditOpPtr op;
  Deleter().OnMouseDown(Point(3000, 3000));
  Deleter().OnMouseUp(Point(3000, 3000), op);
  EXPECT_FALSE(op) << "no grid, no stroke";
  EXPECT_FALSE(pOther->IsDone());
  EXPECT_TRUE(pOther->GetEnumFlags() & Pelgin::efVisible);
}

TEST_F(ObjectBrushTest, AreaDeleteKeepsOnlyThisStrokesMarksAndTakesWhatMovesUnderIt)
{
  // A scatter stroke far away leaves its marks; the delete press clears them.
  Settings(C::ebtPlaceObjects, "Rock", 800, 200);
  Stroke({Point(7000, 8000), Point(8000, 8000)});
  const EDIT::StrokeBuffers& buffers = Ed().GetBuffers();
  const int32_t W = EDIT::g_nMapMetresX, H = EDIT::g_nMapMetresY;
  // Indices of the marked cells. The grid is stored row by row with W cells to a row, so index k
  // stands for column k % W and row k / W. The 64-bit product keeps large maps from overflowing.
  auto markedCells = [&] {
    std::vector<int64_t> out;
    for (int64_t k = 0; k < int64_t(W) * H; ++k)
      if (buffers.pMetreCells[k] != 0.0f)
        out.push_back(k);
    return out;
  };
  // Makes sure there are old marks to clear; without them the check during the drag would prove
  // nothing about the delete press.
  ASSERT_FALSE(markedCells().empty());

  GameObject* pStays = Make("Tree", 8000, 3000);
  Settings(C::ebtDeleteObjects, "Tree", 500, 0);
  s_BrushCursor = Point(3000, 3000);
  Ed().OnMouse({T::LButtonDown, 0, 0, 0});
  s_BrushCursor = Point(6000, 3000);
  Ed().OnMouse({T::MousePos, 0, 0, 0});
  // The stroke runs from x 3000 to 6000 at y 3000 with a radius of 500, which gives 2500 to 6500
  // and 2500 to 3500. Marks left from the scatter stroke near y 8000 would fall outside.
  for (int64_t k : markedCells()) {
    int64_t x = (k % W) * 100, y = (k / W) * 100;
    EXPECT_TRUE(x >= 2500 && x <= 6500 && y >= 2500 && y <= 3500) << "cell " << x << ", " << y;
  }
  // Objects the game moves under the stroke between events are taken at the
  // release, also after someone else cleared the grid meanwhile.
  GameObject* pMovedIn = Make("Tree", 4500, 3200);
  // Created away from the stroke and then moved to 200 units from its line, after the drag has
  // already passed there.
  GameObject* pMovedLater = Make("Tree", 8000, 6000);
  pMovedLater->SetPos(Point(5000, 2800, Corvel::InvalidZ), 0, 0);
  // At the release the brush stands at x 6000 and reaches back only to 5500, while the trees are
  // at 4500 and 5000. With the marks gone they can only be found if the whole path is covered
  // again.
  EDIT::ClearMarkers(buffers.pMetreCells, W, H, buffers.pMetreCellsMarked);
  Ed().OnMouse({T::LButtonUp, 0, 0, 0});
  EXPECT_TRUE(pMovedIn->IsDone());
  EXPECT_TRUE(pMovedLater->IsDone());
  EXPECT_FALSE(pStays->IsDone());
  EXPECT_TRUE(pStays->GetEnumFlags() & Pelgin::efVisible);
}

TEST_F(ObjectBrushTest, AreaDeleteHidesAtEachStepEveryObjectWhoseCellIsMarked)
{
  // Trees every 130 units around a stroke that crosses the map cells'
  // borders (x and y 4800): at every step an object is hidden exactly when
  // its cell is marked, though a drag walks only what it newly marks.
  const int32_t W = EDIT::g_nMapMetresX, H = EDIT::g_nMapMetresY;
  // The trees reach x 6549 and y 6291, so a map of at least 7000 units holds all of their cells.
  ASSERT_GE(int64_t(W) * 100, 7000);
  ASSERT_GE(int64_t(H) * 100, 7000);
  std::vector<GameObject*> trees;
  // A step of 130 does not divide evenly into cells of 100, so the trees sit at varying places
  // within their cells. The loops make 24 rows of 26.
  for (int32_t y = 3301; y < 6400; y += 130)
    for (int32_t x = 3299; x < 6600; x += 130)
      trees.push_back(Make("Tree", x, y));
  const float* pMarks = Ed().GetBuffers().pMetreCells;
  // Counts mismatches and reports once per step instead of once per tree. The collected count must
  // equal the hidden count as well, which catches an object that was collected twice or hidden
  // without being collected.
  auto check = [&](const char* pWhen) {
    size_t nWrong = 0, nHidden = 0;
    for (GameObject* p : trees) {
      bool bMarked = pMarks[EDIT::MarkerCell(p->m_pos.x, p->m_pos.y, W, H)] == 1.0f;
      bool bHidden = !(p->GetEnumFlags() & Pelgin::efVisible);
      nWrong += bMarked != bHidden;
      nHidden += bHidden;
    }
    EXPECT_EQ(nWrong, 0u) << pWhen;
    EXPECT_EQ(Deleter().GetCollectedCount(), nHidden) << pWhen;
  };
  Settings(C::ebtDeleteObjects, "Tree", 450, 0);
  // Includes a move that goes nowhere, which marks nothing new, and turns back across ground
  // already covered, where the marks exist before the brush arrives.
  const Point path[] = {Point(4000, 4200), Point(4400, 4750), Point(5300, 5000), Point(5300, 5000),
                        Point(4700, 5600), Point(5900, 4300)};
  s_BrushCursor = path[0];
  Ed().OnMouse({T::LButtonDown, 0, 0, 0});
  check("press");
  for (size_t i = 1; i < std::size(path); ++i) {
    s_BrushCursor = path[i];
    Ed().OnMouse({T::MousePos, 0, 0, 0});
    check(("drag " + std::to_string(i)).c_str());
  }
  // The release sweeps its own last segment and deletes what is marked
  // (a deleted object loses its position: the cells are kept before).
  std::vector<int64_t> cells;
  for (GameObject* p : trees)
    cells.push_back(EDIT::MarkerCell(p->m_pos.x, p->m_pos.y, W, H));
  Ed().OnMouse({T::LButtonUp, 0, 0, 0});
  size_t nWrong = 0;
  // Compares deletion with the marks in both directions. This relies on the marks staying in the
  // grid after the release.
  for (size_t i = 0; i < trees.size(); ++i)
    nWrong += trees[i]->IsDone() != (pMarks[cells[i]] == 1.0f);
  EXPECT_EQ(nWrong, 0u) << "release";
}

// ---- null and combine

TEST_F(ObjectBrushTest, NullStrokePushesNothingButStillEndsTheStroke)
{
  // Counts the end of stroke callback, which must run once even though the brush produces no
  // operation.
  Run("stops = 0 function editor.OnStopDrawing() stops = stops + 1 end");
  Settings(C::ebtNull, "", 500, 100);
  ASSERT_EQ(Ed().GetBrush(), Ed().GetBrushAt(EDIT::kNullBrush));
  Stroke({Point(3000, 3000), Point(3500, 3000)});
  EXPECT_EQ(Undo().GetUndoCount(), 0u);
  EXPECT_EQ(GetGlobalInt("stops"), 1);
}

TEST_F(ObjectBrushTest, EmptyCombinePushesACompositeThatOnlyMarksDirty)
{
  Settings(C::ebtCombine, "", 500, 100);
  ASSERT_EQ(Ed().GetBrush(), Ed().GetBrushAt(EDIT::kCombineBrush));
  EXPECT_EQ(*V::StatusText2.Get(), "Combine Brush");
  // Cleared first, so the flag checked after the stroke can only come from the stroke. It is
  // cleared again before undo and redo for the same reason.
  Ed().GetUndo()->ClearDirtyFlag(0xFFFFFFFFu);
  Stroke({Point(3000, 3000)});
  ASSERT_EQ(Undo().GetUndoCount(), 1u);
  EXPECT_EQ(Ed().GetUndo()->GetDirtyFlag(), 0xFFFFFFFFu);
  Ed().GetUndo()->ClearDirtyFlag(0xFFFFFFFFu);
  Undo().Undo();
  Undo().Redo();
  EXPECT_EQ(Ed().GetUndo()->GetDirtyFlag(), 0xFFFFFFFFu);
  EXPECT_TRUE(OnMap().empty());
}

TEST_F(ObjectBrushTest, SetCombineBrushPicksMembersAndRefusesItself)
{
  auto& combine = *dynamic_cast<EDIT::CombineBrush*>(Ed().GetBrushAt(EDIT::kCombineBrush));
  // The scatter brush is current here, as SetUp left it, so the call must change nothing.
  Run("editor.SetCombineBrush(1, " + std::to_string(int32_t(C::ebtEnrichTerrain)) + ")");
  EXPECT_EQ(combine.GetMember(1), nullptr) << "only while the combine brush is current";

  Settings(C::ebtCombine, "", 500, 100);
  std::string e = std::to_string(int32_t(C::ebtEnrichTerrain)), p = std::to_string(int32_t(C::ebtPlaceObjects));
  // There are only members 1 and 2, so index 3 must leave both empty.
  Run("editor.SetCombineBrush(3, " + e + ")");
  EXPECT_EQ(combine.GetMember(1), nullptr);
  EXPECT_EQ(combine.GetMember(2), nullptr);
  Run("editor.SetCombineBrush(1, " + e + ")");
  EXPECT_EQ(combine.GetMember(1), &Scatter());
  // Both types lead to the same scatter brush, and the type given last decides its mode. Choosing
  // the enrich type switches it to the tables; choosing the place type for member 2 switches it
  // back, which affects member 1 too.
  EXPECT_TRUE(Scatter().IsEnrich());
  Run("editor.SetCombineBrush(2, " + p + ")");
  EXPECT_EQ(combine.GetMember(2), &Scatter()) << "the one instance, twice";
  EXPECT_FALSE(Scatter().IsEnrich());
  // The combine brush's own type and a number that belongs to no brush type are both turned down,
  // and the earlier member stays in place.
  for (const std::string& self : {std::to_string(int32_t(C::ebtCombine)), std::string("999")}) {
    Run("editor.SetCombineBrush(1, " + self + ")");
    EXPECT_EQ(combine.GetMember(1), &Scatter()) << "a self member is refused: " << self;
  }
  // With the second argument missing, the call reports an error on the console under the
  // function's name.
  Run("editor.SetCombineBrush(1)");
  EXPECT_NE(ConsoleText().find("EDIT::l_SetCombineBrush: "), std::string::npos);
}

TEST_F(ObjectBrushTest, CombineStrokeDrivesBothMembersIntoOneUndoEntry)
{
  // Lies under the stroke but belongs to a class that is not chosen, so the scatter member must
  // leave it alone.
  GameObject* pOld = Make("Bush", 4850, 4850);
  Settings(C::ebtCombine, "Tree", 1500, 300);
  Run("editor.SetCombineBrush(1, " + std::to_string(int32_t(C::ebtPlaceObjects)) + ")");
  // Set and updated again after the member is chosen, so the scatter brush goes into the stroke
  // with the class list applied.
  V::ObjClassList.SetValue("Tree");
  Ed().Update();
  Stroke({Point(4800, 4800), Point(5200, 4800)});
  // The member's work has to arrive as a single entry, so one undo removes all the trees and one
  // redo restores the same number.
  EXPECT_EQ(Undo().GetUndoCount(), 1u);
  size_t nTrees = OnMap("Tree").size();
  EXPECT_GT(nTrees, 10u);
  EXPECT_FALSE(pOld->IsDone());
  Undo().Undo();
  EXPECT_TRUE(OnMap("Tree").empty());
  Undo().Redo();
  EXPECT_EQ(OnMap("Tree").size(), nTrees);
}

} // namespace
