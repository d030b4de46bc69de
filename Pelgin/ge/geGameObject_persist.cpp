// The record form of a game object in save games: the record, then its
// extension record when it owns one. One sequence serves both directions;
// the first stream error ends it.
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/place/plRoads.h"

#include <string>
#include <initializer_list>
#include <utility>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crPersist.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geObjectRef.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IPersistStream;

// Runs the steps in order and stops at the first error.
template <class... Steps>
ErrorCategory Chain(Steps&&... steps)
{
  ErrorCategory err = nullptr;
  ((err = err ? err : steps()), ...);
  return err;
}

ErrorCategory PersistPoint(IPersistStream* s, Corvel::Point& p)
{
  return Corvel::PersistPointCoords(s, p);
}

ErrorCategory PersistSoundState(IPersistStream* s, ObjectSoundState& state)
{
  int32_t nLoopStartAgain = state.nLoopStart;
  ErrorCategory err = Chain([&] { return PersistStrID(s, state.sound); }, [&] { return s->PersistInt(state.nStart); },
                            [&] { return s->PersistInt(state.nChannel); },
                            [&] { return s->PersistInt(state.nLoopStart); },
                            [&] { return s->PersistInt(nLoopStartAgain); },
                            [&] { return s->PersistInt(state.nLoopEnd); });
  state.nLoopStart = nLoopStartAgain;
  return err;
}

ErrorCategory PersistValue(IPersistStream* s, int32_t& n) { return s->PersistInt(n); }
ErrorCategory PersistValue(IPersistStream* s, uint32_t& u) { return s->PersistUInt(u); }
ErrorCategory PersistValue(IPersistStream* s, int16_t& n) { return s->PersistShort(n); }

template <class T>
ErrorCategory PersistWords(IPersistStream* s, T* pWords, int nCount)
{
  for (int i = 0; i < nCount; ++i)
    if (ErrorCategory err = PersistValue(s, pWords[i]))
      return err;
  return nullptr;
}

ErrorCategory PersistInts(IPersistStream* s, std::initializer_list<int32_t*> values)
{
  for (int32_t* p : values)
    if (ErrorCategory err = s->PersistInt(*p))
      return err;
  return nullptr;
}

ErrorCategory Corrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "game object: %s", pWhat);
}

// The entity an object names, or the error entity with a report.
Entity* FindEntityForObject(Corvel::StrID name, const ClassRecord* pClass)
{
  if (Entity* pEntity = Entity::Find(name))
    return pEntity;
  CR_PRINT_ERROR(Corvel::g_chDebug, "Unable to load entity '%s' for class '%s' (wrong name?)!", name.c_str(),
                 pClass ? pClass->m_Name.c_str() : "");
  return Entity::GetErrorEntity();
}

} // namespace

ErrorCategory GameObject::Persist(IPersistStream* s)
{
  bool bWriting = s->IsWriting() != 0;
  s->Checkpoint("GameObject");
  Corvel::StrID className = m_pClass ? m_pClass->m_Name : Corvel::StrID();
  if (ErrorCategory err = PersistStrID(s, className))
    return err;
  if (!bWriting) {
    m_pClass = GetClassByName(className);
    if (!m_pClass)
      m_pClass = GetClassByName(Corvel::StrID("Object"));
    if (!m_pClass)
      return Corrupt("unknown class and no class \"Object\"");
  }
  HandleManager* pHandles = HandleManager::Get();
  Handle handle = m_handle;
  if (bWriting && pHandles)
    pHandles->Validate(handle);
  if (!bWriting && pHandles && StreamCarriesHandles(s)) {
    if (ErrorCategory err = pHandles->PersistHandle(s, handle))
      return err;
    // One slot names one object: a second would free the first one's slot.
    if (GameObject* pHolder = pHandles->Resolve(handle); pHolder && pHolder != this)
      return Corrupt("a handle held by another object");
    pHandles->SetObject(handle, this);
    m_handle = pHandles->Resolve(handle) == this ? handle : 0;
  } else {
    int32_t nValue = int32_t(handle);
    if (ErrorCategory err = s->PersistInt(nValue))
      return err;
  }
  Corvel::StrID stateName = bWriting ? Entity::GetStateName(m_state) : Corvel::StrID();
  uint8_t bHasEx = OwnsEx();
  uint32_t uCollection = m_collectionIdx;
  uint32_t uGameFlags = m_gameFlags, uEnumFlags = m_enumFlags;
  ErrorCategory err = Chain(
      [&] { return s->PersistUInt(uGameFlags); }, [&] { return s->PersistUInt(uEnumFlags); },
      [&] { return PersistPoint(s, m_pos); }, [&] { return PersistWords(s, m_axis, 3); },
      [&] { return s->PersistShort(m_angle); }, [&] { return s->PersistUShort(m_scale); },
      [&] { return s->PersistUInt(uCollection); }, [&] { return PersistStrID(s, stateName); },
      [&] { return s->PersistUChar(m_renderKind); }, [&] { return s->PersistUChar(m_customFadeGroup); },
      [&] { return s->PersistUChar(m_viewOpacity[0]); }, [&] { return s->PersistUChar(m_viewOpacity[1]); },
      [&] { return s->PersistUChar(bHasEx); });
  if (err)
    return err;
  if (!bWriting) {
    m_gameFlags = uGameFlags;
    m_enumFlags = uEnumFlags;
    bool b3D = (m_pClass->m_uClassFlags & cf3DBlockPass) != 0;
    m_collectionIdx = b3D ? 0 : uCollection;
    m_blockPassOutline = 0;
    m_state = int16_t(Entity::GetStateIdx(stateName));
    if (bHasEx && !GetEx())
      return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "the \"GameObjectEx\" pool is exhausted");
  }
  if (bHasEx && (err = PersistEx(s)))
    return err;
  if (!bWriting) {
    // The render side makes a new render object; the lists are joined anew,
    // by each object for itself: its children may not be read yet.
    uint32_t uLists = m_gameFlags & (gofAlwaysRenderable | gofAttachedToCamera);
    m_gameFlags &= ~uLists;
    UpdateListsOnSet(uLists);
    m_gameFlags |= gofDirtyVisuals | gofGroundStale | uLists;
    m_groundZ = Corvel::InvalidZ;
    m_pRenderObj.store(nullptr);
    // Own distances only: the attached children may not be read yet, and a
    // damaged save can make them a cycle (the map's read refuses it after).
    UpdateOwnFadeDistances();
    if (m_pClass->m_uEnumFlags & efRoad) {
      m_renderKind = rkRoad;
      if (IRoadSystem* pRoads = GetRoadSystem())
        pRoads->AddRoad(this);
    }
  }
  return s->PersistUInt(m_colorModifier);
}

namespace {

// The spot of the parent an attached object sits on: the name of the spot
// and its place in the run of spots of that name in the parent's state.
void DescribeAttachSpot(const GameObjectEx& ex, std::string& name, int16_t& nPlace)
{
  name.clear();
  nPlace = -1;
  Entity* pEntity = ex.m_pParent ? ex.m_pParent->GetEntity() : nullptr;
  if (!pEntity || ex.m_idxAttachSpot < 0)
    return;
  Corvel::StrID spot = pEntity->GetSpotName(ex.m_idxAttachSpot);
  int32_t nStart = -1, nEnd = -1;
  pEntity->GetSpotRange(ex.m_pParent->m_state, GetSpotTypeId(spot), nStart, nEnd);
  name = spot.c_str();
  nPlace = int16_t(nStart >= 0 && ex.m_idxAttachSpot >= nStart ? ex.m_idxAttachSpot - nStart : 0);
}

int16_t ResolveAttachSpot(const GameObjectEx& ex, const std::string& name, int16_t nPlace)
{
  Entity* pEntity = ex.m_pParent ? ex.m_pParent->GetEntity() : nullptr;
  if (!pEntity || nPlace < 0)
    return -1;
  int32_t nStart = -1, nEnd = -1;
  pEntity->GetSpotRange(ex.m_pParent->m_state, GetSpotTypeId(Corvel::StrID(name.c_str())), nStart, nEnd);
  return nStart >= 0 && nStart + nPlace < nEnd ? int16_t(nStart + nPlace) : -1;
}

// Path and look-at data travel as persistent objects when they are such.
// The record owns its part: a part read back must be a new object of the
// stream and of its kind, or the read fails (a new one is deleted).
// A part is the reader's when the read made it. A path may come first
// through its pathfinder's list of live paths: the object then takes it
// over, once.
template <class T>
bool TakePart(T*, bool bNew)
{
  return bNew;
}

inline bool TakePart(IObjectPath* pPath, bool bNew)
{
  return pPath->TakeFromStream() || bNew;
}

template <class T>
ErrorCategory PersistPart(IPersistStream* s, T*& pPart)
{
  Corvel::IPersistent* pObject = s->IsWriting() ? dynamic_cast<Corvel::IPersistent*>(pPart) : nullptr;
  if (s->IsWriting())
    return s->PersistObject(pObject);
  bool bNew = false;
  ErrorCategory err = Corvel::ReadOwnedObject(s, pObject, bNew);
  T* pRead = dynamic_cast<T*>(pObject);
  if (!err && pObject && (!pRead || !TakePart(pRead, bNew)))
    err = Corrupt("a part of another kind or owner");
  if (err) {
    if (bNew)
      delete pObject;
    return err;
  }
  delete std::exchange(pPart, pRead);
  return nullptr;
}

ErrorCategory PersistChannels(IPersistStream* s, GameObjectEx& ex)
{
  uint8_t bChannels = ex.m_pChannels != nullptr;
  if (ErrorCategory err = s->PersistUChar(bChannels))
    return err;
  if (!bChannels)
    return nullptr;
  if (!ex.m_pChannels && !(ex.m_pChannels = new (std::nothrow) AnimState[kAnimChannels]))
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "animation channels");
  for (int i = 0; i < kAnimChannels; ++i)
    if (ErrorCategory err = ex.m_pChannels[i].Persist(s))
      return err;
  return nullptr;
}

ErrorCategory PersistStateSounds(IPersistStream* s, GameObjectEx& ex)
{
  uint8_t bSounds = ex.m_pStateSounds != nullptr;
  if (ErrorCategory err = Chain([&] { return s->PersistUChar(ex.m_nStateSounds); },
                                [&] { return s->PersistUChar(bSounds); }))
    return err;
  if (ex.m_nStateSounds > kMaxStateSounds)
    return Corrupt("too many state sounds");
  if (!ex.m_pStateSounds && (bSounds || ex.m_nStateSounds) &&
      !(ex.m_pStateSounds = new (std::nothrow) ObjectSoundState[kMaxStateSounds]))
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "state sounds");
  // The records are carried twice when present, and once more in any case.
  for (int nPass = bSounds ? 0 : 1; nPass < 2; ++nPass)
    for (int i = 0; i < ex.m_nStateSounds; ++i)
      if (ErrorCategory err = PersistSoundState(s, ex.m_pStateSounds[i]))
        return err;
  return nullptr;
}

} // namespace

ErrorCategory GameObject::PersistEx(IPersistStream* s)
{
  bool bWriting = s->IsWriting() != 0;
  GameObjectEx& ex = *m_pEx;
  Corvel::StrID entityName = ex.m_pShapeshifterEntity ? ex.m_pShapeshifterEntity->m_Name : Corvel::StrID();
  if (ErrorCategory err = PersistStrID(s, entityName))
    return err;
  if (!bWriting && !entityName.IsEmpty()) {
    Entity* pEntity = FindEntityForObject(entityName, m_pClass);
    ex.m_pShapeshifterEntity = pEntity == m_pClass->m_pEntity ? nullptr : pEntity;
  }
  uint8_t bSound = ex.m_pSoundState != nullptr;
  ErrorCategory err = Chain(
      [&] { return PersistObjectVector(s, ex.m_attaches); }, [&] { return PersistPoint(s, ex.m_ptPrevPos); },
      [&] { return s->PersistUInt(ex.m_uStartPhase); }, [&] { return Corvel::PersistOrientation(s, ex.m_PrevOrientation); },
      [&] { return s->PersistUInt(ex.m_prevColorModifier); }, [&] { return s->PersistUChar(bSound); });
  if (err)
    return err;
  if (bSound && !ex.m_pSoundState && !(ex.m_pSoundState = new (std::nothrow) ObjectSoundState()))
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "sound state");
  if (bSound && (err = PersistSoundState(s, *ex.m_pSoundState)))
    return err;
  std::string spotName;
  int16_t nSpotPlace = -1;
  if (bWriting)
    DescribeAttachSpot(ex, spotName, nSpotPlace);
  err = Chain([&] { return PersistPart(s, ex.m_pPath); }, [&] { return PersistWords(s, ex.m_movement, mvCount); },
              [&] { return ReadObjectRef(s, ex.m_pParent); }, [&] { return s->PersistInt(ex.m_tBorn); },
              [&] { return s->PersistInt(ex.m_tBornAnim); }, [&] {
                return PersistInts(s, {&ex.m_timePos, &ex.m_timeAngle, &ex.m_timeAxis, &ex.m_timeColorModifier,
                                       &ex.m_timeOpacity, &ex.m_timePosDelta, &ex.m_timeAngleDelta,
                                       &ex.m_timeAxisDelta, &ex.m_timeColorModifierDelta, &ex.m_timeOpacityDelta});
              }, [&] { return PersistStrID(s, ex.m_idMisc); },
              [&] { return PersistStrID(s, ex.m_idMaterial); }, [&] { return s->PersistUInt(ex.m_color); },
              [&] { return PersistString(s, spotName); }, [&] { return s->PersistShort(nSpotPlace); });
  if (err)
    return err;
  if (!bWriting)
    ex.m_idxAttachSpot = ResolveAttachSpot(ex, spotName, nSpotPlace);
  return Chain([&] { return s->PersistUChar(ex.m_siModulation); },
               [&] { return s->PersistUChar(ex.m_animSpeedModifier); },
               [&] { return s->PersistUInt(ex.m_ChannelMask); }, [&] { return ex.m_BaseChannel.Persist(s); },
               [&] { return PersistChannels(s, ex); }, [&] { return PersistWords(s, ex.m_packed, kPackedWords); },
               [&] { return PersistStateSounds(s, ex); }, [&] { return s->PersistInt(ex.m_cookie); },
               [&] { return PersistPart(s, ex.m_pLookatData); }, [&] { return s->PersistInt(ex.m_gravity); });
}

} // namespace Pelgin
