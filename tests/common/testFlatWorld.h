// A small world for surface and placement tests: "maps/Flat", 33 x 33 height
// samples (9600 units) flat at 1000 and dry, made current with its batch
// closed, and a class "Shaper" whose entity has one state; the test gives
// that state the surfaces it needs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testGameWorld.h"

class FlatWorldTest : public GameWorldTest
{
protected:
  void OpenFlatWorld()
  {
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

  Pelgin::Terrain& Terrain() { return *m_pRealm->GetTerrain(); }

  // The state's surfaces of one kind, within the given box.
  void SetSurfaces(int32_t nKind, const std::vector<Pelgin::Entity::Surface>& list, const Corvel::Box& box)
  {
    auto& pSurfaces = m_Entity.m_States[0].m_pSurfaces;
    if (!pSurfaces)
      pSurfaces = std::make_unique<Pelgin::Entity::State::Surfaces>();
    pSurfaces->m_Lists[nKind] = list;
    pSurfaces->m_Box = box;
    pSurfaces->UpdateTypeMask();
    m_Entity.m_uSurfaceTypes |= 1u << nKind;
  }

  Pelgin::Entity m_Entity;
  Pelgin::ClassRecord* m_pClass = nullptr;
  std::unique_ptr<Pelgin::Realm> m_pRealm;
};
