// Shared test helper of the world: small object pools, a handle table and a
// chunk allocator of a test's own, made and undone around it, and class
// records made on demand.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geWorld.h"

namespace Pelgin::Test {

class ObjectPools
{
public:
  static constexpr uint32_t kObjects = 4096;
  static constexpr uint32_t kObjectsEx = 64;

  void Create(uint32_t uObjectsEx = kObjectsEx)
  {
    m_pObjects = Corvel::CreateFixedSizeAllocator(sizeof(GameObject), kObjects, &m_pObjectMemory, "GameObject", 0x80);
    m_pObjectsEx =
        Corvel::CreateFixedSizeAllocator(sizeof(GameObjectEx), uObjectsEx, &m_pExMemory, "GameObjectEx", 0x80);
    SetObjectPools(m_pObjects, m_pObjectsEx);
    ASSERT_NE(HandleManager::Create(2 * kObjects, kObjects), nullptr);
    ASSERT_TRUE(CMap::CreateChunkAllocator(kObjects));
    GetWorldLinks() = WorldLinks();
  }

  // Everything made by Create, in reverse; objects must be gone before.
  void Destroy()
  {
    GetWorldLinks() = WorldLinks();
    CMap::DestroyChunkAllocator();
    HandleManager::Destroy();
    SetObjectPools(nullptr, nullptr);
    delete m_pObjects;
    delete m_pObjectsEx;
    Corvel::MemFree(m_pObjectMemory);
    Corvel::MemFree(m_pExMemory);
    m_pObjects = m_pObjectsEx = nullptr;
    m_pObjectMemory = m_pExMemory = nullptr;
    g_ClassRecords.clear();
  }

  // The class record of that name, made with the given enumeration flags.
  static ClassRecord* Class(const char* pName, uint32_t uEnumFlags = 1)
  {
    Corvel::StrID name(pName);
    if (ClassRecord* pRecord = GetClassByName(name))
      return pRecord;
    auto pRecord = std::make_unique<ClassRecord>();
    pRecord->m_Name = name;
    pRecord->m_uEnumFlags = uEnumFlags | 1;
    return AddClassRecord(std::move(pRecord));
  }

  // An object of the class with a handle, on no map.
  static GameObject* Make(ClassRecord* pClass, uint32_t uEnumFlags = 1)
  {
    GameObject* pObject = NewObjectRecord();
    EXPECT_NE(pObject, nullptr);
    pObject->m_pClass = pClass;
    pObject->m_enumFlags = uEnumFlags;
    HandleManager* pHandles = HandleManager::Get();
    pObject->m_handle = pHandles->MakeHandle(pHandles->Allocate(pObject));
    return pObject;
  }

  Corvel::FixedSizeAllocator* m_pObjects = nullptr;
  Corvel::FixedSizeAllocator* m_pObjectsEx = nullptr;

private:
  void* m_pObjectMemory = nullptr;
  void* m_pExMemory = nullptr;
};

} // namespace Pelgin::Test
