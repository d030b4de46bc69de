// Game object records: flags, the extension record, clock, ground height,
// size, map detachment and release.
#include "Pelgin/ge/geGameObject.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectStats.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/place/plRoads.h"

namespace Pelgin {

// Held while a list of attached objects is walked. It is re-entrant because a walk calls into
// children that lock it again for their own lists.
std::recursive_mutex g_AttachLock;

// Takes the two locks in the order the other code here uses; the opposite order on another thread
// could deadlock.
ChildMoveLock::ChildMoveLock()
{
  g_GameObjectLock.lock();
  g_AttachLock.lock();
}

ChildMoveLock::~ChildMoveLock()
{
  g_AttachLock.unlock();
  g_GameObjectLock.unlock();
}

namespace {

// Set by SetObjectPools. While a pool is null, records of its kind can't be created.
Corvel::FixedSizeAllocator* s_pObjectPool = nullptr;
Corvel::FixedSizeAllocator* s_pObjectExPool = nullptr;

// Terrain, water or walkable height under a point; InvalidZ without the service.
int32_t HeightFrom(int32_t (*pfn)(const Corvel::Point&), const Corvel::Point& p)
{
  return pfn ? pfn(p) : Corvel::InvalidZ;
}

// The higher of two heights, a missing one (InvalidZ) taking no part.
int32_t HigherOf(int32_t a, int32_t b)
{
  // InvalidZ marks a missing height and must not enter the comparison as a number.
  if (a == Corvel::InvalidZ)
    return b;
  if (b == Corvel::InvalidZ)
    return a;
  return std::max(a, b);
}

// Set from the first refused extended record until one is handed out again.
// Once the pool is full every object that asks is refused (a scatter stroke
// asks thousands of times), and each report walks the whole map: it is
// written once for each time the pool runs out.
std::atomic<bool> s_bExPoolReported{false};

void PrintExPoolExhausted()
{
  // The exchange comes first, so the mark is set even while the channel is off, and of several
  // threads that fail together one prints.
  if (s_bExPoolReported.exchange(true, std::memory_order_relaxed) || !Corvel::g_chDebug.IsEnabled())
    return;
  CR_PRINT(Corvel::g_chDebug, "%s", "Too many GameObjectEx objects created!");
  CR_PRINT(Corvel::g_chDebug, "%s", GatherGameObjectStats().c_str());
  if (IMap* pMap = GetRealmMap())
    pMap->UsageReport(); // printed on the same channel
}

} // namespace

void InstallObjectLinks()
{
  GetLuaLinks().pfnGetObjectEntity = [](GameObject* pObject) { return pObject ? pObject->GetEntity() : nullptr; };
  // Unlike the link above, this one calls through pObject without a test, so it must not be null.
  GetLuaLinks().pfnPushGameObject = [](lua_State* L, GameObject* pObject) { pObject->PushLuaTable(L); };
}

WorldLinks& GetWorldLinks()
{
  // Built on the first call, so links can be installed without regard to the order of static
  // construction.
  static WorldLinks s_Links;
  return s_Links;
}

GameObjectEx::GameObjectEx()
{
  // Loaded once, so the test and both readings use the same clock. Without a clock the birth times
  // keep their defaults.
  if (const IGameClock* pClock = g_pGameClock) {
    m_tBorn = pClock->GetGameTime();
    m_tBornAnim = pClock->GetRealTime();
  }
  m_BaseChannel.state = int16_t(g_nIdleState);
}

GameObjectEx::~GameObjectEx()
{
  ReleaseParts();
}

// Each pointer is nulled as it is deleted, so the destructor may run this again after an earlier
// call. The swap also frees the vector's storage, which clear would keep; the attached objects
// themselves are not destroyed.
void GameObjectEx::ReleaseParts()
{
  delete[] std::exchange(m_pTweakVisualData, nullptr);
  delete std::exchange(m_pLookatData, nullptr);
  delete[] std::exchange(m_pChannels, nullptr);
  delete[] std::exchange(m_pStateSounds, nullptr);
  delete std::exchange(m_pSoundState, nullptr);
  delete std::exchange(m_pPath, nullptr);
  delete std::exchange(m_pOffsets, nullptr);
  std::vector<GameObject*>().swap(m_attaches);
}

// A new object starts on the shared default record, which must not be written or freed; MakeOwnEx
// gives it one of its own.
GameObject::GameObject() : m_pEx(GetDefaultEx()) {}

// Must run before m_gameFlags changes: it adds the object just when a bit goes from clear to set,
// so setting a flag twice makes no second list entry.
void GameObject::UpdateListsOnSet(uint32_t uBits)
{
  if ((uBits & gofAlwaysRenderable) && !(m_gameFlags & gofAlwaysRenderable))
    GetAlwaysRenderableList().Add(this);
  if ((uBits & gofAttachedToCamera) && !(m_gameFlags & gofAttachedToCamera))
    GetCameraAttachedList().Add(this);
}

// Also needs the old flags, as it removes the object just for bits that are still set.
void GameObject::UpdateListsOnClear(uint32_t uBits)
{
  if ((uBits & gofAlwaysRenderable) && (m_gameFlags & gofAlwaysRenderable))
    GetAlwaysRenderableList().Remove(this);
  if ((uBits & gofAttachedToCamera) && (m_gameFlags & gofAttachedToCamera))
    GetCameraAttachedList().Remove(this);
}

// Reaches direct children; deeper levels follow because the methods passed in call this again.
// Index and size are read anew on each turn, so no iterator is held across the calls.
void GameObject::ForEachChild(void (GameObject::*pfn)(uint32_t), uint32_t uBits)
{
  if (!m_pEx || m_pEx->m_attaches.empty())
    return;
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
    (m_pEx->m_attaches[i]->*pfn)(uBits);
}

void GameObject::SetFlags(uint32_t uBits)
{
  // Reads the old flags, so it has to come before the assignment.
  UpdateListsOnSet(uBits);
  m_gameFlags |= uBits;
  if (uBits & gofGroundMask)
    m_gameFlags |= gofGroundStale;
  if (uBits & gofGroundStale)
    m_groundZ = Corvel::InvalidZ;
  if ((uBits & gofPermanent) && GetWorldLinks().pfnMarkCullerCell)
    GetWorldLinks().pfnMarkCullerCell(this);
  // These two flags pass down to the children even through plain SetFlags; other bits stay on this
  // object.
  if (uint32_t uPassed = uBits & (gofAlwaysRenderable | gofRealTimeAnim))
    ForEachChild(&GameObject::SetFlags, uPassed);
}

void GameObject::ClearFlags(uint32_t uBits)
{
  UpdateListsOnClear(uBits);
  m_gameFlags &= ~uBits;
  // Clearing keeps the cached height; only the stale mark is raised.
  if (uBits & gofGroundMask)
    m_gameFlags |= gofGroundStale;
  if ((uBits & gofPermanent) && GetWorldLinks().pfnMarkCullerCell)
    GetWorldLinks().pfnMarkCullerCell(this);
  if (uint32_t uPassed = uBits & (gofAlwaysRenderable | gofRealTimeAnim))
    ForEachChild(&GameObject::ClearFlags, uPassed);
}

// Children can receive the two inherited flags twice, once through SetFlags and once here; the
// second time the lists do not change.
void GameObject::SetHierarchyFlags(uint32_t uBits)
{
  SetFlags(uBits);
  ForEachChild(&GameObject::SetHierarchyFlags, uBits);
}

void GameObject::ClearHierarchyFlags(uint32_t uBits)
{
  ClearFlags(uBits);
  ForEachChild(&GameObject::ClearHierarchyFlags, uBits);
}

// Overwrites m_pEx without releasing it, so the object must not own a record yet. On failure it
// keeps the record it had.
bool GameObject::MakeOwnEx()
{
  void* pMemory = s_pObjectExPool ? s_pObjectExPool->Alloc(sizeof(GameObjectEx)) : nullptr;
  if (!pMemory) {
    PrintExPoolExhausted();
    return false;
  }
  // A new record ends the shortage, so the next refusal is reported again.
  if (s_bExPoolReported.load(std::memory_order_relaxed))
    s_bExPoolReported.store(false, std::memory_order_relaxed);
  GameObjectEx* pEx = new (pMemory) GameObjectEx();
  // The constructor filled in the idle state; the channel must show the object's current one.
  pEx->m_BaseChannel.state = m_state;
  m_pEx = pEx;
  return true;
}

int32_t GameObject::GetTime() const
{
  const IGameClock* pClock = g_pGameClock;
  if (!pClock)
    return 0;
  return (m_gameFlags & gofRealTimeAnim) ? pClock->GetRealTime() : pClock->GetGameTime();
}

// An explicit z wins. Otherwise the ground height is calculated once and cached in m_groundZ; a
// result of InvalidZ is not kept as an answer, so the next call tries again.
int32_t GameObject::GetPosZ()
{
  if (m_pos.z != Corvel::InvalidZ)
    return m_pos.z;
  if (m_groundZ == Corvel::InvalidZ)
    m_groundZ = CalcGroundZ(m_pos);
  return m_groundZ;
}

int32_t GameObject::CalcGroundZ(const Corvel::Point& p) const
{
  if (!GetRealmMap())
    return Corvel::InvalidZ;
  const WorldLinks& links = GetWorldLinks();
  int32_t nHeight = HeightFrom(links.pfnTerrainHeight, p);
  // With terrain 100, walkable 120 and water 150, a class baked into the grass gets 100, an object
  // with gofOnWater 150 and another one 120.
  if (m_pClass && (m_pClass->m_uClassFlags & cfBakeInGrass))
    return nHeight;
  if (m_gameFlags & gofOnWater)
    nHeight = HigherOf(nHeight, HeightFrom(links.pfnWaterHeight, p));
  return HigherOf(nHeight, HeightFrom(links.pfnWalkableHeight, p));
}

Entity* GameObject::GetEntity() const
{
  // A shapeshifter's entity takes precedence over that of its class.
  if (m_pEx && m_pEx->m_pShapeshifterEntity)
    return m_pEx->m_pShapeshifterEntity;
  return m_pClass ? m_pClass->m_pEntity : nullptr;
}

int32_t GameObject::GetRadius() const
{
  int32_t nRadius = m_pClass ? m_pClass->m_nRadius : 0;
  Entity* pEntity = GetEntity();
  // The class radius takes precedence; below 1 the state's bounding sphere supplies it. Scale is a
  // percentage: radius 250 at scale 150 gives 375, multiplied in 64 bits against overflow.
  if (nRadius < 1 && pEntity) {
    Corvel::Point centre;
    pEntity->GetStateBSphere(m_state, centre, nRadius);
  }
  return int32_t(int64_t(std::max(nRadius, 0)) * m_scale / 100);
}

int32_t GameObject::GetHeight() const
{
  Entity* pEntity = GetEntity();
  if (!pEntity || !pEntity->GetState(m_state))
    return 0;
  Corvel::Point centre;
  int32_t nRadius = 0;
  pEntity->GetStateBSphere(m_state, centre, nRadius);
  // The top of the bounding sphere, scaled: centre z 200 and radius 150 at scale 50 give 175.
  return int32_t((int64_t(centre.z) + nRadius) * m_scale / 100);
}

// An attached object answers with its cached orientation, a free one with its own axis.
// GetAttachAngle and GetScale choose the same way, and all three need a non-null m_pEx.
Corvel::Point GameObject::GetAxis() const
{
  if (m_pEx->m_pParent) {
    const Corvel::Orientation& o = m_pEx->m_cachedAttachOrient;
    return Corvel::Point(o.x, o.y, o.z);
  }
  return Corvel::Point(m_axis[0], m_axis[1], m_axis[2]);
}

int32_t GameObject::GetAttachAngle() const
{
  return m_pEx->m_pParent ? m_pEx->m_cachedAttachOrient.angle : m_angle;
}

int32_t GameObject::GetScale() const
{
  return m_pEx->m_pParent ? m_pEx->m_WorldScalePercent : m_scale;
}

Corvel::Point GameObject::MirrorPoint(const Corvel::Point& p) const
{
  if (!(m_gameFlags & gofMirrored))
    return p;
  return Corvel::Point(p.x, Corvel::WrapNeg(p.y), p.z);
}

void GameObject::SetChannelMaskBit(int32_t nChannel)
{
  // The mask has 32 bits, and a shift by a negative count or by 32 or more is undefined. The range
  // is checked before GetEx is called.
  if (nChannel >= 0 && nChannel < 32 && GetEx())
    m_pEx->m_ChannelMask |= 1u << nChannel;
}

void GameObject::ClearMotion(GameObjectEx* pEx)
{
  if (!pEx || pEx == GetDefaultEx())
    return; // the shared record never changes, and holds no motion state
  pEx->m_ptPrevPos = InvalidPos;
  pEx->m_PrevOrientation = Corvel::Orientation{0, 0, 4096, 0};
  pEx->m_timePos = pEx->m_timeAngle = pEx->m_timeAxis = 0;
  pEx->m_timePosDelta = pEx->m_timeAngleDelta = pEx->m_timeAxisDelta = 0;
  pEx->m_uStartPhase = 0;
}

void GameObject::DetachFromMap()
{
  // The position lock first: the map's table and the children's walk take
  // the attach lock, and each child's reset takes the position lock.
  std::lock_guard<std::recursive_mutex> position(g_GameObjectLock);
  if (IMap* pMap = GetRealmMap())
    pMap->Detach(this);
  if (!m_pEx->m_attaches.empty()) {
    std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
    for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
      m_pEx->m_attaches[i]->DetachFromMap();
  }
  // Reset after the map call, which therefore still finds the object at its old position.
  m_pos = InvalidPos;
  ClearMotion(m_pEx);
  m_gameFlags &= ~gofInterpolating;
}

void GameObject::ResetPlacement()
{
  // The shared record must not change, so the path and movement are touched just on an owned one.
  // The exchange leaves null behind, so ReleaseParts won't delete the path again.
  if (OwnsEx() && !(m_gameFlags & gofWaitingGC)) {
    delete std::exchange(m_pEx->m_pPath, nullptr);
    m_pEx->m_movement[mvFlags] |= kMovementChanged;
  }
  if (IMap* pMap = GetRealmMap()) {
    pMap->Move(this, InvalidPos);
    m_pos = InvalidPos;
    ClearMotion(m_pEx);
  }
  if (!m_pEx->m_attaches.empty()) {
    std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
    // Walked from the end, so a child that left the list during its reset would not shift those
    // still to come.
    for (size_t i = m_pEx->m_attaches.size(); i-- > 0;)
      m_pEx->m_attaches[i]->ResetPlacement();
  }
}

void GameObject::ReleaseRecord()
{
  // A realm being torn down drops its whole road system right after its map:
  // its roads are only forgotten, so that no record names a freed object.
  Realm* pRealm = GetRealm();
  IRoadSystem* pRoads = m_renderKind == rkRoad ? GetRoadSystem() : nullptr;
  if (pRoads && pRealm && pRealm->IsDestroying())
    pRoads->ForgetRoad(this);
  else if (pRoads)
    pRoads->RemoveRoad(this);
  const WorldLinks& links = GetWorldLinks();
  if (links.pfnForgetSurfaces)
    links.pfnForgetSurfaces(this);
  // Called while m_gameFlags still holds the bits, since it skips clear ones. Afterwards neither
  // list names this record, whose memory is about to be reused.
  UpdateListsOnClear(gofAlwaysRenderable | gofAttachedToCamera);
  // The exchange takes the pointer out before the render object is destroyed, so later readers of
  // the field get null.
  if (IRenderObj* pOld = m_pRenderObj.exchange(nullptr)) {
    pOld->Destroy();
    pOld->Release();
  }
  if (links.pfnForgetRender)
    links.pfnForgetRender(this);
  HandleManager* pHandles = HandleManager::Get();
  // A handle that is no longer live must not be freed again. Ungrouping comes first, while the
  // handle is still valid.
  if (pHandles && m_handle && pHandles->IsLive(m_handle)) {
    UngroupObject(this);
    pHandles->Free(HandleIndex(m_handle));
  }
  m_handle = 0;
  if (!OwnsEx())
    return;
  // Runs before the destructor, which deletes the sound state.
  if (links.pfnReleaseSounds)
    links.pfnReleaseSounds(this);
  // The record was built by placement new in pool memory, so its destructor is called by hand and
  // the memory goes back to the pool.
  m_pEx->~GameObjectEx();
  if (s_pObjectExPool)
    s_pObjectExPool->Free(m_pEx);
  m_pEx = nullptr;
}

// Records are freed to whichever pool is set at that time, so a pool must stay in place while
// records from it exist.
void SetObjectPools(Corvel::FixedSizeAllocator* pObjects, Corvel::FixedSizeAllocator* pObjectsEx)
{
  s_pObjectPool = pObjects;
  s_pObjectExPool = pObjectsEx;
}

Corvel::FixedSizeAllocator* GetObjectPool() { return s_pObjectPool; }
Corvel::FixedSizeAllocator* GetObjectExPool() { return s_pObjectExPool; }

GameObject* NewObjectRecord()
{
  // Null without a pool or when the pool gives no memory, so callers must test the result.
  void* pMemory = s_pObjectPool ? s_pObjectPool->Alloc(sizeof(GameObject)) : nullptr;
  return pMemory ? new (pMemory) GameObject() : nullptr;
}

void DestroyObjectRecord(GameObject* pObject)
{
  if (!pObject)
    return;
  // The record's memory goes back to the pool: a new object there must not
  // find this one's script table, nor that table this record.
  pObject->DetachLuaTable(nullptr);
  pObject->ReleaseRecord();
  pObject->~GameObject();
  if (s_pObjectPool)
    s_pObjectPool->Free(pObject);
}

void ObjectList::Add(GameObject* pObject)
{
  // Duplicates are not checked here; UpdateListsOnSet keeps them out by looking at the old flags.
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Objects.push_back(pObject);
}

void ObjectList::Remove(GameObject* pObject)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  auto it = std::find(m_Objects.begin(), m_Objects.end(), pObject);
  // An object not in the list is ignored. A found one is overwritten by the last entry, so removal
  // shifts nothing but does not keep the order.
  if (it == m_Objects.end())
    return;
  *it = m_Objects.back();
  m_Objects.pop_back();
}

bool ObjectList::Contains(GameObject* pObject)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return std::find(m_Objects.begin(), m_Objects.end(), pObject) != m_Objects.end();
}

std::vector<GameObject*> ObjectList::Snapshot()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // A copy, so the caller can walk it without the lock; it does not keep the objects alive.
  return m_Objects;
}

ObjectList& GetAlwaysRenderableList()
{
  static ObjectList s_List;
  return s_List;
}

ObjectList& GetCameraAttachedList()
{
  static ObjectList s_List;
  return s_List;
}

} // namespace Pelgin
