// The walkable tiles over a realm: walk triangles come from the objects of
// its map through the surfaces cache, the ground from its terrain.
#include <cmath>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crStats.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

// Deeper attach chains than this are cycles of a damaged save.
constexpr int kMaxAttachDepth = 64;

// Serves as the pfnHeight callback, with pData being the terrain pointer given in Init; a null or
// uninitialised terrain counts as flat ground at height 0.
int32_t TerrainGround(const void* pData, int32_t x, int32_t y, bool bWater)
{
  const Terrain* pTerrain = static_cast<const Terrain*>(pData);
  if (!pTerrain || !pTerrain->IsInitialised())
    return 0;
  Corvel::Point p(x, y);
  return bWater ? pTerrain->GetMaxHeightAt(p) : pTerrain->GetHeight(p);
}

// An object lends its surfaces only while it and all its parents have them on.
bool SurfacesOnUpTheChain(const GameObject* pObject)
{
  for (int i = 0; pObject && i < kMaxAttachDepth; ++i, pObject = pObject->Ex().m_pParent)
    if (!(pObject->m_enumFlags & efSurfaces))
      return false;
  // Null here means the walk passed the topmost parent. A cycle still holds an object after 64
  // steps, so its members lend nothing.
  return pObject == nullptr;
}

// The object's reach (position grown by its surfaces radius) meets the tile.
bool ReachesTile(GameObject* pObject, const Entity::State::Surfaces& surfaces, const Corvel::Box& tile)
{
  // A scaled-up object reaches further than its entity's radius.
  int64_t r = int64_t(surfaces.m_nExtent) * std::max<int32_t>(pObject->m_scale, 100) / 100;
  const Corvel::Point& p = pObject->m_pos;
  // The tile's maximum is exclusive, and the + 1 makes its minimum inclusive: with r 400, an
  // object at x 2800 just touches the tile starting at 3200 (3201 > 3200).
  return p.x - r < tile.max.x && p.x + 1 + r > tile.min.x && p.y - r < tile.max.y && p.y + 1 + r > tile.min.y;
}

// One static instance serves every tile build and reuses its two vectors as scratch, so Collect
// must not run on two threads at once.
class MapWalkSource : public IWalkTileSource
{
public:
  IMap* m_pMap = nullptr;
  int32_t m_nMapW = 0, m_nMapH = 0;

  bool IsReady() override { return m_pMap && g_pGameClock.load(); }

  void Collect(int32_t, int32_t, WalkTileBuilder& builder) override
  {
    // The box comes from the builder, which must therefore be Reset to the wanted tile before
    // Collect is called.
    Corvel::Box tile = builder.GetTileBox();
    Corvel::Box query = tile;
    // Objects are looked up beyond the tile because their triangles can extend into it from
    // outside. The tile at x 6400..9600 queries 2400..13600, before the clamp to the map.
    query.Inflate(Corvel::Point(WalkableSurfaces::kObjectReach, WalkableSurfaces::kObjectReach, 0));
    query.min.x = std::max(query.min.x, 0), query.min.y = std::max(query.min.y, 0);
    query.max.x = std::min(query.max.x, m_nMapW), query.max.y = std::min(query.max.y, m_nMapH);
    m_Objects.clear();
    m_pMap->GetObjects(query, m_Objects, efVisible | efSurfaces | efWalkable, 0);
    for (GameObject* pObject : m_Objects)
      AddObject(pObject, tile, builder);
  }

private:
  void AddObject(GameObject* pObject, const Corvel::Box& tile, WalkTileBuilder& builder)
  {
    Entity* pEntity = pObject->GetEntity();
    const Entity::State* pState = pEntity ? pEntity->GetState(pObject->m_state, true) : nullptr;
    if (!pState || !pState->m_pSurfaces || pState->m_pSurfaces->m_Lists[stWalk].empty() ||
        !SurfacesOnUpTheChain(pObject) || !ReachesTile(pObject, *pState->m_pSurfaces, tile))
      return;
    // The surfaces are fetched only after the entity, state, parent chain and reach tests have
    // passed; an object failing one of them adds nothing to the tile.
    GetObjectSurfaces(pObject, stWalk, m_Walk);
    // Triangles past the first 180 of an object are ignored, so their order in the list decides
    // which ones count.
    size_t uCount = std::min<size_t>(m_Walk.size(), WalkableSurfaces::kMaxObjectTriangles);
    for (size_t i = 0; i < uCount; ++i) {
      const Corvel::Point* p = m_Walk[i].m_Corners;
      int32_t nRefused = 0;
      builder.AddTriangle(p[0], p[1], p[2], pObject, nRefused);
      // Prints one line per full cell, not per triangle; the triangle may still have been entered
      // in its other cells.
      for (int32_t k = 0; k < nRefused; ++k)
        CR_PRINT(Corvel::g_chDebug, "%s", "Too much surfaces on this tile");
    }
  }

  ObjectVector m_Objects;
  SurfaceList m_Walk;
};

MapWalkSource s_MapSource;
const Realm* s_pRealm = nullptr; // the realm of the current set-up

class WalkStatsSender : public Corvel::StatsSender
{
public:
  WalkStatsSender() : StatsSender(850) {}
  uint32_t PrintStats(float, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize) override
  {
    // The cap keeps a huge unsigned size from turning negative in the signed parameter.
    return uint32_t(WalkableSurfaces::FormatStats(nLevel, pBuffer, int32_t(std::min<uint32_t>(uSize, INT32_MAX))));
  }
  const char* GetName() override { return "Pelgin::WalkableSurfaces::StatsSender"; }
};

} // namespace

void WalkableSurfaces::Init(Realm& realm)
{
  static WalkStatsSender s_Stats;
  IMap* pMap = realm.GetMap();
  Corvel::Point size = pMap ? pMap->GetSize() : Corvel::Point(0, 0);
  // The source is filled before the general Init receives its address. Without a map the size is 0
  // x 0 and IsReady stays false.
  s_MapSource.m_pMap = pMap;
  s_MapSource.m_nMapW = size.x;
  s_MapSource.m_nMapH = size.y;
  s_pRealm = &realm;
  Init(size.x, size.y, WalkGround{&TerrainGround, realm.GetTerrain()}, &s_MapSource);
}

void WalkableSurfaces::Release(const Realm& realm)
{
  if (s_pRealm != &realm)
    return;
  s_pRealm = nullptr;
  // Clearing the map makes IsReady return false, so the static source no longer leads to a map
  // that may be destroyed after this.
  s_MapSource.m_pMap = nullptr;
  Release();
}

Corvel::Vec3F GetTerrainNormal(int32_t x, int32_t y)
{
  auto z = [](int32_t px, int32_t py) { return float(WalkableSurfaces::GetWalkableZ(Corvel::Point(px, py))); };
  // Height differences across 100 units give the negated slopes: ground rising 100 over that span
  // along x yields (-1, 0, 1), normalised to about (-0.71, 0, 0.71). The fixed z of 1 keeps the
  // length from being zero.
  Corvel::Vec3F n{(z(x - 50, y) - z(x + 50, y)) * 0.01f, (z(x, y - 50) - z(x, y + 50)) * 0.01f, 1.0f};
  float fLen = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return Corvel::Vec3F{n.x / fLen, n.y / fLen, n.z / fLen};
}

} // namespace Pelgin
