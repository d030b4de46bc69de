// The object sound manager's tick: listener, audible objects, channel
// upkeep and the start of new object sounds.
#include "Pelgin/ge/geObjectSound.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndSystem.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectSoundInternal.h"
#include "Pelgin/ge/geWorld.h"

namespace Pelgin {

namespace {

// Each tick places the listener from the current view, gathers the audible objects around all
// placed views, and brings the channel table in line with them. Objects that should be heard go
// into m_Set; channel upkeep then removes those whose sound is still playing, and whatever remains
// is started. Upkeep must therefore run before the starts, or a playing sound would be started
// again. Channels keep raw object pointers, so publishing a manager also installs a callback
// through which a released object is forgotten.
ObjectSound* s_pManager = nullptr;

int32_t ToUnits(float fMetres)
{
  // A metre is 100 units. The cast cuts towards zero, and the added 0.1 makes up for float error:
  // a product of 28.9999 gives 29, while 28.5 still gives 28.
  return int32_t(fMetres * 100.0f + 0.1f);
}

bool HasSoundSystem()
{
  return Corvel::g_pSoundSystem.load() != nullptr;
}

bool Contains(const std::vector<Corvel::StrID>& list, Corvel::StrID id)
{
  return std::find(list.begin(), list.end(), id) != list.end();
}

void ForgetInManager(GameObject* pObject)
{
  if (s_pManager)
    s_pManager->ForgetObject(pObject);
}

} // namespace

ObjectSound* GetObjectSound()
{
  return s_pManager;
}

// A released record must leave no channel pointing at it.
void SetObjectSound(ObjectSound* pManager)
{
  s_pManager = pManager;
  GetWorldLinks().pfnReleaseSounds = pManager ? &ForgetInManager : nullptr;
}

ObjectSound::ObjectSound(ISoundViews* pViews) : m_pViews(pViews)
{
  FitChannels();
}

ObjectSound::~ObjectSound()
{
  // Only the published manager withdraws itself; destroying one that has already been replaced
  // leaves its successor and the release callback in place.
  if (s_pManager == this)
    SetObjectSound(nullptr);
}

// The table follows the sound system's channel count, which changes when a
// script restarts the system.
void ObjectSound::FitChannels()
{
  size_t uCount = HasSoundSystem() ? Corvel::GetSoundMaxChannels() : 0;
  // Shrinking drops the records at the end, so channel numbers remembered elsewhere, as in
  // m_StopList, must be checked against the size before use.
  if (m_Channels.size() != uCount)
    m_Channels.resize(uCount);
  m_StopList.reserve(uCount);
}

void ObjectSound::Update()
{
  const IGameClock* pClock = g_pGameClock;
  IMap* pMap = GetRealmMap();
  if (!pMap || !pClock || !m_pViews)
    return;
  uint32_t uNow = uint32_t(pClock->GetRealTime());
  // Zero means that no update has run yet. The unsigned difference stays right when the clock
  // wraps: from 0xFFFFFFF0 to 5 is 21 ms.
  if (m_uLastUpdate != 0 && uNow - m_uLastUpdate < uint32_t(m_nUpdateInterval))
    return;
  float fHeight = 0.0f;
  // Leaving here does not touch m_uLastUpdate, so the next call tries again without waiting for
  // the interval.
  if (!PlaceListener(fHeight))
    return;
  FitChannels();
  UpdateAttached(int32_t(uNow), fHeight);
  GatherObjects();
  m_Set.clear();
  m_Moments.clear();
  for (GameObject* pObject : m_Gathered)
    if (!pObject->IsDone())
      Examine(pObject);
  // Failures count for one tick only, so a type that found no channel gets another try at the next
  // update.
  m_FailedTypes.clear();
  UpkeepChannels();
  StartSounds();
  PlayMoments();
  // A clock reading of 0 is stored as 1 to keep 0 free for "no update yet".
  m_uLastUpdate = uNow ? uNow : 1;
}

// Steps 2 to 5: the listener stands at the current view; the answer is its
// height above the ground or water under it.
bool ObjectSound::PlaceListener(float& fHeight)
{
  int nCount = m_pViews->GetViewCount();
  if (nCount <= 0)
    return false;
  int nCurrent = m_pViews->GetCurrentView();
  SoundView view = m_pViews->GetView(nCurrent >= 0 && nCurrent < nCount ? nCurrent : 0);
  if (std::isnan(view.anchor.x))
    return false;
  Corvel::Vec3F dir{-view.fDir0, view.fDir1, 0.0f};
  float fLength = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  // A zero direction is left as it is, which avoids dividing by zero and puts the listener on the
  // anchor. For a direction of (-3, 4) and a distance of 10 the offset is (-6, 8).
  if (fLength > 0.0f) {
    dir.x = dir.x / fLength * m_fListenerDistance;
    dir.y = dir.y / fLength * m_fListenerDistance;
  }
  m_ListenerPos = {view.anchor.x + dir.x, view.anchor.y + dir.y, view.anchor.z};
  m_ListenerTarget = {m_ListenerPos.x + view.orientation.x, m_ListenerPos.y + view.orientation.y,
                      m_ListenerPos.z + view.orientation.z};
  Corvel::SetSoundListener(m_ListenerPos, m_ListenerTarget);
  float reverb[Corvel::kSoundReverbParamCount];
  if (m_pViews->GetEnvironment(reverb))
    Corvel::SetSoundReverb(reverb);
  Corvel::Point under{ToUnits(m_ListenerPos.x), ToUnits(m_ListenerPos.y), 0};
  fHeight = m_ListenerPos.z - 0.01f * float(SurfaceHeight(under));
  // The hearing radius grows with height: with the initial slope 1 and intercept 50, a listener 20
  // m above the surface hears 70 m around.
  m_fRadius = m_fSlope * fHeight + m_fIntercept;
  return true;
}

void ObjectSound::GatherObjects()
{
  m_Gathered.clear();
  IMap* pMap = GetRealmMap();
  int32_t nRadius = int32_t(m_fRadius * 100.0f);
  // The search runs around each view's camera, not around the listener, so objects near a view
  // other than the current one are gathered as well.
  for (int i = 0, n = m_pViews->GetViewCount(); i < n; ++i) {
    Corvel::Vec3F eye = m_pViews->GetView(i).camera;
    if (std::isnan(eye.x))
      continue;
    pMap->GetObjects(Corvel::Point(ToUnits(eye.x), ToUnits(eye.y), ToUnits(eye.z)), nRadius, m_Gathered,
                     efAudible, 0);
  }
}

void ObjectSound::Examine(GameObject* pObject)
{
  int32_t nNow = pObject->GetTime();
  // Comes before the early returns, so that an object with no sound of its own still has its
  // moments collected.
  CollectMoments(pObject);
  ObjectSoundNow s = TakeObjectSound(pObject, nNow);
  if (s.sound == GetSilenceSound() || s.nStart > nNow)
    return;
  SoundFacts facts = GetSoundFacts(s);
  // A sound that does not loop is over once its age reaches its duration: started at 5000 with
  // 1200 ms, it drops out at 6200. A looping one does not expire here.
  if (nNow - s.nStart >= facts.nDuration && !facts.bLooping)
    return;
  int32_t nOffset = 0;
  if (!facts.type.IsEmpty()) {
    // Converts the object's elapsed time by the session's time factor: 600 ms give an offset of
    // 600 at factor 1000 and 300 at factor 2000. A negative result means that the start offset has
    // not been reached. Sounds without a type keep offset 0.
    nOffset = int32_t((int64_t(nNow) - facts.nOffset - s.nStart) * 1000 / SessionTimeFactor());
    if (nOffset < 0)
      return;
  }
  // Keeps one entry per object, even if several views gathered it.
  if (!InSet(pObject))
    m_Set.emplace_back(pObject, nOffset);
}

bool ObjectSound::InSet(const GameObject* pObject) const
{
  return std::any_of(m_Set.begin(), m_Set.end(), [&](const auto& entry) { return entry.first == pObject; });
}

void ObjectSound::EraseFromSet(const GameObject* pObject)
{
  std::erase_if(m_Set, [&](const auto& entry) { return entry.first == pObject; });
}

// Farther from the listener, on the ground plane, than 20 times the sound's
// minimum distance.
bool ObjectSound::IsFar(const Corvel::SoundVec3& rel, Corvel::StrID sound) const
{
  int64_t dx = int64_t(ToUnits(rel.x)) - ToUnits(m_ListenerPos.x);
  int64_t dy = int64_t(ToUnits(rel.y)) - ToUnits(m_ListenerPos.y);
  // Squares are compared in 64 bits, which needs no root. A minimum distance of 150 units gives a
  // limit of 3000, or 30 m; exactly 3000 is not yet far. Distances below 1 count as 1.
  int64_t nLimit = int64_t(std::max(Corvel::GetSoundMinDistance(sound), 1)) * 20;
  return dx * dx + dy * dy > nLimit * nLimit;
}

void ObjectSound::UpkeepChannels()
{
  // Queued stops are settled after the set is built, so a channel is spared if its object is to be
  // heard again this tick.
  for (int32_t nChannel : m_StopList)
    if (nChannel >= 0 && size_t(nChannel) < m_Channels.size() && !InSet(m_Channels[size_t(nChannel)].pObject))
      StopChannel(nChannel);
  m_StopList.clear();
  bool bSystem = HasSoundSystem();
  for (size_t i = 0; i < m_Channels.size(); ++i) {
    Channel& c = m_Channels[i];
    if (!c.bPlaying || !c.pObject)
      continue;
    // The channel is marked idle but its object stays in the set, so StartSounds can start the
    // sound again in this same tick.
    if (!bSystem || !Corvel::IsChannelPlaying(int32_t(i))) {
      c.bPlaying = false;
      continue;
    }
    // A moment's channel does not take its object out of the set, so the object's own sound can
    // start beside it.
    if (c.bMoment)
      continue;
    GameObject* pObject = c.pObject;
    ObjectSoundNow s = TakeObjectSound(pObject, pObject->GetTime());
    bool bChanged = s.sound != c.sound;
    Corvel::SoundVec3 rel = RelativePosition(pObject);
    // An object without a valid position leaves the channel where it was last heard.
    if (pObject->m_pos != InvalidPos)
      Corvel::SetChannelPosition(int32_t(i), rel);
    // Ends the looping, not the channel itself. Clearing the flag makes the request happen once,
    // and the record stays in use until the channel is seen to have stopped.
    if (c.bLooping && (bChanged || !InSet(pObject) || IsFar(rel, s.sound))) {
      Corvel::StopChannelLooping(int32_t(i));
      c.bLooping = false;
    }
    // The same sound is still playing, so it must not start twice. A changed sound leaves the
    // object in the set, and StartOne then gives it the new one.
    if (!bChanged)
      EraseFromSet(pObject);
  }
}

void ObjectSound::StartSounds()
{
  // A start may drop an object's sound, but never adds to the set.
  std::vector<std::pair<GameObject*, int32_t>> set = m_Set;
  for (const auto& [pObject, nOffset] : set)
    StartOne(pObject, nOffset);
}

void ObjectSound::StartOne(GameObject* pObject, int32_t nOffset)
{
  int32_t nNow = pObject->GetTime();
  ObjectSoundNow s = TakeObjectSound(pObject, nNow);
  if (s.sound == GetSilenceSound())
    return;
  // A sound is free when the object names no type but the sound library knows the sound; its type
  // then comes from the library.
  bool bFree = s.type.IsEmpty() && Corvel::IsSoundValid(s.sound);
  Corvel::StrID type = bFree ? Corvel::GetSoundType(s.sound) : s.type;
  // Once a type has failed in this tick, other objects with that type are passed over without
  // asking the sound system again.
  if (Contains(m_FailedTypes, type))
    return;
  const ObjectSoundState* pState = pObject->Ex().m_pSoundState;
  int32_t nLoopStart = pState ? pState->nLoopStart : -1, nLoopEnd = pState ? pState->nLoopEnd : -1;
  Corvel::SoundVec3 rel = RelativePosition(pObject);
  uint32_t uTypeFlags = uint32_t(Corvel::GetSoundTypePauseFlags(type));
  bool bPaused = (m_uPauseFlags & uTypeFlags) != 0;
  bool bLooping = false;
  int32_t nResult = Corvel::kSoundPastEnd, nChannel = -1, nDuration = 0;
  if (!bFree) {
    bLooping = nLoopStart != -1 && nLoopEnd != -1;
    if (!bPaused)
      nResult = PlayTypedSound(s.sound, type, nOffset, bLooping, nLoopStart, nLoopEnd, rel, &nChannel, &nDuration);
  } else if (IsFar(rel, s.sound)) {
    // Counts as started while nChannel is still -1, which leads to RetryLater below and so keeps
    // the object's sound instead of dropping it.
    nResult = Corvel::kSoundStarted;
  } else {
    bLooping = Corvel::IsSoundLooping(s.sound);
    if (!(bPaused && !bLooping))
      nResult = Corvel::PlayFreeSound(s.sound, nOffset, &nChannel, &nDuration, nLoopStart, nLoopEnd, -1, &rel,
                                      pObject->GetPackedWord(kPackedWords - 1));
  }
  // Must come before the switch: nResult still holds kSoundPastEnd when nothing was played, and a
  // paused one-shot would be dropped for good.
  if (bPaused && !bLooping)
    return;
  switch (nResult) {
  case Corvel::kSoundStarted:
    if (nChannel >= 0 && size_t(nChannel) < m_Channels.size()) {
      // The state is written only if the object owns its extra data. DropSound later reads the
      // channel number from there.
      if (ObjectSoundState* pOwn = pObject->OwnsEx() ? pObject->m_pEx->m_pSoundState : nullptr) {
        pOwn->nChannel = nChannel;
        pOwn->nDuration = nDuration;
      }
      // The values are matched to Channel's fields by position; the last three are playing,
      // looping and moment. Reordering that struct means changing this line.
      m_Channels[size_t(nChannel)] = {pObject, s.sound, type, s.nStart, nLoopStart, nLoopEnd, uTypeFlags,
                                      true, bLooping, false};
    } else if (nChannel < 0) {
      RetryLater(pObject, nNow);
    }
    break;
  case Corvel::kSoundNoChannel:
  case Corvel::kSoundDisabled:
    m_FailedTypes.push_back(type);
    break;
  case Corvel::kSoundPastEnd:
    DropSound(pObject);
    break;
  default:
    break;
  }
}

// A typed sound: a known sound is played as itself on the given type,
// anything else as a file of that name.
int32_t PlayTypedSound(Corvel::StrID sound, Corvel::StrID type, int32_t nOffset, bool bLooping, int32_t nLoopStart,
                       int32_t nLoopEnd, const Corvel::SoundVec3& rel, int32_t* pChannel, int32_t* pDuration)
{
  // One hold of the lock covers both the lookup and the start, so no other holder of it can act
  // between them.
  std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
  Corvel::CSoundSystem* pSystem = Corvel::g_pSoundSystem;
  if (!pSystem)
    return Corvel::kSoundPastEnd;
  Corvel::RCPtr<Corvel::CSound> entity = pSystem->FindSound(sound);
  // Must be settled before entity is moved into the call below, because a moved-from pointer would
  // no longer tell whether the sound was found.
  const char* pFile = entity ? nullptr : sound.c_str();
  return Corvel::SoundPlay(std::move(entity), pFile, type, nOffset, bLooping, pChannel, pDuration, nLoopStart,
                           nLoopEnd, -1, -1, &rel, false);
}

// The object's sound is over at its offset, or there is no sound system.
void ObjectSound::DropSound(GameObject* pObject)
{
  if (pObject->IsDone() || !pObject->OwnsEx())
    return;
  ObjectSoundState* pState = pObject->m_pEx->m_pSoundState;
  if (pObject->GetGameFlags() & gofKeepSoundOnAnim) {
    pObject->ClearFlags(gofKeepSoundOnAnim);
    // The channel number is read before ReleaseSoundState gives up the state that holds it. The
    // stop is only queued, so the next upkeep can still spare the channel if the object is back in
    // the set.
    int32_t nChannel = pState ? pState->nChannel : -1;
    pObject->ReleaseSoundState();
    if (nChannel != -1)
      QueueStop(nChannel, false);
    return;
  }
  if (IsKeptSoundOwner(pObject))
    return;
  StopObjectSound(pObject, false);
}

Corvel::SoundVec3 ObjectSound::RelativePosition(const GameObject* pObject) const
{
  return RelativeToNearestView(*m_pViews, pObject);
}

// The object heard from the view that sees it best, as if that view were
// the current one: p x 0.01 - (camera(v) - anchor(current)), in metres.
Corvel::SoundVec3 RelativeToNearestView(ISoundViews& views, const GameObject* pObject)
{
  Corvel::Point p = pObject->GetVisualTransform(pObject->GetTime(), false);
  Corvel::SoundVec3 out{float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
  int nCount = views.GetViewCount();
  // With no view or no valid position there is nothing to measure from, so the plain position in
  // metres is returned.
  if (nCount <= 0 || p == InvalidPos)
    return out;
  int nBest = 0;
  uint64_t uBest = UINT64_MAX;
  for (int i = 0; i < nCount; ++i) {
    Corvel::Vec3F eye = views.GetView(i).camera;
    int64_t d[3] = {int64_t(p.x) - ToUnits(eye.x), int64_t(p.y) - ToUnits(eye.y), int64_t(p.z) - ToUnits(eye.z)};
    uint64_t uSquare = uint64_t(d[0] * d[0]) + uint64_t(d[1] * d[1]) + uint64_t(d[2] * d[2]);
    uint64_t uDistance = Corvel::ISqrt64(uSquare);
    // Distances are whole units and the comparison is strict, so of equally near views the one
    // with the lowest number wins.
    if (uDistance < uBest) {
      uBest = uDistance;
      nBest = i;
    }
  }
  int nCurrent = views.GetCurrentView();
  SoundView current = views.GetView(nCurrent >= 0 && nCurrent < nCount ? nCurrent : 0);
  Corvel::Vec3F camera = views.GetView(nBest).camera;
  // Moves the object from the nearest camera's surroundings to the current anchor's. An object at
  // x = 12 seen from a camera at 10, with the current anchor at 3, lands at 12 - (10 - 3) = 5:
  // still 2 m away, now from the anchor. The shift applies even when the nearest view is the
  // current one.
  out.x -= camera.x - current.anchor.x;
  out.y -= camera.y - current.anchor.y;
  out.z -= camera.z - current.anchor.z;
  return out;
}

} // namespace Pelgin
