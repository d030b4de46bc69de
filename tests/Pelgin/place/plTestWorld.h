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
#include "common/testFlatWorld.h"

class PlaceWorldTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    Pelgin::InstallSurfaceLinks();
    OpenFlatWorld();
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
    SetSurfaces(nKind, list, Corvel::Box(Corvel::Point(-3000, -3000, -3000), Corvel::Point(3000, 3000, 3000)));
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

};
