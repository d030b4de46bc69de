// The editor object: brush table and status, mouse pass-on, entering and
// leaving, water refills.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Corvel/os/osThread.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "common/testFlatWorld.h"
#include "common/testGrRecorder.h"

namespace C = Pelgin::Var::const_;
namespace V = Pelgin::Var::EditorState;
namespace T = Corvel::Terminal;
using Corvel::Point;

namespace {

// The editor's links below are lambdas without captures, so what they read and write has to live
// at file level.
bool s_bPaused = false;
Point s_Cursor(0, 0);

// The order matters: NumberBrushTypes counts along it, from 1 for ebtTerrainType to 22 for
// ebtRoadType.
Pelgin::LuaInt* const s_Ebt[] = {
    &C::ebtTerrainType,      &C::ebtTerrainSetHeight, &C::ebtTerrainChangeHeight, &C::ebtTerrainSmoothHeight,
    &C::ebtAddWater,         &C::ebtRemoveWater,      &C::ebtObjects,             &C::ebtDeleteObjects,
    &C::ebtPlaceObjects,     &C::ebtPlaceSingleObject, &C::ebtGizmoMove,          &C::ebtGizmoScale,
    &C::ebtGizmoRotate,      &C::ebtSelectPrefab,     &C::ebtEnrichTerrain,       &C::ebtVertexPushHeight,
    &C::ebtTerrainMakePath,  &C::ebtTerrainRamp,      &C::ebtPassability,         &C::ebtNull,
    &C::ebtCombine,          &C::ebtRoadType};

// Every test gets a new, activated editor on the flat world, with pause and cursor replaced by the
// two variables above. Tests set script variables first and then call Reload, which is when the
// editor takes them over.
class EditorTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
    EDIT::EditorLinks& links = EDIT::GetEditorLinks();
    links.pfnIsGamePaused = [] { return s_bPaused; };
    links.pfnSetGamePaused = [](bool b) { s_bPaused = b; };
    links.pfnCursor = [](Point& p) {
      p = s_Cursor;
      return true;
    };
    s_bPaused = false;
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    // Only the variable is set here; the tests call Reload themselves once the brush is chosen
    // too.
    V::Active.Set(1);
  }
  void TearDown() override
  {
    // The editor is stopped and released while its links still point to the functions of SetUp;
    // only then are they put back to their defaults.
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    // The constants are global. AllTypesZeroPicksTerrainTypeBrush needs them back at 0 whatever
    // test ran before it.
    for (Pelgin::LuaInt* p : s_Ebt)
      p->Set(0);
    for (Pelgin::LuaVar* p : {(Pelgin::LuaVar*)&V::Active, (Pelgin::LuaVar*)&V::BrushType})
      static_cast<Pelgin::LuaInt*>(p)->Set(0);
    V::Mode.Set(0);
    V::BrushHeightChange.Set(0);
    for (Pelgin::LuaStr* p : {&V::ObjClassList, &V::StatusText1, &V::StatusText2, &V::StatusText3, &V::StatusIcon1,
                              &V::StatusIcon2})
      p->SetValue("");
    FlatWorldTest::TearDown();
  }
  // Distinct type values 1..22 as the demo's editor script gives them.
  static void NumberBrushTypes()
  {
    int32_t n = 0;
    // Counting up before the store leaves 0 unused, so a BrushType of 0 matches none of the
    // numbered types.
    for (Pelgin::LuaInt* p : s_Ebt)
      p->Set(++n);
  }
  EDIT::Editor& Ed() { return *EDIT::g_pEditor; }
  static std::string Var(const Pelgin::LuaStr& v) { return *v.Get(); }

  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
};

// With BrushType and all the constants at 0 each type matches, and the terrain type brush has to
// win.
TEST_F(EditorTest, AllTypesZeroPicksTerrainTypeBrush)
{
  Ed().Reload(false);
  ASSERT_TRUE(Ed().AreBrushesReady());
  EXPECT_EQ(Ed().GetBrush(), Ed().GetBrushAt(EDIT::kTerrainType));
}

TEST_F(EditorTest, UnmatchedTypeSelectsObjectsAndKeepsSecondStatus)
{
  NumberBrushTypes();
  V::StatusText1.SetValue("one");
  V::StatusText2.SetValue("two");
  V::StatusText3.SetValue("three");
  V::StatusIcon1.SetValue("i1");
  V::StatusIcon2.SetValue("i2");
  // 99 lies outside 1..22, so no type matches and object selection is the fallback.
  V::BrushType.Set(99);
  Ed().Reload(false);
  EXPECT_EQ(Ed().GetBrush(), Ed().GetBrushAt(EDIT::kSelectObjects));
  EXPECT_EQ(Var(V::StatusText2), "two");
  EXPECT_EQ(Var(V::StatusIcon2), "i2");
  // The joined string is empty only if all three parts are, so one check covers them.
  EXPECT_EQ(Var(V::StatusText1) + Var(V::StatusText3) + Var(V::StatusIcon1), "");
}

TEST_F(EditorTest, StatusTextsOfBrushes)
{
  NumberBrushTypes();
  // One name list on each side of the limit: 40 letters are cut to 35 and get "...", while exactly
  // 35 are shown whole.
  std::string list40(40, 'a'), list35(35, 'b');
  struct Case
  {
    Pelgin::LuaInt* pType;
    std::string classes;
    int32_t nChange;
    std::string text2, text3, icon2;
  } cases[] = {
      {&C::ebtDeleteObjects, list40, 0, "Delete [" + list40.substr(0, 35) + "...]", "Brush Size 400",
       "Common/ui/editor/status/delete objects.tga"},
      {&C::ebtDeleteObjects, list35, 0, "Delete [" + list35 + "]", "Brush Size 400",
       "Common/ui/editor/status/delete objects.tga"},
      {&C::ebtTerrainChangeHeight, "", -5, "Height change", "Brush Size 400; Height change -5; Strength 7",
       "Common/ui/editor/status/change height down.tga"},
      {&C::ebtTerrainChangeHeight, "", 0, "Height change", "Brush Size 400; Height change 0; Strength 7",
       "Common/ui/editor/status/change height up.tga"},
      {&C::ebtTerrainSetHeight, "", 0, "Height", "Brush Size 400; Strength 7",
       "Common/ui/editor/status/set height.tga"},
      {&C::ebtTerrainMakePath, "", 0, "Make Path Tool", "Brush Size 400", "Common/ui/editor/status/set height.tga"},
  };
  V::BrushSize.Set(400);
  V::BrushStrength.Set(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text2);
    V::BrushType.Set(*c.pType);
    V::ObjClassList.SetValue(c.classes);
    V::BrushHeightChange.Set(c.nChange);
    // Reload writes the status variables. The height change shows up in the third text only for
    // the change-height brush, and its sign picks the icon: -5 gives the "down" one, 0 counts as
    // "up".
    Ed().Reload(false);
    EXPECT_EQ(Var(V::StatusText2), c.text2);
    EXPECT_EQ(Var(V::StatusText3), c.text3);
    EXPECT_EQ(Var(V::StatusIcon2), c.icon2);
  }
}

TEST_F(EditorTest, TypeOutsideTableGivesEmptyStatus)
{
  NumberBrushTypes();
  // The old text must be cleared, not just left alone, when the terrain types are out of range at
  // either end.
  V::StatusText2.SetValue("old");
  V::BrushType.Set(C::ebtTerrainType);
  V::BrushVerticalTerrainType.Set(100000);
  V::BrushHorizontalTerrainType.Set(-3);
  Ed().Reload(false);
  // Reload has already written the status, so the types can be put back before the checks.
  V::BrushVerticalTerrainType.Set(0);
  V::BrushHorizontalTerrainType.Set(0);
  EXPECT_EQ(Var(V::StatusText2) + Var(V::StatusIcon2) + Var(V::StatusText1) + Var(V::StatusIcon1), "");
}

TEST_F(EditorTest, EnterTwiceThenLeaveStaysPaused)
{
  EDIT::EnterEditor();
  EXPECT_TRUE(s_bPaused);
  // The second entry finds the game already paused, and leaving returns to that state. The pair
  // further down starts from a running game and so ends with it running.
  EDIT::EnterEditor();
  Ed().Reload(false);
  EDIT::LeaveEditor();
  EXPECT_TRUE(s_bPaused);
  s_bPaused = false;
  EDIT::EnterEditor();
  EDIT::LeaveEditor();
  EXPECT_FALSE(s_bPaused);
}

TEST_F(EditorTest, ApplyWaterUsesLowBitsAndRefusesNoHeight)
{
  Pelgin::Terrain& t = Terrain();
  // Neither a point without a valid height nor a missing realm may change the map, so the cell
  // stays 0.
  EDIT::ApplyWater(m_pRealm.get(), Point(4000, 4000, Corvel::InvalidZ));
  EDIT::ApplyWater(nullptr, Point(4000, 4000, 70000));
  EXPECT_EQ(t.m_pWaterMap[3 * t.m_nWaterMapWidth + 3], 0);
  EDIT::ApplyWater(m_pRealm.get(), Point(4000, 4000, 70000));
  // Cells hold 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(t.m_pWaterMap[3 * t.m_nWaterMapWidth + 3], 4464);
}

TEST_F(EditorTest, MouseEventsPassedOnWhenNotTaken)
{
  NumberBrushTypes();
  V::BrushType.Set(C::ebtTerrainSetHeight);
  Ed().Reload(false);
  const T::MouseEvent press{T::LButtonDown, 0, 0, 0}, release{T::LButtonUp, 0, 0, 0}, move{T::MousePos, 0, 0, 0};
  // OnMouse answers 1 to pass an event on and 0 when the editor has taken it.
  EXPECT_EQ(Ed().OnMouse(release), 1);  // no stroke
  EXPECT_EQ(Ed().OnMouse(move), 1);
  // In mode 1 the brush takes none of the three events, not even the press.
  V::Mode.Set(1);
  Ed().Reload(false);
  for (const T::MouseEvent& e : {press, move, release})
    EXPECT_EQ(Ed().OnMouse(e), 1) << e.kind;
  V::Mode.Set(0);
  Ed().Reload(false);
  // A press with Space held.
  std::atomic<uint32_t> id{Corvel::OS::GetCurrentThreadId()};
  // Names this thread as the script thread before the queued key is dispatched on it.
  T::SetScriptThreadIdSource(&id);
  T::QueueKeyboardEvent(T::KbdKeyDown, 0x20, 0, 0);
  T::DispatchQueuedEvents();
  EXPECT_EQ(Ed().OnMouse(press), 1);
  EXPECT_FALSE(Ed().IsStroke());
  // With the key let go the very same press starts a stroke, so Space alone had held it back.
  T::ClearKeysPressed();
  EXPECT_EQ(Ed().OnMouse(press), 0);
  EXPECT_TRUE(Ed().IsStroke());
  EXPECT_EQ(Ed().OnMouse(release), 0);
  // The source points to a local variable and must be cleared before that goes out of scope.
  T::SetScriptThreadIdSource(nullptr);
}

TEST_F(EditorTest, ScriptUndoWaitsForStrokeEnd)
{
  EDIT::RegisterEditorEntryLua(L);
  EDIT::RegisterEditorLua(L);
  NumberBrushTypes();
  V::BrushType.Set(C::ebtTerrainChangeHeight);
  V::BrushSize.Set(900);
  V::BrushStrength.Set(1);
  V::BrushHeightChange.Set(500);
  V::BrushStrengthMultiplier.Set(1.0f);
  Ed().Reload(false);
  EXPECT_EQ(Results("return editor.GetDirtyFlag(-1), editor.GetDirtyFlag(0)"), "false|false");
  s_Cursor = Point(4800, 4800);
  Pelgin::Terrain& t = Terrain();
  // Vertex (16, 16) in rows of 33, index 544, lies under the cursor at (4800, 4800).
  size_t centre = 16 * 33 + 16;
  // Each press raises the ground of 1000 by 500, and each press with its release makes one undo
  // step.
  for (uint16_t want : {1500, 2000}) {
    EXPECT_EQ(Ed().OnMouse({T::LButtonDown, 0, 0, 0}), 0);
    EXPECT_EQ(t.m_pHeightMap[centre], want);
    EXPECT_EQ(Ed().OnMouse({T::LButtonUp, 0, 0, 0}), 0);
  }
  EXPECT_EQ(Ed().OnMouse({T::LButtonDown, 0, 0, 0}), 0);
  Results("editor.Undo()");  // during a stroke: nothing
  EXPECT_EQ(t.m_pHeightMap[centre], 2500);
  EXPECT_EQ(Ed().OnMouse({T::LButtonUp, 0, 0, 0}), 0);
  // The stroke is over, so undo works again: 2500 goes back to 2000, then to 1500. The visible
  // height map has to follow the real one.
  Results("editor.Undo() editor.Undo()");
  EXPECT_EQ(t.m_pHeightMap[centre], 1500);
  EXPECT_EQ(t.m_pVisHeightMap[centre], 1500);
  Results("editor.Redo()");
  EXPECT_EQ(t.m_pHeightMap[centre], 2000);
  EXPECT_EQ(Results("editor.ClearDirtyFlag(-1) return editor.GetDirtyFlag(-1)"), "false");
  V::BrushStrengthMultiplier.Set(0.0f);
}

TEST_F(EditorTest, CursorOffTheMapDrawsNothing)
{
  NumberBrushTypes();
  V::BrushType.Set(C::ebtTerrainSetHeight);
  V::BrushSize.Set(600);
  Ed().Reload(false);
  TestGr::GrRecorder gr;
  // One point before the map's edge and one just past it in each direction: 9600 itself is already
  // outside.
  for (Point p : {Point(-1, 100), Point(9600, 100), Point(100, 9600)}) {
    s_Cursor = p;
    Ed().OnMouse({T::MousePos, 0, 0, 0});
    Ed().Draw();
  }
  EXPECT_TRUE(gr.prims.empty());
  s_Cursor = Point(4800, 4800);
  Ed().OnMouse({T::MousePos, 0, 0, 0});
  Ed().Draw();
  // The same brush draws once the cursor is on the map, which shows that the recorder was
  // listening during the empty frames.
  EXPECT_EQ(gr.prims.size(), 1u);
}

// The water and prefab brushes mark the cursor with a 0.15 m ring on the
// ground; the vertex-push ring shows even with the cursor off the map.
TEST_F(EditorTest, PointMarkersAndThePushRingOffTheMap)
{
  NumberBrushTypes();
  V::BrushSize.Set(600);
  struct Case { Pelgin::LuaInt* pType; Point cursor; bool bRing015; size_t uMinPrims; } const kCases[] = {
      {&C::ebtAddWater, Point(4800, 4800), true, 1},
      {&C::ebtRemoveWater, Point(4800, 4800), true, 1},
      {&C::ebtSelectPrefab, Point(4800, 4800), true, 1},
      {&C::ebtAddWater, Point(-100, 4800), false, 0},
      {&C::ebtVertexPushHeight, Point(-100, 4800), false, 1}};
  for (const Case& c : kCases) {
    V::BrushType.Set(int32_t(*c.pType));
    Ed().Reload(false);
    // A new recorder for each case, so the counts do not add up.
    TestGr::GrRecorder gr;
    s_Cursor = c.cursor;
    Ed().OnMouse({T::MousePos, 0, 0, 0});
    Ed().Draw();
    EXPECT_GE(gr.prims.size(), c.uMinPrims) << c.pType->name;
    // At least 0 would hold for any count, so a minimum of 0 is checked as exactly none.
    if (c.uMinPrims == 0) {
      EXPECT_TRUE(gr.prims.empty()) << c.pType->name;
    }
    if (!c.bRing015 || gr.prims.empty())
      continue;
    // The marker is looked for in the last primitive, as a brush may draw others before it.
    const TestGr::GrPrim& ring = gr.prims.back();
    ASSERT_FALSE(ring.vertices.empty());
    for (const TestGr::GrVertexRec& v : ring.vertices) {
      EXPECT_EQ(v.uColor, 0xFFFFFFFFu);
      // Vertices are in metres and the cursor in centimetres, so the centre 4800 is 48.0.
      EXPECT_NEAR(std::hypot(v.x - 48.0f, v.y - 48.0f), 0.15f, 0.001f) << c.pType->name;
      // The ground at 1000 is 10.00 m; the ring lies 0.01 m above it.
      EXPECT_NEAR(v.z, 10.01f, 0.001f) << "on the ground";
    }
  }
  V::BrushSize.Set(0);
}

} // namespace
