// The road materials of the entity "RoadSpline": its "idle" state gives the
// road surface, its "transition" state the overlay of roads being built.
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/entity/entEntity.h"
#include "Vistra/landscape/trRoadRenderObj.h"

namespace Vistra {

namespace {

constexpr const char* kRoadEntity = "RoadSpline";
constexpr const char* kTransitionDefines = "|TRANSITION|ROAD";

// The material set name of a state's first material: the entity's file name
// without a ".mtl" ending; empty without the state or a material.
std::string RoadStateMaterialName(Pelgin::Entity& entity, const char* pState)
{
  const int32_t nState = Pelgin::Entity::GetStateIdx(Corvel::StrID(pState));
  if (nState < 0 || !entity.HasState(nState))
    return std::string();
  const char* pFile = entity.GetMaterialFile(nState, 0, 0);
  std::string name = pFile ? pFile : "";
  constexpr size_t kExt = 4;
  if (name.size() > kExt && name.compare(name.size() - kExt, kExt, ".mtl") == 0)
    name.resize(name.size() - kExt);
  return name;
}

// A road op draws its own vertices one piece at a time: no instance rows and
// no sub-materials, as the built-in surface.
void AdjustForRoads(MaterialRecord& m)
{
  m.SubMaterials = nullptr;
  m.SubMaterialCount = 0;
  m.NumInstances = 1;
  m.Key.GeometryBits &= 0x00FFFFFF;
}

} // namespace

void RoadResources::ResolveEntityMaterials()
{
  if (m_bResolved || !m_Lookup)
    return;
  m_bResolved = true;
  Pelgin::Entity* pEntity = Pelgin::Entity::Find(Corvel::StrID(kRoadEntity));
  if (!pEntity) {
    CR_PRINT(Corvel::g_chDebug, "Road System: no entity \"%s\", roads keep the built-in surface", kRoadEntity);
    return;
  }
  const std::string idle = RoadStateMaterialName(*pEntity, "idle");
  const std::string transition = RoadStateMaterialName(*pEntity, "transition");
  const MaterialRecord* pIdle = idle.empty() ? nullptr : m_Lookup(idle.c_str());
  const MaterialRecord* pTransition = transition.empty() ? nullptr : m_Lookup(transition.c_str());
  if (pIdle) {
    m_Idle = *pIdle;
    AdjustForRoads(m_Idle);
  }
  if (pTransition) {
    m_Transition = *pTransition;
    AdjustForRoads(m_Transition);
    m_Transition.Key.Defines = Corvel::StrID(kTransitionDefines);
  }
  SetRoadMaterials(pIdle ? &m_Idle : nullptr, pTransition ? &m_Transition : nullptr);
  CR_PRINT(Corvel::g_chDebug, "Road System: materials \"%s\" (idle) and \"%s\" (transition)%s", idle.c_str(),
           transition.c_str(), pIdle && pTransition ? "" : ", missing ones keep the built-in surface");
}

} // namespace Vistra
