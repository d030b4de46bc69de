// Shared test helper of map generation: a terrain of the demo map's size in
// the world link, a recording object placement that knows the spots of its
// classes, and the batch callbacks counted. The fixture's destructor empties
// the link and drops the class records it made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/mapgen/mgWorld.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::Test {

// Objects are numbered handles (1, 2, ...), never dereferenced. A spot lies
// at the object's position plus its offset times scale / 100; rotation is
// left out, which keeps the arithmetic of a test visible.
class RecordingObjects : public IMapGenObjects
{
public:
  struct Placed
  {
    std::string cls;
    Corvel::Point pos, axis;
    int32_t nAngle = 0, nScale = 100;
    bool bPrefab = false;
  };

  GameObject* PlacePrefabObject(const ClassRecord& cls, const Corvel::Point& axis, int32_t nAngle, int32_t nScale,
                                const Corvel::Point& pos) override
  {
    return Add({cls.m_Name.c_str(), pos, axis, nAngle, nScale, true});
  }
  GameObject* PlaceOrientedObject(const ClassRecord& cls, const Corvel::Point& pos, const Corvel::Point& axis,
                                  int32_t nAngle) override
  {
    return Add({cls.m_Name.c_str(), pos, axis, nAngle, 100, false});
  }
  void GetSpotPositions(GameObject* pObject, const char* pSpotType, std::vector<Corvel::Point>& out) override
  {
    out.clear();
    const Placed& o = At(pObject);
    for (const Corvel::Point& offset : spots[o.cls + "/" + pSpotType])
      out.push_back(o.pos + offset * o.nScale / 100);
  }
  void SetPos(GameObject* pObject, const Corvel::Point& pos) override
  {
    At(pObject).pos = pos;
    ++nMoves;
  }
  void SetScale(GameObject* pObject, int32_t nScale) override { At(pObject).nScale = nScale; }
  Corvel::Point GetVisualPos(GameObject* pObject) override { return At(pObject).pos; }

  std::vector<Placed> placed;
  // "class/spot type" -> offsets from the object's position.
  std::map<std::string, std::vector<Corvel::Point>> spots;
  int32_t nMoves = 0;

private:
  GameObject* Add(const Placed& o)
  {
    placed.push_back(o);
    return reinterpret_cast<GameObject*>(uintptr_t(placed.size()));
  }
  Placed& At(GameObject* pObject) { return placed[size_t(reinterpret_cast<uintptr_t>(pObject)) - 1]; }
};

class MapGenWorld
{
public:
  // A terrain of W x H height samples (129 x 129 is the demo map's), flat
  // at uHeight, in the link with these objects and counting batches.
  explicit MapGenWorld(int32_t nSamples = 129, uint16_t uHeight = 1000)
  {
    terrain.Init(nSamples, nSamples);
    for (int32_t i = 0; i < nSamples * nSamples; ++i)
      terrain.m_pHeightMap[i] = terrain.m_pVisHeightMap[i] = uHeight;
    for (int32_t i = 0; i < terrain.m_nWaterMapWidth * terrain.m_nWaterMapHeight; ++i)
      terrain.m_pWaterMap[i] = 0;
    for (int32_t i = 0; i < terrain.m_nTypeMapWidth * terrain.m_nTypeMapHeight; ++i)
      terrain.m_pTypeMap[i] = terrain.m_pVisTypeMap[i] = 0;
    s_pWorld = this;
    MapGenLinks& links = GetMapGenLinks();
    links.pTerrain = &terrain;
    links.pObjects = &objects;
    links.pfnOpenChangeBatch = [] {
      bool bWasOpen = s_pWorld->bBatchOpen;
      s_pWorld->bBatchOpen = true;
      ++s_pWorld->nOpened;
      return bWasOpen;
    };
    links.pfnCloseChangeBatch = [](bool bWasOpen) {
      s_pWorld->bBatchOpen = bWasOpen;
      s_pWorld->nRebuilds += bWasOpen ? 0 : 1;
    };
  }
  ~MapGenWorld()
  {
    GetMapGenLinks() = MapGenLinks();
    for (const Corvel::StrID& name : m_Classes)
      g_ClassRecords.erase(name);
    s_pWorld = nullptr;
  }
  MapGenWorld(const MapGenWorld&) = delete;
  MapGenWorld& operator=(const MapGenWorld&) = delete;

  // A class record of that name with the class flags.
  void AddClass(const char* pName, uint32_t uClassFlags = 0)
  {
    auto pRecord = std::make_unique<ClassRecord>();
    pRecord->m_Name = Corvel::StrID(pName);
    pRecord->m_uClassFlags = uClassFlags;
    m_Classes.push_back(pRecord->m_Name);
    AddClassRecord(std::move(pRecord));
  }

  Terrain terrain;
  RecordingObjects objects;
  bool bBatchOpen = false;
  int32_t nOpened = 0, nRebuilds = 0;

private:
  static inline MapGenWorld* s_pWorld = nullptr;
  std::vector<Corvel::StrID> m_Classes;
};

} // namespace Pelgin::Test
