// Shared by the fuzz targets that read game objects: the object pools, the
// handle table and two classes, made once for the process.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Corvel/core/crPersist.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "fuzzCommon.h"

namespace FuzzWorld {

constexpr uint32_t kObjects = 256;
constexpr uint32_t kObjectsEx = 32;

inline Corvel::FixedSizeAllocator*& ObjectPool()
{
  static Corvel::FixedSizeAllocator* s_pObjects = nullptr;
  return s_pObjects;
}

inline void MakeWorld()
{
  // The pools and their memory live as long as the process.
  void* pMemory = nullptr;
  void* pMemoryEx = nullptr;
  ObjectPool() = Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObject), kObjects, &pMemory, "GameObject", 0x80);
  Corvel::FixedSizeAllocator* pObjectsEx = Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObjectEx), kObjectsEx,
                                                                            &pMemoryEx, "GameObjectEx", 0x80);
  Pelgin::SetObjectPools(ObjectPool(), pObjectsEx);
  Pelgin::HandleManager::Create(2 * kObjects, kObjects);
  Pelgin::CMap::CreateChunkAllocator(kObjects);
  for (const char* pName : {"Object", "Unit"}) {
    auto pRecord = std::make_unique<Pelgin::ClassRecord>();
    pRecord->m_Name = Corvel::StrID(pName);
    pRecord->m_uEnumFlags = 1;
    Pelgin::AddClassRecord(std::move(pRecord));
  }
}

inline Pelgin::GameObject* NewObject(const char* pClass, uint32_t uFlags)
{
  Pelgin::GameObject* pObject = Pelgin::NewObjectRecord();
  pObject->m_pClass = Pelgin::GetClassByName(Corvel::StrID(pClass));
  pObject->m_enumFlags = uFlags;
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  pObject->m_handle = pHandles->MakeHandle(pHandles->Allocate(pObject));
  return pObject;
}

// The world, then the seeds when they are asked for (the seeds need it).
inline void Initialize(void (*pfnWriteSeeds)(const char* pDir))
{
  MakeWorld();
  FuzzCommon::WriteSeedsIfAsked(pfnWriteSeeds);
}

// As after a save's handle table was read: every slot taken and empty,
// waiting for the objects that name it.
inline void MarkEverySlotInUse()
{
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  uint32_t counts[2] = {uint32_t(-pHandles->GetMinIndex()), uint32_t(pHandles->GetMaxIndex())};
  Corvel::RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader,
                              FuzzCommon::BlockOf(reinterpret_cast<const uint8_t*>(counts), sizeof(counts)));
  if (pHandles->Persist(reader.Get()))
    abort();
}

// The input after its first byte as a save's stream (the byte's bit 0: the
// stream carries handles) handed to read, on a fresh handle table; every
// record the read made must be back in its pool afterwards.
template <class Read>
void ReadChecked(const uint8_t* pData, size_t uSize, Read read)
{
  if (uSize < 1)
    return;
  const uint32_t uFreeBefore = ObjectPool()->GetFreeCount();
  MarkEverySlotInUse();
  {
    Corvel::RCPtr<Corvel::IPersistStream> reader;
    Corvel::CreatePersistReader(reader, FuzzCommon::BlockOf(pData + 1, uSize - 1), pData[0] & 1);
    read(reader.Get());
  }
  if (ObjectPool()->GetFreeCount() != uFreeBefore)
    abort();
}

} // namespace FuzzWorld
