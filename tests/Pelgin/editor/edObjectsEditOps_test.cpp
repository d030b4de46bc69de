// Object edit operations: place and delete found again or made anew from
// their records with the scripts' undo entries, groups and exact flags and
// poses; the value operations following objects that undo brought back;
// deleting the selection; editor.BegOperation/EndOperation; and the
// "EditorCallback" messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/pf/pfLua.h"
#include "Pelgin/pf/pfMove.h"
#include "common/testEditorWorld.h"
#include "common/testLuaStandIns.h"

using Corvel::Point;
using Pelgin::GameObject;
namespace V = Pelgin::Var::EditorState;

namespace {

// SetUp names these classes again, beside CObject, when it opens the editor world, so a class
// added here needs adding there too.
constexpr char kClasses[] = R"(
class("Crate", {"CObject"}, {})
class("Fence", {"CObject"}, {})
class("Marker", {"CObject"}, {})
FinishObjectClasses()
)";

// The scripts' side: undo entries keep each object's "tag" and count every
// call; Msg logs each editor callback as "kind:count" and keeps its lists.
constexpr char kScripts[] = R"(
hooks, dialogs = 0, 0
function editor.EditorSelChangedHook() hooks = hooks + 1 end
function OpenDlgDeleteGroup() dialogs = dialogs + 1 end
entries, live, calls = {}, 0, { create = 0, copy = 0, free = 0, apply = 0 }
next_entry = 0
function editor.CreateUndoEntry(o)
  calls.create = calls.create + 1
  if fail_create then return nil + 1 end -- a failing entry
  next_entry = next_entry + 1
  entries[next_entry] = { tag = o.tag }
  live = live + 1
  return next_entry
end
function editor.CopyUndoEntry(e)
  calls.copy = calls.copy + 1
  next_entry = next_entry + 1
  entries[next_entry] = { tag = entries[e].tag }
  live = live + 1
  return next_entry
end
function editor.FreeUndoEntry(e)
  calls.free = calls.free + 1
  assert(entries[e], "freed twice")
  entries[e] = nil
  live = live - 1
end
function editor.ApplyUndoEntry(o, e)
  calls.apply = calls.apply + 1
  o.tag = entries[e].tag
end
Object = { SetCollectionIndex = function(o, i) o:_SetCollectionIndex(i) end }
callbacks = {}
function Msg(name, kind, objects, ...)
  if name == "EditorCallback" then
    callbacks[#callbacks + 1] = kind .. ":" .. #objects
    last_lists = { ... }
  end
end
function Callbacks() local t = table.concat(callbacks, " ") callbacks = {} return t end
)";

// Gathers raw pointers to the objects of one class in the order the map lists them. The pointers
// are a snapshot: an undo or redo that ends or re-creates objects makes them stale.
class CountObjects : public Pelgin::IMapEnum
{
public:
  explicit CountObjects(const char* pClass) : m_Class(pClass) {}
  int32_t Visit(GameObject* pObject) override
  {
    // An object ended with Done is skipped even if the enumeration still reaches it, so a deleted
    // object never counts as live.
    if (pObject->m_pClass->m_Name == m_Class && !pObject->IsDone())
      m_Found.push_back(pObject);
    return kContinue;
  }
  Corvel::StrID m_Class;
  std::vector<GameObject*> m_Found;
};

// Opens a world with an active editor for the tests below. They make objects through scripts,
// build an operation from handles, push it and step the undo queue, then judge the result by
// enumerating the map again and reading the scripts' counters.
class ObjectOpsTest : public EditorWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenEditorWorld(kClasses, {"CObject", "Crate", "Fence", "Marker"});
    Run(Pelgin::Test::kObjectDeleteKit);
    // Needed by every operation that keeps an undo entry: these functions hand out the entry
    // numbers and count the calls that the tests and TearDown read back.
    Run(kScripts);
    // Brush() dereferences this pointer unchecked; a fatal failure in SetUp keeps the test body
    // from running.
    ASSERT_NE(EDIT::GetSelectionBrush(), nullptr);
  }
  void TearDown() override
  {
    // Both variables are global and outlive the test, so what one test sets is taken back here
    // before the next one starts.
    Pelgin::Var::editor_sBrushesIgnoreClasses.SetValue("");
    Pelgin::Var::vistra::DisableGroupSelection.Set(0);
    // The order matters: the operations held by the editor must let go of their entries before
    // live is read, and the Lua state must still be open to read it. A create or copy adds one to
    // live and a free takes one off.
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    EXPECT_EQ(Results("return live"), "0") << "every script entry freed once";
    CloseEditorWorld();
    GameWorldTest::TearDown();
  }
  EDIT::SelectObjectsBrush& Brush() { return *EDIT::GetSelectionBrush(); }
  // The cast is unchecked and holds as long as the editor's undo object really is an UndoQueue.
  EDIT::UndoQueue& Queue() { return *static_cast<EDIT::UndoQueue*>(EDIT::g_pEditor->GetUndo()); }
  Pelgin::ObjList& Selection() { return EDIT::g_pEditor->GetSelection(); }
  // The new object also stays in the Lua global o until the next Make replaces it, so a script
  // meant for it must run before that. The tag is pasted between single quotes and must not
  // contain one.
  GameObject* Make(const char* pClass, int32_t x, int32_t y, const char* pTag = "")
  {
    Run((std::string("o = ") + pClass + ":new() o.tag = '" + pTag + "'").c_str());
    GameObject* pObject = Obj("o");
    pObject->SetPos(Point(x, y, Corvel::InvalidZ), 0, 0);
    pObject->SetFlags(Pelgin::gofPermanent);
    return pObject;
  }
  // Call it again after an undo or redo instead of reusing an earlier result. The order is the
  // map's, so callers sort by position or compare tags.
  std::vector<GameObject*> Live(const char* pClass)
  {
    CountObjects visitor(pClass);
    m_pRealm->GetMap()->EnumAllObjects(visitor);
    return visitor.m_Found;
  }
  // Keeps handles, not pointers, in the order given.
  static Pelgin::ObjList List(const std::vector<GameObject*>& objects)
  {
    Pelgin::ObjList list;
    for (GameObject* p : objects)
      list.Add(p->m_handle);
    return list;
  }
  // The tag the scripts' entry keeps on the object's table.
  std::string Tag(GameObject* pObject)
  {
    // The object passes through a global because Results runs a piece of script text, which can
    // name a global but not a C++ pointer.
    Pelgin::LuaPushGameObject(L, pObject);
    lua_setglobal(L, "__tagged");
    return Results("return __tagged.tag");
  }
};

TEST_F(ObjectOpsTest, PlacedObjectsLeaveAndComeBackWithEntriesCallbacksAndSelection)
{
  std::vector<GameObject*> crates = {Make("Crate", 1000, 1000, "a"), Make("Crate", 1300, 1000, "b"),
                                     Make("Crate", 1600, 1000, "c")};
  // Two of the three crates get the flag, so a callback count of 2 tells a flag test apart from
  // reporting all three.
  crates[0]->SetFlags(Pelgin::gofEditorCallback);
  crates[2]->SetFlags(Pelgin::gofEditorCallback);
  crates[1]->SetCollectionIndex(4);
  // Selected before the operation is created and undone, so that the redo has a selection to
  // restore.
  Brush().SelectObject(crates[0]);
  Pelgin::ObjList placed = List(crates);
  Queue().Push(EDIT::CreatePlaceObjectsEditOp(&placed));
  EXPECT_EQ(Results("return calls.create"), "3");

  Queue().Undo();
  EXPECT_TRUE(Live("Crate").empty());
  EXPECT_EQ(Results("return Callbacks()"), "CallbackDelete:2") << "only the objects with the callback flag";
  // FirstValid returns the count when no slot holds a living object, so this holds for an empty
  // list and for one whose handles have all gone dead.
  EXPECT_EQ(Selection().FirstValid(0), Selection().GetCount()) << "the selected crate left the selection";

  Queue().Redo();
  // The pointers in crates are stale from here on; the objects that redo made are reached through
  // again.
  std::vector<GameObject*> again = Live("Crate");
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(Results("return Callbacks()"), "CallbackPlace:2");
  // Sorting by x (1000, 1300, 1600) puts the new crates in the order of the old ones, so the
  // joined tags must read "abc".
  std::sort(again.begin(), again.end(), [](GameObject* a, GameObject* b) { return a->m_pos.x < b->m_pos.x; });
  EXPECT_EQ(Tag(again[0]) + Tag(again[1]) + Tag(again[2]), "abc") << "the scripts' entries applied";
  EXPECT_EQ(again[1]->GetCollectionIndex(), 4);
  EXPECT_TRUE(again[0]->GetGameFlags() & Pelgin::gofEditorSelection);
  ASSERT_EQ(Selection().FirstValid(0), 0u);
  EXPECT_EQ(Selection().ResolveAt(0), again[0]) << "reselected";
  EXPECT_FALSE(again[1]->GetGameFlags() & Pelgin::gofEditorSelection);

  // The second round has to end the crates that the first redo made, not the original ones. A
  // record still tied to the originals would leave extra crates behind.
  Queue().Undo();
  Queue().Redo();
  EXPECT_EQ(Live("Crate").size(), 3u) << "exactly three each time";
}

TEST_F(ObjectOpsTest, AnUndoneDeleteRebuildsGroupsPosesAndExactFlags)
{
  GameObject* a = Make("Fence", 1000, 1000, "a");
  GameObject* b = Make("Fence", 1200, 1000, "b");
  GameObject* loose = Make("Fence", 1400, 1000, "loose");
  GameObject* tilted = Make("Marker", 2000, 1000, "tilted");
  // The twins share class, point and pose and differ just in their tag. If both records matched
  // the same crate on redo, one crate would be left over.
  GameObject* twin1 = Make("Crate", 3000, 3000, "t1");
  GameObject* twin2 = Make("Crate", 3000, 3000, "t2");
  Pelgin::ObjList pair = List({a, b});
  Pelgin::GroupObjects(pair);
  tilted->SetAxis(Point(1200, -500, 3800), 0, 0);
  tilted->SetAngle(4321, 0, 0);
  // Read back because SetAxis scales what it is given: the stored axis, not (1200, -500, 3800), is
  // what must return.
  Point tiltedAxis = tilted->GetAxis();
  // A class default the object had taken off must stay off.
  Pelgin::Test::ObjectPools::Class("Marker")->m_uGameFlags = Pelgin::gofNoShadowCast;
  Pelgin::ObjList gone = List({a, b, loose, tilted, twin1, twin2});
  // The operation records living objects, so it is created before they end. Push does not carry
  // out the deletion, which is why the loop ends them by hand first.
  EDIT::EditOpPtr op = EDIT::CreateDeleteObjectsEditOp(&gone);
  for (GameObject* p : {a, b, loose, tilted, twin1, twin2})
    p->Done(true);
  Queue().Push(op);

  Queue().Undo();
  std::vector<GameObject*> fences = Live("Fence");
  ASSERT_EQ(fences.size(), 3u);
  int32_t nGrouped = 0;
  for (GameObject* p : fences) {
    std::vector<GameObject*> ring = Pelgin::GetObjectsInGroup(p);
    if (Tag(p) == "loose") {
      EXPECT_FALSE(Pelgin::IsGrouped(p));
    } else {
      ++nGrouped;
      // A fatal check, because the next line reads ring[0] and ring[1]. Different tags show that
      // the ring holds both fences and not one of them twice.
      ASSERT_EQ(ring.size(), 2u);
      EXPECT_NE(Tag(ring[0]), Tag(ring[1])) << "one ring of the pair";
    }
  }
  EXPECT_EQ(nGrouped, 2);
  std::vector<GameObject*> markers = Live("Marker");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->GetAxis(), tiltedAxis);
  EXPECT_EQ(markers[0]->m_angle, 4321);
  // The object never had this flag, but a newly made Marker would get it from the class default,
  // so undo has to take it off again.
  EXPECT_FALSE(markers[0]->GetGameFlags() & Pelgin::gofNoShadowCast);
  EXPECT_EQ(Live("Crate").size(), 2u);

  Queue().Redo();
  EXPECT_TRUE(Live("Marker").empty()) << "the tilted one is found again by its pose";
  EXPECT_TRUE(Live("Crate").empty()) << "two identical objects match once each";
  EXPECT_TRUE(Live("Fence").empty());
}

// The scaling of an axis can leave it just outside the band that a second
// scaling keeps, so setting such an axis again moves it by a unit: a turn's
// redo and a deletion's undo put back the very words the object had, and
// the redo after finds the object again by them.
TEST_F(ObjectOpsTest, RecordedAxesComeBackWordForWord)
{
  // Each pass ends with the deletion redone, so the next tilt starts with no Marker on the map.
  const Point kTilts[] = {Point(100, -2000, 9000), Point(100, -1597, 9000), Point(1200, -500, 3800)};
  for (const Point& tilt : kTilts) {
    SCOPED_TRACE(::testing::Message() << tilt.x << "," << tilt.y << "," << tilt.z);
    GameObject* p = Make("Marker", 2000, 1000);
    Pelgin::ObjList one = List({p});
    // Position and axis are taken before the turn and handed to the operation as its old values.
    // The new values can come only from the object itself, so the operation is created after
    // SetAxis.
    std::vector<Point> fromPos = {p->m_pos}, fromAxis = {p->GetAxis()};
    p->SetAxis(tilt, 0, 0);
    const Point turned = p->GetAxis();
    Queue().Push(EDIT::CreateGizmoRotateObjectsEditOp(&one, fromPos, fromAxis, {0}));
    Queue().Undo();
    EXPECT_EQ(p->GetAxis(), fromAxis[0]);
    Queue().Redo();
    EXPECT_EQ(p->GetAxis(), turned) << "the turn's redo";

    EDIT::EditOpPtr op = EDIT::CreateDeleteObjectsEditOp(&one);
    p->Done(true);
    Queue().Push(op);
    Queue().Undo();
    // The undo made a new object, so p must not be used after this point.
    std::vector<GameObject*> back = Live("Marker");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->GetAxis(), turned) << "the deletion's undo";
    Queue().Redo();
    EXPECT_TRUE(Live("Marker").empty()) << "found again by its pose";
  }
}

// Objects that share class, place and pose with a recorded one (a copy laid
// on its original, whichever the map lists first; what a carrier carries)
// are left alone while the recorded object, or the one undo made anew for
// it, is there.
TEST_F(ObjectOpsTest, AnUndoTakesTheRecordedObjectAmongThoseSharingItsPlace)
{
  // With both creation orders tried, simply taking the first or the last match on the map would
  // fail in one of the two passes.
  for (bool bCopyFirst : {false, true}) {
    SCOPED_TRACE(bCopyFirst ? "the copy made first" : "the original made first");
    GameObject* copy = bCopyFirst ? Make("Crate", 3000, 3000, "copy") : nullptr;
    Make("Crate", 3000, 3000, "original");
    if (!bCopyFirst)
      copy = Make("Crate", 3000, 3000, "copy");
    copy->SetCollectionIndex(7);
    Pelgin::ObjList placed = List({copy});
    Queue().Push(EDIT::CreatePlaceObjectsEditOp(&placed));
    // Undo 0 ends the copy that was recorded; undo 1 must end the one that redo made in its place.
    // Taking the original instead would leave "copy" as the surviving tag.
    for (int32_t i = 0; i < 2; ++i) {
      Queue().Undo();
      std::vector<GameObject*> left = Live("Crate");
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(Tag(left[0]), "original") << "undo " << i;
      Queue().Redo();
      ASSERT_EQ(Live("Crate").size(), 2u);
    }
    for (GameObject* p : Live("Crate"))
      p->Done(true);
  }

  Pelgin::Entity entity;
  // Attaching to spot 0 is set up through an entity with one state. The entity is a local, so the
  // class pointer is set back to null before the test returns.
  entity.m_States.emplace_back();
  Pelgin::Test::ObjectPools::Class("Fence")->m_pEntity = &entity;
  GameObject* carrier = Make("Fence", 5000, 5000);
  GameObject* carried = Make("Fence", 5000, 5000);
  ASSERT_TRUE(carrier->Attach(carried, 0));
  // Confirms the premise: the two fences share class and place, so the carried one could be
  // mistaken for its carrier.
  ASSERT_EQ(carried->m_pos, carrier->m_pos);
  // The operation records the carrier alone, yet its undo must leave no fence at all.
  Pelgin::ObjList one = List({carrier});
  Queue().Push(EDIT::CreatePlaceObjectsEditOp(&one));
  Queue().Undo();
  EXPECT_TRUE(Live("Fence").empty()) << "the carrier ends, and what it carries with it";
  for (GameObject* p : Live("Fence"))
    p->Done(true);
  Pelgin::Test::ObjectPools::Class("Fence")->m_pEntity = nullptr;
}

// A value operation keeps its objects, not selection positions: deleted and
// brought back, they are still the ones it turns.
TEST_F(ObjectOpsTest, ValueOperationsFollowTheirObjectsThroughReCreation)
{
  std::vector<GameObject*> five;
  for (int32_t i = 0; i < 5; ++i)
    five.push_back(Make("Crate", 1000 + 400 * i, 2000));
  Pelgin::ObjList list = List(five);
  // The old angles are all 0 and the objects already stand at 5400 when the operation is created,
  // so undo must bring 0 and redo 5400.
  std::vector<int32_t> before(5, 0);
  for (GameObject* p : five)
    p->SetAngle(5400, 0, 0);
  Queue().Push(EDIT::CreateRotateObjectsEditOp(before, &list));
  // Four of the operation's five crates are selected. An undo that walked the selection would
  // leave five[4] at 5400.
  for (int32_t i = 0; i < 4; ++i)
    Brush().SelectObject(five[size_t(i)]);
  Queue().Undo();
  for (GameObject* p : five)
    EXPECT_EQ(p->m_angle, 0) << "turned back although four are selected";

  // Move A, delete A, undo both: A is back where it started.
  Queue().Redo();
  GameObject* a = five[0];
  Pelgin::ObjList one = List({a});
  // Taken before the move, so this is A's starting point with x 1000; the operation's new position
  // is the one at 7000.
  std::vector<Point> from = {a->m_pos};
  a->SetPos(Point(7000, 7000, Corvel::InvalidZ), 0, 0);
  a->SetFlags(Pelgin::gofEditorCallback);
  Queue().Push(EDIT::CreateGizmoMoveObjectsEditOp(&one, from));
  Brush().ClearSelection();
  Brush().SelectObject(a);
  Brush().DeleteSelection();
  // Callbacks() empties its log as it returns it, so this drops the delete's message and the next
  // read shows the two undos alone.
  Results("return Callbacks()");
  Queue().Undo();
  Queue().Undo();
  // The first undo re-creates A and the second moves it, in that order. The move was recorded for
  // the old A and must find the new one.
  EXPECT_EQ(Results("return Callbacks()"), "CallbackPlace:1 CallbackMove:1");
  std::vector<GameObject*> crates = Live("Crate");
  ASSERT_EQ(crates.size(), 5u);
  // The crates started at x 1000, 1400, 1800, 2200 and 2600, so exactly one at 1000 and none at
  // 7000 means A is home.
  EXPECT_EQ(std::count_if(crates.begin(), crates.end(), [](GameObject* p) { return p->m_pos.x == 1000; }), 1)
      << "the re-created A moved back";
  EXPECT_EQ(std::count_if(crates.begin(), crates.end(), [](GameObject* p) { return p->m_pos.x == 7000; }), 0);
}

// The demo's own undo entries: an object undo makes anew starts with the
// engine's movement defaults (speed 0), so a walker brought back by undo
// would stand where it is sent unless its entry keeps how it walked; one
// deleted in mid-stride comes back standing, not walking on the spot.
TEST_F(ObjectOpsTest, TheDemosEntriesBringAWalkerBackWalking)
{
  Pelgin::RegisterPathLua(L);
  Pelgin::RegisterMoveLua(L);
  ASSERT_EQ(Pelgin::Test::LoadDemoModule(L, "editorobjects", "editorobjects_demo"), "");

  GameObject* walker = Make("Marker", 1000, 1000);
  // Runs before the crate is made, while o is still the walker.
  Run("pf.SetWalkAnim(o, 3) pf.SetSpeed(o, 2000) pf.SetUseCollisionAvoidance(o, true) "
      "pf.SetDestlockMode(o, const.pfmDestlockSmart) o:SetState(3)");
  // Makes sure the walker is in state 3 when recorded, so that state 0 after the undo is a real
  // change.
  ASSERT_EQ(walker->m_state, 3);
  GameObject* crate = Make("Crate", 2000, 1000);
  Pelgin::ObjList gone = List({walker, crate});
  EDIT::EditOpPtr op = EDIT::CreateDeleteObjectsEditOp(&gone);
  walker->Done(true);
  crate->Done(true);
  Queue().Push(op);

  Queue().Undo();
  std::vector<GameObject*> markers = Live("Marker"), crates = Live("Crate");
  ASSERT_EQ(markers.size(), 1u);
  ASSERT_EQ(crates.size(), 1u);
  Pelgin::LuaPushGameObject(L, markers[0]);
  lua_setglobal(L, "back");
  Pelgin::LuaPushGameObject(L, crates[0]);
  lua_setglobal(L, "crate");
  // Results joins the returned values with "|": speed 2000, animation 3, avoidance on, and 2 for
  // the destlock mode set above by name.
  EXPECT_EQ(Results("return pf.GetSpeed(back), pf.GetWalkAnim(back), pf.GetUseCollisionAvoidance(back), "
                    "pf.GetDestlockMode(back)"),
            "2000|3|true|2");
  EXPECT_EQ(markers[0]->m_state, 0) << "standing";
  EXPECT_EQ(Results("return pf.GetSpeed(crate), pf.GetWalkAnim(crate)"), "0|0") << "what never walked is left as made";
  for (GameObject* p : Live("Marker"))
    p->Done(true);
  for (GameObject* p : Live("Crate"))
    p->Done(true);
}

TEST_F(ObjectOpsTest, DeletingTheSelectionReportsEndsAndClearsFlags)
{
  GameObject* a = Make("Crate", 1000, 1000);
  GameObject* b = Make("Crate", 1500, 1000);
  GameObject* ignored = Make("Marker", 2000, 1000);
  Pelgin::Var::editor_sBrushesIgnoreClasses.SetValue("Marker");
  for (GameObject* p : {a, b, ignored})
    Brush().SelectObject(p);
  Brush().DeleteSelection();
  // Neither crate has gofEditorCallback set, yet both are reported, unlike in the undo and redo of
  // a placement, which count flagged objects alone.
  EXPECT_EQ(Results("return Callbacks()"), "CallbackDelete:2") << "without the flag test";
  EXPECT_TRUE(Live("Crate").empty());
  ASSERT_EQ(Live("Marker").size(), 1u);
  EXPECT_EQ(Selection().GetCount(), 0u);
  EXPECT_FALSE(ignored->GetGameFlags() & Pelgin::gofEditorSelection) << "off the list, off the flag";
  Queue().Undo();
  EXPECT_EQ(Live("Crate").size(), 2u);
  EXPECT_EQ(Results("return #editor.GetSel()"), "2") << "the selection change comes back with them";

  // The count is taken after the undo, so an unwanted push by the empty deletion would show as a
  // difference.
  size_t nOps = Queue().GetUndoCount();
  Brush().ClearSelection();
  Brush().DeleteSelection();
  EXPECT_EQ(Queue().GetUndoCount(), nOps) << "an empty selection pushes nothing";
  EXPECT_EQ(Results("return Callbacks()"), "");
}

TEST_F(ObjectOpsTest, DeleteScriptFunctionsAndTheCollectionDialog)
{
  GameObject* member = Make("Crate", 1000, 1000);
  GameObject* loose = Make("Crate", 2000, 1000);
  member->SetCollectionIndex(3);
  // Group selection is switched off just while the two crates are picked one by one, and back on
  // before any deletion runs.
  Pelgin::Var::vistra::DisableGroupSelection.Set(1);
  Brush().SelectObject(member);
  Brush().SelectObject(loose);
  Pelgin::Var::vistra::DisableGroupSelection.Set(0);
  // The steps build on one another and the counters add up. The first call opens the dialog and
  // deletes nothing, as one selected crate is in a collection; the second deletes just the loose
  // crate; each Undo brings back two crates, both selected. Neither of the other delete calls
  // raises hooks or dialogs.
  struct Case
  {
    const char* pCall;
    const char* pState; // hooks|dialogs|crates left|selected
  } cases[] = {
      {"editor.DelSelWithUndoRedo()", "1|1|2|2"},
      {"editor.DeleteSelectionWithUndoRedoExceptCollections()", "1|1|1|0"},
      {"editor.Undo()", "1|1|2|2"},
      {"editor.DeleteSelectionWithUndoRedo()", "1|1|0|0"},
      {"editor.Undo()", "1|1|2|2"},
      {"OpenDlgDeleteGroup = nil", "1|1|2|2"},
  };
  for (const Case& c : cases) {
    Run(c.pCall);
    EXPECT_EQ(Results("return hooks, dialogs") + "|" + std::to_string(Live("Crate").size()) + "|" +
                  Results("return #editor.GetSel()"),
              c.pState)
        << c.pCall;
  }
  // rfind with position 0 tests whether the text starts with "<error". The last step above set the
  // dialog function to nil, so calling it raises a script error.
  EXPECT_EQ(Results("editor.DelSelWithUndoRedo()").rfind("<error", 0), 0u) << "the dialog's error reaches the caller";
  EXPECT_EQ(Results("return hooks"), "1") << "and the hook is not called";
}

TEST_F(ObjectOpsTest, ScriptOperationsAreOneStepAndEndReleasesThePendingDelete)
{
  Run("old = Crate:new() old:SetPos(point(1000, 1000)) old.tag = 'old'");
  // The list given to BegOperation is deleted by the script and the one given to EndOperation is
  // newly made. One undo must reverse both: three crates become the single old one, and redo gives
  // three again.
  Run(R"(
    editor.BegOperation(objlist:new({ old }))
    old:delete()
    made = {}
    for i = 1, 3 do made[i] = Crate:new() made[i]:SetPos(point(2000 + 300 * i, 1000)) end
    editor.EndOperation(objlist:new(made))
  )");
  ASSERT_EQ(Live("Crate").size(), 3u);
  Queue().Undo();
  ASSERT_EQ(Live("Crate").size(), 1u);
  EXPECT_EQ(Tag(Live("Crate")[0]), "old");
  Queue().Redo();
  EXPECT_EQ(Live("Crate").size(), 3u);

  // Two undos reach back past this empty End to the step before it. Had the first End kept its
  // pending delete, old would come back twice and the count would be 2.
  Run("editor.EndOperation(objlist:new({}))");
  Queue().Undo();
  Queue().Undo();
  EXPECT_EQ(Live("Crate").size(), 1u) << "the second End brought nothing back twice";

  Run("lone = Crate:new() lone:SetPos(point(5000, 5000)) editor.EndOperation(objlist:new({ lone }))");
  Queue().Undo();
  EXPECT_EQ(Live("Crate").size(), 1u) << "End without Beg undoes only the placement";

  // A call without its argument returns 0 and reports the expected and actual counts on the
  // console.
  EXPECT_EQ(Results("return editor.BegOperation()"), "0");
  EXPECT_NE(ConsoleText().find("EDIT::l_EditorBegOperation: Invalid number of arguments - 1 expected, got 0"),
            std::string::npos);
}

// A failed CreateUndoEntry leaves the record without an entry: nothing unset
// reaches the other three; while quitting, entries are not freed.
TEST_F(ObjectOpsTest, FailedEntriesAreNeverPassedOnAndQuittingFreesNone)
{
  // The script function counts the call and then fails on nil + 1 before storing anything, so
  // calls.create rises while live does not.
  Run("fail_create = true");
  GameObject* a = Make("Crate", 1000, 1000, "a");
  Pelgin::ObjList list = List({a});
  EDIT::EditOpPtr op = EDIT::CreateDeleteObjectsEditOp(&list);
  a->Done(true);
  Queue().Push(op);
  // Drops the test's own reference, leaving the operation to the queue.
  op.Reset();
  Queue().Undo();
  Queue().Redo();
  Queue().Undo();
  // The one create comes from building the operation. Three steps through the queue add no apply
  // or copy, since there is no entry to pass on.
  EXPECT_EQ(Results("return calls.create, calls.apply, calls.copy"), "1|0|0");
  Run("fail_create = false");
  ConsoleText();

  // Static, because a lambda that converts to a plain function pointer cannot capture a local
  // variable.
  static bool s_bQuitting = false;
  EDIT::GetEditorLinks().pfnIsQuitInProcess = [] { return s_bQuitting; };
  Pelgin::ObjList again = List({Live("Crate")[0]});
  {
    // Entries work again, so this operation owns a real one and live becomes 1. It is destroyed at
    // the closing brace, while the quitting flag is still set, so the flag may be cleared only
    // after the block.
    EDIT::EditOpPtr kept = EDIT::CreatePlaceObjectsEditOp(&again);
    s_bQuitting = true;
  }
  s_bQuitting = false;
  EXPECT_EQ(Results("return calls.free, live"), "0|1");
  // The entry was left unfreed on purpose, so the count is cleared by hand to meet the check for 0
  // in TearDown.
  Run("live = 0");
}

} // namespace
