// libFuzzer target: the entity binary file on arbitrary bytes, then queries
// on what it loaded and a save. A failed load leaves the registry empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "fuzzCommon.h"

namespace {

using Corvel::RCPtr;

using FuzzCommon::BlockOf;

// Takes the registry as a successful load left it. The query results are discarded, so only a
// crash or a sanitizer report can fail them, while the save at the end must succeed. The cap of 16
// bounds the time one input can take.
void Exercise()
{
  for (int32_t i = 0; i < Pelgin::Entity::GetEntityCount() && i < 16; ++i) {
    Pelgin::Entity* pEntity = Pelgin::Entity::Find(Pelgin::Entity::GetEntityName(i));
    if (!pEntity)
      continue;
    // Runs from -1 to 3 whatever the entity holds, so a two-state entity like the seed's is also
    // asked for -1, 2 and 3.
    for (int32_t nState = -1; nState < 4; ++nState) {
      Corvel::Point centre;
      int32_t nRadius = 0, nStart = 0, nEnd = 0;
      pEntity->GetStateBSphere(nState, centre, nRadius);
      pEntity->GetStateEffectiveDuration(nState);
      pEntity->GetStepVector(nState, 10, 100);
      pEntity->GetSpotRange(nState, 0, nStart, nEnd);
      pEntity->GetAllSpotsRange(nState, nStart, nEnd);
    }
  }
  RCPtr<Corvel::IBlock> out;
  Corvel::CreateMemBlock(out, 65536);
  RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, out);
  if (Pelgin::Entity::PersistAll(writer.Get()))
    abort();
}

// Two entities, the second a child of the first, with states, a spot and
// a mesh state for the parent.
void WriteSeeds(const char* pDir)
{
  using Pelgin::Entity;
  Pelgin::g_StateNames = {Corvel::StrID("idle"), Corvel::StrID("walk")};
  Entity* pParent = nullptr;
  for (const char* pName : {"House", "Barn"}) {
    auto pEntity = std::make_unique<Entity>();
    pEntity->m_Name = Corvel::StrID(pName);
    pEntity->m_pDefaultState = std::make_unique<Entity::State>();
    pEntity->m_States.resize(2);
    pEntity->m_nOwnStates = 2;
    pEntity->m_nStateTableSize = 2;
    pEntity->m_StateTable = {1, 2};
    pEntity->m_States[1].m_nDuration = 1000;
    pEntity->m_States[1].m_StepVector = Corvel::Point(300, 400, Corvel::InvalidZ);
    pEntity->m_Spots.resize(1);
    // House comes first and finds pParent null, so only Barn gets a parent link.
    if (pParent) {
      pEntity->m_Parents[0].pParent = pParent;
      pEntity->m_SlotStates[0] = std::make_unique<Entity::State>();
      // A plain pointer to the state that m_SlotStates[0] owns, so that slot must stay filled
      // while the link is used.
      pEntity->m_Parents[0].pMeshState = pEntity->m_SlotStates[0].get();
      pEntity->m_Parents[0].name = "House";
    }
    // Taken before the move below empties pEntity; the entity itself stays at the same address
    // under its new owner.
    pParent = pEntity.get();
    Pelgin::g_EntityNames.push_back(pEntity->m_Name);
    Pelgin::g_Entities[pEntity->m_Name] = std::move(pEntity);
  }
  RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 65536);
  {
    RCPtr<Corvel::IPersistStream> writer;
    Corvel::CreatePersistWriter(writer, block);
    if (Entity::PersistAll(writer.Get()))
      abort();
  }
  FuzzCommon::WriteSeedFile(pDir, "seed0", *block);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  // Zero means loaded.
  if (!Pelgin::Entity::LoadAllFromFile(BlockOf(pData, uSize)))
    Exercise();
  else if (Pelgin::Entity::GetEntityCount() != 0)
    abort();
  // The registry is global and outlives this call: entities left here would meet the next input
  // and could trip its empty-registry check.
  Pelgin::Entity::DeleteAll();
  return 0;
}
