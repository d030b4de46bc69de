// The one process-wide owner of everything heard: the sound types with
// their channel ranges, the sound entities, the volume, fade and tag of every
// channel, and the library that plays. Engine code reaches it through the
// facade (sndFacade.h), which holds the sound lock around every call here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/snd/sndSound.h"
#include "Corvel/snd/sndSoundLib.h"

namespace Corvel {

class ISoundScript;
struct SoundTypeDesc;
struct SoundEntityDesc;

struct SoundType
{
  StrID id;
  uint32_t uFirstChannel = 0;
  uint32_t uChannelCount = 0;
  int32_t nDefaultVolume = 100; // 0..100
  int32_t nVolume = 100;        // 0..100
  int32_t nMinDistance = 1000;  // world units, 10..10000
  bool bEnable = false;
  bool bReplace = false;        // all channels busy: the first one is reused
  bool bPositional = false;
  bool bStereo = true;
  bool bReverb = false;
  bool bCompressor = false;
  int32_t nPauseFlags = 1;      // pause groups, for the listener
};

struct SoundFade
{
  int32_t nStartVolume = 0;
  int32_t nTargetVolume = 0;
  int32_t nStartTime = 0; // ms, the step time when the fade began
  int32_t nDuration = 1;  // ms, above 0
  bool bStopAtEnd = false;
};

// A channel's volume: the one scripts and fades set, and the volume of the
// entity last started on it (100 for a file). Whole percentages, so that a
// volume reads back exactly as it was set.
struct SoundChannelVolume
{
  int32_t nVolume = 100;
  int32_t nSoundVolume = 100;
};

// What the object sounds know a channel by: the entity name and the caller's
// tag given with the start.
struct SoundChannelTag
{
  StrID name;
  uint32_t uTag = 0;
  bool bSet = false;
};

// The arguments of one start, besides the entity or file.
struct SoundStart
{
  StrID type;
  int32_t nOffset = 0;          // ms
  bool bLoop = false;
  int32_t nLoopStart = -1;      // ms, -1 = none
  int32_t nLoopEnd = -1;
  int32_t nExpectedLength = -1; // ms, -1 = none
  int32_t nMinDistance = -1;    // world units, -1 = the type's
  const SoundVec3* pPos = nullptr;
  bool bAsync = false;
};

class CSoundSystem
{
public:
  static constexpr uint32_t kMaxTypes = 64;
  static constexpr uint32_t kMaxChannels = 128;
  static constexpr const char* kScriptPath = "Game/Sound/sound.lua";

  // Loads the description through the installed ISoundScript.
  CSoundSystem();
  virtual ~CSoundSystem();
  CSoundSystem(const CSoundSystem&) = delete;
  CSoundSystem& operator=(const CSoundSystem&) = delete;

  // Gives the system its library and starts it; the silent back end takes
  // over when it fails. Then sets up the routing, the rolloff and compressor.
  void AttachLibrary(ISoundLib* pLib, const uint32_t* pDriverData, bool bRecording, int32_t nSpeakerMode);
  ISoundLib* GetLib() const { return m_pLib.get(); }

  // Runs the description script and reads the settings, types and entities.
  void LoadDescription();
  // Reads one entity description and registers it under its name; false
  // when the script has no such entry.
  bool RegisterEntity(int32_t nIndex);
  void Reload();

  RCPtr<CSound> FindSound(StrID name) const;
  // The type of that ID among the loaded ones, or null.
  SoundType* FindType(StrID id);
  const SoundType* GetTypes(uint32_t* pCount) const;

  // Starts an entity (reference consumed) or a file; a kSound* result, with
  // the channel and the remaining time written on success.
  int32_t Play(RCPtr<CSound> entity, const char* pFile, const SoundStart& start, int32_t* pChannel,
               int32_t* pRemaining);

  static bool IsValidChannel(int32_t nChannel) { return nChannel >= 0 && uint32_t(nChannel) < kMaxChannels; }
  void SetChannelVolume(int32_t nChannel, int32_t nVolume);
  int32_t GetChannelVolume(int32_t nChannel) const;
  void StopChannel(int32_t nChannel);
  void SetTypeVolume(SoundType& type, int32_t nVolume);
  void Fade(int32_t nChannel, int32_t nVolume, int32_t nDuration, bool bStopAtEnd);
  bool Step(int32_t nNow);
  void StopAllFades();

  void SetTag(int32_t nChannel, StrID name, uint32_t uTag);
  const SoundChannelTag* GetTag(int32_t nChannel) const;

  int32_t GetFileLength(const char* pFile);

  bool IsEnabled() const { return m_bEnabled; }
  uint32_t GetMaxChannels() const { return m_uMaxChannels; }
  int32_t GetChannelType(int32_t nChannel) const;

private:
  void LoadTypes(ISoundScript& script);
  bool AddType(const SoundTypeDesc& desc);
  void LoadEntities(ISoundScript& script);
  void Register(const SoundEntityDesc& desc);
  int32_t ChooseChannel(const SoundType& type);
  int32_t EffectiveVolume(int32_t nChannel) const;
  void ApplyVolume(int32_t nChannel);
  void ApplyLibrarySettings();

  std::unique_ptr<ISoundLib> m_pLib;
  int32_t m_nNow = 0;               // ms, the time of the last step
  uint32_t m_uMaxChannels = 0;      // given to the library, at most kMaxChannels
  uint32_t m_uAssignedChannels = 0; // channels of all loaded types
  bool m_bEnabled = false;
  float m_fRolloff = 0.0f;
  float m_afCompressor[4] = {};
  std::map<StrID, RCPtr<CSound>> m_Sounds;
  SoundType m_Types[kMaxTypes];
  uint32_t m_uTypeCount = 0;
  int32_t m_anChannelType[kMaxChannels]; // index into m_Types, -1 = none
  std::map<int32_t, SoundFade> m_Fades;
  SoundChannelVolume m_Volumes[kMaxChannels];
  SoundChannelTag m_Tags[kMaxChannels];
};

} // namespace Corvel
