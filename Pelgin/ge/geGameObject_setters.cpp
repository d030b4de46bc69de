// Where an object stands and how it is shown: position, angle, axis, scale,
// state and mirroring, each inside one realm batch with the object's
// surfaces reported before and after the change; the visual position of a
// running move; the packed fade distances.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"

namespace Pelgin {

namespace {

Corvel::Point AxisOf(const int16_t axis[3])
{
  return Corvel::Point(axis[0], axis[1], axis[2]);
}

bool SameOrientation(const Corvel::Orientation& o, const Corvel::Point& axis, int32_t nAngle)
{
  return o.x == axis.x && o.y == axis.y && o.z == axis.z && o.angle == nAngle;
}

bool IsDecalState(const GameObject& object)
{
  Entity* pEntity = object.GetEntity();
  return pEntity && pEntity->IsTerrainDecal(object.m_state);
}

// The surface kinds whose surfaces differ between two states of the entity.
uint32_t ChangedSurfaceKinds(Entity* pEntity, int32_t nOld, int32_t nNew)
{
  Entity::State* pOld = pEntity ? pEntity->GetState(nOld) : nullptr;
  Entity::State* pNew = pEntity ? pEntity->GetState(nNew) : nullptr;
  uint32_t uMask = 0;
  for (int i = 0; i < 16; ++i) {
    uint32_t uOld = pOld && pOld->m_pSurfaces ? pOld->m_pSurfaces->m_uHashes[i] : 0;
    uint32_t uNew = pNew && pNew->m_pSurfaces ? pNew->m_pSurfaces->m_uHashes[i] : 0;
    if (uOld != uNew)
      uMask |= 1u << i;
  }
  return uMask;
}

struct FadeRange
{
  int32_t nStart, nEnd, nBand;
};

// The fade range of a class without fade group, taken from the entity state
// when the class leaves it open.
FadeRange EntityFadeRange(const GameObject& object, FadeRange range)
{
  Entity* pEntity = object.GetEntity();
  if (!pEntity || (range.nStart >= 0 && range.nEnd >= 0))
    return range;
  Entity::State* pState = pEntity->GetState(object.m_state);
  if (pState && pState->m_uFadeMin > 0 && pState->m_uFadeMax > 0) {
    range.nStart = int32_t(pState->m_uFadeMin);
    range.nEnd = int32_t(pState->m_uFadeMax);
    range.nBand = (range.nEnd - range.nStart) / 2;
  } else if (Var::vistra::AutoFadeDistanceScale != 0) {
    Corvel::Point min, max;
    pEntity->GetStateBBox(object.m_state, min, max);
    int64_t nSum = int64_t(max.x) - min.x + (int64_t(max.y) - min.y) + (int64_t(max.z) - min.z);
    int32_t nSize = std::max<int32_t>(int32_t(nSum * Var::vistra::AutoFadeDistanceScale / 8192), 2);
    range = {3 * nSize / 4, 5 * nSize / 4, 0};
    range.nBand = (range.nEnd - range.nStart) / 2;
  }
  return range;
}

FadeRange ObjectFadeRange(const GameObject& object)
{
  const ClassRecord* pClass = object.m_pClass;
  int32_t nGroup = object.m_customFadeGroup >= 1 ? object.m_customFadeGroup : (pClass ? pClass->m_nFadeGroup : 0);
  FadeRange range{-1, -1, -1};
  if (nGroup != 0) {
    int32_t distances[3];
    GetFadeGroupDistances(nGroup, distances);
    int32_t nPercent = GetFadeGroupPercent(nGroup);
    range = {int32_t(int64_t(distances[0]) * nPercent / 100), int32_t(int64_t(distances[1]) * nPercent / 100),
             distances[2]};
  } else if (pClass) {
    range = EntityFadeRange(object, {pClass->m_nFadeDistanceMin, pClass->m_nFadeDistanceMax,
                                     pClass->m_nFadeDistanceRange});
  }
  if (range.nBand < 0)
    range.nBand = range.nEnd - range.nStart;
  return range;
}

// nValue * nScale / 10000, halves away from zero, in whole numbers. While
// the product stays below 2^53 (fade distances by percents stay far below)
// the double division gave the same: a quotient of ten-thousandths is a
// half exactly or at least 1/10000 away from one.
int32_t ScaleRounded(int32_t nValue, int32_t nScale)
{
  int64_t n = int64_t(nValue) * nScale;
  return int32_t(n >= 0 ? (n + 5000) / 10000 : -((5000 - n) / 10000));
}

} // namespace

void GameObject::UpdateFadeDistances()
{
  UpdateOwnFadeDistances();
  if (!m_pEx->m_attaches.empty()) {
    std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
    for (GameObject* pChild : m_pEx->m_attaches)
      pChild->UpdateFadeDistances();
  }
}

void GameObject::UpdateOwnFadeDistances()
{
  uint16_t uWord = 0;
  bool bPastFCR = OwnFadeDistances(uWord);
  ClearEnumFlags(efVisibleAfterFCR);
  if (bPastFCR)
    SetEnumFlags(efVisibleAfterFCR);
  m_fadeDistances = uWord;
}

bool GameObject::OwnFadeDistances(uint16_t& uWord) const
{
  FadeRange range = ObjectFadeRange(*this);
  int32_t fs = -1, fe = -1;
  if (range.nStart >= 0 && range.nEnd >= 0) {
    // A spread per object, from its handle, so that a crowd does not fade at once.
    uint32_t uHash = (uint32_t(HandleIndex(m_handle)) * 0x5b76fc6au) >> 8;
    int32_t nSpan = range.nEnd - range.nStart;
    int32_t nCentre = nSpan > 0 ? range.nStart + int32_t(uHash % uint32_t(nSpan)) : range.nStart;
    fs = nCentre - range.nBand / 2;
    fe = fs + range.nBand;
    float fModifier = (m_enumFlags & efHasBillboard) ? Var::vistra::BillboardDistanceModifier
                                                     : Var::vistra::DistanceModifier;
    int32_t nScale = int32_t(float(GetScale()) * fModifier);
    fs = ScaleRounded(fs, nScale);
    fe = ScaleRounded(fe, nScale);
  }
  GameObject* pParent = m_pEx->m_pParent;
  if (pParent && m_pClass && (m_pClass->m_uClassFlags & cfFadeWithParent) && pParent->m_fadeDistances) {
    int32_t nParentEnd = pParent->m_fadeDistances >> 5;
    int32_t nParentStart = nParentEnd - (pParent->m_fadeDistances & 31) * 2;
    if (nParentStart > 0) {
      fs = nParentStart;
      fe = nParentEnd;
    }
  }
  // A fade end of 0 (an absent fade group reads as group -1, whose distances
  // are 0) packs to the word that means no fade to the renderer, so it must
  // also keep the object past the fade cull radius.
  if (fe <= 0 || fe > 2047) {
    uWord = 0;
    return true;
  }
  fs = std::clamp(fs, fe - 62, fe);
  uWord = uint16_t(fe << 5 | (fe - fs) >> 1);
  return fe > Var::const_::FadeCullRadius;
}

void GameObject::SetCustomFadeGroup(uint8_t uGroup)
{
  m_customFadeGroup = uGroup;
  UpdateFadeDistances();
}

bool GameObject::GetSurfacesBox(Corvel::Box& box)
{
  auto pfnBox = GetRealmLinks().pfnObjectSurfacesBox;
  return pfnBox && pfnBox(this, box);
}

void GameObject::InvalidateSurfaces(uint32_t uMask)
{
  InvalidateObjectSurfaces(this, nullptr, uMask);
}

void GameObject::ReportSurfacesLeaving()
{
  ReportObjectSurfacesBox(this, nullptr, 0xffffffff);
}

void GameObject::FinishMotion(bool bClear, int32_t GameObjectEx::*pStart, int32_t GameObjectEx::*pDuration,
                              int32_t nStart, int32_t nDuration)
{
  if (bClear)
    ClearMotion(m_pEx);
  else if (HasPrevPos()) {
    m_pEx->*pStart = nStart;
    m_pEx->*pDuration = nDuration;
  }
  if (GetLatestInterpolationEnd() != 0)
    m_gameFlags |= gofInterpolating;
  MoveAttached(nStart);
  InvalidateSurfaces();
}

namespace {

// The map's entry and the position, with a permanent object's culler cell
// marked before and after.
void MoveOnMap(GameObject& o, const Corvel::Point& p)
{
  const WorldLinks& links = GetWorldLinks();
  if ((o.m_gameFlags & gofPermanent) && links.pfnMarkCullerCell)
    links.pfnMarkCullerCell(&o);
  if (IMap* pMap = GetRealmMap())
    pMap->Move(&o, p);
  o.m_pos = p;
  if ((o.m_gameFlags & gofPermanent) && links.pfnMarkCullerCell)
    links.pfnMarkCullerCell(&o);
}

} // namespace

void GameObject::SetPos(const Corvel::Point& pIn, int32_t nStart, int32_t nDuration)
{
  std::lock_guard<std::recursive_mutex> position(g_GameObjectLock);
  nDuration = std::max(nDuration, 0);
  m_gameFlags &= ~gofInterpolating;
  // A done object is out of the map for good: moving it would bring it back.
  if ((pIn == m_pos && nDuration == 0 && !HasPrevPos()) || IsDone())
    return;
  Corvel::Point p = pIn;
  if (p == InvalidPos)
    nDuration = 0;
  else if (IsDecalState(*this))
    p.z = Corvel::InvalidZ;
  RealmBatch batch;
  ReportSurfacesLeaving();
  bool bClear = false;
  if (nDuration > 0 && GetEx()) {
    if (!HasPrevPos())
      m_pEx->m_PrevOrientation = Corvel::Orientation{m_axis[0], m_axis[1], m_axis[2], m_angle};
    Corvel::Point start = GetVisualTransform(nStart, false);
    if (m_pos.z == Corvel::InvalidZ)
      start.z = Corvel::InvalidZ;
    m_pEx->m_ptPrevPos = start;
  } else if (HasPrevPos()) {
    if (SameOrientation(m_pEx->m_PrevOrientation, AxisOf(m_axis), m_angle))
      bClear = true;
    else
      m_pEx->m_ptPrevPos = p;
  }
  MoveOnMap(*this, p);
  SetHierarchyFlags(gofGroundStale);
  m_groundZ = Corvel::InvalidZ;
  FinishMotion(bClear, &GameObjectEx::m_timePos, &GameObjectEx::m_timePosDelta, nStart, nDuration);
}

void GameObject::SetPosNow(const Corvel::Point& p)
{
  SetPos(p, GetTime(), 0);
}

void GameObject::PlaceNewRecord(const Corvel::Point& pIn)
{
  // What SetPos does for a record at InvalidPos without motion state or
  // children. Its batch holds one box report at most, but opening one is
  // itself a change where batches never close (config.NoPassability).
  std::lock_guard<std::recursive_mutex> position(g_GameObjectLock);
  // A class seldom starts its objects moving: the locked clear only when it does.
  if (m_gameFlags & gofInterpolating)
    m_gameFlags &= ~gofInterpolating;
  if (pIn == m_pos || IsDone() || HasPrevPos() || !m_pEx->m_attaches.empty()) {
    SetPos(pIn, GetTime(), 0);
    return;
  }
  Corvel::Point p = pIn;
  if (IsDecalState(*this))
    p.z = Corvel::InvalidZ;
  RealmBatch batch;
  MoveOnMap(*this, p);
  m_groundZ = Corvel::InvalidZ;
  if (GetLatestInterpolationEnd() != 0)
    m_gameFlags |= gofInterpolating;
  InvalidateSurfaces();
}

void GameObject::SetAngle(int32_t nAngle, int32_t nStart, int32_t nDuration)
{
  nDuration = std::max(nDuration, 0);
  RealmBatch batch;
  ReportSurfacesLeaving();
  m_gameFlags &= ~gofInterpolating;
  int32_t nReduced = nAngle % Corvel::AngleFullTurn;
  if (nReduced < 0)
    nReduced += Corvel::AngleFullTurn;
  bool bClear = false;
  if (nDuration > 0 && GetEx()) {
    if (!HasPrevPos()) {
      m_pEx->m_ptPrevPos = m_pos;
      Corvel::Point axis = GetAxis();
      m_pEx->m_PrevOrientation = Corvel::Orientation{int16_t(axis.x), int16_t(axis.y), int16_t(axis.z), 0};
    }
    m_pEx->m_PrevOrientation.angle = int16_t(GetAngleAtTime(nStart));
  } else if (HasPrevPos()) {
    const Corvel::Orientation& o = m_pEx->m_PrevOrientation;
    if (m_pEx->m_ptPrevPos == m_pos && Corvel::Point(o.x, o.y, o.z) == AxisOf(m_axis))
      bClear = true;
    else
      m_pEx->m_PrevOrientation.angle = int16_t(nReduced);
  }
  m_angle = int16_t(nReduced);
  SetHierarchyFlags(gofGroundStale);
  RefreshAttachOrientation(GetTime(), true);
  FinishMotion(bClear, &GameObjectEx::m_timeAngle, &GameObjectEx::m_timeAngleDelta, nStart, nDuration);
}

void GameObject::SetAxis(const Corvel::Point& axisIn, int32_t nStart, int32_t nDuration)
{
  Corvel::Point axis(0, 0, 4096);
  if (axisIn.x != 0 || axisIn.y != 0 || (axisIn.z != 0 && axisIn.z != Corvel::InvalidZ))
    Corvel::NormalizeAxis(axisIn, axis);
  PutAxis(axis, nStart, nDuration);
}

void GameObject::RestoreAxis(const Corvel::Point& axis, int32_t nStart)
{
  // Only words an axis can hold are taken as they are; anything else (no
  // axis, a coordinate past 16 bits) goes the usual way.
  auto fits = [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
  if ((axis.x == 0 && axis.y == 0 && axis.z == 0) || !fits(axis.x) || !fits(axis.y) || !fits(axis.z))
    SetAxis(axis, nStart, 0);
  else
    PutAxis(axis, nStart, 0);
}

void GameObject::PutAxis(const Corvel::Point& axis, int32_t nStart, int32_t nDuration)
{
  nDuration = std::max(nDuration, 0);
  m_gameFlags &= ~gofInterpolating;
  if (IsDecalState(*this))
    return;
  RealmBatch batch;
  ReportSurfacesLeaving();
  bool bClear = false;
  if (nDuration > 0 && GetEx()) {
    Corvel::Point start = HasPrevPos() ? GetAxisAtTime(nStart) : GetAxis();
    if (!HasPrevPos()) {
      m_pEx->m_ptPrevPos = m_pos;
      m_pEx->m_PrevOrientation.angle = m_angle;
    }
    m_pEx->m_PrevOrientation.x = int16_t(start.x);
    m_pEx->m_PrevOrientation.y = int16_t(start.y);
    m_pEx->m_PrevOrientation.z = int16_t(start.z);
  } else if (HasPrevPos()) {
    if (m_pEx->m_ptPrevPos == m_pos && m_pEx->m_PrevOrientation.angle == m_angle)
      bClear = true;
    else
      m_pEx->m_PrevOrientation = Corvel::Orientation{int16_t(axis.x), int16_t(axis.y), int16_t(axis.z),
                                                     m_pEx->m_PrevOrientation.angle};
  }
  m_axis[0] = int16_t(axis.x);
  m_axis[1] = int16_t(axis.y);
  m_axis[2] = int16_t(axis.z);
  SetHierarchyFlags(gofGroundStale);
  RefreshAttachOrientation(GetTime(), true);
  FinishMotion(bClear, &GameObjectEx::m_timeAxis, &GameObjectEx::m_timeAxisDelta, nStart, nDuration);
}

void GameObject::SetAxisAndAngle(const Corvel::Point& axisIn, int32_t nAngle, int32_t nStart)
{
  // Nothing here reports a box, keeps a motion or moves a child: the two
  // changes need the ground mark and the cache forgotten once.
  if (HasPrevPos() || (m_enumFlags & efSurfaces) || m_pEx->m_pParent || !m_pEx->m_attaches.empty() ||
      IsDecalState(*this)) {
    SetAxis(axisIn, nStart, 0);
    SetAngle(nAngle, nStart, 0);
    return;
  }
  m_gameFlags &= ~gofInterpolating;
  WriteAxisAndAngle(axisIn, nAngle);
  SetFlags(gofGroundStale);
  if (GetLatestInterpolationEnd() != 0)
    m_gameFlags |= gofInterpolating;
  InvalidateSurfaces();
}

void GameObject::WriteAxisAndAngle(const Corvel::Point& axisIn, int32_t nAngle)
{
  Corvel::Point axis(0, 0, 4096);
  if (axisIn.x != 0 || axisIn.y != 0 || (axisIn.z != 0 && axisIn.z != Corvel::InvalidZ))
    Corvel::NormalizeAxis(axisIn, axis);
  m_axis[0] = int16_t(axis.x);
  m_axis[1] = int16_t(axis.y);
  m_axis[2] = int16_t(axis.z);
  int32_t nReduced = nAngle % Corvel::AngleFullTurn;
  m_angle = int16_t(nReduced < 0 ? nReduced + Corvel::AngleFullTurn : nReduced);
}

void GameObject::SetScale(uint16_t uScale)
{
  if (uScale == m_scale)
    return;
  RealmBatch batch;
  // The old box is reported now; the cache entry goes once the size changed.
  ReportSurfacesLeaving();
  SetHierarchyFlags(gofGroundStale);
  m_scale = uScale;
  if ((m_enumFlags & efHasBillboard) && GetRealmMap() && m_pos != InvalidPos)
    GetRealmMap()->NoteBillboardChange(m_pos);
  InvalidateSurfaces();
  UpdateFadeDistances();
  UpdateWorldScale();
  // A walker's step grows with it, and so does the speed its walk gives.
  if (OwnsEx() && m_pEx->m_movement[mvWalkAnim] > 0)
    SetWalkAnim(m_pEx->m_movement[mvWalkAnim]);
}

void GameObject::SetState(int32_t nState, uint16_t uFlags, int32_t nSpeed, int32_t)
{
  Entity* pEntity = GetEntity();
  if (!pEntity) {
    m_state = int16_t(nState);
    return;
  }
  int32_t nFitted = FitState(nState);
  if (nFitted != nState)
    ReportInvalidState(*this, nState);
  RealmBatch batch;
  if (m_gameFlags & gofSyncState) {
    ChildMoveLock locks;
    for (GameObject* pChild : m_pEx->m_attaches)
      if (pChild->m_gameFlags & gofSyncState) {
        Entity* pChildEntity = pChild->GetEntity();
        bool bKnown = pChildEntity && pChildEntity->HasState(nFitted);
        pChild->SetState(bKnown ? nFitted : g_nIdleState, 0, 100, 0);
      }
  }
  uint32_t uChanged = nFitted == m_state ? 0xffffffff : ChangedSurfaceKinds(pEntity, m_state, nFitted);
  InvalidateSurfaces(uChanged);
  // Channel 0 takes the state; the children were synchronised above.
  StartAnim(0, nFitted, uFlags, nSpeed, 100, nullptr);
  InvalidateSurfaces(uChanged);
}

void GameObject::SetMirrored(bool bOn)
{
  if (((m_gameFlags & gofMirrored) != 0) == bOn)
    return;
  RealmBatch batch;
  InvalidateSurfaces();
  if (bOn)
    SetFlags(gofMirrored);
  else
    ClearFlags(gofMirrored);
  SetHierarchyFlags(gofGroundStale);
  InvalidateSurfaces();
  MoveAttached(GetTime());
}

Corvel::Point GameObject::GetVisualTransform(int32_t t, bool bExtrapolate) const
{
  const GameObjectEx& ex = *m_pEx;
  // A child of an unplaced parent stays where it was until the parent is placed.
  if (ex.m_pParent && ex.m_pParent->m_pos != InvalidPos)
    return GetAttachedVisualPos(t);
  const Corvel::Point& a = ex.m_ptPrevPos;
  const Corvel::Point& b = m_pos;
  int64_t d = ex.m_timePosDelta;
  int64_t dt = int64_t(t) - ex.m_timePos;
  if (!bExtrapolate)
    dt = std::clamp<int64_t>(dt, 0, d);
  if (a == InvalidPos || d == 0 || a == b || b == InvalidPos || dt == d) {
    if (b.z != Corvel::InvalidZ || b == InvalidPos)
      return b;
    int32_t z = m_groundZ != Corvel::InvalidZ ? m_groundZ : CalcGroundZ(b);
    return Corvel::Point(b.x, b.y, z);
  }
  // Root motion of animated moves comes with the step vectors of the animation code.
  Corvel::Point p(int32_t(a.x + (int64_t(b.x) - a.x) * dt / d), int32_t(a.y + (int64_t(b.y) - a.y) * dt / d), 0);
  // A move along the ground needs the ground only where the object is seen.
  if (a.z == Corvel::InvalidZ && b.z == Corvel::InvalidZ) {
    p.z = CalcGroundZ(p);
    return p;
  }
  int32_t zA = a.z != Corvel::InvalidZ ? a.z : CalcGroundZ(a);
  int32_t zB = b.z != Corvel::InvalidZ ? b.z : CalcGroundZ(b);
  if (zA == Corvel::InvalidZ || zB == Corvel::InvalidZ) {
    p.z = zA == Corvel::InvalidZ ? zB : zA;
    return p;
  }
  p.z = int32_t(zA + (int64_t(zB) - zA) * dt / d);
  if (ex.m_gravity != 0)
    p.z += int32_t(float(d - dt) * float(ex.m_gravity) * float(dt) * 0.0000005f);
  return p;
}

} // namespace Pelgin
