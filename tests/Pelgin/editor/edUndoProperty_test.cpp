// The editor's undo property: random strokes of the height, type, water,
// passability, vertex-push, ramp, null and combine brushes and of the
// scatter (plain and enriching) and area delete brushes through the mouse
// handler, prefab copies stamped snapped or added, and object edits (selection
// changes recorded or not, the three deletes of the selection, scripted
// changes between editor.BegOperation and EndOperation, moves, a move then
// a delete of the moved object, the gizmos' script functions and gizmo
// drags along fixed cursor paths) and the mouse gestures of the selection
// and placement brushes (clicks, rectangles, moves, turns, scaling, cloning,
// single placement), then undo and redo walks must land on the
// exact grids and objects recorded after each operation. Every kind is one
// row of kOperations. Twenty cases of ten seeds; VERDANO_UNDO_SEEDS spreads
// more seeds over them. A seed makes the same walk on every run (the scatter
// brush's seeds follow from it too). A failure prints its seed and the
// operation list shrunk by dropping operations while it still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Corvel/os/osThread.h"
#include "Pelgin/editor/edCombineBrush.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edGizmoMove.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/editor/edGizmoScale.h"
#include "Pelgin/editor/edPaintBrushes.h"
#include "Pelgin/editor/edPrefab.h"
#include "Pelgin/editor/edPrefabBrush.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terTextures.h"
#include "common/testFlatWorld.h"
#include "common/testRoadClasses.h"
#include "common/testScriptClasses.h"
#include "common/testGizmoView.h"
#include "common/testMouseEdit.h"

namespace C = Pelgin::Var::const_;
namespace V = Pelgin::Var::EditorState;
namespace T = Corvel::Terminal;
using Corvel::Point;

namespace {

Pelgin::LuaInt* const kEbt[] = {&C::ebtTerrainType,      &C::ebtTerrainSetHeight, &C::ebtTerrainChangeHeight,
                                &C::ebtTerrainSmoothHeight, &C::ebtTerrainMakePath, &C::ebtAddWater,
                                &C::ebtRemoveWater,      &C::ebtPassability,      &C::ebtVertexPushHeight,
                                &C::ebtTerrainRamp,      &C::ebtSelectPrefab,     &C::ebtNull,
                                &C::ebtCombine,          &C::ebtPlaceObjects,     &C::ebtDeleteObjects,
                                &C::ebtEnrichTerrain,     &C::ebtGizmoMove,
                                &C::ebtGizmoScale,       &C::ebtGizmoRotate,      &C::ebtObjects,
                                &C::ebtPlaceSingleObject};

Point s_UndoCursor(0, 0);
int32_t s_nUndoClientY = 0;
// The seed the scatter brush's next press takes (by default the clock's
// milliseconds, which would make a walk differ from run to run).
uint32_t s_uScatterSeed = 0;

// Kinds of operation: brush strokes first (their order is that of the brush
// types below), then the others. kOperations holds one row per kind.
enum StrokeKind : int32_t { kSet, kChange, kSmooth, kPath, kType, kAddWater, kRemoveWater, kPass, kPush, kRamp,
                            kPrefab, kNull, kCombine, kScatter, kEnrich, kAreaDelete, kSelect, kSelectNoise, kDelete,
                            kDeleteLoose, kDeleteAsked, kScripted, kMove, kMoveDelete, kGizmoScript, kGizmoDrag, kClick,
                            kRectangle, kDragMove, kTurn, kScaleDrag, kCloneDrag, kPlaceSingle, kKindCount };

struct StrokeSpec
{
  int32_t nBrush;  // a StrokeKind
  int32_t nSize, nStrength, nChange;
  std::vector<Point> points;
  // Types: flat, steep and their secondaries, and the key held (0 none,
  // 1 Ctrl, 2 Alt). Pass: bit 0 passable, bit 1 erase. Prefab: bit 0 snap.
  // Combine: a height brush (set, change, smooth by flags % 3) then the type
  // brush. Area delete: bit 0 spares Bush. Scatter and enrich: the density
  // follows the strength.
  // Object kinds pick objects by the points' x; noise: bit 0 clears.
  // Mouse gestures: click bit 0 Left Shift, bit 1 on the ground; scale
  // drags move the cursor by the change.
  // Scripted: bit 0 places only (no BegOperation).
  // Gizmos: the selection from the types, the gizmo and the key from the
  // flags, the call or the cursor path from size, strength, change and points.
  int32_t nFlags = 0;
  int32_t types[4] = {0, 0, -1, -1};
};

const char* KindName(int32_t nKind);

std::string Describe(const std::vector<StrokeSpec>& ops)
{
  std::ostringstream out;
  for (const StrokeSpec& op : ops) {
    out << KindName(op.nBrush) << " R" << op.nSize << " S" << op.nStrength << " dh" << op.nChange << " f"
        << op.nFlags << " t" << op.types[0] << "," << op.types[1] << "," << op.types[2] << "," << op.types[3] << ":";
    for (const Point& p : op.points)
      out << " (" << p.x << "," << p.y << ")";
    out << "\n";
  }
  return out.str();
}

// An object of the fixture's kind at the position, with its script table.
Pelgin::GameObject* MakeFixtureObject(Pelgin::ClassRecord* pClass, const Point& at, lua_State* L)
{
  Pelgin::GameObject* pObject = Pelgin::Test::ObjectPools::Make(pClass, 1 | Pelgin::efVisible);
  pObject->SetPosNow(at);
  pObject->SetFlags(Pelgin::gofPermanent);
  pObject->CreateLuaTable(false, L);
  return pObject;
}

// The scripts' undo entries of this test: each keeps what the editor leaves
// to the scripts, its object's scale and colour and the objects it carries
// (they leave the world with it, and a deletion records only the carrier).
// Freeing an entry that is not there counts as a fault.
struct CarriedObject
{
  Pelgin::ClassRecord* pClass;
  int32_t nSpot;
};
struct ScriptEntry
{
  int32_t nScale;
  uint32_t uColor;
  std::vector<CarriedObject> carried;
};
std::map<int32_t, ScriptEntry> s_Entries;
int32_t s_nNextEntry = 0, s_nBadFrees = 0;

Pelgin::GameObject* ObjectArg(lua_State* L, int nIndex)
{
  if (!lua_istable(L, nIndex))
    return nullptr;
  lua_pushboolean(L, 1);
  lua_rawget(L, nIndex);
  auto* pObject = static_cast<Pelgin::GameObject*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return pObject;
}

int l_CreateUndoEntry(lua_State* L)
{
  Pelgin::GameObject* pObject = ObjectArg(L, 1);
  if (!pObject)
    return 0;
  ScriptEntry entry{pObject->m_scale, pObject->GetColorModifier(0), {}};
  for (Pelgin::GameObject* pChild : pObject->Ex().m_attaches)
    entry.carried.push_back({pChild->m_pClass, pChild->Ex().m_idxAttachSpot});
  s_Entries[++s_nNextEntry] = std::move(entry);
  lua_pushinteger(L, s_nNextEntry);
  return 1;
}

int l_CopyUndoEntry(lua_State* L)
{
  auto at = s_Entries.find(int32_t(lua_tointeger(L, 1)));
  if (at == s_Entries.end())
    return 0;
  ScriptEntry copy = at->second;
  s_Entries[++s_nNextEntry] = copy;
  lua_pushinteger(L, s_nNextEntry);
  return 1;
}

int l_FreeUndoEntry(lua_State* L)
{
  if (!s_Entries.erase(int32_t(lua_tointeger(L, 1))))
    ++s_nBadFrees;
  return 0;
}

int l_ApplyUndoEntry(lua_State* L)
{
  Pelgin::GameObject* pObject = ObjectArg(L, 1);
  auto at = s_Entries.find(int32_t(lua_tointeger(L, 2)));
  if (!pObject || at == s_Entries.end())
    return 0;
  if (pObject->m_scale != at->second.nScale)
    pObject->SetScale(uint16_t(at->second.nScale));
  if (pObject->GetColorModifier(0) != at->second.uColor)
    pObject->SetColorModifier(at->second.uColor, 0, 0);
  // A carrier made anew carries its objects again.
  if (pObject->Ex().m_attaches.empty())
    for (const CarriedObject& c : at->second.carried) {
      Pelgin::GameObject* pChild = MakeFixtureObject(c.pClass, pObject->m_pos, L);
      pChild->UpdateFadeDistances();
      pObject->Attach(pChild, c.nSpot);
    }
  return 0;
}

int l_SetCollectionIndex(lua_State* L)
{
  if (Pelgin::GameObject* pObject = ObjectArg(L, 1))
    pObject->SetCollectionIndex(int32_t(lua_tointeger(L, 2)));
  return 0;
}

constexpr char kObjectScripts[] = R"(
class("Shaper", {"CObject"}, {})
class("Shrub", {"CObject"}, {})
class("Bush", {"CObject"}, {})
FinishObjectClasses()
function OpenDlgDeleteGroup() end
function OpenDlgCloneGroup() end
function EditorStartDraggingHook() end
function IsGroupsDlgOpen() return false end
function GroupsDlgSetDrag() end
Collection = {next = 100}
function Collection.Clone(k) Collection.next = Collection.next + 1 return Collection.next end
function editor.EditorSelChangedHook() end
function Msg() end
-- A script's own change: the picked objects go, n new ones come.
function ScriptedChange(gone, x, y, n, place_only)
  if not place_only then
    editor.BegOperation(gone)
    for _, o in ipairs(gone) do o:delete() end
  end
  local made = {}
  for i = 1, n do
    made[i] = Shaper:new()
    made[i]:SetPos(point(x + 4 * i, y))
    made[i]:SetFlags(4)
  end
  editor.EndOperation(objlist:new(made))
end
)";

class UndoPropertyTest;
// One row per operation kind, in StrokeKind order.
struct OperationKind
{
  const char* pName;
  void (UndoPropertyTest::*pfnRun)(const StrokeSpec& op);
};
extern const OperationKind kOperations[kKindCount];

const char* KindName(int32_t nKind) { return kOperations[nKind].pName; }

class UndoPropertyTest : public FlatWorldTest, public ::testing::WithParamInterface<int>
{
public:
  void SetUp() override
  {
    // A walk makes up to some hundreds of objects, and each one an operation
    // turns, moves or groups takes an extended record: 64 would run out.
    m_uObjectsEx = 2048;
    FlatWorldTest::SetUp();
    OpenFlatWorld();
    Pelgin::Var::config::Developer.Set(true);
    Run(R"(
      function GetNumberOfTerrainTextures() return 4 end
      TerrainTextures = { terrains = { [0] = { name = "Grass" }, { name = "Rock" }, { name = "Sand" },
                                       { name = "RandomMap" } } }
      TransitionTerrains = { ["Grass:Rock"] = "Sand" }
      editor = { UpdateInterface = function() end,
                 EnrichTerrain = { Grass = { Shrub = 2, Bush = 1, empty = 1 }, Rock = { Bush = 1 } } }
      function ClassDescendantsList(name) return {} end
    )");
    RegisterObjectScripts();
    // The classes that the object brushes paint and delete, apart from the
    // fixture's objects.
    Vistra::Test::InstallRoadClasses();
    for (const char* pName : {"Shrub", "Bush"}) {
      Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible | Pelgin::efSurfaces);
      pClass->m_pEntity = &m_Entity;
      pClass->m_uClassFlags |= Pelgin::cfLuaObject;
    }
    Pelgin::LoadTerrainTextures();
    TestGizmo::OpenView(m_Layout);
    TestGizmo::Look(m_Layout, {48, 10, 40}, {48, 48, 10});
    MakeFixture();
    MakeObjects();
    EDIT::GetEditorLinks().pfnCursor = [](Point& p) {
      p = s_UndoCursor;
      return true;
    };
    EDIT::GetEditorLinks().pfnClientCursor = [](int32_t& x, int32_t& y) {
      x = 0;
      y = s_nUndoClientY;
    };
    EDIT::SetScatterSeedSource([] { return s_uScatterSeed++; });
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    int32_t n = 0;
    for (Pelgin::LuaInt* p : kEbt)
      p->Set(++n);
    V::Active.Set(1);
    V::BrushStrengthMultiplier.Set(0.05f);
    V::HeightOperationClearsForcedPassability.Set(1);
    V::PassabilityThreshold.Set(0.5f);
    m_Initial = Snapshot();
  }
  void TearDown() override
  {
    // A set-up that failed early made no editor.
    if (m_pEditor)
      m_pEditor->Deactivate();
    m_pEditor.Reset();
    EXPECT_TRUE(s_Entries.empty()) << "every script entry freed with its records";
    EXPECT_EQ(s_nBadFrees, 0);
    s_Entries.clear();
    s_nBadFrees = 0;
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    EDIT::SetScatterSeedSource(nullptr);
    for (Pelgin::LuaInt* p : kEbt)
      p->Set(0);
    for (Pelgin::LuaInt* p : {&V::Active, &V::BrushType, &V::BrushSize, &V::BrushStrength, &V::BrushHeightChange,
                              &V::HeightOperationClearsForcedPassability, &V::BrushHorizontalTerrainType,
                              &V::BrushVerticalTerrainType, &V::BrushSecHorizontalTerrainType,
                              &V::BrushSecVerticalTerrainType})
      p->Set(0);
    V::BrushStrengthMultiplier.Set(0.0f);
    V::BrushObjectsDensity.Set(0);
    V::ObjClassList.SetValue("");
    V::ObjIgnoreClassList.SetValue("");
    V::PassabilityThreshold.Set(0.0f);
    Pelgin::Var::config::Developer.Set(false);
    TestGizmo::CloseView();
    Pelgin::ClearTerrainTextures();
    Vistra::Test::RemoveRoadClasses();
    // The map frees the objects on it while their pools still exist.
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    FlatWorldTest::TearDown();
  }

  // A basin holding water, a pad whose visible heights differ from its
  // heights, painted types apart from queried ones and forced cells.
  void MakeFixture()
  {
    Pelgin::Terrain& t = Terrain();
    for (int32_t y = 0; y < 33; ++y)
      for (int32_t x = 0; x < 33; ++x) {
        bool bBasin = x >= 4 && x <= 11 && y >= 4 && y <= 11, bPad = x >= 20 && x <= 26 && y >= 20 && y <= 26;
        t.m_pHeightMap[y * 33 + x] = uint16_t(bBasin ? 600 : 1000 + 37 * ((x * 7 + y * 3) % 11));
        t.m_pVisHeightMap[y * 33 + x] = bPad ? 1500 : t.m_pHeightMap[y * 33 + x];
      }
    for (int32_t i = 0; i < 32 * 32; ++i) {
      t.m_pTypeMap[i] = uint8_t(i % 3);
      t.m_pVisTypeMap[i] = uint8_t((i / 32) % 3);
    }
    Corvel::Box filled;
    t.FillWater(Point(2400, 2400), filled, 33 * 33, 900);
    for (uint32_t i = 0; i < 128; i += 3) {
      t.m_pForcePassMap->SetBit(i, (i * 5) % 128, true);
      t.m_pForceImpassMap->SetBit((i * 7) % 128, i, true);
    }
  }

  // Thirty permanent objects over the map: some in collections 3 and 4, one
  // tilted, scaled and tinted, one carried by another. Strokes must leave
  // every one of them as it was, and so must their undo.
  void MakeObjects()
  {
    for (int32_t i = 0; i < 30; ++i) {
      Pelgin::GameObject* pObject = MakeFixtureObject(m_pClass, Point(300 + (i % 6) * 1500, 300 + (i / 6) * 1800), L);
      if (i % 5 == 1 || i % 5 == 2)
        pObject->SetCollectionIndex(i % 5 == 1 ? 3 : 4);
      m_Objects.push_back(pObject);
    }
    Pelgin::GameObject* pTilted = m_Objects[7];
    pTilted->SetAxis(Point(1200, -500, 3800), 0, 0);
    pTilted->SetAngle(4321, 0, 0);
    pTilted->SetScale(140);
    pTilted->SetColorModifier(0xff8040c0, 0, 0);
    m_Objects[14]->Attach(m_Objects[15], 0);
    // The fade distances and flag as any later scaling leaves them.
    for (Pelgin::GameObject* pObject : m_Objects)
      pObject->UpdateFadeDistances();
  }

  // The object functions, the class of the test's objects with its tables,
  // the editor's table and the undo entries above.
  void RegisterObjectScripts()
  {
    Pelgin::InstallObjectLinks();
    Pelgin::RegisterGameObjectFunctions(L);
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterPointFunctions(L);
    lua_settop(L, 0);
    Run("objlist = {}");
    Run(Pelgin::Test::kScriptClassKit);
    Run(Pelgin::Test::kObjectClassKit);
    Run(Pelgin::Test::kObjectDeleteKit);
    Run(kObjectScripts);
    m_pClass->m_uClassFlags |= Pelgin::cfLuaObject;
    EDIT::RegisterEditorLua(L);
    static const luaL_Reg s_Entry[] = {{"CreateUndoEntry", l_CreateUndoEntry},
                                       {"CopyUndoEntry", l_CopyUndoEntry},
                                       {"FreeUndoEntry", l_FreeUndoEntry},
                                       {"ApplyUndoEntry", l_ApplyUndoEntry},
                                       {}};
    EDIT::AddEditorFunctions(L, s_Entry);
    lua_newtable(L);
    lua_pushcfunction(L, l_SetCollectionIndex);
    lua_setfield(L, -2, "SetCollectionIndex");
    lua_setglobal(L, "Object");
  }

  // Every object on the map, in the map's order.
  std::vector<Pelgin::GameObject*> MapObjects()
  {
    struct All : Pelgin::IMapEnum
    {
      int32_t Visit(Pelgin::GameObject* p) override
      {
        if (!p->IsDone() && !(p->GetGameFlags() & Pelgin::gofEditorCursorObj))
          out.push_back(p);
        return kContinue;
      }
      std::vector<Pelgin::GameObject*> out;
    } all;
    m_pRealm->GetMap()->EnumAllObjects(all);
    m_pRealm->GetMap()->EnumOutsideObjects(all);
    return all.out;
  }

  // Class, position, angle, axis, scale, colour, state, flags without the
  // editor's own bits and collection of every object on the map, sorted,
  // into m_Rows. The rows' buffer is the fixture's: a walk takes a digest
  // after every step, of up to some thousands of objects.
  using ObjectRow = std::array<int64_t, 15>;
  void CollectObjectRows()
  {
    // The editor's marks and what the engine keeps for drawing and the ground cache.
    constexpr uint32_t kEditorBits = Pelgin::gofEditorSelection | Pelgin::gofEditorCursorObj |
                                     Pelgin::gofDirtyVisuals | Pelgin::gofGroundStale;
    // The map's culling mark follows the camera the mouse gestures move.
    m_Rows.clear();
    for (Pelgin::GameObject* p : MapObjects()) {
      Point axis = p->GetAxis();
      Corvel::StrID cls = p->m_pClass->m_Name;
      int64_t nClass = cls == Corvel::StrID("Shrub") ? 1 : cls == Corvel::StrID("Bush") ? 2 : 0;
      m_Rows.push_back({nClass, p->m_pos.x, p->m_pos.y, p->m_pos.z, p->m_angle, axis.x, axis.y, axis.z, p->GetScale(),
                        int64_t(p->GetColorModifier(0)), p->m_state, int64_t(p->GetGameFlags() & ~kEditorBits),
                        int64_t(p->GetEnumFlags() & ~Pelgin::efCulledByMap), p->GetCollectionIndex(),
                        int64_t(p->GetAttachAngle())});
    }
    std::sort(m_Rows.begin(), m_Rows.end());
  }

  std::vector<uint8_t> ObjectDigest()
  {
    CollectObjectRows();
    const auto* pRows = reinterpret_cast<const uint8_t*>(m_Rows.data());
    return std::vector<uint8_t>(pRows, pRows + m_Rows.size() * sizeof(ObjectRow));
  }

  // The object rows a state holds and the world lacks, and the reverse.
  std::string ObjectDifference(const std::vector<uint8_t>& want)
  {
    using Row = ObjectRow;
    std::vector<uint8_t> have = ObjectDigest();
    size_t uTerrain = Snapshot().size() - have.size();
    auto rows = [](const uint8_t* p, size_t n) {
      std::vector<Row> out(n / sizeof(Row));
      if (!out.empty())
        std::memcpy(out.data(), p, out.size() * sizeof(Row));
      return out;
    };
    std::vector<Row> a = rows(want.data() + uTerrain, want.size() - uTerrain), b = rows(have.data(), have.size());
    std::ostringstream out;
    std::vector<uint8_t> now = Snapshot();
    size_t uAt = 0;
    while (uAt < now.size() && uAt < want.size() && now[uAt] == want[uAt])
      ++uAt;
    if (uAt < uTerrain)
      out << "\n  the terrain differs at byte " << uAt << " of " << uTerrain;
    if (a.size() != b.size())
      out << "\n  " << a.size() << " objects expected, " << b.size() << " found";
    auto text = [&](const char* pWhat, const Row& r) {
      out << "\n  " << pWhat << ":";
      for (int64_t v : r)
        out << " " << v;
    };
    for (const Row& r : a)
      if (std::find(b.begin(), b.end(), r) == b.end())
        text("missing", r);
    for (const Row& r : b)
      if (std::find(a.begin(), a.end(), r) == a.end())
        text("extra", r);
    return out.str();
  }

  // The three 128 x 128 pass grids as rows of 32-cell words: the snapshot
  // is taken after every operation and undo step, so it is sized once and
  // the grids are read a word at a time rather than a cell at a time.
  using PassGrid = Pelgin::PassGrid;
  static constexpr uint32_t kPassSide = 128;
  static constexpr size_t kPassBytes = kPassSide * kPassSide / 8;

  static uint32_t PassWord(const PassGrid& g, uint32_t x, uint32_t y)
  {
    constexpr uint32_t B = PassGrid::kWordsPerRow * 32;
    uintptr_t uEntry = g.GetEntry((y / B) * g.GetBlocksPerRow() + x / B);
    if (PassGrid::IsUniform(uEntry))
      return uEntry == PassGrid::kSet ? ~0u : 0u;
    return reinterpret_cast<const uint32_t*>(uEntry)[(y % B) * PassGrid::kWordsPerRow + (x % B) / 32];
  }

  // The grids and the object digest into the bytes, which keep their
  // capacity from one snapshot to the next.
  void TakeSnapshot(std::vector<uint8_t>& s)
  {
    Pelgin::Terrain& t = Terrain();
    const size_t uVerts = 33 * 33 * 2, uWater = size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight * 2;
    CollectObjectRows();
    s.resize(2 * uVerts + uWater + 2 * 32 * 32 + 3 * kPassBytes + m_Rows.size() * sizeof(ObjectRow));
    uint8_t* pTo = s.data();
    auto add = [&](const void* p, size_t n) {
      if (n) // no rows: their buffer may be null
        std::memcpy(pTo, p, n);
      pTo += n;
    };
    add(t.m_pHeightMap, uVerts);
    add(t.m_pVisHeightMap, uVerts);
    add(t.m_pWaterMap, uWater);
    add(t.m_pTypeMap, 32 * 32);
    add(t.m_pVisTypeMap, 32 * 32);
    for (const PassGrid* g : {t.m_pForcePassMap, t.m_pForceImpassMap, t.m_pRoadMap})
      for (uint32_t y = 0; y < kPassSide; ++y)
        for (uint32_t x = 0; x < kPassSide; x += 32) {
          const uint32_t uWord = PassWord(*g, x, y);
          add(&uWord, sizeof(uWord));
        }
    add(m_Rows.data(), m_Rows.size() * sizeof(ObjectRow));
  }

  std::vector<uint8_t> Snapshot()
  {
    TakeSnapshot(m_Now);
    return m_Now;
  }

  // Whether the world is in the recorded state. Most snapshots of a walk are
  // only compared, so they are taken into the fixture's buffer, which a walk
  // allocates once, rather than each into a new one.
  bool WorldIs(const std::vector<uint8_t>& want)
  {
    TakeSnapshot(m_Now);
    return m_Now == want;
  }

  void Restore(const std::vector<uint8_t>& s)
  {
    Pelgin::Terrain& t = Terrain();
    const uint8_t* p = s.data();
    auto take = [&](void* pTo, size_t n) {
      std::memcpy(pTo, p, n);
      p += n;
    };
    take(t.m_pHeightMap, 33 * 33 * 2);
    take(t.m_pVisHeightMap, 33 * 33 * 2);
    take(t.m_pWaterMap, size_t(t.m_nWaterMapWidth) * t.m_nWaterMapHeight * 2);
    take(t.m_pTypeMap, 32 * 32);
    take(t.m_pVisTypeMap, 32 * 32);
    for (PassGrid* g : {t.m_pForcePassMap, t.m_pForceImpassMap, t.m_pRoadMap})
      for (uint32_t y = 0; y < kPassSide; ++y)
        for (uint32_t x = 0; x < kPassSide; x += 32) {
          uint32_t uWord = 0;
          take(&uWord, sizeof(uWord));
          for (uint32_t k = 0; k < 32; ++k)
            g->SetBit(x + k, y, (uWord >> k) & 1u);
        }
  }

  static std::vector<StrokeSpec> RandomStrokes(uint32_t uSeed)
  {
    std::mt19937 rng(uSeed);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    std::vector<StrokeSpec> ops(size_t(pick(1, 40)));
    for (StrokeSpec& op : ops) {
      op = {pick(0, kKindCount - 1), pick(1, 8) * 300, pick(1, 20), pick(-3000, 3000), {}};
      op.nFlags = pick(0, op.nBrush == kGizmoDrag ? 5 : 3);
      for (int32_t& t : op.types)
        t = pick(-1, 3);  // 3 is "RandomMap"
      int32_t nPoints = pick(op.nBrush == kPrefab ? 3 : 1, 4);
      for (int32_t i = 0; i < nPoints; ++i)
        op.points.emplace_back(pick(-1500, 11000), pick(-1500, 11000));  // off-map points included
    }
    return ops;
  }

  // Holds Ctrl or Alt while the stroke runs.
  struct Keys
  {
    explicit Keys(int32_t nKey) : id(Corvel::OS::GetCurrentThreadId())
    {
      if (!nKey)
        return;
      T::SetScriptThreadIdSource(&id);
      T::QueueKeyboardEvent(T::KbdKeyDown, nKey, 0, 0);
      T::DispatchQueuedEvents();
    }
    ~Keys()
    {
      T::ClearKeysPressed();
      T::SetScriptThreadIdSource(nullptr);
    }
    std::atomic<uint32_t> id;
  };

  // Copies the rectangle of the first two points into the editor's prefab
  // through its texts, moves it about (noise) and stamps it at the third.
  void RunPrefab(const StrokeSpec& op)
  {
    auto* pBrush = dynamic_cast<EDIT::SelectPrefabBrush*>(EDIT::g_pEditor->GetBrushAt(EDIT::kSelectPrefab));
    ASSERT_NE(pBrush, nullptr);
    pBrush->SetSelection(op.points[0], op.points[1]);
    EDIT::EditorPrefab copy, &prefab = EDIT::g_pEditor->GetPrefab();
    copy.CopyFromTerrain(Terrain(), Corvel::Box(pBrush->GetCellMin(), pBrush->GetCellMax()));
    EDIT::PrefabTexts texts;
    if (!pBrush->IsEmpty() && copy.EncodeToText(texts))
      prefab.LoadFromText(texts.heights.c_str(), texts.size, texts.visibleHeights.c_str(), texts.types.c_str(),
                          texts.typeSize);
    prefab.MoveTo(Point(op.points[2].x, op.points[2].y, 1000 + op.nChange / 3));
    prefab.MoveTo(Point(op.points[2].x, op.points[2].y, 1000 + op.nChange / 2));
    prefab.SetAngle(float(op.nStrength * 17));
    prefab.SetScale(0.5f + float(op.nStrength) / 20.0f);
    prefab.Stamp(op.points.back(), op.nFlags & 1, m_pRealm.get(), EDIT::g_pEditor->GetUndo());
  }

  // Selects up to four loose objects (never the carried pair, whose
  // orientation the gizmos read through the carrier), makes the flags' gizmo
  // current and lets it take the test's class.
  EDIT::IGizmoBrush& PrepareGizmo(const StrokeSpec& op)
  {
    SetBrushState(op);
    Pelgin::ObjList& sel = EDIT::g_pEditor->GetSelection();
    for (Pelgin::GameObject* p : MapObjects())
      p->ClearFlags(Pelgin::gofEditorSelection);
    sel.Clear();
    std::vector<Pelgin::GameObject*> loose = LooseObjects();
    for (int32_t k = 0; k < 4 && !loose.empty(); ++k) {
      if (op.types[k] < 0)
        continue;
      Pelgin::GameObject* pObject = loose[size_t(op.types[k] * 7 + op.nStrength + k * 5 + 7) % loose.size()];
      if (pObject->GetGameFlags() & Pelgin::gofEditorSelection)
        continue;
      sel.Add(pObject->m_handle);
      pObject->SetFlags(Pelgin::gofEditorSelection);
    }
    for (EDIT::BrushSlot e : {EDIT::kGizmoMove, EDIT::kGizmoScale, EDIT::kGizmoRotate})
      static_cast<EDIT::IGizmoBrush*>(EDIT::g_pEditor->GetBrushAt(e))->SetFilter({m_pClass->m_Name});
    return *EDIT::GetCurrentGizmo();
  }

  void RunGizmoCall(const StrokeSpec& op)
  {
    EDIT::IGizmoBrush& g = PrepareGizmo(op);
    Point p = op.points[0];
    switch (op.nFlags % 3) {
    case 0:
      if (op.nSize % 600)
        static_cast<EDIT::GizmoMoveBrush&>(g).SetOnTerrain();
      else
        static_cast<EDIT::GizmoMoveBrush&>(g).ScriptMove(Point(p.x / 10, p.y / 10, op.nChange % 2 ? Corvel::InvalidZ : op.nChange / 5));
      break;
    case 1: static_cast<EDIT::GizmoScaleBrush&>(g).ScriptScale(40 + op.nStrength * 9); break;
    default:
      static_cast<EDIT::GizmoRotateBrush&>(g).ScriptRotate(Point(p.x % 100, p.y % 100, 100), op.nChange / 10);
      break;
    }
  }

  // Press on a point near the gizmo's centre, drag along the other points
  // (taken as offsets in metres), release, all through the mouse handler.
  void RunGizmoDrag(const StrokeSpec& op)
  {
    EDIT::IGizmoBrush& g = PrepareGizmo(op);
    Keys keys(op.nFlags >= 3 ? 0x11 : 0);
    g.Update();
    Corvel::Vec3F c = EDIT::ToGizmoSpace(g.GetCentre());
    auto at = [&](const Point& q) {
      float s = g.GetSize();
      return Corvel::Vec3F{c.x + float(q.x % 600) * 0.01f * s, c.y + float(q.y % 600) * 0.01f * s,
                           c.z + float(op.nChange % 400) * 0.01f * s};
    };
    // The press on one of the world axes, where handles lie: 0 to 5 sizes out.
    const Point& q = op.points[0];
    Corvel::Vec3F axis[3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    float d = float(std::abs(q.y) % 500) * 0.01f * g.GetSize();
    TestGizmo::Aim(m_Layout, Corvel::Vec3Add(c, Corvel::Vec3Scale(axis[std::abs(q.x) % 3], d)));
    EDIT::g_pEditor->OnMouse({T::LButtonDown, 0, 0, 0});
    for (const Point& p : op.points) {
      TestGizmo::Aim(m_Layout, at(p));
      EDIT::g_pEditor->OnMouse({T::MousePos, 0, 0, 0});
    }
    EDIT::g_pEditor->OnMouse({T::LButtonUp, 0, 0, 0});
  }

  void SetBrushState(const StrokeSpec& op)
  {
    static Pelgin::LuaInt* const kTypes[] = {&C::ebtTerrainSetHeight, &C::ebtTerrainChangeHeight,
                                             &C::ebtTerrainSmoothHeight, &C::ebtTerrainMakePath,
                                             &C::ebtTerrainType, &C::ebtAddWater, &C::ebtRemoveWater,
                                             &C::ebtPassability, &C::ebtVertexPushHeight, &C::ebtTerrainRamp,
                                             &C::ebtSelectPrefab, &C::ebtNull, &C::ebtCombine,
                                             &C::ebtPlaceObjects, &C::ebtEnrichTerrain, &C::ebtDeleteObjects};
    bool bObjects = op.nBrush == kScatter || op.nBrush == kEnrich || op.nBrush == kAreaDelete;
    static Pelgin::LuaInt* const kGizmos[] = {&C::ebtGizmoMove, &C::ebtGizmoScale, &C::ebtGizmoRotate};
    bool bGizmo = op.nBrush == kGizmoScript || op.nBrush == kGizmoDrag;
    V::BrushType.Set(bGizmo ? *kGizmos[op.nFlags % 3] : *kTypes[op.nBrush]);
    V::BrushObjectsDensity.Set(200 + 100 * (op.nStrength % 6));
    V::ObjClassList.SetValue("Shrub, Bush");
    V::ObjIgnoreClassList.SetValue(op.nBrush == kAreaDelete && (op.nFlags & 1) ? "Bush" : "");
    V::BrushSize.Set(bObjects ? op.nSize / 2 : op.nSize);
    V::BrushStrength.Set(op.nBrush == kPush ? op.nStrength * 20 : op.nStrength);
    V::BrushHeightChange.Set(op.nChange);
    V::BrushHorizontalTerrainType.Set(std::max(op.types[0], 0));
    V::BrushVerticalTerrainType.Set(std::max(op.types[1], 0));
    V::BrushSecHorizontalTerrainType.Set(op.types[2]);
    V::BrushSecVerticalTerrainType.Set(op.types[3]);
    EDIT::g_pEditor->Reload(false);
    if (auto* pPass = dynamic_cast<EDIT::PassabilityBrush*>(EDIT::g_pEditor->GetBrushAt(EDIT::kPassability))) {
      pPass->m_bForcePassable = op.nFlags & 1;
      pPass->m_bErase = op.nFlags & 2;
    }
    if (op.nBrush == kCombine) {
      auto* pCombine = dynamic_cast<EDIT::CombineBrush*>(EDIT::g_pEditor->GetBrushAt(EDIT::kCombineBrush));
      ASSERT_NE(pCombine, nullptr);
      const EDIT::BrushSlot kHeights[] = {EDIT::kSetHeight, EDIT::kChangeHeight, EDIT::kSmoothHeight};
      pCombine->SetMember(1, EDIT::BrushPtr(EDIT::g_pEditor->GetBrushAt(kHeights[op.nFlags % 3])));
      pCombine->SetMember(2, EDIT::BrushPtr(EDIT::g_pEditor->GetBrushAt(EDIT::kTerrainType)));
    }
  }

  void RunStroke(const StrokeSpec& op) { (this->*kOperations[op.nBrush].pfnRun)(op); }

  void RunPrefabStroke(const StrokeSpec& op)
  {
    SetBrushState(op);
    RunPrefab(op);
  }

  void RunBrushStroke(const StrokeSpec& op)
  {
    SetBrushState(op);
    Keys keys(op.nBrush == kType && op.nFlags ? (op.nFlags == 1 ? 0x11 : 0x12) : 0);
    s_UndoCursor = op.points[0];
    s_nUndoClientY = 0;
    EDIT::g_pEditor->OnMouse({T::LButtonDown, 0, 0, 0});
    for (const Point& p : op.points) {
      s_UndoCursor = p;
      s_nUndoClientY = (p.y - op.points[0].y) / 20;
      EDIT::g_pEditor->OnMouse({T::MousePos, 0, 0, 0});
    }
    EDIT::g_pEditor->OnMouse({T::LButtonUp, 0, 0, 0});
  }

  // The loose objects of the map (not carried, carrying nothing) in place order.
  std::vector<Pelgin::GameObject*> LooseObjects()
  {
    std::vector<Pelgin::GameObject*> loose;
    for (Pelgin::GameObject* p : MapObjects())
      if (!p->Ex().m_pParent && p->Ex().m_attaches.empty())
        loose.push_back(p);
    std::sort(loose.begin(), loose.end(), [](Pelgin::GameObject* a, Pelgin::GameObject* b) {
      return std::tie(a->m_pos.x, a->m_pos.y, a->m_angle) < std::tie(b->m_pos.x, b->m_pos.y, b->m_angle);
    });
    return loose;
  }
  // The objects an operation works on: by each point's x among the loose objects.
  std::vector<Pelgin::GameObject*> Pick(const StrokeSpec& op)
  {
    std::vector<Pelgin::GameObject*> loose = LooseObjects();
    std::vector<Pelgin::GameObject*> out;
    for (const Point& p : op.points)
      if (!loose.empty()) {
        Pelgin::GameObject* pObject = loose[size_t(((p.x % int32_t(loose.size())) + int32_t(loose.size())) %
                                                   int32_t(loose.size()))];
        if (std::find(out.begin(), out.end(), pObject) == out.end())
          out.push_back(pObject);
      }
    return out;
  }
  // The picked objects as the object list "__picked" of the scripts.
  void SetPicked(const std::vector<Pelgin::GameObject*>& objects)
  {
    Pelgin::LuaPushObjList(L, objects);
    lua_setglobal(L, "__picked");
  }
  void RunSelect(const StrokeSpec& op)
  {
    SetPicked(Pick(op));
    Run("editor.ChangeSelWithUndoRedo(__picked)");
  }
  // Selection changes that record nothing.
  void RunSelectNoise(const StrokeSpec& op)
  {
    SetPicked(Pick(op));
    Run(op.nFlags & 1 ? "editor.ClearSel()" : "editor.AddToSel(__picked)");
  }
  void RunDelete(const StrokeSpec& op)
  {
    static const char* const kCalls[] = {"editor.DeleteSelectionWithUndoRedo()",
                                         "editor.DeleteSelectionWithUndoRedoExceptCollections()",
                                         "editor.DelSelWithUndoRedo()"};
    SetPicked(Pick(op));
    Run("editor.AddToSel(__picked)");
    Run(kCalls[op.nBrush - kDelete]);
  }
  void RunScripted(const StrokeSpec& op)
  {
    SetPicked(Pick(op));
    // Places on x = 2 (mod 4), where no other object of the test stands.
    int32_t x = 2 + 4 * ((op.points[0].y & 0x7fff) % 2300), y = (op.points[0].x & 0x7fff) % 9000;
    Run(("ScriptedChange(__picked, " + std::to_string(x) + ", " + std::to_string(y) + ", " +
         std::to_string(op.nStrength % 3) + ", " + (op.nFlags & 1 ? "true" : "false") + ")")
            .c_str());
  }
  // Moves the picked objects to odd x, apart from the others, as one gizmo move.
  std::vector<Pelgin::GameObject*> MovePicked(const StrokeSpec& op)
  {
    std::vector<Pelgin::GameObject*> picked = Pick(op);
    Pelgin::ObjList list;
    std::vector<Point> before;
    for (size_t i = 0; i < picked.size(); ++i) {
      list.Add(picked[i]->m_handle);
      before.push_back(picked[i]->m_pos);
      const Point& p = op.points[i % op.points.size()];
      int32_t x = 1 + 2 * (((p.y & 0x7fff) * 7 + 997 * int32_t(i)) % 4500), y = (p.x & 0x7fff) % 9000;
      picked[i]->SetPos(Point(x, y, Corvel::InvalidZ), 0, 0);
    }
    if (!picked.empty())
      EDIT::g_pEditor->GetUndo()->Push(EDIT::CreateGizmoMoveObjectsEditOp(&list, before));
    return picked;
  }
  void RunMove(const StrokeSpec& op) { MovePicked(op); }
  // Move, then delete what moved: undoing both needs the move to find the
  // object that the delete's undo made anew.
  void RunMoveDelete(const StrokeSpec& op)
  {
    std::vector<Pelgin::GameObject*> moved = MovePicked(op);
    Run("editor.ClearSel()");
    SetPicked(moved);
    Run("editor.AddToSel(__picked) editor.DeleteSelectionWithUndoRedo()");
  }

  // The mouse gestures of the selection and placement brushes: the fake
  // keys, clock, camera and pick world of mouse editing while they run,
  // the cursor at the view's centre with the camera straight above it.
  struct MouseScope
  {
    explicit MouseScope(int32_t nBrushType, std::set<int32_t> keys = {})
    {
      MouseTest::s_Keys = std::move(keys);
      MouseTest::s_nPixelY = 300;
      MouseTest::InstallMouseLinks();
      EDIT::GetEditorLinks().pfnCursor = [](Point& p) {
        p = s_UndoCursor;
        return true;
      };
      Pelgin::g_pGameClock.store(&MouseTest::s_Clock);
      Vistra::SetPickWorld(&world);
      V::BrushType.Set(nBrushType);
      EDIT::g_pEditor->Reload(false);
    }
    ~MouseScope()
    {
      MouseTest::s_Keys.clear();
      EDIT::GetMouseEditLinks() = EDIT::MouseEditLinks();
      Vistra::SetPickWorld(nullptr);
      Pelgin::g_pGameClock.store(nullptr);
    }
    MouseTest::MapPickWorld world;
  };
  void Mouse(uint32_t uKind, const Point& at)
  {
    MouseTest::Aim(at);
    s_UndoCursor = Point(at.x, at.y);
    EDIT::g_pEditor->OnMouse({uKind, 400, MouseTest::s_nPixelY, 0});
  }
  // Presses at a, drags through the points after 200 ms and releases at the last.
  void Gesture(const Point& a, const std::vector<Point>& through)
  {
    Mouse(T::LButtonDown, a);
    MouseTest::s_Clock.nReal += 200;
    for (const Point& p : through)
      Mouse(T::MousePos, p);
    Mouse(T::LButtonUp, through.empty() ? a : through.back());
    MouseTest::s_Clock.nReal += 1000;
  }
  Point Where(const StrokeSpec& op)
  {
    std::vector<Pelgin::GameObject*> picked = Pick(op);
    return picked.empty() ? op.points[0] : Point(picked[0]->m_pos.x, picked[0]->m_pos.y);
  }
  std::vector<Point> After(const StrokeSpec& op) { return {op.points.begin() + 1, op.points.end()}; }
  void SelectPicked(const StrokeSpec& op)
  {
    SetPicked(Pick(op));
    Run("editor.ClearSel() editor.AddToSel(__picked)");
  }
  void RunClick(const StrokeSpec& op)
  {
    MouseScope scope(C::ebtObjects, op.nFlags & 1 ? std::set<int32_t>{EDIT::kKeyLShift} : std::set<int32_t>{});
    Point at = op.nFlags & 2 ? op.points[0] : Where(op);
    Mouse(T::LButtonDown, at);
    Mouse(T::LButtonUp, at);
  }
  // From the ground at the first point to the others.
  void RunRectangle(const StrokeSpec& op)
  {
    MouseScope scope(C::ebtObjects);
    Gesture(op.points[0], After(op));
  }
  void RunDragMove(const StrokeSpec& op)
  {
    MouseScope scope(C::ebtObjects);
    Gesture(Where(op), After(op));
  }
  void RunTurn(const StrokeSpec& op)
  {
    SelectPicked(op);
    MouseScope scope(C::ebtObjects, {EDIT::kKeyLAlt, EDIT::kKeyLShift});
    Gesture(op.points[0], After(op));
  }
  void RunScaleDrag(const StrokeSpec& op)
  {
    SelectPicked(op);
    MouseScope scope(C::ebtObjects, {EDIT::kKeyLShift});
    Point at = Where(op);
    Mouse(T::LButtonDown, at);
    MouseTest::s_nPixelY = 300 + op.nChange / 10;
    Mouse(T::MousePos, at);
    Mouse(T::LButtonUp, at);
  }
  void RunCloneDrag(const StrokeSpec& op)
  {
    SelectPicked(op);
    MouseScope scope(C::ebtObjects, {EDIT::kKeyCtrl});
    Gesture(Where(op), After(op));
  }
  // One Shaper hung under the cursor, turned along the points and placed.
  void RunPlaceSingle(const StrokeSpec& op)
  {
    V::ObjClassList.SetValue("Shaper");
    MouseScope scope(C::ebtPlaceSingleObject);
    Mouse(T::MousePos, op.points[0]);
    EDIT::g_pEditor->Draw();
    Gesture(op.points[0], After(op));
    V::BrushType.Set(C::ebtObjects);
    EDIT::g_pEditor->Reload(false);
  }

  // Objects end in the fourth collection after they were done.
  void CollectGarbage()
  {
    for (int32_t i = 0; i < 4; ++i)
      m_pRealm->GetMap()->RunGC();
    // Emptied chunks go back to the pool now rather than whenever the
    // engine's timed compaction would run, so later seeds find room.
    for (int32_t i = 0; i < 300; ++i)
      m_pRealm->GetMap()->CompactCells();
    m_pRealm->GetMap()->FreeReleasedChunks();
  }

  // Empty when the walk lands on every recorded state, else what went wrong.
  // The thirty objects made anew as at the start, whatever a walk left.
  void RestoreObjects()
  {
    for (Pelgin::GameObject* p : MapObjects())
      p->Done(false);
    CollectGarbage();
    EDIT::g_pEditor->GetSelection().Clear();
    m_Objects.clear();
    MakeObjects();
  }

  std::string Check(const std::vector<StrokeSpec>& ops, uint32_t uSeed)
  {
    // The scatter presses' seeds follow from the walk's: a seed fails or
    // passes on every run, and its shrinking replays what failed.
    s_uScatterSeed = uSeed * 7919u;
    Restore(m_Initial);
    RestoreObjects();
    if (!WorldIs(m_Initial))
      return "the objects could not be made as at the start" + ObjectDifference(m_Initial);
    EDIT::g_pEditor->SetRealm(m_pRealm.get());
    EDIT::g_pEditor->Reload(true);
    // The state after each entry; an operation that pushes several leaves
    // the states between them unchecked (empty).
    std::vector<std::vector<uint8_t>> states{Snapshot()};
    auto& queue = static_cast<EDIT::UndoQueue&>(*EDIT::g_pEditor->GetUndo());
    // An operation that leaves no entry (a prefab stamp with nothing held,
    // a selection change the scripts do not record) must leave the world as
    // it was.
    for (size_t i = 0; i < ops.size(); ++i) {
      size_t uEntries = queue.GetUndoCount();
      RunStroke(ops[i]);
      CollectGarbage();
      if (queue.GetUndoCount() > uEntries) {
        states.resize(states.size() + queue.GetUndoCount() - uEntries - 1);
        states.push_back(Snapshot());
      } else if (!WorldIs(states.back())) {
        return "operation " + std::to_string(i) + " changed the world without an undo entry";
      }
    }
    std::mt19937 rng(uSeed ^ 0x9e3779b9u);
    const size_t uLast = states.size() - 1;
    size_t pos = uLast;
    auto step = [&](bool bUndo) -> std::string {
      if (bUndo ? pos == 0 : pos == uLast)
        return "";
      bUndo ? queue.Undo() : queue.Redo();
      CollectGarbage();
      pos += bUndo ? -1 : 1;
      return states[pos].empty() || WorldIs(states[pos])
                 ? ""
                 : "state " + std::to_string(pos) + " differs after " + (bUndo ? "an undo" : "a redo") +
                       ObjectDifference(states[pos]);
    };
    // Mostly undoing, with short redo runs, down to the start; then all
    // redone.
    while (pos > 0) {
      bool bUndo = std::uniform_int_distribution<int>(0, 3)(rng) != 0;
      if (std::string e = step(bUndo); !e.empty())
        return e;
    }
    while (pos < uLast)
      if (std::string e = step(false); !e.empty())
        return e;
    return "";
  }

  void RunSeed(uint32_t uSeed)
  {
    std::vector<StrokeSpec> ops = RandomStrokes(uSeed);
    std::string error = Check(ops, uSeed);
    if (error.empty())
      return;
    for (size_t i = ops.size(); i-- > 0;) {
      std::vector<StrokeSpec> fewer = ops;
      fewer.erase(fewer.begin() + ptrdiff_t(i));
      if (std::string e = fewer.empty() ? "" : Check(fewer, uSeed); !e.empty()) {
        ops = fewer;
        error = e;
      }
    }
    ADD_FAILURE() << "seed " << uSeed << ": " << error << "\nshrunk strokes:\n" << Describe(ops);
  }

  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
  Pelgin::ViewsLayout m_Layout;
  std::vector<Pelgin::GameObject*> m_Objects;
  std::vector<uint8_t> m_Initial;
  std::vector<uint8_t> m_Now;
  std::vector<ObjectRow> m_Rows;
};

const OperationKind kOperations[kKindCount] = {
    {"set", &UndoPropertyTest::RunBrushStroke},
    {"change", &UndoPropertyTest::RunBrushStroke},
    {"smooth", &UndoPropertyTest::RunBrushStroke},
    {"path", &UndoPropertyTest::RunBrushStroke},
    {"type", &UndoPropertyTest::RunBrushStroke},
    {"add water", &UndoPropertyTest::RunBrushStroke},
    {"remove water", &UndoPropertyTest::RunBrushStroke},
    {"pass", &UndoPropertyTest::RunBrushStroke},
    {"push", &UndoPropertyTest::RunBrushStroke},
    {"ramp", &UndoPropertyTest::RunBrushStroke},
    {"prefab", &UndoPropertyTest::RunPrefabStroke},
    {"null", &UndoPropertyTest::RunBrushStroke},
    {"combine", &UndoPropertyTest::RunBrushStroke},
    {"scatter", &UndoPropertyTest::RunBrushStroke},
    {"enrich", &UndoPropertyTest::RunBrushStroke},
    {"area delete", &UndoPropertyTest::RunBrushStroke},
    {"select", &UndoPropertyTest::RunSelect},
    {"select unrecorded", &UndoPropertyTest::RunSelectNoise},
    {"delete selection", &UndoPropertyTest::RunDelete},
    {"delete selection except collections", &UndoPropertyTest::RunDelete},
    {"delete selection or ask", &UndoPropertyTest::RunDelete},
    {"scripted change", &UndoPropertyTest::RunScripted},
    {"move", &UndoPropertyTest::RunMove},
    {"move then delete", &UndoPropertyTest::RunMoveDelete},
    {"gizmo call", &UndoPropertyTest::RunGizmoCall},
    {"gizmo drag", &UndoPropertyTest::RunGizmoDrag},
    {"click", &UndoPropertyTest::RunClick},
    {"rectangle", &UndoPropertyTest::RunRectangle},
    {"drag move", &UndoPropertyTest::RunDragMove},
    {"turn", &UndoPropertyTest::RunTurn},
    {"scale drag", &UndoPropertyTest::RunScaleDrag},
    {"clone drag", &UndoPropertyTest::RunCloneDrag},
    {"place single", &UndoPropertyTest::RunPlaceSingle},
};

TEST_P(UndoPropertyTest, UndoRedoWalksReturnExactGrids)
{
  const char* pSeeds = std::getenv("VERDANO_UNDO_SEEDS");
  int nSeeds = pSeeds ? std::max(std::atoi(pSeeds), 200) : 200;
  // Case k takes seeds k, k + 20, k + 40, ...
  for (int s = GetParam(); s < nSeeds; s += 20)
    RunSeed(uint32_t(s));
}

INSTANTIATE_TEST_SUITE_P(Seeds, UndoPropertyTest, ::testing::Range(0, 20));

// Without the developer setting the queue keeps 50 operations: after 51
// strokes fifty undos land on the state after the first stroke, and a
// further undo changes nothing.
TEST_F(UndoPropertyTest, WithoutDeveloperTheFirstOfFiftyOneStrokesIsDropped)
{
  Pelgin::Var::config::Developer.Set(false);
  EDIT::g_pEditor->SetRealm(m_pRealm.get());
  EDIT::g_pEditor->Reload(true);
  std::vector<std::vector<uint8_t>> states{Snapshot()};
  for (int32_t i = 0; i < 51; ++i) {
    int32_t x = 600 + (i * 733) % 8400, y = 600 + (i * 1291) % 8400;
    RunStroke({1, 1200, 10, i % 2 ? 400 : -300, {Point(x, y), Point(x + 300, y + 200)}});
    states.push_back(Snapshot());
  }
  ASSERT_NE(states[0], states[1]);
  EDIT::IUndoQueue& queue = *EDIT::g_pEditor->GetUndo();
  for (int32_t i = 0; i < 50; ++i)
    queue.Undo();
  EXPECT_EQ(Snapshot(), states[1]);
  queue.Undo();
  EXPECT_EQ(Snapshot(), states[1]);
  for (int32_t i = 0; i < 50; ++i)
    queue.Redo();
  EXPECT_EQ(Snapshot(), states[51]);
}

} // namespace
