// An object's own sound: what it sounds now, starting and stopping it, and
// the one-shot sounds of its animation moments.
#include <algorithm>
#include <new>

#include "Corvel/snd/sndFacade.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/ge/geObjectSoundInternal.h"
#include "Pelgin/ge/geWorld.h"

namespace Pelgin {

namespace {

// Separates what an object should sound from the channels that play it. PlayObjectSound only
// writes the object's sound state and starts no channel; TakeObjectSound reads that state back as
// the sound at a given time, and GetSoundFacts completes it. StopObjectSound drops the state and
// passes the object's channels to the manager. Moment sounds bypass the state: CollectMoments
// queues the moments an object has passed, and PlayMoments then plays the queue in one go and
// empties it.
constexpr int32_t kParticleRetryMs = 1000;
constexpr int32_t kMomentTolerance = 500; // ms late that a short moment sound still starts from its beginning
constexpr int32_t kMaxMomentWalk = 64;

bool IsAudibleClass(const GameObject* pObject)
{
  return pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & cfAudible);
}

bool StateLoops(const GameObject* pObject)
{
  Entity* pEntity = pObject->GetEntity();
  return pEntity && pEntity->IsStateLooping(pObject->m_state);
}

// Answers the animation code's calls with the real sound functions. Stops are queued rather than
// immediate, and sounds start with an empty type.
class DefaultCalls : public IObjectSoundCalls
{
public:
  void StopSound(GameObject* pObject) override { StopObjectSound(pObject, false); }
  void PlaySound(GameObject* pObject, Corvel::StrID sound, int32_t nStart) override
  {
    PlayObjectSound(pObject, sound, Corvel::StrID(), nStart);
  }
  Corvel::StrID GetSoundType(Corvel::StrID sound) override { return Corvel::GetSoundType(sound); }
};

} // namespace

int32_t SessionTimeFactor()
{
  const IGameClock* pClock = g_pGameClock;
  int32_t nFactor = pClock ? pClock->GetTimeFactor() : 1000;
  // The result is always positive, which CollectMoments needs because it divides by it.
  return nFactor > 0 ? nFactor : 1000;
}

IObjectSoundCalls& GetDefaultObjectSoundCalls()
{
  static DefaultCalls s_Calls;
  return s_Calls;
}

ObjectSoundNow TakeObjectSound(const GameObject* pObject, int32_t nNow)
{
  ObjectSoundNow s;
  s.sound = GetSilenceSound();
  s.nStart = nNow;
  const ObjectSoundState* pState = pObject->Ex().m_pSoundState;
  if (!(pObject->GetEnumFlags() & efAudible) || !IsAudibleClass(pObject) || pObject->IsDone() || !pState)
    return s;
  s = {pState->sound, pState->type, pState->nStart, pState->nDuration, pState->nChannel};
  if (!(pObject->GetGameFlags() & gofKeepSoundOnAnim) && StateLoops(pObject)) {
    int32_t d = pObject->GetAnimDuration(pObject->m_state, true);
    // Moves the start forward by whole cycles so that the phase is kept. With start 1000, cycle
    // 300 and now 1950, 950 / 300 = 3 cycles give 1900, 50 ms into the loop. A duration of 0 would
    // divide by zero.
    if (d != 0)
      s.nStart += (nNow - s.nStart) / d * d;
  }
  return s;
}

SoundFacts GetSoundFacts(const ObjectSoundNow& s)
{
  SoundFacts facts;
  if (Corvel::IsSoundValid(s.sound) && s.sound != GetSilenceSound()) {
    facts.nDuration = s.nDuration == -1 ? Corvel::GetSoundLength(s.sound) : s.nDuration;
    facts.bLooping = Corvel::IsSoundLooping(s.sound);
    facts.type = Corvel::GetSoundType(s.sound);
    facts.nOffset = Corvel::GetSoundOffset(s.sound);
    return facts;
  }
  // A sound unknown to the sound system has its name taken as a file name; it counts as not
  // looping and has offset 0. As above, a duration of -1 means not known yet, so the length is
  // looked up.
  facts.nDuration = s.nDuration == -1 ? Corvel::GetSoundFileLength(s.sound.c_str()) : s.nDuration;
  facts.type = s.type;
  return facts;
}

int32_t SurfaceHeight(const Corvel::Point& p)
{
  const WorldLinks& links = GetWorldLinks();
  int32_t nLand = links.pfnTerrainHeight ? links.pfnTerrainHeight(p) : Corvel::InvalidZ;
  int32_t nWater = links.pfnWaterHeight ? links.pfnWaterHeight(p) : Corvel::InvalidZ;
  // Missing land counts as height 0, so water at -50 without land gives 0, while land at 300 under
  // water at 450 gives 450.
  if (nLand == Corvel::InvalidZ)
    nLand = 0;
  return nWater == Corvel::InvalidZ ? nLand : std::max(nLand, nWater);
}

void RetryLater(GameObject* pObject, int32_t nNow)
{
  // The start time is written below, so the object must own its extension record and already have
  // a sound state.
  if (!pObject->OwnsEx() || !pObject->m_pEx->m_pSoundState)
    return;
  ObjectSoundState& state = *pObject->m_pEx->m_pSoundState;
  if (pObject->m_renderKind == rkParticles && !pObject->Ex().m_idMisc.IsEmpty()) {
    state.nStart = nNow + kParticleRetryMs;
    return;
  }
  // A looping object waits one full cycle, which keeps the retry in phase with its animation.
  // Other objects keep their old start time.
  int32_t d = pObject->GetAnimDuration(pObject->m_state, true);
  if (StateLoops(pObject) && d != 0)
    state.nStart = nNow + d;
}

bool IsKeptSoundOwner(const GameObject* pObject)
{
  return (pObject->m_renderKind == rkParticles && !pObject->Ex().m_idMisc.IsEmpty()) || StateLoops(pObject);
}

// Returns the sound's length, or 0 when the class is not audible or a record cannot be had.
int32_t PlayObjectSound(GameObject* pObject, Corvel::StrID sound, Corvel::StrID type, int32_t nStart)
{
  if (!IsAudibleClass(pObject) || !pObject->GetEx())
    return 0;
  GameObjectEx& ex = *pObject->m_pEx;
  if (!ex.m_pSoundState && !(ex.m_pSoundState = new (std::nothrow) ObjectSoundState()))
    return 0;
  ObjectSoundState& state = *ex.m_pSoundState;
  // Starts from a fresh state, so that no duration or channel of the previous sound is carried
  // over to the new one.
  state = ObjectSoundState();
  state.sound = sound;
  state.type = type;
  state.nStart = nStart;
  // TakeObjectSound reports silence for an object without this flag, whatever its state says.
  if (!(pObject->GetEnumFlags() & efAudible))
    pObject->SetEnumFlags(efAudible);
  if (Corvel::IsSoundValid(sound) && sound != GetSilenceSound())
    return Corvel::GetSoundLength(sound);
  return Corvel::GetSoundFileLength(sound.c_str());
}

void StopObjectSound(GameObject* pObject, bool bNow)
{
  // Read before the release, because the sound state holds the channel number.
  int32_t nChannel = pObject->GetSoundChannel();
  pObject->ReleaseSoundState();
  ObjectSound* pManager = GetObjectSound();
  if (!pManager)
    return;
  if (nChannel != -1)
    pManager->QueueStop(nChannel, bNow);
  // Also catches channels that the state does not name, such as those of moment sounds. A channel
  // found both ways is queued once.
  pManager->StopObjectChannels(pObject, bNow);
}

// The moments of the base animation passed since they were last handled,
// latest first, queued with their offsets.
void ObjectSound::CollectMoments(GameObject* pObject)
{
  if (!pObject->OwnsEx() || !pObject->Ex().m_pStateSounds || pObject->Ex().m_nStateSounds == 0)
    return;
  int32_t nNow = pObject->GetTime();
  int32_t nToEnd = pObject->TimeToAnimEnd(0);
  // Start of the current cycle: at time 10000, with duration 800 and 300 left, it is 10000 - (800
  // - 300) = 9500. The time of the last collection replaces it when later, so older moments are
  // not queued again.
  int32_t t0 = nNow - (pObject->GetAnimDuration(pObject->m_state, true) - nToEnd);
  auto it = m_MomentTimes.find(pObject);
  if (it != m_MomentTimes.end())
    t0 = std::max(t0, it->second);
  // A finished animation that does not loop has no earlier moments left to play.
  if (nToEnd <= 1 && !StateLoops(pObject))
    t0 = nNow;
  std::vector<Moment> found;
  // Walks back from the latest moment; the first one before t0 ends the walk, and the limit bounds
  // it in any case.
  for (int32_t n = -1; n >= -kMaxMomentWalk; --n) {
    Corvel::StrID sound, type;
    int32_t nTime = 0, nRecord = -1;
    pObject->GetPlayingSoundMoment(n, sound, type, nTime, nRecord);
    if (nTime < 0 || nTime < t0)
      break;
    // Converts game time since the moment into playing time: 300 ms at factor 2000 is an offset of
    // 150. The 64-bit product cannot overflow.
    int32_t nOffset = int32_t((int64_t(nNow) - Corvel::GetSoundOffset(sound) - nTime) * 1000 / SessionTimeFactor());
    if (nOffset >= 0)
      found.push_back({pObject, nOffset, n});
  }
  m_Moments.insert(m_Moments.end(), found.rbegin(), found.rend());
  m_MomentTimes[pObject] = nNow;
}

// Moments are looked up again by number, counted back from the latest, so this must run before the
// objects' time moves on. The lowest number goes first: -3 plays before -1.
void ObjectSound::PlayMoments()
{
  std::stable_sort(m_Moments.begin(), m_Moments.end(),
                   [](const Moment& a, const Moment& b) { return a.nNumber < b.nNumber; });
  for (const Moment& m : m_Moments) {
    Corvel::StrID sound, type;
    int32_t nTime = 0, nRecord = -1;
    m.pObject->GetPlayingSoundMoment(m.nNumber, sound, type, nTime, nRecord);
    if (sound == GetSilenceSound() || std::find(m_FailedTypes.begin(), m_FailedTypes.end(), type) != m_FailedTypes.end())
      continue;
    uint32_t uTypeFlags = uint32_t(Corvel::GetSoundTypePauseFlags(type));
    if (m_uPauseFlags & uTypeFlags)
      continue;
    Corvel::SoundVec3 rel = RelativePosition(m.pObject);
    int32_t nChannel = -1, nDuration = 0;
    int32_t nResult =
        Corvel::PlayFreeSound(sound, m.nOffset, &nChannel, &nDuration, -1, -1, kMomentTolerance, &rel);
    // The entry names the object as owner, so that StopObjectChannels and SetFlags can find this
    // one-shot sound.
    if (nResult == Corvel::kSoundStarted && nChannel >= 0 && size_t(nChannel) < m_Channels.size())
      m_Channels[size_t(nChannel)] = {m.pObject, sound, type, nTime, -1, -1, uTypeFlags, true, false, true};
    else if (nResult == Corvel::kSoundNoChannel || nResult == Corvel::kSoundDisabled)
      m_FailedTypes.push_back(type);
  }
  m_Moments.clear();
}

} // namespace Pelgin
