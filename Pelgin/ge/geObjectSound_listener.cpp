// The object sound manager's channels, pause groups and attached sounds, as
// the scripts' listener functions reach them.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crStaticStrIDs.h"
#include "Corvel/snd/sndFacade.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/ge/geObjectSoundInternal.h"
#include "Pelgin/luaVars/luaVarsSound.h"

namespace Pelgin {

namespace {

// Keeps a table of sound channels in step with the sound system: an m_Channels entry holds a
// channel's pause bits, type and owning object, and m_StopList the channels whose stop is still
// pending. The different ways to stop a sound all end in StopChannel, which clears the table entry
// too. Attached sounds work by state: PlayAttachedSound and StopAttachedSound mostly mark a named
// entry, and repeated UpdateAttached calls then start, fade or restart its channel. The pause bits
// stored by SetFlags also decide whether a sample started later begins paused.
bool ListenerHasSoundSystem()
{
  return Corvel::g_pSoundSystem.load() != nullptr;
}

int32_t SessionNow()
{
  // The global is atomic, so it is read once into a local; the null test and the call then use the
  // same pointer.
  const IGameClock* pClock = g_pGameClock;
  return pClock ? pClock->GetRealTime() : 0;
}

bool SurvivesRealmEnd(Corvel::StrID type)
{
  static const Corvel::StrID s_Music("Music"), s_Voiceover("VoiceoverRT");
  return type == s_Music || type == s_Voiceover;
}

// Channels of attached sounds are none of the pause groups' business.
bool IsAttachedChannel(const std::vector<ObjectSound::Attached>& attached, int32_t nChannel)
{
  return std::any_of(attached.begin(), attached.end(),
                     [&](const ObjectSound::Attached& a) { return a.nChannel == nChannel; });
}

} // namespace

// Fits radius = slope * height + intercept through the points (height1, radius1) and (height2,
// radius2). With (10, 20) and (30, 40) the slope is 1 and the intercept (20 * 30 - 10 * 40) / 20 =
// 10, which gives back 20 at height 10. Equal heights would divide by zero, so they get a constant
// radius of 50.
void ObjectSound::ApplyConfig()
{
  namespace Cfg = Var::sound::config;
  float h1 = Cfg::height1, h2 = Cfg::height2, r1 = Cfg::radius1, r2 = Cfg::radius2;
  if (h1 == h2) {
    m_fSlope = 0.0f;
    m_fIntercept = 50.0f;
    m_fRadius = 50.0f;
  } else {
    m_fSlope = (r2 - r1) / (h2 - h1);
    m_fIntercept = (r1 * h2 - h1 * r2) / (h2 - h1);
    m_fRadius = r1;
  }
  m_fListenerDistance = Cfg::camera_distance;
}

void ObjectSound::SetFlags(uint32_t uFlags, bool bStop)
{
  // Only groups whose bit changes matter below. Going from flags 6 to 3 gives uSet = 1 and
  // uCleared = 4; bit 2 stays set and is in neither.
  uint32_t uSet = uFlags & ~m_uPauseFlags, uCleared = m_uPauseFlags & ~uFlags;
  if (uCleared != 0 || (uSet != 0 && bStop)) {
    for (size_t i = 0; i < m_Channels.size(); ++i) {
      Channel& c = m_Channels[i];
      int32_t n = int32_t(i);
      if (!(c.uPauseFlags & (uSet | uCleared)) || IsAttachedChannel(m_Attached, n))
        continue;
      // A channel already waiting to be stopped is stopped here instead of being paused or
      // resumed, and leaves the list so that the stop is not carried out again.
      auto it = std::find(m_StopList.begin(), m_StopList.end(), n);
      if (it != m_StopList.end()) {
        m_StopList.erase(it);
        StopChannel(n);
      } else if (c.uPauseFlags & uCleared) {
        Corvel::PauseSound(n, false);
      } else if (c.bPlaying) {
        Corvel::PauseSound(n, true);
      }
    }
  }
  if (uSet != 0 && !bStop) {
    // One-shot object sounds of the paused groups play out and are forgotten.
    for (Channel& c : m_Channels) {
      if (!(c.uPauseFlags & uSet) || !c.bPlaying || !c.pObject || c.bLooping || c.pObject->IsDone() ||
          !c.pObject->OwnsEx())
        continue;
      GameObject* pObject = c.pObject;
      // The keep flag is cleared together with the state it protected. Without that flag, a
      // particle object with a system name or an object in a looping state keeps its sound state.
      if (pObject->GetGameFlags() & gofKeepSoundOnAnim) {
        pObject->ClearFlags(gofKeepSoundOnAnim);
        pObject->ReleaseSoundState();
      } else if (!IsKeptSoundOwner(pObject)) {
        pObject->ReleaseSoundState();
      }
    }
  }
  // The old value is needed for the differences above, so it is replaced last; PlaySample and
  // PlayMoments test new sounds against it.
  m_uPauseFlags = uFlags;
}

// The table entry is reset even without a sound system, so the bookkeeping does not depend on one.
// An index outside the table changes no entry. The entry's type is left as it was.
void ObjectSound::StopChannel(int32_t nChannel)
{
  if (ListenerHasSoundSystem())
    Corvel::StopChannel(nChannel);
  if (nChannel >= 0 && size_t(nChannel) < m_Channels.size()) {
    Channel& c = m_Channels[size_t(nChannel)];
    c.bPlaying = false;
    c.uPauseFlags = 1;
    c.pObject = nullptr;
  }
}

void ObjectSound::StopAll()
{
  for (size_t i = 0; i < m_Channels.size(); ++i)
    StopChannel(int32_t(i));
}

void ObjectSound::StopOnRealmEnd()
{
  for (size_t i = 0; i < m_Channels.size(); ++i) {
    int32_t n = int32_t(i);
    // A pending stop outranks the type: a music channel that is already queued is stopped too,
    // because the list is emptied below and its request would be lost.
    bool bQueued = std::find(m_StopList.begin(), m_StopList.end(), n) != m_StopList.end();
    if (!SurvivesRealmEnd(m_Channels[i].type) || bQueued)
      StopChannel(n);
  }
  m_StopList.clear();
  // The realm's objects go with it.
  for (Channel& c : m_Channels)
    c.pObject = nullptr;
  // The keys are object pointers, which must not outlive the realm's objects.
  m_MomentTimes.clear();
}

// An immediate stop goes straight to StopChannel; otherwise the channel is listed once, however
// often it is requested. SetFlags relies on this, as it erases a single entry per channel.
void ObjectSound::QueueStop(int32_t nChannel, bool bNow)
{
  if (bNow)
    StopChannel(nChannel);
  else if (std::find(m_StopList.begin(), m_StopList.end(), nChannel) == m_StopList.end())
    m_StopList.push_back(nChannel);
}

// Needs a real object: null would match the channels that have no owner.
void ObjectSound::StopObjectChannels(const GameObject* pObject, bool bNow)
{
  for (size_t i = 0; i < m_Channels.size(); ++i)
    if (m_Channels[i].pObject == pObject)
      QueueStop(int32_t(i), bNow);
}

// Returns the table size, not -1, when no channel belongs to the object, so compare the result
// with the size before using it as an index.
int32_t ObjectSound::FindObjectChannel(const GameObject* pObject) const
{
  auto it = std::find_if(m_Channels.begin(), m_Channels.end(),
                         [&](const Channel& c) { return c.pObject == pObject; });
  return int32_t(it - m_Channels.begin());
}

// Removes the manager's pointers to an object without stopping its channels, which play on
// ownerless. It has to run before the object is freed, since PlayMoments dereferences the objects
// in m_Moments.
void ObjectSound::ForgetObject(const GameObject* pObject)
{
  for (Channel& c : m_Channels)
    if (c.pObject == pObject)
      c.pObject = nullptr;
  m_MomentTimes.erase(pObject);
  EraseFromSet(pObject);
  std::erase(m_Gathered, pObject);
  std::erase_if(m_Moments, [&](const Moment& m) { return m.pObject == pObject; });
}

// A marker at the listener, sized by the hearing radius. It is taken out of
// the world at once and the map's deferred release frees it, so that no map
// cell lists a freed record.
void ObjectSound::Show()
{
  static const Corvel::StrID s_Marker("particles/prestige");
  GameObject* pMarker = CreateParticleObject(nullptr, s_Marker);
  if (!pMarker)
    return;
  // The added 0.1 lifts a product that fell just short of a whole number: 122.99999 truncates to
  // 123 rather than 122.
  auto toUnits = [](float f) { return int32_t(f * 100.0f + 0.1f); };
  pMarker->SetPos(Corvel::Point(toUnits(m_ListenerPos.x), toUnits(m_ListenerPos.y), toUnits(m_ListenerPos.z)),
                  pMarker->GetTime(), 0);
  pMarker->SetScale(uint16_t(std::clamp(int32_t(m_fRadius), 0, 0xffff)));
  pMarker->Done(false);
}

// Returns true only for a started sound. Without a sound system the outputs are left untouched;
// after a failed start pChannel is still written.
bool ObjectSound::PlaySample(Corvel::StrID type, const char* pFile, int32_t* pChannel, int32_t* pRemaining)
{
  if (!ListenerHasSoundSystem())
    return false;
  int32_t nChannel = -1;
  int32_t nResult = Corvel::PlaySample(pFile, type, 0, &nChannel, pRemaining, -1, -1, nullptr);
  if (pChannel)
    *pChannel = nChannel;
  if (nResult == Corvel::kSoundStarted && nChannel >= 0 && size_t(nChannel) < m_Channels.size()) {
    Channel& c = m_Channels[size_t(nChannel)];
    c.uPauseFlags = uint32_t(Corvel::GetSoundTypePauseFlags(type));
    c.type = type;
    c.bPlaying = true;
    // A sample of a paused group is started and then paused at once, so that it can be resumed
    // when SetFlags clears the group.
    if (c.uPauseFlags & m_uPauseFlags)
      Corvel::PauseSound(nChannel, true);
  }
  return nResult == Corvel::kSoundStarted;
}

// The pointer leads into a vector, so it is valid only until AttachSound adds another entry.
ObjectSound::Attached* ObjectSound::FindAttached(Corvel::StrID name)
{
  auto it = std::find_if(m_Attached.begin(), m_Attached.end(), [&](const Attached& a) { return a.name == name; });
  return it != m_Attached.end() ? &*it : nullptr;
}

void ObjectSound::AttachSound(Corvel::StrID name, float fRefHeight, float fHeightRange, int32_t nRestartDelay)
{
  // Names are unique: attaching a known name updates its settings in place, and the play call
  // below revives it only if it was stopping.
  Attached* pAttached = FindAttached(name);
  if (!pAttached) {
    m_Attached.push_back(Attached{name, {}, fRefHeight, fHeightRange, nRestartDelay});
    return;
  }
  pAttached->fRefHeight = fRefHeight;
  pAttached->fHeightRange = fHeightRange;
  pAttached->nRestartDelay = nRestartDelay;
  PlayAttachedSound(name, nullptr);
}

void ObjectSound::PlayAttachedSound(Corvel::StrID name, const char* pFile)
{
  Attached* pAttached = FindAttached(name);
  if (!pAttached || !pAttached->bStopping)
    return;
  // Nothing is started here. A time of now and channel -1 make the entry due, and the next
  // UpdateAttached starts it.
  pAttached->bStopping = false;
  pAttached->nTime = SessionNow();
  pAttached->nChannel = -1;
  if (pFile)
    pAttached->file = pFile;
}

void ObjectSound::StopAttachedSound(Corvel::StrID name, int32_t nFadeMs)
{
  Attached* pAttached = FindAttached(name);
  // A second stop is ignored, so it cannot restart or lengthen a fade that is under way.
  if (!pAttached || pAttached->bStopping)
    return;
  pAttached->bStopping = true;
  pAttached->nFadeOut = nFadeMs;
  pAttached->nTime = g_pGameClock.load() ? SessionNow() + nFadeMs : 0;
  // A fade-out time fades the channel over the next updates; none cuts it.
  if (nFadeMs <= 0 && pAttached->nChannel != -1) {
    StopChannel(pAttached->nChannel);
    pAttached->nChannel = -1;
  }
}

void ObjectSound::SetAttachedSoundVolume(Corvel::StrID name, int32_t nVolume)
{
  if (Attached* pAttached = FindAttached(name))
    pAttached->nVolume = nVolume;
}

bool ObjectSound::IsAttachedSoundPlaying(Corvel::StrID name)
{
  Attached* pAttached = FindAttached(name);
  return pAttached && !pAttached->bStopping;
}

// Moves each entry one step: a stopping one fades until its volume reaches 0 and then gives up its
// channel, a due one without a channel is started, a playing one gets a new volume, and one whose
// sound has ended is scheduled again.
void ObjectSound::UpdateAttached(int32_t nNow, float fHeight)
{
  bool bSystem = ListenerHasSoundSystem();
  for (Attached& a : m_Attached) {
    Corvel::StrID type = bSystem ? Corvel::GetSoundType(a.name) : Corvel::StrID();
    float fTypeVolume = float(Corvel::GetSoundTypeVolume(type));
    if (a.bStopping) {
      if (a.nChannel == -1)
        continue;
      if (bSystem && Corvel::IsChannelPlaying(a.nChannel) && Corvel::GetChannelVolume(a.nChannel) > 0) {
        // nTime is the end of the fade here. For a 2000 ms fade ending at 7000, an update at 5500
        // gives 1500 / 2000 = 0.75; with volume 80 and type volume 50 the channel is set to 30.
        // The max avoids a division by zero.
        float fLeft = float(std::clamp(a.nTime - nNow, 0, std::max(a.nFadeOut, 1))) / float(std::max(a.nFadeOut, 1));
        Corvel::SetChannelVolume(a.nChannel, int32_t(fLeft * float(a.nVolume) * fTypeVolume * 0.01f));
      } else {
        StopChannel(a.nChannel);
        a.nChannel = -1;
      }
      continue;
    }
    if (a.nTime > nNow)
      continue;
    float fFactor = 1.0f;
    // Full volume at the reference height, falling linearly to 0 at the edge of the range. With
    // reference 50 and range 20, height 60 gives 0.5. A range of 0 or less switches the height
    // effect off.
    if (a.fHeightRange > 0.0f)
      fFactor = 1.0f - std::min(std::fabs(fHeight - a.fRefHeight), a.fHeightRange) / a.fHeightRange;
    int32_t nVolume = int32_t(float(a.nVolume) * fTypeVolume * fFactor * 0.01f);
    if (a.nChannel == -1) {
      StartAttached(a, nVolume);
    } else if (bSystem && Corvel::IsChannelPlaying(a.nChannel)) {
      Corvel::SetChannelVolume(a.nChannel, nVolume);
    } else {
      a.nChannel = -1;
      // The sound is over: nTime now holds the restart time, and the check above skips the entry
      // until then. A delay of 0 restarts it in this same update.
      a.nTime = nNow + a.nRestartDelay;
      if (a.nRestartDelay == 0) {
        StartAttached(a, nVolume);
        if (a.nChannel != -1)
          Corvel::PauseSound(a.nChannel, false);
      }
    }
  }
}

void ObjectSound::StartAttached(Attached& a, int32_t nVolume)
{
  Corvel::StrID type = Corvel::GetSoundType(a.name);
  int32_t nResult = 0;
  if (!a.file.empty()) {
    nResult = Corvel::SoundPlay(nullptr, a.file.c_str(), type, 0, false, &a.nChannel, nullptr, -1, -1, -1, -1,
                                nullptr, false);
    // The file is used for one start only, even a failed one; later starts play the sound by name.
    a.file.clear();
  } else {
    nResult = Corvel::PlayFreeSound(a.name, 0, &a.nChannel, nullptr, -1, -1, -1, nullptr);
  }
  if ((nResult == Corvel::kSoundStarted || nResult == Corvel::kSoundPastEnd) && a.nChannel >= 0 &&
      size_t(a.nChannel) < m_Channels.size()) {
    Corvel::SetChannelVolume(a.nChannel, nVolume);
    Channel& c = m_Channels[size_t(a.nChannel)];
    c.uPauseFlags = uint32_t(Corvel::GetSoundTypePauseFlags(type));
    c.type = type;
    // Attached sounds have no owner, so stopping or forgetting an object does not affect this
    // channel.
    c.pObject = nullptr;
  }
}

} // namespace Pelgin
