// The object sound manager: keeps the listener with the current view, gives
// channels to the audible objects around the views each tick (their explicit
// or state sound and the one-shot sounds of their animation moments), fades
// the attached ambient sounds with the listener's height, and answers the
// scripts' listener functions. One manager per run, published through
// SetObjectSound; the object functions below work without one too.
//
// Rules: only the script thread calls in, holding the game lock;
// every call into the sound system goes through the sound facade, which
// takes the sound lock around each call. Objects are remembered by pointer
// only until their record is released (ForgetObject).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Corvel/snd/sndSoundLib.h"
#include "Pelgin/ge/geObjectSoundCalls.h"
#include "Pelgin/luaSound/luaSoundLinks.h"

namespace Pelgin {

class GameObject;

// One view as the listener sees it; metres.
struct SoundView
{
  Corvel::Vec3F camera;      // the eye
  Corvel::Vec3F anchor;      // the point the view looks at; x NaN = not placed
  float fDir0 = 0.0f;        // horizontal direction: the listener stands at
  float fDir1 = 0.0f;        // anchor + normalised (-dir0, dir1, 0) x distance
  Corvel::Vec3F orientation; // listener target = listener + this
};

// The views the listener follows; the application fills it from its layout.
class ISoundViews
{
public:
  virtual ~ISoundViews() = default;
  virtual int GetViewCount() = 0;
  virtual int GetCurrentView() = 0;
  virtual SoundView GetView(int nView) = 0;
  // The current view's reverb for the library; false leaves the library's.
  virtual bool GetEnvironment(float* /*pOut: kSoundReverbParamCount*/) { return false; }
};

class ObjectSound : public ISoundListener
{
public:
  struct Channel
  {
    GameObject* pObject = nullptr;
    Corvel::StrID sound, type;
    int32_t nStart = 0;
    int32_t nLoopStart = -1, nLoopEnd = -1;
    uint32_t uPauseFlags = 0;
    bool bPlaying = false, bLooping = false, bMoment = false;
  };
  struct Attached
  {
    Corvel::StrID name;
    std::string file;        // played once instead of the sound; empty = none
    float fRefHeight = 0.0f; // metres
    float fHeightRange = 0.0f;
    int32_t nRestartDelay = 0; // ms
    int32_t nFadeOut = 5000;   // ms
    int32_t nChannel = -1;
    int32_t nTime = 0;         // ms
    bool bStopping = false;
    int32_t nVolume = 100;     // percent
  };

  explicit ObjectSound(ISoundViews* pViews);
  ~ObjectSound() override;
  ObjectSound(const ObjectSound&) = delete;
  ObjectSound& operator=(const ObjectSound&) = delete;

  // At most once per update interval; nothing without a realm or a placed view.
  void Update();
  void SetUpdateInterval(int32_t nMs) { m_nUpdateInterval = nMs; }
  // The channel at once: volume slot full, stopped, its record idle.
  void StopChannel(int32_t nChannel);
  // Every channel but "Music" and "VoiceoverRT" ones not queued to stop.
  void StopOnRealmEnd();
  // StopChannel at once, or at the next update.
  void QueueStop(int32_t nChannel, bool bNow);
  // Every channel of the object, at once or at the next update.
  void StopObjectChannels(const GameObject* pObject, bool bNow);
  // The first channel of the object; the channel count when none.
  int32_t FindObjectChannel(const GameObject* pObject) const;
  // The object's record goes away: no channel refers to it any more.
  void ForgetObject(const GameObject* pObject);
  // Where the object sits seen from the closest view, in metres.
  Corvel::SoundVec3 RelativePosition(const GameObject* pObject) const;

  // ISoundListener
  float GetRadius() override { return m_fRadius; }
  Corvel::SoundVec3 GetPosition() override { return m_ListenerPos; }
  uint32_t GetPauseFlags() override { return m_uPauseFlags; }
  void SetFlags(uint32_t uFlags, bool bStop) override;
  void StopAll() override;
  void Show() override;
  void ApplyConfig() override;
  bool PlaySample(Corvel::StrID type, const char* pFile, int32_t* pChannel, int32_t* pRemaining) override;
  void AttachSound(Corvel::StrID name, float fRefHeight, float fHeightRange, int32_t nRestartDelay) override;
  bool IsSoundAttached(Corvel::StrID name) override { return FindAttached(name) != nullptr; }
  void PlayAttachedSound(Corvel::StrID name, const char* pFile) override;
  void StopAttachedSound(Corvel::StrID name, int32_t nFadeMs) override;
  void SetAttachedSoundVolume(Corvel::StrID name, int32_t nVolume) override;
  bool IsAttachedSoundPlaying(Corvel::StrID name) override;

  const std::vector<Channel>& GetChannels() const { return m_Channels; }
  const std::vector<Attached>& GetAttached() const { return m_Attached; }

private:
  struct Moment
  {
    GameObject* pObject;
    int32_t nOffset;
    int32_t nNumber;
  };

  void FitChannels();
  bool PlaceListener(float& fHeight);
  void GatherObjects();
  void Examine(GameObject* pObject);
  void UpkeepChannels();
  void StartSounds();
  void StartOne(GameObject* pObject, int32_t nOffset);
  void DropSound(GameObject* pObject);
  void CollectMoments(GameObject* pObject);
  void PlayMoments();
  void UpdateAttached(int32_t nNow, float fHeight);
  void StartAttached(Attached& a, int32_t nVolume);
  bool IsFar(const Corvel::SoundVec3& rel, Corvel::StrID sound) const;
  bool InSet(const GameObject* pObject) const;
  void EraseFromSet(const GameObject* pObject);
  Attached* FindAttached(Corvel::StrID name);

  ISoundViews* m_pViews;
  uint32_t m_uLastUpdate = 0;
  uint32_t m_uPauseFlags = 0;
  Corvel::SoundVec3 m_ListenerPos, m_ListenerTarget;
  float m_fRadius = 50.0f;        // metres
  float m_fListenerDistance = 0.0f;
  float m_fSlope = 1.0f, m_fIntercept = 50.0f;
  int32_t m_nUpdateInterval = 10; // ms
  std::vector<Channel> m_Channels;
  std::vector<Attached> m_Attached;
  std::vector<int32_t> m_StopList;
  std::unordered_map<const GameObject*, int32_t> m_MomentTimes;
  std::vector<GameObject*> m_Gathered;
  std::vector<std::pair<GameObject*, int32_t>> m_Set; // object, offset (ms), in order
  std::vector<Corvel::StrID> m_FailedTypes;
  std::vector<Moment> m_Moments;
};

// The run's manager; null before the game is set up.
ObjectSound* GetObjectSound();
void SetObjectSound(ObjectSound* pManager);

// The object's own sound: a class without cfAudible gets none and the answer
// is 0; otherwise the sound state takes the sound, the type and the start
// (object clock), loop points and duration -1, the object becomes audible,
// and the answer is the sound's length in ms (-1 unknown, 0 without system).
int32_t PlayObjectSound(GameObject* pObject, Corvel::StrID sound, Corvel::StrID type, int32_t nStart);
// Frees the object's sound state and stops its channels (bNow) or queues them.
void StopObjectSound(GameObject* pObject, bool bNow);
// The calls of the animation code when no other calls are installed: the
// object sounds above, with an empty type and no explicit-sound flag.
IObjectSoundCalls& GetDefaultObjectSoundCalls();

} // namespace Pelgin
