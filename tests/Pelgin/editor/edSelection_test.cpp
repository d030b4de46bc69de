// The editor's selection: selecting with collection expansion and its
// status texts, the lock, undoable changes found again by their records,
// the class filter with its grass rule, and the collection lock in the
// editor's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "common/testEditorWorld.h"

using Corvel::Point;
using Pelgin::GameObject;
namespace V = Pelgin::Var::EditorState;
namespace C = Pelgin::Var::const_;

namespace {

// The three classes derive from CObject, and FinishObjectClasses runs after the last class call.
// SetUp names the same three, plus CObject, in the list it hands to OpenEditorWorld, so the two
// lists are kept in step.
constexpr char kSelClasses[] = R"(
class("House", {"CObject"}, {})
class("Tree", {"CObject"}, {})
class("Bush", {"CObject"}, {})
FinishObjectClasses()
)";

// Lives outside the fixture because the grass link gets a lambda without captures, which can reach
// only static storage. SetUp zeroes it so that counts do not carry over between tests.
int s_nGrassRebuilds = 0;

class SelectionTest : public EditorWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenEditorWorld(kSelClasses, {"CObject", "House", "Tree", "Bush"});
    // Bush is the one class here marked for the grass. The filter test depends on Tree and House
    // lacking the flag.
    Pelgin::Test::ObjectPools::Class("Bush")->m_uClassFlags |= Pelgin::cfBakeInGrass;
    s_nGrassRebuilds = 0;
    // Stands in for the real rebuild and only counts the calls; the box is ignored.
    EDIT::GetEditorLinks().pfnRebuildGrass = [](const Corvel::Box&) { ++s_nGrassRebuilds; };
    // Each test starts with a fresh Lua counter. The script tests read it back through the global
    // "hooks".
    Run("hooks = 0 function editor.EditorSelChangedHook() hooks = hooks + 1 end");
    // Brush() dereferences this pointer unchecked, so the test has to stop here when it is null.
    ASSERT_NE(EDIT::GetSelectionBrush(), nullptr);
    ASSERT_TRUE(Brush().IsBound());
  }
  void TearDown() override
  {
    // These variables are not owned by the fixture, so a value set by one test would still be
    // there for the next. Put them back before the editor world closes.
    Pelgin::Var::vistra::DisableGroupSelection.Set(0);
    V::BrushType.Set(0);
    C::ebtObjects.Set(0);
    V::StatusText2.SetValue("");
    V::StatusText3.SetValue("");
    CloseEditorWorld();
    GameWorldTest::TearDown();
  }
  EDIT::SelectObjectsBrush& Brush() { return *EDIT::GetSelectionBrush(); }
  // An unchecked downcast: it relies on the editor's undo object being an EDIT::UndoQueue, whose
  // GetUndoCount the lock test needs.
  EDIT::UndoQueue& Undo() { return *static_cast<EDIT::UndoQueue*>(EDIT::g_pEditor->GetUndo()); }
  // Creates the object through Lua. The global "o" is overwritten by the next call, so "made"
  // keeps each object referenced and lets scripts reach them by creation order, starting at
  // made[1]. The object gets no valid Z.
  GameObject* Make(const char* pClass, int32_t x, int32_t y, int32_t nCollection = 0)
  {
    Run((std::string("o = ") + pClass + ":new() made = made or {} made[#made + 1] = o").c_str());
    GameObject* pObject = Obj("o");
    pObject->SetPos(Point(x, y, Corvel::InvalidZ), 0, 0);
    // Zero means no collection: the index is then left as the new object has it.
    if (nCollection)
      pObject->SetCollectionIndex(nCollection);
    return pObject;
  }
  // The selected objects in order; every one must carry the flag, and no
  // object outside may.
  std::vector<GameObject*> Selected()
  {
    std::vector<GameObject*> out;
    // Entries that no longer resolve are skipped, so the sizes the tests compare count live
    // objects only.
    Pelgin::ObjList& list = EDIT::g_pEditor->GetSelection();
    for (size_t i = 0; i < list.GetCount(); ++i)
      if (GameObject* pObject = list.ResolveAt(i))
        out.push_back(pObject);
    // Checks both directions at once: a listed object without the flag fails, and so does a
    // flagged object missing from the list. Only objects in m_All are covered.
    for (GameObject* pObject : m_All)
      EXPECT_EQ((pObject->GetGameFlags() & Pelgin::gofEditorSelection) != 0,
                std::find(out.begin(), out.end(), pObject) != out.end())
          << "flag and list out of step";
    return out;
  }
  // Each test fills this before its first call of Selected(); objects left out get no flag check.
  std::vector<GameObject*> m_All;
};

TEST_F(SelectionTest, SelectingExpandsToTheCollectionUnlessLockedOrDisabled)
{
  // a and b share collection 5, c sits alone in 3, and d has none.
  GameObject* a = Make("House", 1000, 1000, 5);
  GameObject* b = Make("Tree", 2000, 1000, 5);
  GameObject* c = Make("Tree", 3000, 1000, 3);
  GameObject* d = Make("Tree", 4000, 1000);
  m_All = {a, b, c, d};

  // Picking a brings in b as well, hence two selected, and the texts name the collection rather
  // than the object.
  Brush().SelectObject(a);
  EXPECT_EQ(Selected().size(), 2u);
  EXPECT_EQ(*V::StatusText2.Get(), "Select collection:");
  EXPECT_EQ(*V::StatusText3.Get(), "Index: 5");

  Brush().ClearSelection();
  // A marker to prove a later write. It would survive if the calls below published nothing, so
  // finding the earlier text again shows it was written once more although c was not selected.
  V::StatusText2.SetValue("kept");
  Pelgin::SetLockedCollection(5);
  EXPECT_EQ(EDIT::g_pEditor->GetState().LockedCollection, 5) << "the lock lives in the editor's state";
  Brush().SelectObject(c);
  EXPECT_TRUE(Selected().empty()) << "outside the locked collection";
  EXPECT_EQ(*V::StatusText2.Get(), "Select collection:") << "published with the texts unchanged";
  // b belongs to the locked collection and is accepted, but a is not pulled in with it as it was
  // before the lock.
  Brush().SelectObject(b);
  EXPECT_EQ(Selected(), std::vector<GameObject*>{b}) << "a locked collection selects one by one";
  // b stays selected across both checks, so the lock alone changes the answer from false to true.
  EXPECT_FALSE(Brush().HasCollectionMember()) << "never while a collection is locked";
  Pelgin::SetLockedCollection(0);
  EXPECT_TRUE(Brush().HasCollectionMember());

  Brush().ClearSelection();
  // With group selection off, a no longer brings b. The repeated call for a must not add a second
  // entry, so the result is a, d and not a, a, d.
  Pelgin::Var::vistra::DisableGroupSelection.Set(1);
  Brush().SelectObject(a);
  Brush().SelectObject(a);
  Brush().SelectObject(d);
  EXPECT_EQ(Selected(), (std::vector<GameObject*>{a, d})) << "selected once each";
  EXPECT_EQ(*V::StatusText2.Get(), "Select object");
}

TEST_F(SelectionTest, ChangesAreUndoneByRecordsAndTheLockFreezes)
{
  GameObject* a = Make("House", 1000, 1000);
  GameObject* b = Make("House", 1100, 1000);
  GameObject* c = Make("Tree", 3000, 1000);
  GameObject* d = Make("Tree", 3000, 1000); // same place as c: each record matches once
  m_All = {a, b, c, d};
  // Groups a and b, so that selecting either is expected to take both.
  Pelgin::ObjList pair;
  pair.Add(a->m_handle);
  pair.Add(b->m_handle);
  Pelgin::GroupObjects(pair);

  Brush().ChangeSelection({a});
  EXPECT_EQ(Selected(), (std::vector<GameObject*>{a, b})) << "the whole group";
  // Without the lock this replaces the selection: c and d make two, not four.
  Brush().ChangeSelection({c, d});
  EXPECT_EQ(Selected().size(), 2u);
  Undo().Undo();
  EXPECT_EQ(Selected(), (std::vector<GameObject*>{a, b}));
  // Redo has to find c and d again by their records. Both have the same class and position, so the
  // test asks only for two different objects and not for an order.
  Undo().Redo();
  std::vector<GameObject*> twins = Selected();
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_NE(twins[0], twins[1]) << "two identical objects match once each";

  // From here on c and d are held by the lock.
  Brush().SetLocked(true);
  size_t nOps = Undo().GetUndoCount();
  Brush().ClearSelectionUndoable();
  EXPECT_EQ(Undo().GetUndoCount(), nOps) << "the lock pushes nothing";
  EXPECT_EQ(Selected().size(), 2u);
  // Two held objects plus a and its group partner b give four.
  Brush().ChangeSelection({a});
  EXPECT_EQ(Selected().size(), 4u) << "the lock adds instead of replacing";
  // The clear without undo is refused by the lock too.
  Brush().ClearSelection();
  EXPECT_EQ(Selected().size(), 4u);
  // The lock is still on, yet undo goes through: it takes back the last change and leaves the two
  // objects held before it.
  Undo().Undo();
  EXPECT_EQ(Selected().size(), 2u) << "the old selection comes back with list and flags in step";

  Brush().SetLocked(false);
  // The same call that pushed nothing under the lock now empties the selection and can be undone.
  Brush().ClearSelectionUndoable();
  EXPECT_TRUE(Selected().empty());
  Undo().Undo();
  EXPECT_EQ(Selected().size(), 2u);
}

TEST_F(SelectionTest, FilterParsingInversionAndTheGrassRule)
{
  // Joins the names with a semicolon after each, so one string comparison covers content, order
  // and count.
  auto Names = [&] {
    std::string out;
    for (Corvel::StrID id : Brush().GetFilter())
      out += std::string(id.c_str()) + ";";
    return out;
  };
  EXPECT_EQ(Names(), "CObject;");
  EXPECT_FALSE(Brush().FilterTakesGrassObjects());
  // "Nothing" is not a class of this world. The two others keep their given order.
  Brush().SetFilter("Bush, Nothing, Tree");
  EXPECT_EQ(Names(), "Bush;Tree;") << "unknown names dropped";
  EXPECT_TRUE(Brush().FilterTakesGrassObjects());
  EXPECT_TRUE(EDIT::SelFilterTakesGrassObjects());
  EXPECT_TRUE(Brush().AcceptsClass(Corvel::StrID("Tree")));
  EXPECT_FALSE(Brush().AcceptsClass(Corvel::StrID("House")));

  // Replacing "Bush, Tree" by "Tree" drops the only grass class. The count of 1 also shows that
  // taking Bush in earlier caused no rebuild.
  Brush().SetFilter("Tree");
  EXPECT_EQ(s_nGrassRebuilds, 1) << "grass objects left the filter";
  // Tree to Bush adds nothing to the count, Bush to House adds one: 2 in all.
  Brush().SetFilter("Bush");
  Brush().SetFilter("House");
  EXPECT_EQ(s_nGrassRebuilds, 2) << "only on the way out";

  // The filter still lists House. Inverted, it takes what it does not list, and that includes
  // Bush.
  Brush().SetInverted(true);
  EXPECT_TRUE(Brush().FilterTakesGrassObjects()) << "inverted without grass classes takes them";
  // Now the inverted filter excludes the one grass class. AcceptsClass still says true for it
  // because it looks at the list as written.
  Brush().SetFilter("Bush");
  EXPECT_FALSE(Brush().FilterTakesGrassObjects());
  EXPECT_TRUE(Brush().AcceptsClass(Corvel::StrID("Bush"))) << "the plain test ignores the inversion";
}

TEST_F(SelectionTest, ScriptFunctionsReadChangeAndTellTheHook)
{
  // A braced list is evaluated left to right, so made[1] is the House and made[2] and made[3] are
  // the Trees.
  m_All = {Make("House", 1000, 1000), Make("Tree", 2000, 1000), Make("Tree", 3000, 1000)};
  Run("a, b, c = made[1], made[2], made[3]");
  // The rows run in order on one editor, so each count builds on the rows before: 0, 2, 2, 1, 1,
  // 0. An empty result means the call returned no value, while "nil" marks a refused call in the
  // rows with bad arguments. The false entry in the second row is skipped. Clearing an empty
  // selection still calls the hook.
  struct Case
  {
    const char* pCall;
    const char* pResult; // "return" values of the call, joined by "|"
    size_t nSelected;
    int nHooks; // calls of the hook the call adds
  } cases[] = {
      {"return editor.AddToSel({a, b, userdatatype__ = 'objlist'}, 1)", "nil", 0, 0},
      {"return editor.AddToSel({a, false, b, userdatatype__ = 'objlist'})", "", 2, 1},
      {"return #editor.GetSel(), #editor.GetDraggingObjects()", "2|0", 2, 0},
      {"return editor.ChangeSelWithUndoRedo({c, userdatatype__ = 'objlist'})", "", 1, 1},
      {"return editor.ChangeSelWithUndoRedo(c)", "nil", 1, 0},
      {"return editor.ClearSelWithUndoRedo()", "", 0, 1},
      {"return editor.ClearSel()", "", 0, 1},
      {"return editor.SetSelectionFilter('')", "", 0, 0},
      {"return #editor.GetSelectionFilter(), editor.GetSelectionFilter()[1]", "1|CObject", 0, 0},
      {"return editor.SetSelectionFilter({})", "nil", 0, 0},
      {"return editor.SetInvertSelectionFilter(true), editor.IsSelectionFilterInverted()", "nil|true", 0, 0},
      {"return editor.AcceptedBySelectionFilter('CObject'), editor.AcceptedBySelectionFilter('Tree')", "true|true",
       0, 0},
      {"return editor.AcceptedBySelectionFilter()", "nil", 0, 0},
      {"return editor.ToggleSelectionLock()", "false", 0, 0},
  };
  for (const Case& c : cases) {
    // The Lua counter keeps growing over the rows, so each row is judged by the difference.
    int nHooksBefore = std::stoi(Results("return hooks"));
    EXPECT_EQ(Results(c.pCall), c.pResult) << c.pCall;
    EXPECT_EQ(Selected().size(), c.nSelected) << c.pCall;
    EXPECT_EQ(std::stoi(Results("return hooks")) - nHooksBefore, c.nHooks) << c.pCall;
  }
  // Refused calls also report to the console. Two of the texts are checked only up to the function
  // name, which leaves the rest of their wording free.
  std::string console = ConsoleText();
  for (const char* pText : {"EDIT::l_AddToEditSel: Invalid number of arguments - 1 expected, got 2",
                            "EDIT::l_ChangeEditSelUndoRedo: ", "EDIT::l_SetSelFilter: ",
                            "EDIT::l_SelFilterAccepted: Invalid number of arguments - 1 expected, got 0"})
    EXPECT_NE(console.find(pText), std::string::npos) << pText;
  EXPECT_FALSE(Brush().IsLocked()) << "another brush was current";
  EXPECT_TRUE(Brush().IsInverted());
  EXPECT_EQ(Brush().GetFilter().size(), 1u) << "the table argument changed no filter";
}

TEST_F(SelectionTest, TheLockTogglesOnlyWithTheSelectionBrushCurrent)
{
  // Both variables get the same number before Reload, which is what makes the selection brush
  // current here. The assertion below guards this, since the toggle depends on it.
  C::ebtObjects.Set(7);
  V::BrushType.Set(7);
  EDIT::g_pEditor->Reload(false);
  ASSERT_EQ(EDIT::g_pEditor->GetBrush(), static_cast<EDIT::IEditBrush*>(&Brush()));
  m_All = {Make("House", 1000, 1000)};
  Run("a = made[1] editor.AddToSel({a, userdatatype__ = 'objlist'})");
  // The toggle returns the new state: true after this call, false after the second one.
  EXPECT_EQ(Results("return editor.ToggleSelectionLock()"), "true");
  Run("editor.ClearSel() editor.ClearSelWithUndoRedo()");
  EXPECT_EQ(Selected().size(), 1u) << "frozen";
  // One call from AddToSel and one from each of the two clears, even though the lock kept the
  // object selected.
  EXPECT_EQ(Results("return hooks"), "3") << "told all the same";
  EXPECT_EQ(Results("return editor.ToggleSelectionLock()"), "false");
}

} // namespace
