// Mouse editing of objects end to end: terminal events queued and
// dispatched to the editor, a fake key state and real-time clock, one
// camera looking down over the cursor, and the engine's picker walking a
// small pick world over the real objects of the map. Clicks, rectangles,
// cycling picks, moves, turns, group rotations, scaling, cloning and the
// single-object placement brush, each with its undo record.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edMouseEdit.h"
#include "Pelgin/editor/edPlaceSingle.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/overlay/ovPickWorld.h"
#include "common/testLuaRun.h"
#include "common/testMouseEdit.h"
#include "common/testObjectWorld.h"

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;
namespace V = Pelgin::Var::EditorState;
namespace C = Pelgin::Var::const_;
namespace T = Corvel::Terminal;

namespace {

// Fence is the one class here with snap steps: 100 units for its position and 5400 for its angle,
// a quarter turn. The group rotation test depends on that angle step, while the other classes
// leave turns and moves unstepped.
constexpr char kMouseClasses[] = R"(
class("Crate", {"CObject"}, {})
class("Fence", {"CObject"}, {editor_snap_pos_step = 100, editor_snap_angle_step = 5400})
class("Lamp", {"CObject"}, {})
class("ParSystem", {"CObject"}, {})
FinishObjectClasses()
)";

using namespace MouseTest;

// Fixture for driving the editor as a user would. SetUp builds a small map, gives the script
// classes real class records, installs the fakes for keys, clock, camera and picking, and
// registers the editor as the terminal's event target. The helpers then queue mouse events and
// dispatch them at once, so a test can check positions, selection and undo count right after each
// call.
class MouseEditTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Mouse", 65, 65);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Mouse", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    // Objects and the map are reached through the current realm, as OfClass does with GetRealm, so
    // this comes before anything that makes or looks up objects.
    Pelgin::SetCurrentRealm(m_pRealm.get());
    Pelgin::RegisterDefaultStates();
    Pelgin::Entity::RebuildStateNames();
    RegisterObjectScripts(kMouseClasses);
    Pelgin::ReloadStaticClassData();
    // All five classes share the one m_Entity, so a flag set on it in a test holds for objects of
    // each of them. The loop assigns the flags outright, overwriting what was there.
    for (const char* pName : {"CObject", "Crate", "Fence", "Lamp", "ParSystem"}) {
      Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible);
      pClass->m_uClassFlags = Pelgin::cfLuaObject;
      pClass->m_uGameFlags = 0;
      pClass->m_pEntity = &m_Entity;
    }
    // Added with |= after the loop, because the loop's plain assignment of cfLuaObject would wipe
    // the snappable flag if this came first.
    Pelgin::Test::ObjectPools::Class("Fence")->m_uClassFlags |= Pelgin::cfEditorSnappable;
    // The keys, the pixel row and the clock are not members of the fixture, and TearDown does not
    // reset them. Tests end with keys still held, so without these lines the next test would start
    // with, say, Left Shift down.
    s_Keys.clear();
    s_nPixelY = 300;
    s_Clock.nReal = 1000;
    Pelgin::g_pGameClock.store(&s_Clock);
    Vistra::SetPickWorld(&m_PickWorld);
    InstallMouseLinks();
    // With snapping off, moved objects land where the pointer says and can be compared with exact
    // numbers. The test of the snapped group rotation turns it on again for itself.
    Pelgin::Var::EditorSnappingDisabled.Set(true);
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    // The brush type constants get their numbers here, and BrushType below must use the same ones:
    // 7 selects the object brush, and UseList later writes 11 for single placement. They have to
    // be set before Reload.
    C::ebtObjects.Set(7);
    C::ebtPlaceSingleObject.Set(11);
    V::Active.Set(1);
    V::BrushType.Set(7);
    EDIT::g_pEditor->Reload(true);
    EDIT::RegisterEditorLua(L);
    T::AddTarget(m_pEditor.Get());
    Run(R"(
      hooks = 0 sizes = {} calls = {} clones = 0 started = 0 dialogs = 0
      function EditorStartDraggingHook() started = started + 1 end
      function IsGroupsDlgOpen() return false end
      function GroupsDlgSetDrag() end
      function OpenDlgCloneGroup() dialogs = dialogs + 1 end
      function editor.EditorSelChangedHook() hooks = hooks + 1 sizes[#sizes + 1] = #editor.GetSel() end
      function Msg(kind, sub, objs, a, b, c, d)
        calls[#calls + 1] = {sub = sub, objs = objs, a = a, b = b, c = c, d = d}
        return 0
      end
      Collection = {next = 100}
      function Collection.Clone(k)
        clones = clones + 1
        if k == 4 then return Collection.missing.field end
        Collection.next = Collection.next + 1
        return Collection.next
      end
    )");
    Aim(Point(5000, 5000));
  }
  void TearDown() override
  {
    // The terminal was handed a plain pointer to the editor, so the editor leaves the target list
    // and the mouse capture is dropped before the reference below is released. A test that stops
    // in the middle of a drag could otherwise leave events going to a freed object.
    T::RemoveTarget(m_pEditor.Get());
    T::SetMouseCapture(nullptr);
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    EDIT::GetMouseEditLinks() = EDIT::MouseEditLinks();
    // The pick world is a member of this fixture, so the global pointer to it must be gone before
    // the fixture is destroyed.
    Vistra::SetPickWorld(nullptr);
    Pelgin::g_pGameClock.store(nullptr);
    Pelgin::Var::EditorSnappingDisabled.Set(false);
    Pelgin::Var::editor_sbStopAfterFirstPlaced.Set(false);
    Pelgin::Var::vistra::DisableGroupSelection.Set(0);
    V::Active.Set(0);
    V::BrushType.Set(0);
    V::ObjClassList.SetValue("");
    C::ebtObjects.Set(0);
    C::ebtPlaceSingleObject.Set(0);
    CloseWorld();
    Pelgin::DeleteClassManagers();
    GameWorldTest::TearDown();
  }

  EDIT::SelectObjectsBrush& Brush() { return *EDIT::GetSelectionBrush(); }
  // The cast is not checked at run time: the editor's undo object must really be an UndoQueue for
  // the counts and steps used by the tests.
  EDIT::UndoQueue& Undo() { return *static_cast<EDIT::UndoQueue*>(EDIT::g_pEditor->GetUndo()); }
  // Makes an object through the class's Lua constructor and fetches it from the global o, which
  // the next call overwrites. With z left at InvalidZ the object rests on the ground and its
  // stored z stays InvalidZ, which the undo tests compare against.
  GameObject* Make(const char* pClass, int32_t x, int32_t y, int32_t z = InvalidZ)
  {
    Run((std::string("o = ") + pClass + ":new()").c_str());
    GameObject* pObject = Obj("o");
    pObject->SetPos(Point(x, y, z), 0, 0);
    pObject->SetFlags(Pelgin::gofPermanent);
    return pObject;
  }
  // Sends one event and has it handled before returning. The pixel column stays at 400 while Aim
  // moves the camera so that the wanted ground point lies under it; only the scale tests change
  // the row, through s_nPixelY.
  void Mouse(uint32_t uKind, const Point& at)
  {
    Aim(at);
    T::QueueMouseEvent(uKind, 400, s_nPixelY, 0);
    T::DispatchQueuedEvents();
  }
  // The pointer over the sky, the camera looking where it did.
  void SkyMouse(uint32_t uKind)
  {
    // The flag has to stay up through the dispatch, since the editor looks at what is under the
    // pointer while it handles the event and not when the event is queued.
    s_bSky = true;
    T::QueueMouseEvent(uKind, 400, s_nPixelY, 0);
    T::DispatchQueuedEvents();
    s_bSky = false;
  }
  void Press(const Point& at) { Mouse(T::LButtonDown, at); }
  void Drag(const Point& at) { Mouse(T::MousePos, at); }
  void Release(const Point& at) { Mouse(T::LButtonUp, at); }
  void Click(const Point& at)
  {
    Press(at);
    Release(at);
  }
  // Resolves the selection in list order and leaves out entries whose object no longer resolves,
  // so the result can be shorter than the list. Tests that do not care about order compare
  // SelectedSet instead.
  std::vector<GameObject*> Selected()
  {
    std::vector<GameObject*> out;
    Pelgin::ObjList& list = EDIT::g_pEditor->GetSelection();
    for (size_t i = 0; i < list.GetCount(); ++i)
      if (GameObject* pObject = list.ResolveAt(i))
        out.push_back(pObject);
    return out;
  }
  std::set<GameObject*> SelectedSet()
  {
    // Kept in a local so that begin and end belong to the same vector; two calls to Selected would
    // give iterators into two different ones.
    auto v = Selected();
    return std::set<GameObject*>(v.begin(), v.end());
  }
  // Several results come back as one text joined by a bar, so returning 1 and 0 reads as "1|0".
  std::string Lua(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk); }
  // Live objects of a class on the map.
  std::vector<GameObject*> OfClass(const char* pClass)
  {
    std::vector<GameObject*> out;
    struct Collect : Pelgin::IMapEnum
    {
      int32_t Visit(GameObject* p) override
      {
        // Ended objects are left out even if the walk still passes them. Objects hanging from the
        // cursor are counted, which is why the placement tests filter on gofEditorCursorObj or
        // expect one more than was placed.
        if (p->m_pClass && p->m_pClass->m_Name == name && !p->IsDone())
          pOut->push_back(p);
        return kContinue;
      }
      Corvel::StrID name;
      std::vector<GameObject*>* pOut;
    } visitor;
    visitor.name = Corvel::StrID(pClass);
    visitor.pOut = &out;
    Pelgin::GetRealm()->GetMap()->EnumAllObjects(visitor);
    return out;
  }

  Pelgin::Entity m_Entity;
  MapPickWorld m_PickWorld;
  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
};

// ---- Clicks and rectangles ------------------------------------------------

TEST_F(MouseEditTest, AClickOnTheGroundClearsTheSelectionAndUndoBringsItBack)
{
  GameObject* a = Make("Crate", 3000, 3000);
  GameObject* b = Make("Crate", 4000, 3000);
  Brush().ChangeSelection({a, b});
  size_t nUndo = Undo().GetUndoCount();
  Click(Point(8000, 8000));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(Brush().GetMode(), 0);
  EXPECT_EQ(Undo().GetUndoCount(), nUndo + 1);
  // One hook call in all, and it saw an empty selection. So the ChangeSelection made by the test
  // ran no hook, and the click ran it once, after the selection had been cleared.
  EXPECT_EQ(Lua("return hooks, sizes[#sizes]"), "1|0");
  Undo().Undo();
  EXPECT_EQ(SelectedSet(), (std::set<GameObject*>{a, b}));
}

TEST_F(MouseEditTest, AClickSelectsTheObjectUnderTheCursorAndLeftShiftAddsRightShiftRemoves)
{
  GameObject* a = Make("Crate", 3000, 3000);
  GameObject* b = Make("Crate", 6000, 3000);
  Click(Point(3000, 3000));
  EXPECT_EQ(Selected(), std::vector<GameObject*>{a});
  s_Keys = {EDIT::kKeyLShift};
  Click(Point(6000, 3000));
  EXPECT_EQ(SelectedSet(), (std::set<GameObject*>{a, b}));
  s_Keys = {EDIT::kKeyRShift};
  Click(Point(3000, 3000));
  EXPECT_EQ(Selected(), std::vector<GameObject*>{b});
  // Membership is kept twice, in the selection list and as a flag on the object, and a removal has
  // to update both.
  EXPECT_FALSE(a->GetGameFlags() & Pelgin::gofEditorSelection);
  Undo().Undo();
  EXPECT_EQ(SelectedSet(), (std::set<GameObject*>{a, b}));
}

TEST_F(MouseEditTest, LeftShiftRectangleKeepsTheOldSelectionAtEveryUpdate)
{
  GameObject* old = Make("Crate", 2000, 2000);
  GameObject* in = Make("Crate", 6000, 6000);
  Brush().ChangeSelection({old});
  s_Keys = {EDIT::kKeyLShift};
  Press(Point(5000, 5000));
  EXPECT_EQ(Brush().GetMode(), 1);
  // The rectangle passes over the old object and leaves it again.
  for (const Point& p : {Point(7000, 7000), Point(1000, 1000), Point(7000, 7000)}) {
    Drag(p);
    EXPECT_TRUE(SelectedSet().count(old)) << p.x;
  }
  Release(Point(7000, 7000));
  EXPECT_EQ(SelectedSet(), (std::set<GameObject*>{old, in}));
  Undo().Undo();
  EXPECT_EQ(Selected(), std::vector<GameObject*>{old});
}

TEST_F(MouseEditTest, TheRectangleIsAxisAlignedAtHeadingZeroAndTurnsTwoCornersOtherwise)
{
  Aim(Point(5000, 5000));
  ASSERT_EQ(EDIT::CameraHeading(), 0);
  Brush().SetRectangleStart(Point(1000, 2000, InvalidZ), false);
  Brush().UpdateRectangle(Point(3000, 3000, InvalidZ));
  const Point* c = Brush().GetCorners();
  // The corners run round from the start point: the start, then the cursor's x with the start's y,
  // the cursor, and the start's x with the cursor's y.
  EXPECT_EQ(c[0], Point(1000, 2000, InvalidZ));
  EXPECT_EQ(c[1], Point(3000, 2000, InvalidZ));
  EXPECT_EQ(c[2], Point(3000, 3000, InvalidZ));
  EXPECT_EQ(c[3], Point(1000, 3000, InvalidZ));
  // Looking along +y the heading is 16200: corners 1 and 3 turn by 2 x (5400 - 16200) about the centre.
  Aim(Point(5000, 5000), 0.0f, 0.01f);
  ASSERT_EQ(EDIT::CameraHeading(), 16200);
  Brush().SetRectangleStart(Point(1000, 2000, InvalidZ), false);
  Brush().UpdateRectangle(Point(3000, 3000, InvalidZ));
  c = Brush().GetCorners();
  EXPECT_EQ(c[0], Point(1000, 2000, InvalidZ));
  EXPECT_EQ(c[2], Point(3000, 3000, InvalidZ));
  // The centre of (1000, 2000) and (3000, 3000) is (2000, 2500), so corner 1 lies at (1000, -500)
  // from it and corner 3 at (-1000, 500). Those offsets are rotated and added back to the centre.
  // The amount is -21600, one whole turn in units where 5400 is a quarter.
  Point expected1, expected3;
  Point::Rotate2D(expected1, Point(1000, -500, InvalidZ), 2 * (5400 - 16200));
  Point::Rotate2D(expected3, Point(-1000, 500, InvalidZ), 2 * (5400 - 16200));
  EXPECT_EQ(c[1], Point(2000 + expected1.x, 2500 + expected1.y, InvalidZ));
  EXPECT_EQ(c[3], Point(2000 + expected3.x, 2500 + expected3.y, InvalidZ));
}

TEST_F(MouseEditTest, RectanglesSkipParticleSystemsAndInvisibleObjectsButAClickTakesThem)
{
  GameObject* crate = Make("Crate", 6000, 6000);
  GameObject* par = Make("ParSystem", 6500, 6000);
  GameObject* ghost = Make("Crate", 6000, 6500);
  ghost->ClearEnumFlags(Pelgin::efVisible);
  Press(Point(5000, 5000));
  Drag(Point(7000, 7000));
  Release(Point(7000, 7000));
  EXPECT_EQ(Selected(), std::vector<GameObject*>{crate});
  s_Keys = {EDIT::kKeyLShift};
  Click(Point(6500, 6000));
  EXPECT_TRUE(SelectedSet().count(par));
}

TEST_F(MouseEditTest, AReleaseWithin150msMovesNothingAndRecordsOnlyASelectionChange)
{
  GameObject* a = Make("Crate", 3000, 3000);
  Point before = a->m_pos;
  Press(Point(3000, 3000));
  EXPECT_EQ(Brush().GetMode(), 3);
  // One millisecond short of the hold time a press needs before it becomes a move. The drag tests
  // that want a move advance the clock by 200 instead.
  s_Clock.nReal += 149;
  Drag(Point(4000, 4000));
  Release(Point(4000, 4000));
  EXPECT_EQ(a->m_pos, before);
  EXPECT_EQ(Selected(), std::vector<GameObject*>{a});
  EXPECT_FALSE(a->GetGameFlags() & Pelgin::gofEditorCursorObj);
  Undo().Undo();  // a selection change: the object stays where it is
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(a->m_pos, before);
}

TEST_F(MouseEditTest, WithTheLockOnClicksAndRectanglesChangeNothing)
{
  GameObject* a = Make("Crate", 3000, 3000);
  GameObject* b = Make("Crate", 6000, 6000);
  Brush().ChangeSelection({a});
  Brush().SetLocked(true);
  Click(Point(6000, 6000));
  EXPECT_EQ(Selected(), std::vector<GameObject*>{a});
  Press(Point(5000, 5000));
  Drag(Point(7000, 7000));
  Release(Point(7000, 7000));
  EXPECT_EQ(Selected(), std::vector<GameObject*>{a});
  EXPECT_FALSE(b->GetGameFlags() & Pelgin::gofEditorSelection);
  Brush().SetLocked(false);
}

TEST_F(MouseEditTest, RightAltCyclesThroughStackedObjectsSkippingThoseTheFilterRejects)
{
  GameObject* low = Make("Crate", 3000, 3000, 0);
  GameObject* mid = Make("Lamp", 3000, 3000, 500);
  GameObject* high = Make("Crate", 3000, 3000, 1000);
  Brush().SetFilter("Crate");
  s_Keys = {EDIT::kKeyRAlt, EDIT::kKeyLShift};
  std::vector<GameObject*> seen;
  for (int k = 0; k < 4; ++k) {
    // Left Shift adds to the selection, so it is emptied before each click; the single object
    // found afterwards is then the one this click picked. The position in the cycle outlives the
    // clearing, or the same crate would come up each time.
    Brush().ClearSelection();
    Click(Point(3000, 3000));
    ASSERT_EQ(Selected().size(), 1u) << k;
    seen.push_back(Selected()[0]);
  }
  // Farthest first from the index after the last: the two crates in turn, never the lamp.
  EXPECT_EQ(seen, (std::vector<GameObject*>{high, low, high, low}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), mid), 0);
}

// ---- Rectangle updates by change against the plain passes ----------------

// What happens to one object of the world before a step of the drag.
struct WorldChange
{
  // kHide and kLeaveMap take away different enumeration flags and leave the object where it
  // stands; kEnd ends the object. These are ways for an object to drop out of the rectangle's
  // reach without the cursor passing over it.
  enum Kind { kNothing, kMove, kEnd, kHide, kLeaveMap } kind = kNothing;
  // An index from 0 into the list MakeWorld returns, so 14 here is the object that Describe prints
  // as 15.
  int nObject = 0;
  Point to{0, 0, InvalidZ};
};

// One update of the drag. The change is applied first and the rectangle then goes to the cursor,
// so the update meets a world that differs from the one it last saw.
struct RectStep
{
  Point cursor;
  WorldChange change = {};
};

// A whole drag to be played twice, once by each way of updating the rectangle. The defaults stand
// for a camera at heading 0, a rectangle that replaces the selection and no locked collection.
struct RectSequence
{
  const char* pName;
  Point start;
  std::vector<RectStep> steps;
  bool bTurned = false;
  bool bAdditive = false;
  int32_t nLockedCollection = 0;
  bool bExpands = false;  // some update reaches a group or a collection
};

// GoogleTest finds this by argument lookup and shows the sequence's name in its messages in place
// of the struct's raw bytes. It must stay in the same namespace as the type.
void PrintTo(const RectSequence& seq, std::ostream* pOut) { *pOut << seq.pName; }

// Compares two ways of updating a selection rectangle. Each sequence is run with the plain passes
// forced and again with updates by change, each time on a freshly made world, and the described
// state must match after every update.
class RectangleChangeTest : public MouseEditTest, public testing::WithParamInterface<RectSequence>
{
protected:
  // 13 x 13 crates 500 apart from (1000, 1000), then the odd ones: a
  // particle system, an invisible crate, a crate attached to a lamp, a
  // grouped pair, a pair in collection 3 and a crate beyond the map's edge.
  // Objects are named by their number in this list from 1 on.
  std::vector<GameObject*> MakeWorld()
  {
    // The grid takes indices 0 to 168, row by row, so index 13 * j + i is at (1000 + 500 i, 1000 +
    // 500 j). The sequences and Run refer to objects by these indices, so new objects must go at
    // the end. After the grid come the particle system at 169, the hidden crate at 170, the
    // attached crate at 171 and the rest up to 178.
    std::vector<GameObject*> o;
    for (int j = 0; j < 13; ++j)
      for (int i = 0; i < 13; ++i)
        o.push_back(Make("Crate", 1000 + 500 * i, 1000 + 500 * j));
    o.push_back(Make("ParSystem", 3250, 3250));
    o.push_back(Make("Crate", 3750, 3250));
    o.back()->ClearEnumFlags(Pelgin::efVisible);
    // The walk meets the attached crate, then another, then the lamp.
    o.push_back(Make("Crate", 4250, 4250));
    o.push_back(Make("Crate", 4300, 4300));
    o.push_back(Make("Lamp", 4250, 4250));
    // Three from the end is the crate at (4250, 4250), index 171; the lamp just added is the
    // parent. The crate at 172 sits between them so that parent and child are not neighbours in
    // the walk.
    EXPECT_TRUE(o.back()->Attach(o[o.size() - 3], 0));
    o.push_back(Make("Crate", 7600, 2000));
    o.push_back(Make("Crate", 7600, 2400));
    Pelgin::ObjList pair;
    pair.Add(o[o.size() - 2]->m_handle);
    pair.Add(o.back()->m_handle);
    Pelgin::GroupObjects(pair);
    o.push_back(Make("Crate", 7600, 5000));
    o.back()->SetCollectionIndex(3);
    o.push_back(Make("Crate", 7600, 5400));
    o.back()->SetCollectionIndex(3);
    o.push_back(Make("Crate", 1200, 1200));
    o.back()->SetPos(Point(900000, 1200, InvalidZ), 0, 0);
    return o;
  }
  static void Apply(const WorldChange& c, const std::vector<GameObject*>& o)
  {
    switch (c.kind) {
    case WorldChange::kMove: o[size_t(c.nObject)]->SetPos(c.to, 0, 0); break;
    case WorldChange::kEnd: o[size_t(c.nObject)]->Done(false); break;
    case WorldChange::kHide: o[size_t(c.nObject)]->ClearEnumFlags(Pelgin::efVisible); break;
    case WorldChange::kLeaveMap: o[size_t(c.nObject)]->ClearEnumFlags(Pelgin::efMapVisible); break;
    case WorldChange::kNothing: break;
    }
  }
  // The selection list by object number (0 for a cleared entry, ? for any
  // other handle), then the numbers of the objects carrying the flag.
  static std::string Describe(const std::vector<GameObject*>& o, const std::vector<Pelgin::Handle>& handles)
  {
    // Objects are written by number because the two runs make different objects with different
    // handles; numbers are what lets their states be compared as text. Writing the list in order
    // also makes a difference in order show up, not just one in membership.
    std::string s = "list";
    for (Pelgin::Handle h : EDIT::g_pEditor->GetSelection().m_Handles) {
      auto it = std::find(handles.begin(), handles.end(), h);
      s += h == 0 ? " 0" : it == handles.end() ? " ?" : " " + std::to_string(it - handles.begin() + 1);
    }
    s += " | flags";
    for (size_t i = 0; i < o.size(); ++i)
      if (o[i]->GetGameFlags() & Pelgin::gofEditorSelection)
        s += " " + std::to_string(i + 1);
    return s;
  }
  // The world made anew, a selection set up (with an entry whose flag was
  // taken away behind the list's back) and the drag run; the state after
  // each update. The world is ended afterwards.
  std::vector<std::string> Run(const RectSequence& seq, bool bPlain)
  {
    // This Run takes a sequence and hides the inherited Run that executes Lua, so code inside this
    // class cannot call the Lua one without naming its base.
    std::vector<GameObject*> o = MakeWorld();
    // The handles are copied before the first step, so an object that a step ends can still be
    // told by its number if its entry remains in the list.
    std::vector<Pelgin::Handle> handles;
    for (GameObject* p : o)
      handles.push_back(p->m_handle);
    // Indices 0, 14, 28, 60 and 168 stand at (1000, 1000), (1500, 1500), (2000, 2000), (5000,
    // 3000) and (7000, 7000), so most rectangles start with some selected objects inside and some
    // outside.
    Brush().ChangeSelection({o[0], o[14], o[28], o[60], o[168]});
    // Goes straight into the list, past the brush. With the flag taken from object 60 on the next
    // line, the drag starts from a list that the brush did not build by itself, and both ways must
    // deal with it alike.
    EDIT::g_pEditor->GetSelection().Add(o[100]->m_handle);
    o[60]->ClearFlags(Pelgin::gofEditorSelection);
    Pelgin::SetLockedCollection(seq.nLockedCollection);
    Brush().SetPlainRectanglePasses(bPlain);
    std::vector<std::string> states;
    Brush().SetRectangleStart(seq.start, seq.bAdditive);
    for (const RectStep& step : seq.steps) {
      Apply(step.change, o);
      Brush().UpdateRectangle(step.cursor);
      states.push_back(Describe(o, handles));
    }
    // The lock and the forced passes outlast this call, so both are put back for the next run. The
    // selection is cleared while its objects still exist, and they are ended last.
    Pelgin::SetLockedCollection(0);
    Brush().SetPlainRectanglePasses(false);
    Brush().ClearSelection();
    for (GameObject* p : o)
      p->Done(false);
    return states;
  }
};

TEST_P(RectangleChangeTest, LeavesTheSelectionThePlainPassesLeaveAtEveryStep)
{
  const RectSequence& seq = GetParam();
  if (seq.bTurned)
    Aim(Point(5000, 5000), 0.0f, 0.01f);
  std::vector<std::string> plain = Run(seq, true);
  // Read between the two runs, so the difference covers the second run alone; the first one,
  // forced to the plain passes, would otherwise be counted in.
  uint32_t uPlainBefore = Brush().GetPlainRectangleUpdates();
  std::vector<std::string> changed = Run(seq, false);
  uint32_t uPlainUpdates = Brush().GetPlainRectangleUpdates() - uPlainBefore;
  ASSERT_EQ(changed.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i)
    EXPECT_EQ(changed[i], plain[i]) << "after update " << i + 1;
  // Guards the comparison itself. Without groups or collections in reach the second run must not
  // have used the plain passes at all, or it would only have been compared with itself; with them,
  // at least one update must have fallen back.
  if (seq.bExpands) {
    EXPECT_GT(uPlainUpdates, 0u) << "a group or collection in reach takes the plain passes";
  } else {
    EXPECT_EQ(uPlainUpdates, 0u);
  }
}

using Step = RectStep;
using Change = WorldChange;
// In the crossing sequence object 0 leaves for (5000, 5000) before the first update, object 100
// comes in to (2000, 2000), then 14 is ended, 28 hidden and 2 taken off the map, all inside the
// rectangle; the last two steps bring 0 back and send 100 out. The group pair stands at x 7600, y
// 2000 and 2400, and the collection at y 5000 and 5400, so a cursor at (8000, 6000) reaches both.
// With collection 3 locked, the same reach must not need the plain passes.
const RectSequence kRectSequences[] = {
    {"Growing", Point(900, 900), {{Point(2000, 2000)}, {Point(3400, 3400)}, {Point(4600, 4600)}, {Point(7100, 7100)}}},
    {"Shrinking", Point(900, 900), {{Point(7100, 7100)}, {Point(4600, 4600)}, {Point(2000, 2000)}, {Point(900, 900)}}},
    {"SwingingAboutThePress",
     Point(4000, 4000),
     {{Point(7000, 1000)}, {Point(1000, 7000)}, {Point(7000, 7000)}, {Point(1000, 1000)}, {Point(4000, 3000)}}},
    {"SwingingWithTheCameraTurned",
     Point(4000, 4000),
     {{Point(7000, 1000)}, {Point(1000, 7000)}, {Point(7000, 7000)}, {Point(1000, 1000)}, {Point(4000, 3000)}},
     true},
    {"AddingToTheSelection",
     Point(3100, 3100),
     {{Point(6000, 6000)}, {Point(2000, 2000)}, {Point(6500, 1500)}, {Point(3100, 3100)}},
     false,
     true},
    {"ObjectsCrossingTheEdgesBetweenUpdates",
     Point(900, 900),
     {{Point(3000, 3000), {Change::kMove, 0, Point(5000, 5000, InvalidZ)}},
      {Point(3100, 3100), {Change::kMove, 100, Point(2000, 2000, InvalidZ)}},
      {Point(3200, 3200), {Change::kEnd, 14}},
      {Point(3300, 3300), {Change::kHide, 28}},
      {Point(3400, 3400), {Change::kLeaveMap, 2}},
      {Point(5000, 5000), {Change::kMove, 0, Point(1000, 1000, InvalidZ)}},
      {Point(2000, 5000), {Change::kMove, 100, Point(6000, 6000, InvalidZ)}}}},
    {"ReachingGroupsAndCollections",
     Point(6000, 1000),
     {{Point(8000, 3000)}, {Point(8000, 6000)}, {Point(6000, 1500)}},
     false,
     false,
     0,
     true},
    {"InsideALockedCollection", Point(900, 900), {{Point(8000, 6000)}, {Point(3000, 3000)}}, false, false, 3},
    {"BeyondTheMapsEdge", Point(899000, 900), {{Point(901000, 2000)}, {Point(901000, 900)}, {Point(899000, 1500)}}},
    {"TheSameRectangleAgain", Point(1000, 1000), {{Point(3000, 3000)}, {Point(3000, 3000)}, {Point(3000, 3001)}}},
};

// The names become part of the test names, so each pName must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, RectangleChangeTest, testing::ValuesIn(kRectSequences),
                         [](const testing::TestParamInfo<RectSequence>& info) { return info.param.pName; });

// ---- Drags ----------------------------------------------------------------

TEST_F(MouseEditTest, AMoveKeepsTheLowestHeightAndUndoRestoresStoredPositions)
{
  GameObject* a = Make("Crate", 3000, 3000, 500);
  GameObject* b = Make("Crate", 3500, 3000, 800);
  // This one has no stored height. It is here so that undo is seen to restore InvalidZ itself, not
  // the ground height the object had at the time.
  GameObject* ground = Make("Crate", 3000, 3500);
  Brush().ChangeSelection({a, b, ground});
  Press(Point(3000, 3000));
  ASSERT_EQ(Brush().GetMode(), 3);
  s_Clock.nReal += 200;
  Drag(Point(5000, 6000));
  Release(Point(5000, 6000));
  // Lowered onto 500 along the ray, the clicked object lands near the cursor at its own height.
  EXPECT_NEAR(a->m_pos.x, 5000, 30);
  EXPECT_NEAR(a->m_pos.y, 6000, 30);
  EXPECT_EQ(a->m_pos.z, 500);
  EXPECT_EQ(b->m_pos.z, 800);
  EXPECT_EQ(b->m_pos.x - a->m_pos.x, 500);
  Undo().Undo();
  EXPECT_EQ(a->m_pos, Point(3000, 3000, 500));
  EXPECT_EQ(b->m_pos, Point(3500, 3000, 800));
  EXPECT_EQ(ground->m_pos, Point(3000, 3500, InvalidZ));  // back on the ground, not pinned at a height
  Undo().Redo();
  EXPECT_NEAR(a->m_pos.x, 5000, 30);
}

// The pointer over the sky has no ground under it: objects dragged there
// stay where the ground last left them (they were flung to the map's edge),
// and a rectangle begun there starts where the pointer meets the ground.
TEST_F(MouseEditTest, ThePointerOverTheSkyMovesNothingAndStartsNoRectangle)
{
  GameObject* a = Make("Crate", 3000, 3000);
  Brush().ChangeSelection({a});
  Press(Point(3000, 3000));
  ASSERT_EQ(Brush().GetMode(), 3);
  s_Clock.nReal += 200;
  Drag(Point(5000, 6000));
  // Both the move and the release happen over the sky: the release must finish the drag with the
  // last ground position, near (5000, 6000), and still record it for the undo below.
  SkyMouse(T::MousePos);
  SkyMouse(T::LButtonUp);
  EXPECT_NEAR(a->m_pos.x, 5000, 30);
  EXPECT_NEAR(a->m_pos.y, 6000, 30);
  Undo().Undo();
  EXPECT_EQ(a->m_pos, Point(3000, 3000, InvalidZ));

  Make("Crate", 6000, 1000); // inside a rectangle from the sky's point
  Brush().ClearSelection();
  Aim(Point(9000, 9000));
  SkyMouse(T::LButtonDown);
  ASSERT_EQ(Brush().GetMode(), 1);
  // The first point on the ground becomes the rectangle's start, and the next drag sets the
  // opposite corner. The crate at (3000, 3000) lies between the two, the one at (6000, 1000) does
  // not.
  Drag(Point(5000, 5000));
  Drag(Point(2000, 2000));
  SkyMouse(T::MousePos);
  Release(Point(2000, 2000));
  EXPECT_EQ(SelectedSet(), std::set<GameObject*>{a}) << "the rectangle from (5000, 5000) to (2000, 2000)";
}

// A turn begun over the sky has no bearing to start from: the first ground
// point gives it, so the objects turn only as the pointer goes round from
// there (they swung toward the sky's mark at the first ground point).
TEST_F(MouseEditTest, ATurnBegunOverTheSkyStartsWhereThePointerMeetsTheGround)
{
  GameObject* a = Make("Crate", 3000, 3000);
  GameObject* b = Make("Crate", 5000, 3000);
  // Each object facing the pointer (Alt+Shift), or the pair round its centre (4000, 3000) (Caps Lock).
  const struct
  {
    std::set<int32_t> keys;
    int32_t nMode;
    GameObject* pWatched;
    Point reference; // due north of a, or of the centre
  } kCases[] = {{{EDIT::kKeyLAlt, EDIT::kKeyLShift}, 4, a, Point(3000, 6000)},
                {{EDIT::kKeyCapsLock}, 5, b, Point(4000, 6000)}};
  // The rotation round the centre has to stay the last case: its undo makes new objects, so a and
  // b could not be selected again for a further round. The point (1000, 3000) is due west of both
  // a and the centre, so it serves as the end of either turn.
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.nMode);
    Brush().ChangeSelection({a, b});
    s_Keys = k.keys;
    Aim(Point(9000, 9000));
    SkyMouse(T::LButtonDown);
    ASSERT_EQ(Brush().GetMode(), k.nMode);
    SkyMouse(T::MousePos);
    Drag(k.reference);
    EXPECT_EQ(k.pWatched->m_angle, 0);
    Drag(Point(1000, 3000)); // due west: a quarter turn
    // The keys go up before the button does; the mode was chosen at the press and the turn still
    // finishes as begun.
    s_Keys.clear();
    Release(Point(1000, 3000));
    EXPECT_EQ(k.pWatched->m_angle, 5400);
    Undo().Undo(); // a rotation round the centre brings back objects made anew
    for (GameObject* pCrate : OfClass("Crate"))
      EXPECT_EQ(pCrate->m_angle, 0);
  }
}

TEST_F(MouseEditTest, OnlyCallbackObjectsAreReportedInCallbackMove)
{
  GameObject* a = Make("Crate", 3000, 3000);
  GameObject* b = Make("Crate", 3500, 3000);
  b->SetFlags(Pelgin::gofEditorCallback);
  Brush().ChangeSelection({a, b});
  Press(Point(3000, 3000));
  s_Clock.nReal += 200;
  Drag(Point(4000, 3000));
  Release(Point(4000, 3000));
  // Both crates move, yet one call is expected, and the assert checks that it lists a single
  // object with one entry in each of its two parallel lists.
  EXPECT_EQ(Lua("local n = 0 for _, c in ipairs(calls) do if c.sub == 'CallbackMove' then n = n + 1 "
                "assert(#c.objs == 1 and #c.a == 1 and #c.b == 1) end end return n"),
            "1");
}

TEST_F(MouseEditTest, AScaleDragStaysWithinTheScaleLimits)
{
  GameObject* a = Make("Crate", 3000, 3000);
  Brush().ChangeSelection({a});
  // Upwards from row 300 enlarges and downwards shrinks: 450 gives 65 percent. Rows 150 and 0 both
  // give 200, and 599 and 600 both give 50, so the scale is held between 50 and 200 percent even
  // at the screen's edges.
  const struct
  {
    int32_t y;
    int32_t scale;
  } kCases[] = {{300, 100}, {0, 200}, {150, 200}, {599, 50}, {450, 65}, {600, 50}};
  for (const auto& k : kCases) {
    // The row of the press is what the drag is measured from, so it goes back to 300 before each
    // case; the row left by the case before would change the result.
    s_nPixelY = 300;
    s_Keys = {EDIT::kKeyLShift};
    Press(Point(3000, 3000));
    ASSERT_EQ(Brush().GetMode(), 6);
    s_nPixelY = k.y;
    Drag(Point(3000, 3000));
    s_Keys.clear();
    Release(Point(3000, 3000));
    EXPECT_EQ(a->GetScale(), k.scale) << k.y;
    Undo().Undo();
    EXPECT_EQ(a->GetScale(), 100) << k.y;
    Brush().ChangeSelection({a});
  }
}

TEST_F(MouseEditTest, AScaleFromTheBottomRowGivesOneHundredPercentNotNaN)
{
  GameObject* a = Make("Crate", 3000, 3000);
  Brush().ChangeSelection({a});
  s_nPixelY = 600;  // m0 = 1
  s_Keys = {EDIT::kKeyLShift};
  Press(Point(3000, 3000));
  Drag(Point(3000, 3000));
  Release(Point(3000, 3000));
  EXPECT_EQ(a->GetScale(), 100);
}

TEST_F(MouseEditTest, ATurnAtThePressBearingChangesNoAngleAndATiltedTurnUndoesToItsAxis)
{
  GameObject* a = Make("Crate", 3000, 3000);
  a->SetAxis(Point(0, 2896, 2896), 0, 0);
  a->SetAngle(1200, 0, 0);
  // Read back from the object after both setters, so later comparisons are with what the object
  // really stored and do not depend on rounding.
  Point axis0 = Point(a->m_axis[0], a->m_axis[1], a->m_axis[2]);
  Brush().ChangeSelection({a});
  s_Keys = {EDIT::kKeyLAlt, EDIT::kKeyLShift};
  Press(Point(5000, 3000));
  ASSERT_EQ(Brush().GetMode(), 4);
  // The crate is at (3000, 3000), so (5000, 3000) and (7000, 3000) are both due east of it and
  // differ in distance alone. Distance must not count: neither the angle nor the tilted axis may
  // change, not even by rounding. The point (3000, 5000) is then due north.
  Drag(Point(7000, 3000));  // the same bearing
  EXPECT_EQ(a->m_angle, 1200);
  EXPECT_EQ(Point(a->m_axis[0], a->m_axis[1], a->m_axis[2]), axis0);
  Drag(Point(3000, 5000));  // a quarter turn
  Release(Point(3000, 5000));
  EXPECT_NE(Point(a->m_axis[0], a->m_axis[1], a->m_axis[2]), axis0);
  EXPECT_EQ(Selected(), std::vector<GameObject*>{a});
  Undo().Undo();
  EXPECT_EQ(a->m_angle, 1200);
  EXPECT_EQ(Point(a->m_axis[0], a->m_axis[1], a->m_axis[2]), axis0);
}

TEST_F(MouseEditTest, CapsLockHeldRotatesTheGroupInTheSnappableObjectsAngleStep)
{
  GameObject* fence = Make("Fence", 3000, 3000);
  GameObject* crate = Make("Crate", 4000, 3000);
  Pelgin::Var::EditorSnappingDisabled.Set(false);
  Brush().ChangeSelection({fence, crate});
  // Not held (a toggled Caps Lock reads as up): a plain press on the selection.
  Press(Point(3000, 3000));
  EXPECT_EQ(Brush().GetMode(), 3);
  Release(Point(3000, 3000));
  Brush().ChangeSelection({fence, crate});
  s_Keys = {EDIT::kKeyCapsLock};
  // The press is due east of the pair's centre and the drag goes to a point due north of it, which
  // makes one step of 5400. The crate has no angle step of its own, so the fence's step serves for
  // the whole group.
  Press(Point(6000, 3000));
  ASSERT_EQ(Brush().GetMode(), 5);
  Drag(Point(3500, 4000));  // about 80 degrees round the centre (3500, 3000)
  Release(Point(3500, 4000));
  EXPECT_EQ(fence->m_angle % 5400, 0);
  EXPECT_EQ(fence->m_angle, 5400);
  EXPECT_EQ(OfClass("Fence").size(), 1u);
  Undo().Undo();
  // Undoing a group rotation brings back new objects, so the fence is looked up by class again and
  // the old pointer is not used.
  std::vector<GameObject*> fences = OfClass("Fence");
  ASSERT_EQ(fences.size(), 1u);
  EXPECT_EQ(fences[0]->m_angle, 0);
  EXPECT_EQ(fences[0]->m_pos.x, 3000);
}

// ---- Cloning --------------------------------------------------------------

TEST_F(MouseEditTest, CtrlPressClonesTheSelectionAndTheReleaseSelectsTheClones)
{
  GameObject* a = Make("Crate", 3000, 3000);
  GameObject* b = Make("Crate", 3500, 3000);
  Pelgin::ObjList pair;
  pair.Add(a->m_handle);
  pair.Add(b->m_handle);
  Pelgin::GroupObjects(pair);
  // Naming one member selects the whole group, hence two selected objects on the next line.
  Brush().ChangeSelection({a});
  ASSERT_EQ(Selected().size(), 2u);
  s_Keys = {EDIT::kKeyCtrl};
  Press(Point(3000, 3000));
  EXPECT_EQ(Brush().GetMode(), 3);
  s_Clock.nReal += 200;
  Drag(Point(6000, 6000));
  Release(Point(6000, 6000));
  // The drag carries the clones, so the originals keep their places, and the release leaves only
  // the clones selected. One undo then takes away both clones and selects the originals again,
  // although just one of them was named at the start.
  EXPECT_EQ(a->m_pos, Point(3000, 3000, InvalidZ));
  EXPECT_EQ(b->m_pos, Point(3500, 3000, InvalidZ));
  std::vector<GameObject*> sel = Selected();
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_FALSE(SelectedSet().count(a) || SelectedSet().count(b));
  EXPECT_EQ(Pelgin::GetObjectsInGroup(sel[0]).size(), 2u);  // one new group of the two clones
  EXPECT_EQ(OfClass("Crate").size(), 4u);
  Undo().Undo();
  EXPECT_EQ(OfClass("Crate").size(), 2u);
  EXPECT_EQ(SelectedSet(), (std::set<GameObject*>{a, b}));
}

TEST_F(MouseEditTest, ClonesOfTwoCollectionsAskForTwoNewOnesAndAFailedCloneLeavesNone)
{
  GameObject* a = Make("Crate", 3000, 3000);
  GameObject* b = Make("Crate", 3200, 3000);
  GameObject* c = Make("Crate", 3400, 3000);
  a->SetCollectionIndex(3);
  b->SetCollectionIndex(3);
  c->SetCollectionIndex(4);
  Brush().CloneSelection({a, b, c});
  // One request for each collection and not for each object: a and b share collection 3, so three
  // objects make two calls, the second being the one that fails.
  EXPECT_EQ(Lua("return clones"), "2");
  std::vector<GameObject*> crates = OfClass("Crate");
  std::vector<int32_t> collections;
  for (GameObject* p : crates)
    if (p != a && p != b && p != c)
      collections.push_back(p->GetCollectionIndex());
  std::sort(collections.begin(), collections.end());
  // The clones of a and b share the new collection 101. The clone of c is still made, but with
  // index 0, since the call for collection 4 raised an error.
  EXPECT_EQ(collections, (std::vector<int32_t>{0, 101, 101}));
}

// ---- Single placement -----------------------------------------------------

class PlaceSingleTest : public MouseEditTest
{
protected:
  void UseList(const char* pList)
  {
    // The class list and the brush type are both read by the Reload at the end, so they are set
    // before it. The stub reports no descendants for a class, which keeps the brush to the classes
    // named in the list.
    V::ObjClassList.SetValue(pList);
    V::BrushType.Set(11);
    Run("function ClassDescendantsList(name) return {} end");
    EDIT::g_pEditor->Reload(false);
  }
  EDIT::PlaceSingleObjectBrush& Place() { return *EDIT::GetPlaceSingleBrush(); }
  // The objects hanging from the pointer, not yet placed, in the order of the editor's dragging
  // list. Entries that no longer resolve are skipped.
  std::vector<GameObject*> Cursor()
  {
    std::vector<GameObject*> out;
    Pelgin::ObjList& list = EDIT::g_pEditor->GetDragging();
    for (size_t i = 0; i < list.GetCount(); ++i)
      if (GameObject* p = list.ResolveAt(i))
        out.push_back(p);
    return out;
  }
  void Follow(const Point& p)
  {
    Aim(p);
    T::QueueMouseEvent(T::MousePos, 400, 300, 0);
    T::DispatchQueuedEvents();
    // The cursor objects follow the ground from frame to frame, so a frame is drawn after the
    // event before their positions are checked.
    m_pEditor->Draw();
  }
};

TEST_F(PlaceSingleTest, CursorObjectsStayAThousandUnitsInsideTheMap)
{
  UseList("Crate");
  ASSERT_EQ(Cursor().size(), 1u);
  int32_t w = 0, h = 0;
  EDIT::MapSize(w, h);
  Follow(Point(5000, 5000));
  EXPECT_EQ(Cursor()[0]->m_pos.x, 5000);
  // One point near two edges at once. The map is square, so w - 10 is close to the far edge in y
  // as well; x 10 is pulled in to 1000 and y to h - 1001, the last position allowed on that side.
  Follow(Point(10, w - 10));
  EXPECT_EQ(Cursor()[0]->m_pos.x, 1000);
  EXPECT_EQ(Cursor()[0]->m_pos.y, h - 1001);
  EXPECT_TRUE(Cursor()[0]->GetGameFlags() & Pelgin::gofEditorCursorObj);
  // A hanging object is taken out of the surface queries, so it cannot serve as ground for itself.
  // Placement puts the flag back, which the undo test below checks.
  EXPECT_FALSE(Cursor()[0]->GetEnumFlags() & Pelgin::efSurfaces);
}

// The cursor record a mouse event reads may be a frame behind the pointer
// (one jump of the pointer is one event): the cursor objects follow the
// record from frame to frame, and a press puts the object down where the
// pointer is, not where the event before it left the record.
TEST_F(PlaceSingleTest, CursorObjectsFollowTheGroundUnderThePointerFromFrameToFrame)
{
  UseList("Crate");
  Follow(Point(5000, 5000));
  Aim(Point(9000, 7000));  // the next frame's record, with no mouse event
  m_pEditor->Draw();
  ASSERT_EQ(Cursor().size(), 1u);
  EXPECT_EQ(Cursor()[0]->m_pos.x, 9000);
  EXPECT_EQ(Cursor()[0]->m_pos.y, 7000);
  Press(Point(9000, 7000));
  Release(Point(9000, 7000));
  std::vector<Point> placed;
  // After the press another crate hangs from the cursor, so the hanging one is filtered out by its
  // flag and exactly one placed crate must remain.
  for (GameObject* p : OfClass("Crate"))
    if (!(p->GetGameFlags() & Pelgin::gofEditorCursorObj))
      placed.push_back(Point(p->m_pos.x, p->m_pos.y));
  EXPECT_EQ(placed, std::vector<Point>{Point(9000, 7000)});
}

TEST_F(PlaceSingleTest, PrevAndNextStepThroughTheClassesAndWrap)
{
  UseList("Fence, Lamp, Crate");
  ASSERT_EQ(Place().GetClasses().size(), 3u);
  EXPECT_EQ(Place().GetClassIndex(), 0u);
  // Stepping back from index 0 of three classes wraps to 2, and stepping forward from 2 wraps to
  // 0. The classes keep the order of the list, so 2 is Crate and 0 is Fence.
  Run("editor.SetPrevObject()");
  EXPECT_EQ(Place().GetClassIndex(), 2u);
  EXPECT_EQ(Cursor()[0]->m_pClass->m_Name, Corvel::StrID("Crate"));
  Run("editor.SetNextObject()");
  EXPECT_EQ(Place().GetClassIndex(), 0u);
  EXPECT_EQ(Cursor()[0]->m_pClass->m_Name, Corvel::StrID("Fence"));
  EXPECT_EQ(OfClass("Crate").size(), 0u);  // the old cursor object went
}

TEST_F(PlaceSingleTest, APlacementIsOneUndoStepThatRestoresTheEarlierSelection)
{
  GameObject* old = Make("Lamp", 8000, 8000);
  Brush().ChangeSelection({old});
  UseList("Crate");
  Follow(Point(5000, 5000));
  Press(Point(5000, 5000));
  Release(Point(5000, 5000));
  std::vector<GameObject*> crates;
  for (GameObject* p : OfClass("Crate"))
    if (!(p->GetGameFlags() & Pelgin::gofEditorCursorObj))
      crates.push_back(p);
  ASSERT_EQ(crates.size(), 1u);
  EXPECT_EQ(Selected(), crates);
  EXPECT_TRUE(crates[0]->GetEnumFlags() & Pelgin::efSurfaces);
  EXPECT_EQ(Lua("return #editor.GetLastPlacedObjects()"), "1");
  EXPECT_EQ(Cursor().size(), 1u);  // the next one hangs
  Undo().Undo();
  EXPECT_EQ(Selected(), std::vector<GameObject*>{old});
  EXPECT_EQ(OfClass("Crate").size(), 1u);  // only the cursor object
  // Redo is checked by count and class and not by the old pointer: one crate hanging from the
  // cursor and one placed make two.
  Undo().Redo();
  EXPECT_EQ(OfClass("Crate").size(), 2u);
  std::vector<GameObject*> sel = Selected();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0]->m_pClass->m_Name, Corvel::StrID("Crate"));
}

TEST_F(PlaceSingleTest, StopAfterFirstPlacedLeavesNoCursorObject)
{
  Pelgin::Var::editor_sbStopAfterFirstPlaced.Set(true);
  UseList("Crate");
  Press(Point(5000, 5000));
  Release(Point(5000, 5000));
  EXPECT_TRUE(Cursor().empty());
  EXPECT_EQ(OfClass("Crate").size(), 1u);
}

// An object of an entity flagged to keep its visual height takes the height
// it shows when the turn moves it; others keep their stored height (here:
// on the ground).
TEST_F(PlaceSingleTest, ATurnKeepsTheShownHeightOnlyForEntitiesThatAskForIt)
{
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  // The ground rises by 20 for each column of the grid, so heights differ from place to place
  // along x. On flat ground, keeping the shown height and taking the new ground's height could not
  // be told apart.
  for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i)
    t.m_pHeightMap[i] = uint16_t(1500 + i % t.m_nHeightMapWidth * 20);
  // A terrain may have no separate visual heights; where it has them, they get the same slope so
  // that both agree.
  if (t.m_pVisHeightMap)
    std::copy_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, t.m_pVisHeightMap);
  struct Case
  {
    uint32_t uFlags;
    bool bShownHeight;
  };
  // The pairs show that the one flag decides: 2 alone changes nothing, and an extra 1 beside the
  // flag does no harm.
  for (const Case& c : {Case{0, false}, Case{2, false}, Case{Pelgin::Entity::kKeepsVisualHeight, true},
                        Case{Pelgin::Entity::kKeepsVisualHeight | 1, true}}) {
    SCOPED_TRACE(c.uFlags);
    m_Entity.SetFlags(c.uFlags);
    UseList("Crate");
    Follow(Point(5000, 5000));
    ASSERT_EQ(Cursor().size(), 1u);
    GameObject* pCrate = Cursor()[0];
    // Moved 600 units east of the anchor at (5000, 5000), so the turn has something to move: a
    // quarter turn takes the offset (600, 0) to (0, 600), which gives (5000, 5600). The shown
    // height is read here, before the press can store it.
    pCrate->SetPosNow(Point(5600, 5000, InvalidZ));
    int32_t nShown = pCrate->GetVisualTransform(pCrate->GetTime(), false).z;
    ASSERT_NE(nShown, InvalidZ);
    Press(Point(6000, 5000));  // turning starts at the bearing of the press: nothing moves yet
    EXPECT_EQ(pCrate->m_pos.z, c.bShownHeight ? nShown : InvalidZ);
    Drag(Point(5000, 6000));
    Release(Point(5000, 6000));
    EXPECT_EQ(pCrate->m_pos.x, 5000);
    EXPECT_EQ(pCrate->m_pos.y, 5600);
    EXPECT_EQ(pCrate->m_pos.z, c.bShownHeight ? nShown : InvalidZ);
    // Takes the placed crate away again, so each case starts without those of the cases before it.
    Undo().Undo();
  }
  m_Entity.SetFlags(0);
}

TEST_F(PlaceSingleTest, AGroupTemplateHangsTurnsAndIsPlacedAsOneStep)
{
  // The template is a Lua chunk that builds its objects around __pt and returns them as a list
  // marked as an object list. The leading colon in the brush's list is what names such a group
  // instead of a class.
  WriteDisk("Game/Groups/Bridge.lua", R"(
    local list = {userdatatype__ = "objlist"}
    for i = 0, 2 do
      local o = Crate:new()
      o:SetPos(point(__pt:x() + i * 300, __pt:y()))
      list[#list + 1] = o
    end
    return list
  )");
  UseList(":Bridge");
  ASSERT_EQ(Cursor().size(), 3u);
  Follow(Point(5000, 5000));
  // Kept before the press because the hanging objects themselves are the ones placed; after the
  // release Cursor would no longer return these.
  std::vector<GameObject*> hanging = Cursor();
  EXPECT_EQ(hanging[1]->m_pos.x - hanging[0]->m_pos.x, 300);
  Press(Point(6000, 5000));
  Drag(Point(5000, 6000));  // a quarter turn about the anchor
  Release(Point(5000, 6000));
  // The quarter turn takes the spacing of 300 from x to y, which shows that the three turned
  // together about the anchor and not each on its own spot.
  EXPECT_EQ(hanging[1]->m_pos.x, hanging[0]->m_pos.x);
  EXPECT_EQ(hanging[1]->m_pos.y - hanging[0]->m_pos.y, 300);
  EXPECT_EQ(Selected().size(), 3u);
  size_t nPlaced = OfClass("Crate").size();
  Undo().Undo();
  // Counted as a difference, so crates that hang from the cursor after the placement do not
  // matter: a single undo has to remove exactly the three placed ones.
  EXPECT_EQ(OfClass("Crate").size(), nPlaced - 3);
}

} // namespace
