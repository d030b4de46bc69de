// Game-object tests: small object pools, a handle table and a chunk
// allocator of their own around each test, class records made on demand,
// and objects made and destroyed the way the engine does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Pelgin/ge/geMap.h"
#include "common/testObjectPools.h"

class GeTest : public ::testing::Test
{
protected:
  static constexpr uint32_t kObjects = Pelgin::Test::ObjectPools::kObjects;
  static constexpr uint32_t kObjectsEx = Pelgin::Test::ObjectPools::kObjectsEx;

  void SetUp() override
  {
    m_Pools.Create();
    m_pObjects = m_Pools.m_pObjects;
    m_pObjectsEx = m_Pools.m_pObjectsEx;
    m_pObjectClass = Class("Object");
  }

  void TearDown() override
  {
    Pelgin::GetWorldLinks() = Pelgin::WorldLinks();
    m_Maps.clear();
    for (Pelgin::GameObject* pObject : m_Loose)
      Pelgin::DestroyObjectRecord(pObject);
    m_Pools.Destroy();
  }

  // The class record of that name, made with the given enumeration flags.
  static Pelgin::ClassRecord* Class(const char* pName, uint32_t uEnumFlags = 1)
  {
    return Pelgin::Test::ObjectPools::Class(pName, uEnumFlags);
  }

  // An object with a handle, on no map; the fixture destroys it unless the
  // test hands it to a map (Adopt).
  Pelgin::GameObject* Make(Pelgin::ClassRecord* pClass = nullptr, uint32_t uEnumFlags = 1)
  {
    Pelgin::GameObject* pObject = Pelgin::Test::ObjectPools::Make(pClass ? pClass : m_pObjectClass, uEnumFlags);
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

  Pelgin::Test::ObjectPools m_Pools;
  Corvel::FixedSizeAllocator* m_pObjects = nullptr;
  Corvel::FixedSizeAllocator* m_pObjectsEx = nullptr;
  Pelgin::ClassRecord* m_pObjectClass = nullptr;
  std::vector<std::unique_ptr<Pelgin::CMap>> m_Maps;
  std::vector<Pelgin::GameObject*> m_Loose;
};
