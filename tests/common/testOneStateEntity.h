// Drawing tests' entities: one state (state 1 of the state table) drawing
// one mesh, entered in the entity registry. The caller deletes the entities
// afterwards.
#pragma once

#include <memory>
#include <string>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"

namespace Verdano::Test {

struct OneStateEntity
{
  const char* pName = "";
  const char* pState = "idle";
  std::string mesh;
  std::string anim;                   // none: a still state
  Corvel::Point boxMin, boxMax;       // the state's box, world units
  const char* pMaterialSet = nullptr; // named by the level as its "walls"
};

inline Pelgin::Entity* RegisterOneStateEntity(const OneStateEntity& e)
{
  auto entity = std::make_unique<Pelgin::Entity>();
  entity->m_Name = Corvel::StrID(e.pName);
  entity->m_States.resize(1);
  entity->m_StateTable.assign(8, 0);
  Pelgin::Entity::State& state = entity->m_States[0];
  state.m_Name = Corvel::StrID(e.pState);
  state.m_LODs.resize(1);
  state.m_LODs[0].m_MeshFile = e.mesh;
  state.m_AnimFile = e.anim;
  state.m_BoxMin = e.boxMin;
  state.m_BoxMax = e.boxMax;
  if (e.pMaterialSet) {
    Pelgin::Entity::State::TMtlPair pair;
    pair.m_Id = Corvel::StrID("walls");
    pair.m_File = e.pMaterialSet;
    state.m_LODs[0].m_Materials.push_back(pair);
  }
  entity->m_StateTable[1] = 1;
  entity->m_nOwnStates = 1;
  entity->m_nStateTableSize = 8;
  Pelgin::Entity* p = entity.get();
  Pelgin::g_Entities[entity->m_Name] = std::move(entity);
  return p;
}

} // namespace Verdano::Test
