// The realm's life: made from a world folder or empty for a save game, made
// current by the game session, torn down with everything it owns.
#include "Pelgin/ge/geRealm.h"

#include <algorithm>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crTiming.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapGenObjects.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/mapgen/mgWorld.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/pf/pfDestlock.h"
#include "Pelgin/pf/pfSettings.h"
#include "Pelgin/pf/pfStraightLine.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

std::atomic<Realm*> g_pRealm{nullptr};

namespace {

// Nesting counters of the two timed scopes.
int32_t s_nCreateTiming = 0;
int32_t s_nLoadTiming = 0;

// The grid files of a world folder in the order the terrain loads them.
const char* const s_GridFiles[] = {"height.grid",         "height_visible.grid", "water_height.grid",
                                   "type.grid",           "passable_land.grid",  "passable_water.grid",
                                   "passable_gate.grid",  "road.grid",           "passable.grid",
                                   "impassable.grid"};
// The base folder gives heights, visible heights and water.
const char* const s_BaseGridFiles[] = {"height.grid", "height_visible.grid", "water_height.grid"};

int32_t TerrainHeightAt(const Corvel::Point& p)
{
  Terrain* pTerrain = GetTerrain();
  return pTerrain ? pTerrain->GetHeight(p) : Corvel::InvalidZ;
}

int32_t WaterHeightAt(const Corvel::Point& p)
{
  Terrain* pTerrain = GetTerrain();
  return pTerrain ? pTerrain->GetWaterHeight(p) : Corvel::InvalidZ;
}

// Map generation's hold on the current realm: its profiles' pass masks and
// its change batch.
bool ProfilePassMask(int32_t nProfile, uint8_t& uMask)
{
  if (!GetRealm() || nProfile < 0 || nProfile >= kPathfindProfileCount)
    return false;
  uMask = GetProfilePassMask(nProfile);
  return true;
}

bool OpenChangeBatch()
{
  Realm* pRealm = GetRealm();
  return pRealm && pRealm->OpenBatch();
}

void CloseChangeBatch(bool bWasOpen)
{
  if (Realm* pRealm = GetRealm())
    pRealm->CloseBatch(bWasOpen);
}

// The terrain table and map generation work on the current realm's terrain;
// map generation also places its objects on the realm's map. A leaving realm
// takes the script terrain along only when it is its own.
void LinkTerrainUsers(Realm* pOld, Realm* pRealm)
{
  Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  if (pRealm || (pOld && GetScriptTerrain() == pOld->GetTerrain()))
    SetScriptTerrain(pTerrain, pRealm != nullptr);
  MapGenLinks& gen = GetMapGenLinks();
  gen.pTerrain = pTerrain;
  gen.pfnGetProfilePassMask = pRealm ? &ProfilePassMask : nullptr;
  gen.pfnOpenChangeBatch = pRealm ? &OpenChangeBatch : nullptr;
  gen.pfnCloseChangeBatch = pRealm ? &CloseChangeBatch : nullptr;
  gen.pObjects = pRealm ? &GetRealmMapGenObjects() : nullptr;
}

// The pass masks that passability queries test with are the current
// world's; the built-in ones while there is none.
void PublishProfileMasks(Realm* pRealm)
{
  uint8_t masks[kPathfindProfileCount] = {};
  if (PathfindSettings* pSettings = pRealm ? pRealm->GetPathfindSettings() : nullptr)
    for (int32_t i = 0; i < kPathfindProfileCount; ++i)
      masks[i] = pSettings->profiles[i].uPassMask;
  SetProfilePassMasks(pRealm ? masks : nullptr);
}

std::string WithSlash(const char* pFolder)
{
  std::string folder = pFolder ? pFolder : "";
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

} // namespace

RealmLinks& GetRealmLinks()
{
  static RealmLinks s_Links;
  return s_Links;
}

Realm::Realm() : m_pSettings(new PathfindSettings())
{
  if (auto pfnRoads = GetRealmLinks().pfnCreateRoadSystem)
    m_pRoads.reset(pfnRoads());
}

Realm::~Realm()
{
  // Raised before anything goes: objects the map destroys send no
  // notifications and do not leave the world, and scripts that run meanwhile
  // find the realm still current and shutting down.
  m_bBatchOpen = true;
  m_bDestroying = true;
  if (m_pTerrain)
    if (auto pfnDone = GetRealmLinks().pfnDoneWalkable)
      pfnDone(*this);
  // The world stops reaching the map before it goes: the objects it
  // destroys find none to leave.
  const bool bCurrent = GetRealm() == this;
  if (bCurrent)
    GetWorldLinks().pMap = nullptr;
  m_pMap.reset();
  if (bCurrent)
    SetCurrentRealm(nullptr);
  m_pRoads.reset();
  for (auto& pPathfinder : m_pPathfinders)
    pPathfinder.reset();
  m_pTerrain.reset();
}

Realm* Realm::Create(const char* pFolder, const char* pBaseFolder)
{
  Corvel::ScopeTimer timer("CreateRealm", s_nCreateTiming);
  std::unique_ptr<Realm> pRealm(new (std::nothrow) Realm());
  if (!pRealm) {
    Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "realm");
    return nullptr;
  }
  if (Corvel::ErrorCategory err = pRealm->Load(pFolder, pBaseFolder)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "world %s not loaded: %s", pFolder ? pFolder : "", err);
    return nullptr;
  }
  Terrain* pTerrain = pRealm->GetTerrain();
  pRealm->m_bBatchOpen = true;
  pRealm->OnBoxChanged(Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ),
                                   Corvel::Point(pTerrain->m_nMapWidth, pTerrain->m_nMapHeight, Corvel::InvalidZ)),
                       esAll);
  return pRealm.release();
}

Corvel::ErrorCategory Realm::Load(const char* pFolder, const char* pBaseFolder)
{
  Corvel::ScopeTimer timer("Realm :: Load", s_nLoadTiming);
  m_Name = WithSlash(pFolder);
  std::string paths[Terrain::kMapPathCount];
  const char* pPaths[Terrain::kMapPathCount] = {};
  for (int i = 0; i < 10; ++i)
    pPaths[i] = (paths[i] = m_Name + s_GridFiles[i]).c_str();
  for (int i = 0; pBaseFolder && i < 3; ++i)
    pPaths[10 + i] = (paths[10 + i] = std::string(pBaseFolder) + s_BaseGridFiles[i]).c_str();
  auto pTerrain = std::unique_ptr<Terrain>(new (std::nothrow) Terrain());
  if (!pTerrain)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "terrain");
  if (Corvel::ErrorCategory err = pTerrain->LoadMap(pPaths))
    return err;
  pTerrain->DumpMemoryUsage();
  auto pMap = std::unique_ptr<IMap>(
      new (std::nothrow) CMap(Corvel::Point(pTerrain->m_nMapWidth, pTerrain->m_nMapHeight, Corvel::InvalidZ)));
  if (!pMap)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "object map");
  m_pTerrain = std::move(pTerrain);
  m_pMap = std::move(pMap);
  if (auto pfnInit = GetRealmLinks().pfnInitWalkable)
    pfnInit(*this);
  SetupPaths();
  return nullptr;
}

void Realm::SetupPaths()
{
  SetupPathfinding(g_pLuaState, *m_pSettings);
  m_pSettings->pTerrain = m_pTerrain.get();
  if (!m_pPathfinders[kStraightLinePF])
    m_pPathfinders[kStraightLinePF].reset(new (std::nothrow) StraightLinePF(this));
  if (!m_pPathfinders[kAStarPF])
    m_pPathfinders[kAStarPF].reset(new (std::nothrow) AStarPathfinder(this, nullptr));
  if (!m_pPathfinders[kDestlockPF])
    m_pPathfinders[kDestlockPF].reset(new (std::nothrow) DestlockPF(this));
  if (GetRealm() == this)
    PublishProfileMasks(this);
}

IPathfinder* Realm::GetPathfinder(int32_t nIndex) const
{
  return nIndex >= 0 && nIndex < kPathfinderCount ? dynamic_cast<IPathfinder*>(m_pPathfinders[nIndex].get())
                                                  : nullptr;
}

AStarPathfinder* Realm::GetAStarPathfinder() const
{
  return dynamic_cast<AStarPathfinder*>(m_pPathfinders[kAStarPF].get());
}

bool Realm::ResetWorld(int32_t nWidth, int32_t nHeight, uint16_t uHeight, uint8_t uType)
{
  if (!m_pTerrain || !m_pMap || !m_pTerrain->Init(nWidth, nHeight))
    return false;
  Terrain& t = *m_pTerrain;
  size_t uSamples = size_t(nWidth) * size_t(nHeight);
  std::fill_n(t.m_pHeightMap, uSamples, uHeight);
  std::fill_n(t.m_pVisHeightMap, uSamples, uHeight);
  std::fill_n(t.m_pWaterMap, size_t(t.m_nWaterMapWidth) * size_t(t.m_nWaterMapHeight), uint16_t(0));
  size_t uTiles = size_t(t.m_nTypeMapWidth) * size_t(t.m_nTypeMapHeight);
  std::fill_n(t.m_pTypeMap, uTiles, uType);
  std::fill_n(t.m_pVisTypeMap, uTiles, uType);
  // The objects of the old world die without notifications.
  bool bWasDestroying = m_bDestroying;
  m_bDestroying = true;
  m_pMap->Init(Corvel::Point(t.m_nMapWidth, t.m_nMapHeight, Corvel::InvalidZ));
  m_bDestroying = bWasDestroying;
  t.InvalidateAll();
  if (auto pfnInit = GetRealmLinks().pfnInitWalkable)
    pfnInit(*this);
  if (GetRealm() == this) {
    SetCurrentRealm(this);
    // The old map's grass would stay drawn and be saved into the new map.
    if (auto pfnGrass = GetRealmLinks().pfnWorldResetGrass)
      pfnGrass();
  }
  OnBoxChanged(t.GetMapBox(), esAll);
  return true;
}

std::string Realm::GetMapName() const
{
  std::string path = m_Name;
  if (!path.empty() && path.back() == '/')
    path.pop_back();
  std::string folder, name;
  Corvel::FS::SplitPath(path, folder, name);
  return name;
}

void Realm::InvalidateObjectsZ(const Corvel::Box& box, bool bRefreshGrass)
{
  if (!m_pMap)
    return;
  // Packed grass stores heights: it becomes objects for the new ground and is packed again.
  auto pfnGrass = bRefreshGrass ? GetRealmLinks().pfnGrassArea : nullptr;
  if (pfnGrass)
    pfnGrass(box, true);
  ObjectVector objects;
  m_pMap->GetObjects(box, objects, 0, 0xffffffff);
  for (GameObject* pObject : objects)
    if (pObject->m_pos.z == Corvel::InvalidZ)
      pObject->SetFlags(gofGroundStale);
  if (pfnGrass)
    pfnGrass(box, false);
}

RealmBatch::RealmBatch() : m_pRealm(GetRealm())
{
  if (m_pRealm)
    m_bWasOpen = m_pRealm->OpenBatch();
}

RealmBatch::~RealmBatch()
{
  if (m_pRealm)
    m_pRealm->CloseBatch(m_bWasOpen);
}

Terrain* GetTerrain()
{
  Realm* pRealm = GetRealm();
  return pRealm ? pRealm->GetTerrain() : nullptr;
}

void SetCurrentRealm(Realm* pRealm)
{
  Realm* pOld = g_pRealm.exchange(pRealm, std::memory_order_acq_rel);
  LinkTerrainUsers(pOld, pRealm);
  PublishProfileMasks(pRealm);
  WorldLinks& links = GetWorldLinks();
  links.pMap = pRealm ? pRealm->GetMap() : nullptr;
  bool bGround = pRealm && pRealm->GetTerrain();
  links.pfnTerrainHeight = bGround ? &TerrainHeightAt : nullptr;
  links.pfnWaterHeight = bGround ? &WaterHeightAt : nullptr;
  // A road system someone else installed (tests, tools) stays unless the old realm's was in place.
  IRoadSystem* pOldRoads = pOld ? pOld->GetRoads() : nullptr;
  if (pRealm && pRealm->GetRoads())
    SetRoadSystem(pRealm->GetRoads());
  else if (pOldRoads && GetRoadSystem() == pOldRoads)
    SetRoadSystem(nullptr);
  if (pOld != pRealm)
    if (auto pfnGrass = GetRealmLinks().pfnRealmGrass)
      pfnGrass(pRealm);
}

} // namespace Pelgin
