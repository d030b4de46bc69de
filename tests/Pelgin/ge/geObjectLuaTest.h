// Shared by the tests of the game-object script interface: a loaded world
// of 33 x 33 height samples, the script classes CObject, House, Barn, Tree
// and Lamp (script object classes with efVisible; House also efBuilding),
// the game-object functions and the point type.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "common/testGameWorld.h"
#include "common/testScriptClasses.h"

// The scripts' side: CObject.new makes or adopts the engine record and
// registers the table; methods come from g_CObjectFuncs.
inline constexpr char kObjectScripts[] = R"(
__cobjectToCObject = {}
class("CObject", {}, {})
class("House", {"CObject"}, {})
class("Barn", {"House"}, {})
class("Tree", {"CObject"}, {})
class("Lamp", {"CObject"}, {})
for name, c in pairs(g_Classes) do c.class = name c.__objmeta = { __index = c } end
setmetatable(CObject, { __index = g_CObjectFuncs })
function CObject.new(class, luaobj, instance)
  local o = luaobj or {}
  o[true] = instance or __PlaceObject(class.class, o)
  __cobjectToCObject[o[true]] = o
  return setmetatable(o, class.__objmeta)
end
copies = 0
function CopyObj(dest, src) copies = copies + 1 dest.note = src.note end
function objlist.new(self, t) t.userdatatype__ = "objlist" return t end
)";

class ObjectLuaTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Small", 33, 33);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Small", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Pelgin::SetCurrentRealm(m_pRealm.get());
    for (const char* pName : {"CObject", "House", "Barn", "Tree", "Lamp"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::Test::ObjectPools::Class("House")->m_uEnumFlags |= Pelgin::efBuilding;
    Pelgin::RegisterDefaultStates();
    Pelgin::Entity::RebuildStateNames();
    Pelgin::InstallObjectLinks();
    Pelgin::RegisterGameObjectFunctions(L);
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterPointFunctions(L);
    lua_settop(L, 0);
    Run("objlist = {}");
    Run(Pelgin::Test::kScriptClassKit);
    Run(kObjectScripts);
    Console();
  }

  void TearDown() override
  {
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    Pelgin::g_ObjectGroups.Clear();
    Pelgin::ResetPlacementState();
    Pelgin::Entity::DeleteAll();
    GameWorldTest::TearDown();
  }

  // The engine object behind a script expression's table.
  Pelgin::GameObject* Obj(const std::string& expression)
  {
    Run(("__probe = " + expression).c_str());
    lua_getglobal(L, "__probe");
    lua_pushboolean(L, 1);
    lua_rawget(L, -2);
    auto* pObject = static_cast<Pelgin::GameObject*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return pObject;
  }

  // Every object of the realm's map.
  Pelgin::ObjectVector MapObjects()
  {
    Pelgin::ObjectVector objects;
    m_pRealm->GetMap()->GetObjects(objects, 0, 0xffffffff);
    return objects;
  }

  // The one object the call added to the map.
  Pelgin::GameObject* Placed(const std::string& call)
  {
    Pelgin::ObjectVector before = MapObjects();
    Run(call.c_str());
    for (Pelgin::GameObject* pObject : MapObjects())
      if (std::find(before.begin(), before.end(), pObject) == before.end())
        return pObject;
    return nullptr;
  }

  std::unique_ptr<Pelgin::Realm> m_pRealm;
};
