// Placement tests: a 33-sample world (9600 units, vertices 300 apart) flat
// at 1000 and dry, current, with the object-surface links of the game and a
// class "Shaper" whose entity's idle state carries the surfaces a test gives
// it. The placement state (blocked grid, outlines, class shapes, road
// system) is undone after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/place/plBlockPassOutline.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plBuildShape.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testGameWorld.h"

class PlaceWorldTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    Pelgin::InstallSurfaceLinks();
    WriteDisk("maps/Flat/mapdata.lua", "mapdata = {Width = 33, Height = 33}");
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Flat", nullptr));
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
  }
  void TearDown() override
  {
    Pelgin::SetRoadSystem(nullptr);
    Pelgin::TerrainFlattening::ResetBlockedGrid();
    Pelgin::ResetBlockPassOutlines();
    Pelgin::ResetClassBuildShapes();
    Pelgin::SurfacesCache::Reset();
    Pelgin::SetObjectSurfaceSource(nullptr);
    Pelgin::SetCurrentRealm(nullptr);
    Pelgin::GetWorldLinks().pfnWalkableHeight = nullptr;
    Pelgin::GetWorldLinks().pfnForgetSurfaces = nullptr;
    m_pRealm.reset();
    GameWorldTest::TearDown();
  }

  Pelgin::Terrain& Terrain() { return *m_pRealm->GetTerrain(); }
  uint16_t& H(int32_t i, int32_t j) { return Terrain().m_pHeightMap[j * Terrain().m_nHeightMapWidth + i]; }
  uint16_t& V(int32_t i, int32_t j) { return Terrain().m_pVisHeightMap[j * Terrain().m_nHeightMapWidth + i]; }

  // A flat square of two triangles, (x0, y0)-(x1, y1) at height z.
  static std::vector<Pelgin::Entity::Surface> Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z)
  {
    Pelgin::Entity::Surface a, b;
    a.m_Corners[0] = {x0, y0, z}, a.m_Corners[1] = {x1, y0, z}, a.m_Corners[2] = {x1, y1, z};
    b.m_Corners[0] = {x0, y0, z}, b.m_Corners[1] = {x1, y1, z}, b.m_Corners[2] = {x0, y1, z};
    return {a, b};
  }
  // The idle state's surfaces of one kind.
  void Surfaces(int32_t nKind, const std::vector<Pelgin::Entity::Surface>& list)
  {
    auto& pSurfaces = m_Entity.m_States[0].m_pSurfaces;
    if (!pSurfaces)
      pSurfaces = std::make_unique<Pelgin::Entity::State::Surfaces>();
    pSurfaces->m_Lists[nKind] = list;
    pSurfaces->m_Box = Corvel::Box(Corvel::Point(-3000, -3000, -3000), Corvel::Point(3000, 3000, 3000));
    pSurfaces->UpdateTypeMask();
    m_Entity.m_uSurfaceTypes |= 1u << nKind;
    Pelgin::SurfacesCache::Reset();
  }
  // An object of the class on the map; the map owns it.
  Pelgin::GameObject* Place(const Corvel::Point& p, uint32_t uEnumFlags = 0, Pelgin::ClassRecord* pClass = nullptr)
  {
    Pelgin::GameObject* pObject =
        Pelgin::Test::ObjectPools::Make(pClass ? pClass : m_pClass, uEnumFlags | Pelgin::efSurfaces | 1);
    m_pRealm->GetMap()->Move(pObject, p);
    pObject->m_pos = p;
    return pObject;
  }

  Pelgin::Entity m_Entity;
  Pelgin::ClassRecord* m_pClass = nullptr;
  std::unique_ptr<Pelgin::Realm> m_pRealm;
};
