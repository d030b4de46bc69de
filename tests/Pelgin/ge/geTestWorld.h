// Game-object tests: small object pools, a handle table and a chunk
// allocator of their own around each test, class records made on demand,
// and objects made and destroyed the way the engine does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geWorld.h"

class GeTest : public ::testing::Test
{
protected:
  static constexpr uint32_t kObjects = 4096;
  static constexpr uint32_t kObjectsEx = 64;

  void SetUp() override
  {
    m_pObjects = Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObject), kObjects, &m_pObjectMemory,
                                                  "GameObject", 0x80);
    m_pObjectsEx = Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObjectEx), kObjectsEx, &m_pExMemory,
                                                    "GameObjectEx", 0x80);
    Pelgin::SetObjectPools(m_pObjects, m_pObjectsEx);
    ASSERT_NE(Pelgin::HandleManager::Create(2 * kObjects, kObjects), nullptr);
    ASSERT_TRUE(Pelgin::CMap::CreateChunkAllocator(kObjects));
    Pelgin::GetWorldLinks() = Pelgin::WorldLinks();
    m_pObjectClass = Class("Object");
  }

  void TearDown() override
  {
    Pelgin::GetWorldLinks() = Pelgin::WorldLinks();
    m_Maps.clear();
    for (Pelgin::GameObject* pObject : m_Loose)
      Pelgin::DestroyObjectRecord(pObject);
    Pelgin::CMap::DestroyChunkAllocator();
    Pelgin::HandleManager::Destroy();
    Pelgin::SetObjectPools(nullptr, nullptr);
    delete m_pObjects;
    delete m_pObjectsEx;
    Corvel::MemFree(m_pObjectMemory);
    Corvel::MemFree(m_pExMemory);
    Pelgin::g_ClassRecords.clear();
  }

  // The class record of that name, made with the given enumeration flags.
  static Pelgin::ClassRecord* Class(const char* pName, uint32_t uEnumFlags = 1)
  {
    Corvel::StrID name(pName);
    if (Pelgin::ClassRecord* pRecord = Pelgin::GetClassByName(name))
      return pRecord;
    auto pRecord = std::make_unique<Pelgin::ClassRecord>();
    pRecord->m_Name = name;
    pRecord->m_uEnumFlags = uEnumFlags | 1;
    return Pelgin::AddClassRecord(std::move(pRecord));
  }

  // An object with a handle, on no map; the fixture destroys it unless the
  // test hands it to a map (Adopt).
  Pelgin::GameObject* Make(Pelgin::ClassRecord* pClass = nullptr, uint32_t uEnumFlags = 1)
  {
    Pelgin::GameObject* pObject = Pelgin::NewObjectRecord();
    EXPECT_NE(pObject, nullptr);
    pObject->m_pClass = pClass ? pClass : m_pObjectClass;
    pObject->m_enumFlags = uEnumFlags;
    Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
    pObject->m_handle = pHandles->MakeHandle(pHandles->Allocate(pObject));
    m_Loose.push_back(pObject);
    return pObject;
  }

  // The map owns the object from now on.
  void Adopt(Pelgin::GameObject* pObject) { std::erase(m_Loose, pObject); }

  // Places an object through the map as the position setter does; the map
  // owns it from then on.
  void Place(Pelgin::IMap& map, Pelgin::GameObject* pObject, const Corvel::Point& p)
  {
    map.Move(pObject, p);
    pObject->m_pos = p;
    Adopt(pObject);
  }

  Pelgin::CMap& NewMap(int32_t nWidth, int32_t nHeight)
  {
    m_Maps.push_back(std::make_unique<Pelgin::CMap>(Corvel::Point(nWidth, nHeight, 0)));
    return *m_Maps.back();
  }

  Corvel::FixedSizeAllocator* m_pObjects = nullptr;
  Corvel::FixedSizeAllocator* m_pObjectsEx = nullptr;
  Pelgin::ClassRecord* m_pObjectClass = nullptr;
  std::vector<std::unique_ptr<Pelgin::CMap>> m_Maps;
  std::vector<Pelgin::GameObject*> m_Loose;

private:
  void* m_pObjectMemory = nullptr;
  void* m_pExMemory = nullptr;
};
