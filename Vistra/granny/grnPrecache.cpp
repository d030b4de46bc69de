// Making state render data in advance, deleting all of it before the packed
// files are replaced, the class values the entities' materials take, and the
// root motion handed to the entities.
#include <atomic>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnStateRenderData.h"

namespace Vistra {

namespace {

using Pelgin::Entity;

// Set by the first CollectEntityProperties and cleared by ResetEntityPropertyCollector, so the
// class values are copied once per reset.
std::atomic<bool> s_bPropertiesCollected{false};

// Calls fn(entity, state) for every state of every listed entity.
template <class F>
void ForEachEntityState(F&& fn)
{
  for (int32_t i = 0; i < Entity::GetEntityCount(); ++i) {
    Entity* pEntity = Entity::Find(Entity::GetEntityName(i));
    if (!pEntity)
      continue;
    // Starting from -1 asks for the first index; a negative answer ends the walk.
    for (int32_t s = pEntity->GetNextStateIdx(-1); s >= 0; s = pEntity->GetNextStateIdx(s))
      if (pEntity->HasState(s))
        fn(pEntity, s);
  }
}

// Reports the first asset of the state that is not loaded.
bool AssetsAvailable(Entity* pEntity, int32_t nState)
{
  Entity::State* pRecord = pEntity->GetState(nState, true);
  if (!pRecord)
    return false;
  const char* pMissing = nullptr;
  for (const Entity::State::LOD& lod : pRecord->m_LODs)
    if (!pMissing && !IsMeshAvailable(lod.m_MeshFile.c_str()))
      pMissing = lod.m_MeshFile.c_str();
  const char* pAnim = pEntity->GetStateAnimFile(nState);
  if (!pMissing && pAnim && pAnim[0] && !IsRenderAnimAvailable(pAnim))
    pMissing = pAnim;
  if (pMissing)
    CR_PRINT(Corvel::g_chEntityPrecacheDbg, "Entity '%s': state %d not precached, '%s' is not loaded",
             pEntity->GetName().c_str(), int(nState), pMissing);
  return !pMissing;
}

// Clearing the pointer after the delete lets the same record be reached again, through another
// state or entity, without a second delete.
void DeleteRecordData(Entity::State* pRecord)
{
  if (!pRecord)
    return;
  delete pRecord->m_pRenderData;
  pRecord->m_pRenderData = nullptr;
}

// Has the signature of the root motion service hook, hence the unused record parameter.
// StateRenderData::Get is called for its effect alone, before the motion is asked for; its result
// is dropped.
Corvel::Point StateRootMotion(Entity* pEntity, int32_t nIndex, Entity::State*, int32_t nStart, int32_t nSpan)
{
  StateRenderData::Get(pEntity, nIndex, false);
  Corvel::Point out;
  GetStateRootMotion(pEntity, nIndex, out, nStart, nSpan);
  return out;
}

} // namespace

// Makes render data for states whose record has none yet and whose assets are all loaded. States
// already done are skipped, so a second call counts only what it newly made.
int32_t PrecacheEntityStates()
{
  int32_t nMade = 0;
  ForEachEntityState([&nMade](Entity* pEntity, int32_t s) {
    Entity::State* pDefining = pEntity->GetState(s, false);
    if (!pDefining || pDefining->m_pRenderData || !AssetsAvailable(pEntity, s))
      return;
    nMade += StateRenderData::Get(pEntity, s, true) ? 1 : 0;
  });
  CR_PRINT(Corvel::g_chDebug, "Precached render data of %d entity states (%d entities)\n", nMade,
           int(Entity::GetEntityCount()));
  return nMade;
}

void ReleaseAllStateRenderData()
{
  for (int32_t i = 0; i < Entity::GetEntityCount(); ++i) {
    Entity* pEntity = Entity::Find(Entity::GetEntityName(i));
    if (!pEntity)
      continue;
    bool bAny = false;
    for (int32_t s = pEntity->GetNextStateIdx(-1); s >= 0; s = pEntity->GetNextStateIdx(s)) {
      if (!pEntity->HasState(s))
        continue;
      bAny = true;
      // An inherited state can lead to two different records depending on the second argument of
      // GetState, so both are cleared. If they are the same record, the second call finds a null
      // pointer and deletes nothing.
      DeleteRecordData(pEntity->GetState(s, true));
      if (pEntity->IsInheritedState(s))
        DeleteRecordData(pEntity->GetState(s, false));
    }
    // An entity without a usable state is not covered by the loop above, yet it may still hold
    // records; the first of them is cleared here.
    if (!bAny && !pEntity->m_States.empty())
      DeleteRecordData(&pEntity->m_States[0]);
  }
}

void CollectEntityProperties()
{
  // exchange answers the old value, so of several callers just one gets past this line.
  if (s_bPropertiesCollected.exchange(true))
    return;
  for (auto& [name, pClass] : Pelgin::g_ClassRecords)
    if (pClass && pClass->m_pEntity)
      pClass->m_pEntity->m_nMaterialScale = pClass->m_nTexScrollTime == -1 ? 1000 : pClass->m_nTexScrollTime;
}

void ResetEntityPropertyCollector() { s_bPropertiesCollected = false; }

void InstallStateRootMotion(bool bOn)
{
  // A null hook switches the service off.
  Pelgin::GetEntityServices().pfnRootMotion = bOn ? &StateRootMotion : nullptr;
}

} // namespace Vistra
