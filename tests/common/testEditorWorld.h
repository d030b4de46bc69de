// Shared test helper of the editor's object tests: the small object world
// with the test's script classes (visible script objects without game flags
// of their own) and an active editor whose script table is registered.
#pragma once

#include <initializer_list>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "common/testObjectWorld.h"

class EditorWorldTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  // pClassScripts ends with FinishObjectClasses(); classes names the
  // classes whose records the objects use.
  void OpenEditorWorld(const char* pClassScripts, std::initializer_list<const char*> classes)
  {
    OpenWorld();
    Pelgin::RegisterDefaultStates();
    Pelgin::Entity::RebuildStateNames();
    RegisterObjectScripts(pClassScripts);
    Pelgin::ReloadStaticClassData();
    for (const char* pName : classes) {
      Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible);
      pClass->m_uClassFlags = Pelgin::cfLuaObject;
      pClass->m_uGameFlags = 0;
    }
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    Pelgin::Var::EditorState::Active.Set(1);
    EDIT::g_pEditor->Reload(true);
    EDIT::RegisterEditorLua(L);
  }
  // The editor may have gone already (a test that checks what its end frees).
  void CloseEditorWorld()
  {
    if (m_pEditor)
      m_pEditor->Deactivate();
    m_pEditor.Reset();
    EDIT::GetEditorLinks() = EDIT::EditorLinks();
    Pelgin::Var::EditorState::Active.Set(0);
    CloseWorld();
    Pelgin::DeleteClassManagers();
  }

  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
};
