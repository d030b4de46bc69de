// A world for object benchmarks: pools sized for the objects to come, the
// default states, visible classes of the given names, and a flat map of
// 129 x 129 height samples written under the benchmark's scratch disk
// (mounted as "disk", see benchDisk.h) and opened as the current realm.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/terrain/terTerrain.h"
#include "benchDisk.h"
#include "benchRatio.h"

namespace Bench {

// nExRecords: how many objects may own an extension record.
inline void PrepareObjects(int32_t nObjects, std::initializer_list<const char*> classes, int32_t nExRecords = 1000)
{
  void* pMemory = nullptr;
  void* pExMemory = nullptr;
  Pelgin::SetObjectPools(
      Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObject), nObjects + 1000, &pMemory, "GameObject", 0x80),
      Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObjectEx), uint32_t(nExRecords), &pExMemory, "GameObjectEx",
                                       0x80));
  Pelgin::HandleManager::Create(2 * nObjects + 2000, nObjects + 1000);
  Pelgin::CMap::CreateChunkAllocator(nObjects);
  Pelgin::RegisterDefaultStates();
  Pelgin::Entity::RebuildStateNames();
  for (const char* pName : classes) {
    auto pRecord = std::make_unique<Pelgin::ClassRecord>();
    pRecord->m_Name = Corvel::StrID(pName);
    pRecord->m_uEnumFlags = Pelgin::efVisible | 1;
    Pelgin::AddClassRecord(std::move(pRecord));
  }
}

// A class manager of the given names, none deriving from another.
class FlatClasses : public Pelgin::IClassManager
{
public:
  FlatClasses(std::initializer_list<const char*> names)
  {
    for (const char* pName : names)
      m_Names.emplace_back(pName);
  }
  bool HasAncestor(Corvel::StrID, Corvel::StrID) override { return false; }
  bool HasAnyAncestor(Corvel::StrID, const std::vector<Corvel::StrID>&) override { return false; }
  void GetParents(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  void GetAncestors(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  bool IsClass(Corvel::StrID name) override
  {
    for (Corvel::StrID n : m_Names)
      if (n == name)
        return true;
    return false;
  }
  void EnumClasses(Pelgin::IClassEnum& visitor) override
  {
    for (Corvel::StrID n : m_Names)
      visitor.Visit(n);
  }

private:
  std::vector<Corvel::StrID> m_Names;
};

// Writes the map under dir and opens it as the current realm; null when it
// cannot be opened.
inline std::unique_ptr<Pelgin::Realm> OpenFlatRealm(const std::filesystem::path& dir)
{
  std::filesystem::create_directories(dir / "maps/Bench");
  std::ofstream(dir / "maps/Bench/mapdata.lua") << "mapdata = {Width = 129, Height = 129}";
  std::unique_ptr<Pelgin::Realm> pRealm(Pelgin::Realm::Create("disk/maps/Bench", nullptr));
  if (pRealm) {
    pRealm->CloseBatch(false);
    Pelgin::SetCurrentRealm(pRealm.get());
  }
  return pRealm;
}

// Creates nCount objects of the class on the ground, nColumns to a row,
// nSpacing apart, the first at (nOrigin, nOrigin); false when one fails.
inline bool PlaceObjectGrid(const Pelgin::Terrain& terrain, const char* pClass, int32_t nCount, int32_t nColumns,
                            int32_t nSpacing, int32_t nOrigin, std::vector<Pelgin::GameObject*>& objects)
{
  for (int32_t i = 0; i < nCount; ++i) {
    Corvel::Point p(nOrigin + (i % nColumns) * nSpacing, nOrigin + (i / nColumns) * nSpacing, Corvel::InvalidZ);
    p.z = terrain.GetHeight(p);
    Pelgin::GameObject* pObject = Pelgin::CreateObject(Corvel::StrID(pClass), p);
    if (!pObject)
      return false;
    objects.push_back(pObject);
  }
  return true;
}

// A segment from a random point of [nLow, nHigh]² to a point up to nReach
// away on each axis, both ends lifted nLiftLow..nLiftHigh above the ground.
inline std::pair<Corvel::Point, Corvel::Point> RandomSegmentAboveGround(const Pelgin::Terrain& terrain,
                                                                        std::mt19937& rng, int32_t nLow,
                                                                        int32_t nHigh, int32_t nReach,
                                                                        int32_t nLiftLow, int32_t nLiftHigh)
{
  std::uniform_int_distribution<int32_t> pos(nLow, nHigh), reach(-nReach, nReach), lift(nLiftLow, nLiftHigh);
  Corvel::Point a(pos(rng), pos(rng), 0);
  Corvel::Point b(a.x + reach(rng), a.y + reach(rng), 0);
  a.z = terrain.GetHeight(a) + lift(rng);
  b.z = terrain.GetHeight(b) + lift(rng);
  return {a, b};
}

// Builds the world with setUp(dir) on a scratch disk named pName, runs the
// ratios in it and drops the realm again. The run's exit code, or 1 when the
// world could not be made.
template <class SetUp>
int RunInWorld(int argc, char** argv, const char* pName, std::unique_ptr<Pelgin::Realm>& pRealm, SetUp setUp,
               std::initializer_list<RatioSpec> ratios, Placement placement = Placement::OneProcessor)
{
  TempDisk disk(pName);
  int nResult = 1;
  if (setUp(disk.Dir())) {
    // VERDANO_BENCH_DROP_SCRATCH=1 removes the scratch folder between the
    // set-up and the runs, as a clean-up of the temporary folder would: a
    // test checks that the benchmarks then stop with an error, not a crash.
    const char* pDrop = std::getenv("VERDANO_BENCH_DROP_SCRATCH");
    if (pDrop && std::strcmp(pDrop, "1") == 0) {
      std::error_code error;
      std::filesystem::remove_all(disk.Dir(), error);
    }
    nResult = RunWithRatios(argc, argv, ratios, placement);
  } else {
    std::fprintf(stderr, "the benchmark world could not be made\n");
  }
  Pelgin::SetCurrentRealm(nullptr);
  pRealm.reset();
  return nResult;
}

} // namespace Bench
