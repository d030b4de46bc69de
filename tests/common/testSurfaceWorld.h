// Shared test helper of the script functions over object surfaces: a current
// world of 33 x 33 height samples (9600 units) flat at 1000, with the
// object-surface, walkable and passability links of the game, the engine's
// script lists and object functions registered, one entity whose state gets
// the surfaces a test gives it, and objects named as script globals.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testGameWorld.h"

class SurfaceWorldTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    Pelgin::InstallSurfaceLinks();
    Pelgin::InstallPassabilityLinks();
    Pelgin::SurfacesCache::Reset();
    Pelgin::SurfacesCache::Trim();
    Pelgin::SetGameSession(new Pelgin::GameSession());
    WriteMap("maps/Small", 33, 33);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Small", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    Pelgin::Terrain& t = Terrain();
    std::fill_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(1000));
    std::fill_n(t.m_pVisHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(1000));
    std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(0));
    Pelgin::SetCurrentRealm(m_pRealm.get());
    m_pRealm->CloseBatch(false);
    m_Entity.m_States.emplace_back();
    m_pClass = Pelgin::Test::ObjectPools::Class("Shaper");
    m_pClass->m_pEntity = &m_Entity;
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterEngineExports(L);
    Pelgin::RegisterEngineExports2(L);
    Pelgin::RegisterGameObjectFunctions(L);
    lua_settop(L, 0);
    // show(...) gives its arguments back with named objects as their names.
    ASSERT_EQ(Results("names = {} "
                      "function show(...) local t, n = {...}, select('#', ...) "
                      "  for i = 1, n do t[i] = names[t[i]] or t[i] end return unpack(t, 1, n) end"),
              "");
  }
  void TearDown() override
  {
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    Pelgin::SurfacesCache::Reset();
    Pelgin::GetWorldLinks() = Pelgin::WorldLinks();
    Pelgin::GetWalkableQueries() = Pelgin::WalkableQueries();
    Pelgin::SetObjectSurfaceSource(nullptr);
    Pelgin::GetLuaPointHeights() = Pelgin::LuaPointHeights();
    GameWorldTest::TearDown();
  }

  Pelgin::Terrain& Terrain() { return *m_pRealm->GetTerrain(); }

  // Adds triangles of one kind to the entity's state; box, kinds and extent follow.
  void AddSurfaces(int32_t nKind, const std::vector<Pelgin::Entity::Surface>& list)
  {
    auto& pSurfaces = m_Entity.m_States[0].m_pSurfaces;
    if (!pSurfaces)
      pSurfaces = std::make_unique<Pelgin::Entity::State::Surfaces>();
    auto& kind = pSurfaces->m_Lists[nKind];
    kind.insert(kind.end(), list.begin(), list.end());
    pSurfaces->m_Box = Corvel::Box();
    for (const auto& l : pSurfaces->m_Lists)
      for (const Pelgin::Entity::Surface& s : l)
        for (const Corvel::Point& p : s.m_Corners)
          pSurfaces->m_Box.AddPoint(p);
    pSurfaces->UpdateTypeMask();
    pSurfaces->UpdateExtent();
    m_Entity.m_uSurfaceTypes |= 1u << nKind;
  }

  static Pelgin::Entity::Surface Triangle(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c)
  {
    Pelgin::Entity::Surface s;
    s.m_Corners[0] = a, s.m_Corners[1] = b, s.m_Corners[2] = c;
    return s;
  }

  // A placed object of the entity, as the script global of that name.
  Pelgin::GameObject* Place(const char* pName, const Corvel::Point& p, uint32_t uEnumFlags = 0)
  {
    Pelgin::GameObject* pObject =
        Pelgin::Test::ObjectPools::Make(m_pClass, uEnumFlags | Pelgin::efSurfaces | Pelgin::efVisible | 1);
    pObject->SetPosNow(p);
    Pelgin::LuaPushGameObject(L, pObject);
    lua_setglobal(L, pName);
    Results((std::string("names[") + pName + "] = '" + pName + "'").c_str());
    return pObject;
  }

  // The results of "return <expressions>" joined by "|".
  std::string Eval(const std::string& expressions) { return Results(("return " + expressions).c_str()); }

  Pelgin::Entity m_Entity;
  Pelgin::ClassRecord* m_pClass = nullptr;
  std::unique_ptr<Pelgin::Realm> m_pRealm;
};
