// The life cycle of game objects: creation from a class, the first state and
// entity, copies, enumeration flags, and the way out of the world.
#include "Pelgin/ge/geObjectLife.h"

#include <mutex>
#include <utility>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/ge/geLookat.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

constexpr int32_t kHeightSurface = 9; // surface type "height"

Corvel::StrID EntityName(const Entity* pEntity)
{
  return pEntity ? pEntity->GetName() : Corvel::StrID();
}

// The ground a height-surfaced object stands on, from the edited height grid.
int32_t SampleTerrainHeight(const Corvel::Point& p)
{
  Terrain* pTerrain = GetTerrain();
  if (!pTerrain || !pTerrain->m_pHeightMap)
    return Corvel::InvalidZ;
  return pTerrain->SampleHeight(p, pTerrain->m_pHeightMap, pTerrain->m_nHeightMapWidth, pTerrain->m_nHeightMapHeight,
                                300);
}

// The state's surfaces include height surfaces, which give an object on
// the ground its z.
bool HasHeightSurfaces(Entity* pEntity, int32_t nState)
{
  Entity::State* pState = pEntity->GetState(nState);
  return pState && pState->m_pSurfaces && (pState->m_pSurfaces->m_uTypeMask & (1u << kHeightSurface));
}

int32_t FitStateOf(Entity* pEntity, int32_t nState)
{
  if (!pEntity || pEntity->HasState(nState))
    return nState;
  int32_t nFirst = pEntity->GetNextStateIdx(-1);
  if (nFirst < 0 && pEntity->m_StateTable.empty() && g_nIdleState >= 0)
    return g_nIdleState;
  return nFirst;
}

// What a record placed as it is made cannot do without the setters: a
// script table, surfaces whose boxes are reported, the registrations of
// roads, lights and trails, a terrain decal's ground-bound spot, the z of
// height surfaces, and class game flags that list the object, mark its
// culler cell on the way or end it. A new record has no shapeshifter yet:
// the class's entity is the one shown.
bool NeedsSetters(const ClassRecord& c, const Corvel::Point& pos)
{
  if (pos == InvalidPos || !GetRealmMap())
    return true;
  if ((c.m_uClassFlags & (cfLuaObject | cfTrail | cfLight)) || (c.m_uEnumFlags & (efSurfaces | efRoad)) ||
      (c.m_uGameFlags & (gofPermanent | gofAlwaysRenderable | gofAttachedToCamera | gofWaitingGC)))
    return true;
  Entity* pEntity = c.m_pEntity;
  if (!pEntity)
    return false;
  int32_t nFitted = FitStateOf(pEntity, g_nIdleState);
  return pEntity->IsTerrainDecal(g_nIdleState) || pEntity->IsTerrainDecal(nFitted) ||
         HasHeightSurfaces(pEntity, nFitted);
}

// The start times and durations of the five interpolations.
constexpr int32_t GameObjectEx::*kMotionTimes[] = {
    &GameObjectEx::m_timePos,      &GameObjectEx::m_timeAngle,      &GameObjectEx::m_timeAxis,
    &GameObjectEx::m_timeColorModifier, &GameObjectEx::m_timeOpacity, &GameObjectEx::m_timePosDelta,
    &GameObjectEx::m_timeAngleDelta, &GameObjectEx::m_timeAxisDelta, &GameObjectEx::m_timeColorModifierDelta,
    &GameObjectEx::m_timeOpacityDelta};

lua_State* StateOr(lua_State* L)
{
  return L ? L : g_pLuaState;
}

// Objects whose own entity was dropped for a reload, with its name.
std::vector<std::pair<Handle, Corvel::StrID>> s_DetachedEntities;

// Every object the current map holds: on the grid, outside it and unplaced.
ObjectVector AllMapObjects()
{
  ObjectVector objects;
  if (IMap* pMap = GetRealmMap()) {
    pMap->GetObjects(objects, 0, 0xffffffff);
    pMap->GetOutsideObjects(objects, 0, 0xffffffff);
    pMap->GetUnplacedObjects(objects, 0, 0xffffffff);
  }
  return objects;
}

} // namespace

void GameObject::SetRenderKindOfClass()
{
  uint32_t uClass = m_pClass->m_uClassFlags;
  if (uClass & cfTrail) {
    m_renderKind = rkTrail;
  } else if (m_pClass->m_uEnumFlags & efRoad) {
    m_renderKind = rkRoad;
    if (IRoadSystem* pRoads = GetRoadSystem())
      pRoads->AddRoad(this);
  } else if (uClass & cfLight) {
    m_renderKind = rkLight;
    if (GetEx())
      m_pEx->m_cookie = -1; // no slot until the renderer gives one
    if (const auto pfnLightMade = GetWorldLinks().pfnLightMade)
      pfnLightMade(this);
  }
}

void GameObject::PlaceOnHeightSurfaces(const Corvel::Point& pos)
{
  if (pos == InvalidPos || pos.z != Corvel::InvalidZ || !HasHeightSurfaces(GetEntity(), m_state))
    return;
  int32_t z = SampleTerrainHeight(pos);
  if (z == Corvel::InvalidZ)
    return;
  uint32_t uSurfaces = m_enumFlags & efSurfaces;
  m_enumFlags &= ~efSurfaces;
  SetPosNow(Corvel::Point(pos.x, pos.y, z));
  m_enumFlags |= uSurfaces;
}

uint32_t GameObject::InitEnumFlags()
{
  uint32_t uAdd = efCulledByMap;
  if (m_pClass->m_nMinimapSize > 0)
    uAdd |= efVisibleOnMinimap;
  Entity* pEntity = GetEntity();
  if ((m_pClass->m_uClassFlags & cfHasBillboard) && pEntity && pEntity->m_nBillboardIndex >= 0)
    uAdd |= efHasBillboard;
  if ((m_pClass->m_uClassFlags & cfCodeRenderable) && GetEx())
    m_renderKind = rkCode;
  return uAdd;
}

void GameObject::AddInitEnumFlags()
{
  SetEnumFlags(InitEnumFlags());
}

void GameObject::ResetForClass(ClassRecord* pClass)
{
  m_pos = InvalidPos;
  m_axis[0] = m_axis[1] = 0;
  m_axis[2] = 4096;
  m_angle = 0;
  m_pClass = pClass;
  m_groundZ = Corvel::InvalidZ;
  m_gameFlags = 0;
  m_enumFlags = pClass->m_uEnumFlags | efMapVisible;
  m_collectionIdx = 0;
  m_scale = 100;
  m_renderKind = rkNone;
  m_customFadeGroup = 0;
  if (HandleManager* pHandles = HandleManager::Get())
    m_handle = pHandles->MakeHandle(pHandles->Allocate(this));
  m_viewOpacity[0] = m_viewOpacity[1] = 100;
}

GameObject* GameObject::Init(ClassRecord* pClass, GameObject* p, bool bScriptTable, const Corvel::Point& pos)
{
  p->ResetForClass(pClass);
  p->SetRenderKindOfClass();
  p->SetFlags(pClass->m_uGameFlags);
  p->m_state = int16_t(g_nIdleState);
  bool bPlaced = false;
  if (IMap* pMap = GetRealmMap()) {
    if (pos == InvalidPos) {
      pMap->Detach(p); // into the map's unplaced table
    } else {
      p->PlaceNewRecord(pos);
      bPlaced = true;
    }
  }
  p->m_colorModifier = 0x64646464;
  p->SetFlags(gofDirtyVisuals | gofGroundStale);
  // A new record shows its class's entity already (no shapeshifter yet): of
  // SetEntity only the road's surfaces flag, the render kind and the batch
  // remain. An empty batch changes something only where batches never
  // close (config.NoPassability), and there the placement opened one.
  bool bRoad = p->m_renderKind == rkRoad && !(p->m_enumFlags & efSurfaces);
  if (bRoad || !bPlaced) {
    RealmBatch batch;
    if (bRoad)
      p->SetEnumFlags(efSurfaces);
  }
  if (p->GetEntity()) {
    p->m_state = int16_t(p->FitState(p->m_state));
    if (p->m_renderKind == rkNone)
      p->m_renderKind = rkEntity;
    p->PlaceOnHeightSurfaces(pos);
  }
  if (bScriptTable && g_pLuaState) {
    p->AddInitEnumFlags();
    p->CreateLuaTable(false, g_pLuaState);
    p->UpdateFadeDistances();
    return p;
  }
  // With no script table made between them, the class's flags and the fade
  // flag reach the object's map entry in one change. Neither step touches
  // the surfaces or reflection bits, the only ones with more to tell.
  uint32_t uBefore = p->m_enumFlags;
  p->m_enumFlags |= p->InitEnumFlags();
  uint16_t uFade = 0;
  uint32_t uFCR = p->OwnFadeDistances(uFade) ? efVisibleAfterFCR : 0;
  p->m_enumFlags = (p->m_enumFlags & ~efVisibleAfterFCR) | uFCR;
  p->m_fadeDistances = uFade;
  if (IMap* pMap = GetRealmMap(); pMap && p->m_enumFlags != uBefore)
    pMap->SetObjectMask(p, p->m_enumFlags);
  if (!p->m_pEx->m_attaches.empty())
    p->UpdateFadeDistances();
  return p;
}

bool GameObject::InitPlaced(ClassRecord* pClass, GameObject* p, const ObjectPlacement& placement)
{
  if (NeedsSetters(*pClass, placement.pos))
    return false;
  p->ResetForClass(pClass);
  p->m_state = int16_t(g_nIdleState);
  // Init's flags with what the setters leave on a new record: no
  // interpolation runs and no fade.
  p->m_gameFlags = (pClass->m_uGameFlags | gofDirtyVisuals | gofGroundStale) & ~(gofInterpolating | gofFading);
  p->m_colorModifier = 0x64000000u | (placement.uColor & 0xffffff);
  p->WriteAxisAndAngle(placement.axis, placement.nAngle);
  if (p->GetEntity()) {
    p->m_state = int16_t(p->FitState(p->m_state));
    p->m_renderKind = rkEntity;
  }
  p->m_enumFlags |= p->InitEnumFlags();
  uint16_t uFade = 0;
  uint32_t uFCR = p->OwnFadeDistances(uFade) ? efVisibleAfterFCR : 0;
  p->m_enumFlags = (p->m_enumFlags & ~efVisibleAfterFCR) | uFCR;
  p->m_fadeDistances = uFade;
  {
    RealmBatch batch;
    std::lock_guard<std::recursive_mutex> position(g_GameObjectLock);
    // With its whole mask the entry tells the minimap and the billboards.
    GetRealmMap()->Move(p, placement.pos);
    p->m_pos = placement.pos;
  }
  p->InvalidateSurfaces();
  p->SetFlags(placement.uGameFlags);
  return true;
}

int32_t GameObject::FitState(int32_t nState) const
{
  return FitStateOf(GetEntity(), nState);
}

void GameObject::SetEntity(Corvel::StrID name)
{
  // Another entity brings other surfaces: the old ones leave the ground
  // and the cache, the new ones come in, in one batch.
  Entity* pBefore = GetEntity();
  RealmBatch batch;
  if (name != EntityName(pBefore))
    InvalidateSurfaces();
  Entity* pClassEntity = m_pClass ? m_pClass->m_pEntity : nullptr;
  if (name == EntityName(pClassEntity)) {
    if (OwnsEx())
      m_pEx->m_pShapeshifterEntity = nullptr;
  } else if (GetEx()) {
    Entity* pEntity = name.IsEmpty() ? nullptr : Entity::Find(name);
    if (!pEntity && !name.IsEmpty()) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "Unable to load entity '%s' for class '%s' (wrong name?)!", name.c_str(),
                     m_pClass ? m_pClass->m_Name.c_str() : "");
      pEntity = Entity::GetErrorEntity();
    }
    m_pEx->m_pShapeshifterEntity = pEntity;
  }
  if (m_renderKind == rkRoad && !(m_enumFlags & efSurfaces))
    SetEnumFlags(efSurfaces);
  if (GetEntity() && m_renderKind == rkNone)
    m_renderKind = rkEntity;
  if (GetEntity() != pBefore) {
    InvalidateSurfaces();
    RefitAttachesAfterEntityChange(*this, pBefore);
  }
}

void GameObject::SetEnumFlags(uint32_t uMask)
{
  if ((m_enumFlags & uMask) == uMask)
    return;
  m_enumFlags |= uMask;
  IMap* pMap = GetRealmMap();
  if (!pMap)
    return;
  pMap->SetObjectMask(this, m_enumFlags);
  const WorldLinks& links = GetWorldLinks();
  if (uMask & efSurfaces) {
    InvalidateSurfaces();
    if (links.pfnForgetSurfaces)
      links.pfnForgetSurfaces(this);
  }
  if ((uMask & efVisibleInRefl) && links.pfnMarkCullerCell)
    links.pfnMarkCullerCell(this);
}

void GameObject::ClearEnumFlags(uint32_t uMask)
{
  if (!(m_enumFlags & uMask))
    return;
  IMap* pMap = GetRealmMap();
  const WorldLinks& links = GetWorldLinks();
  if ((uMask & m_enumFlags & efSurfaces) && pMap) {
    RealmBatch batch;
    InvalidateSurfaces();
    if (links.pfnForgetSurfaces)
      links.pfnForgetSurfaces(this);
    m_enumFlags &= ~uMask;
    pMap->SetObjectMask(this, m_enumFlags);
  } else {
    m_enumFlags &= ~uMask;
    if (pMap)
      pMap->SetObjectMask(this, m_enumFlags);
  }
  if ((uMask & efVisibleInRefl) && links.pfnMarkCullerCell)
    links.pfnMarkCullerCell(this);
}

namespace {

// Flags whose change reaches past the map (surfaces, the culler): the bulk
// forms hand those to the one-object functions.
constexpr uint32_t kEnumFlagsBeyondMap = efSurfaces | efVisibleInRefl;

void ChangeEnumFlagsOf(const std::vector<GameObject*>& objects, uint32_t uMask, bool bSet)
{
  std::vector<GameObject*> changed;
  changed.reserve(objects.size());
  for (GameObject* pObject : objects) {
    uint32_t uOld = pObject->m_enumFlags;
    uint32_t uNew = bSet ? uOld | uMask : uOld & ~uMask;
    if (uNew == uOld)
      continue;
    pObject->m_enumFlags = uNew;
    changed.push_back(pObject);
  }
  if (IMap* pMap = GetRealmMap(); pMap && !changed.empty())
    pMap->SetObjectMasks(changed.data(), changed.size());
}

} // namespace

void GameObject::SetEnumFlagsOf(const std::vector<GameObject*>& objects, uint32_t uMask)
{
  if (!(uMask & kEnumFlagsBeyondMap))
    return ChangeEnumFlagsOf(objects, uMask, true);
  for (GameObject* pObject : objects)
    pObject->SetEnumFlags(uMask);
}

void GameObject::ClearEnumFlagsOf(const std::vector<GameObject*>& objects, uint32_t uMask)
{
  if (!(uMask & kEnumFlagsBeyondMap))
    return ChangeEnumFlagsOf(objects, uMask, false);
  for (GameObject* pObject : objects)
    pObject->ClearEnumFlags(uMask);
}

void GameObject::SetHierarchyEnumFlags(uint32_t uMask)
{
  RealmBatch batch;
  SetEnumFlags(uMask);
  ForEachChild(&GameObject::SetHierarchyEnumFlags, uMask);
}

void GameObject::ClearHierarchyEnumFlags(uint32_t uMask)
{
  RealmBatch batch;
  ClearEnumFlags(uMask);
  ForEachChild(&GameObject::ClearHierarchyEnumFlags, uMask);
}

void GameObject::SetCollectionIndex(int32_t nIndex)
{
  if (nIndex == 0) {
    ClearEnumFlags(efInCollection);
    return;
  }
  if (!(m_enumFlags & efInCollection)) {
    m_enumFlags |= efInCollection;
    if (IMap* pMap = GetRealmMap())
      pMap->SetObjectMask(this, m_enumFlags);
  }
  m_collectionIdx = (m_collectionIdx & 0xffff0000u) | (uint32_t(nIndex) & 0xffffu);
}

void GameObject::CopyMotionFrom(const GameObject& source)
{
  const GameObjectEx& from = *source.m_pEx;
  if (from.m_ptPrevPos == InvalidPos || !GetEx())
    return;
  m_pEx->m_ptPrevPos = from.m_ptPrevPos;
  m_pEx->m_PrevOrientation = from.m_PrevOrientation;
  m_pEx->m_prevColorModifier = from.m_prevColorModifier;
  for (int32_t GameObjectEx::*pTime : kMotionTimes)
    m_pEx->*pTime = from.*pTime;
}

GameObject* GameObject::Clone(Corvel::StrID className)
{
  RealmBatch batch;
  GameObject* pCopy = nullptr;
  if (m_renderKind == rkParticles && !m_pEx->m_idMisc.IsEmpty()) {
    pCopy = CreateParticleObject(nullptr, m_pEx->m_idMisc);
    if (pCopy)
      pCopy->SetEntity(Corvel::StrID()); // the copy's own entity, not the source's
  } else if (className.IsEmpty()) {
    if ((pCopy = CreateObject(m_pClass->m_Name, InvalidPos)))
      pCopy->SetEntity(EntityName(GetEntity()));
  } else if ((pCopy = CreateObject(className, m_pos))) {
    pCopy->SetEntity(EntityName(pCopy->m_pClass->m_pEntity));
  }
  if (!pCopy)
    return nullptr;
  if (className.IsEmpty())
    CopyLuaState(pCopy, this);
  pCopy->SetEnumFlags(m_enumFlags);
  const GameObjectEx& ex = *m_pEx;
  pCopy->SetAngle(GetAttachAngle(), ex.m_timeAngle, ex.m_timeAngleDelta);
  pCopy->SetAxis(GetAxis(), ex.m_timeAxis, ex.m_timeAxisDelta);
  pCopy->SetScale(m_scale);
  pCopy->SetFlags(m_gameFlags & ~gofEditorSelection);
  pCopy->SetState(m_state, 0, 100, 0);
  pCopy->CopyMotionFrom(*this);
  return pCopy;
}

void GameObject::CallScriptDelete(bool bCall, lua_State* L)
{
  L = StateOr(L);
  if (bCall && L) {
    int nTop = lua_gettop(L);
    LuaLookupGlobal(L, "__cobjectToCObject");
    if (lua_istable(L, -1)) {
      lua_pushlightuserdata(L, this);
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) {
        LuaPushKeptFunction(L, &LuaErrorHandler);
        LuaLookupField(L, -2, "delete");
        // Calling nil could only report that there is no delete.
        if (!lua_isnil(L, -1)) {
          lua_pushvalue(L, -3);
          lua_pushboolean(L, 1);
          LuaProtectedCall(L, 2, 0, "delete");
        }
      }
    }
    lua_settop(L, nTop);
  }
  if (m_pEx->m_attaches.empty())
    return;
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (size_t i = m_pEx->m_attaches.size(); i-- > 0;) {
    if (i < m_pEx->m_attaches.size())
      m_pEx->m_attaches[i]->CallScriptDelete(true, L);
  }
}

void GameObject::RemoveFromWorld()
{
  SetFlags(gofWaitingGC);
  if (IMap* pMap = GetRealmMap())
    pMap->Retire(this);
  if (m_gameFlags & (gofAlwaysRenderable | gofAttachedToCamera))
    UpdateListsOnClear(gofAlwaysRenderable | gofAttachedToCamera);
  const WorldLinks& links = GetWorldLinks();
  if (links.pfnForgetRender)
    links.pfnForgetRender(this);
  if (links.pfnMarkCullerCell)
    links.pfnMarkCullerCell(this);
  if (links.pfnObjectRemoved)
    links.pfnObjectRemoved(this);
  // The map holds the object no more: telling it the new mask would only
  // walk the cell in vain.
  m_enumFlags &= ~(efCulledByMap | efMapVisible);
  InvalidateSurfaces();
  if (m_gameFlags & gofLookatTarget)
    DropLookatsAt(this);
  // Children come and go on this thread only: no lock for an empty list.
  if (m_pEx->m_attaches.empty())
    return;
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (size_t i = m_pEx->m_attaches.size(); i-- > 0;)
    m_pEx->m_attaches[i]->RemoveFromWorld();
}

void GameObject::Done(bool bCallDelete, lua_State* L)
{
  Realm* pRealm = GetRealm();
  if (IsDone() || (pRealm && pRealm->IsDestroying()))
    return;
  RealmBatch batch;
  CallScriptDelete(bCallDelete, L);
  // The scripts' delete may have ended the object itself (through
  // __DestroyObject): ending it again would queue it twice for collection.
  if (IsDone())
    return;
  // The scripts' delete may not have run (or not dropped the entry).
  ForgetLuaTable(L);
  RemoveFromWorld();
  // A done child leaves its parent's list: the list must not outlive it.
  if (m_pEx->m_pParent)
    DetachFromParent();
  ClearDonePlacement();
}

void GameObject::ClearDonePlacement()
{
  // The map no longer holds the object: the placement is reset in place.
  // The position lock comes before the attach lock, as in SetPos.
  std::lock_guard<std::recursive_mutex> position(g_GameObjectLock);
  m_pos = InvalidPos;
  ClearMotion(m_pEx);
  m_gameFlags &= ~gofInterpolating;
  // The children left the world with the object and end placed alike.
  if (m_pEx->m_attaches.empty())
    return;
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  for (size_t i = m_pEx->m_attaches.size(); i-- > 0;)
    m_pEx->m_attaches[i]->ClearDonePlacement();
}

void GameObject::DoneAll(const ObjectVector& objects)
{
  Realm* pRealm = GetRealm();
  if (pRealm && pRealm->IsDestroying())
    return;
  RealmBatch batch;
  ObjectVector plain;
  plain.reserve(objects.size());
  constexpr uint32_t kOwnWay = gofAlwaysRenderable | gofAttachedToCamera | gofLookatTarget;
  for (GameObject* pObject : objects) {
    if (pObject->IsDone())
      continue;
    const GameObjectEx& ex = *pObject->m_pEx;
    if ((pObject->m_gameFlags & kOwnWay) || ex.m_pParent || !ex.m_attaches.empty()) {
      pObject->Done(false);
      continue;
    }
    pObject->ForgetLuaTable(nullptr);
    pObject->SetFlags(gofWaitingGC);
    plain.push_back(pObject);
  }
  if (IMap* pMap = GetRealmMap())
    pMap->RetireAll(plain.data(), plain.size());
  const WorldLinks& links = GetWorldLinks();
  for (GameObject* pObject : plain) {
    if (links.pfnForgetRender)
      links.pfnForgetRender(pObject);
    if (links.pfnMarkCullerCell)
      links.pfnMarkCullerCell(pObject);
    pObject->m_enumFlags &= ~(efCulledByMap | efMapVisible);
    pObject->InvalidateSurfaces();
  }
  std::lock_guard<std::recursive_mutex> position(g_GameObjectLock);
  for (GameObject* pObject : plain) {
    pObject->m_pos = InvalidPos;
    ClearMotion(pObject->m_pEx);
    pObject->m_gameFlags &= ~gofInterpolating;
  }
}

namespace {

GameObject* CreateObjectOfClass(ClassRecord* pClass, const Corvel::Point& pos)
{
  GameObject* pRecord = pClass ? NewObjectRecord() : nullptr;
  if (!pRecord)
    return nullptr;
  return GameObject::Init(pClass, pRecord, (pClass->m_uClassFlags & cfLuaObject) != 0, pos);
}

} // namespace

GameObject* CreateObject(Corvel::StrID className, const Corvel::Point& pos)
{
  return CreateObjectOfClass(GetClassByName(className), pos);
}

GameObject* CreateObjectPlaced(ClassRecord* pClass, const ObjectPlacement& placement)
{
  GameObject* p = pClass ? NewObjectRecord() : nullptr;
  if (!p || GameObject::InitPlaced(pClass, p, placement))
    return p;
  GameObject::Init(pClass, p, (pClass->m_uClassFlags & cfLuaObject) != 0, placement.pos);
  // Made at its spot, the object entered its cell before its flags were complete.
  IMap* pMap = GetRealmMap();
  if (pMap && placement.pos != InvalidPos && (p->m_enumFlags & efVisibleOnMinimap))
    pMap->NoteMinimapChange(placement.pos);
  int32_t t = p->GetTime();
  p->SetPos(placement.pos, t, 0);
  p->SetAxisAndAngle(placement.axis, placement.nAngle, t);
  p->SetColorModifier(placement.uColor, t, 0);
  p->SetFlags(placement.uGameFlags);
  return p;
}

GameObject* CreateObjectWithTemplate(Corvel::StrID className, const Corvel::Point& pos)
{
  ClassRecord* pClass = GetClassByName(className);
  if (!pClass || pClass->m_TemplateClass.IsEmpty())
    return CreateObjectOfClass(pClass, pos);
  GameObject* pObject = CreateObject(pClass->m_TemplateClass, pos);
  lua_State* L = g_pLuaState;
  if (!pObject || !L)
    return pObject;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, pClass->m_TemplateClass.c_str(), "SetTemplateOf");
  pObject->PushLuaTable(L);
  lua_pushstring(L, className.c_str());
  LuaProtectedCall(L, 2, 1, "SetTemplateOf");
  lua_settop(L, nTop);
  return pObject;
}

GameObject* CreateParticleObject(const char* pClass, Corvel::StrID particles)
{
  GameObject* pObject = CreateObject(Corvel::StrID(pClass ? pClass : "ParSystem"), InvalidPos);
  if (!pObject)
    return nullptr;
  if (!pObject->GetEntity() && pObject->GetEx()) {
    pObject->m_renderKind = rkParticles;
    pObject->SetMiscId(particles);
  }
  // The system's sound starts once object sounds exist.
  return pObject;
}

void DetachObjectEntities()
{
  s_DetachedEntities.clear();
  for (GameObject* pObject : AllMapObjects()) {
    if (!pObject->OwnsEx() || !pObject->Ex().m_pShapeshifterEntity)
      continue;
    s_DetachedEntities.emplace_back(pObject->m_handle, EntityName(pObject->Ex().m_pShapeshifterEntity));
    pObject->SetEntity(EntityName(pObject->m_pClass ? pObject->m_pClass->m_pEntity : nullptr));
  }
}

void ReattachObjectEntities()
{
  HandleManager* pHandles = HandleManager::Get();
  for (const auto& [h, name] : s_DetachedEntities)
    if (GameObject* pObject = pHandles ? pHandles->Resolve(h) : nullptr)
      pObject->SetEntity(name);
  s_DetachedEntities.clear();
}

void DoneObjectByHandle(Handle h)
{
  HandleManager* pHandles = HandleManager::Get();
  if (GameObject* pObject = pHandles && h ? pHandles->Resolve(h) : nullptr)
    pObject->Done(true);
}

} // namespace Pelgin
