// A world for the gizmo tests: the small object world with the editor
// active, the fixed view of testGizmoView.h, and the classes House, Crate
// (snappable) and Fence.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edGizmo.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "common/testGizmoView.h"
#include "common/testObjectWorld.h"

// Sets up an object world, an active editor and a fixed camera in SetUp, and undoes them in
// TearDown, so that gizmos run as editor brushes. A test creates objects with Make, marks them
// with Select, places camera and cursor with Look and Aim, and picks a brush with Use. Make and
// Str go through the fixture's Lua state, the rest through EDIT::g_pEditor and the layout. SetUp
// and Use must agree on the brush numbers.
class GizmoWorldTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  static constexpr int32_t kClient = TestGizmo::kClient;

  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenWorld();
    Pelgin::RegisterDefaultStates();
    Pelgin::Entity::RebuildStateNames();
    RegisterObjectScripts(R"(
class("House", {"CObject"}, {})
class("Crate", {"CObject"}, {editor_snap_pos_step = 100})
class("Fence", {"CObject"}, {})
FinishObjectClasses()
)");
    Pelgin::ReloadStaticClassData();
    for (const char* pName : {"CObject", "House", "Crate", "Fence"}) {
      Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible);
      // Plain assignment drops the flags the record already holds, so Crate's snappable flag has
      // to be added after this loop.
      pClass->m_uClassFlags = Pelgin::cfLuaObject;
      pClass->m_uGameFlags = 0;
    }
    Pelgin::Test::ObjectPools::Class("Crate")->m_uClassFlags |= Pelgin::cfEditorSnappable;
    TestGizmo::OpenView(m_Layout);
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    Pelgin::Var::EditorState::Active.Set(1);
    // Move, scale and rotate get the brush numbers 50, 51 and 52, the same ones Use computes.
    for (int32_t i = 0; i < 3; ++i)
      kSlotVars[i]->Set(50 + i);
    EDIT::g_pEditor->Reload(true);
    EDIT::RegisterEditorLua(L);
  }
  void TearDown() override
  {
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    // These variables are globals that outlive the fixture; values left here would reach the next
    // test in the process.
    for (auto* pVar : kSlotVars)
      pVar->Set(0);
    Pelgin::Var::EditorState::Active.Set(0);
    Pelgin::Var::EditorState::BrushType.Set(0);
    TestGizmo::CloseView();
    CloseWorld();
    Pelgin::DeleteClassManagers();
    GameWorldTest::TearDown();
  }

  // Makes the gizmo of the slot the current brush; returns it.
  template <class G> G& Use(int32_t nSlot)
  {
    // A slot two past kGizmoMove gives 50 + 2 = 52, the number in kSlotVars[2], so the slots must
    // follow that array's order.
    Pelgin::Var::EditorState::BrushType.Set(50 + (nSlot - EDIT::kGizmoMove));
    EDIT::g_pEditor->Update();
    // ASSERT cannot be used in a function that returns a reference. After a failure the unchecked
    // cast below still runs, so G must match the slot's gizmo.
    EXPECT_EQ(EDIT::GetCurrentGizmo(nSlot), EDIT::g_pEditor->GetBrushAt(EDIT::BrushSlot(nSlot)));
    return *static_cast<G*>(EDIT::g_pEditor->GetBrushAt(EDIT::BrushSlot(nSlot)));
  }

  Pelgin::GameObject* Make(const char* pClass, const Corvel::Point& p)
  {
    // Each call rebinds the script global o, so only the latest object goes by that name in
    // scripts.
    Run((std::string("o = ") + pClass + ":new()").c_str());
    Pelgin::GameObject* pObject = Obj("o");
    pObject->SetPos(p, 0, 0);
    return pObject;
  }
  void Select(const std::vector<Pelgin::GameObject*>& objects)
  {
    Pelgin::ObjList& list = EDIT::g_pEditor->GetSelection();
    list.Clear();
    for (Pelgin::GameObject* pObject : objects) {
      list.Add(pObject->m_handle);
      pObject->SetFlags(Pelgin::gofEditorSelection);
    }
  }
  // The value of a script expression as text ("nil" for none).
  std::string Str(const std::string& expression)
  {
    int nTop = lua_gettop(L);
    // This text remains when the chunk fails to compile or run; the Lua message itself is dropped
    // with the stack reset below.
    std::string out = "error";
    if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) == 0)
      out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_settop(L, nTop);
    return out;
  }
  std::string ConsoleText()
  {
    std::string out;
    for (const Pelgin::ConsoleLine& line : Console())
      out += line.text + "\n";
    return out;
  }
  EDIT::UndoQueue& Undo() { return *static_cast<EDIT::UndoQueue*>(EDIT::g_pEditor->GetUndo()); }

  // The view's camera at the eye, looking at the target (metres).
  void Look(const Corvel::Vec3F& eye, const Corvel::Vec3F& target) { TestGizmo::Look(m_Layout, eye, target); }
  // Puts the cursor on the pixel whose ray passes through the point (metres).
  void Aim(const Corvel::Vec3F& p) { TestGizmo::Aim(m_Layout, p); }

  static inline Pelgin::LuaInt* const kSlotVars[3] = {&Pelgin::Var::const_::ebtGizmoMove,
                                                     &Pelgin::Var::const_::ebtGizmoScale,
                                                     &Pelgin::Var::const_::ebtGizmoRotate};
  Pelgin::ViewsLayout m_Layout;
  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
};
