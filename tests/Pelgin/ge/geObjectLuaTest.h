// Shared by the tests of the game-object script interface: a loaded world
// of 33 x 33 height samples, the script classes CObject, House, Barn, Tree
// and Lamp (script object classes with efVisible; House also efBuilding),
// the game-object functions and the point type.
#pragma once

#include <algorithm>
#include <string>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "common/testObjectWorld.h"

// The test's classes over the object class kit; methods come from g_CObjectFuncs.
inline constexpr char kObjectScripts[] = R"(
class("House", {"CObject"}, {})
class("Barn", {"House"}, {})
class("Tree", {"CObject"}, {})
class("Lamp", {"CObject"}, {})
FinishObjectClasses()
copies = 0
function CopyObj(dest, src) copies = copies + 1 dest.note = src.note end
)";

class ObjectLuaTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenWorld();
    for (const char* pName : {"CObject", "House", "Barn", "Tree", "Lamp"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::Test::ObjectPools::Class("House")->m_uEnumFlags |= Pelgin::efBuilding;
    Pelgin::RegisterDefaultStates();
    Pelgin::Entity::RebuildStateNames();
    RegisterObjectScripts(kObjectScripts);
  }

  void TearDown() override
  {
    CloseWorld();
    GameWorldTest::TearDown();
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
};
