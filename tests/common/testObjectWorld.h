// Shared test helper of the game-object script interface: a small world
// made current (33 x 33 height samples), the object and point functions
// registered, the scripts' object classes run, and the engine object behind
// a script expression. Base is GameWorldTest or GameAppTest.
#pragma once

#include <memory>
#include <string>

#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "common/testGameWorld.h"
#include "common/testScriptClasses.h"

template <class Base>
class ObjectWorldTest : public Base
{
protected:
  // The world of "maps/Small", current from now on.
  void OpenWorld()
  {
    this->WriteMap("maps/Small", 33, 33);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Small", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Pelgin::SetCurrentRealm(m_pRealm.get());
  }

  // The engine's functions, then the class kits and the test's classes
  // (which end with FinishObjectClasses()); the console is emptied.
  void RegisterObjectScripts(const char* pClassScripts)
  {
    lua_State* L = this->L;
    Pelgin::InstallObjectLinks();
    Pelgin::RegisterGameObjectFunctions(L);
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterPointFunctions(L);
    lua_settop(L, 0);
    this->Run("objlist = {}");
    this->Run(Pelgin::Test::kScriptClassKit);
    this->Run(Pelgin::Test::kObjectClassKit);
    this->Run(pClassScripts);
    this->Console();
  }

  void CloseWorld()
  {
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    Pelgin::g_ObjectGroups.Clear();
    Pelgin::ResetPlacementState();
    Pelgin::Entity::DeleteAll();
  }

  // The engine object behind a script expression's table.
  Pelgin::GameObject* Obj(const std::string& expression)
  {
    lua_State* L = this->L;
    this->Run(("__probe = " + expression).c_str());
    lua_getglobal(L, "__probe");
    lua_pushboolean(L, 1);
    lua_rawget(L, -2);
    auto* pObject = static_cast<Pelgin::GameObject*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return pObject;
  }

  std::unique_ptr<Pelgin::Realm> m_pRealm;
};
