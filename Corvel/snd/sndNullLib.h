// The silent back end: plays nothing, reports every start as done, and keeps
// just the volumes and switches it is given, so that the rest of the engine
// runs unchanged without sound. A file it can open and decode is as long as
// its sound (measured once); any other counts as 1000 ms long.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/snd/sndSoundLib.h"

namespace Corvel {

class NullSoundLib final : public ISoundLib
{
public:
  int32_t Play(int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const SoundVec3*, int32_t,
               bool) override
  {
    return kSoundStarted;
  }
  bool IsPlaying(int32_t) override { return false; }
  void Stop(int32_t) override {}
  void Pause(int32_t, bool) override {}
  void Reload() override { m_Lengths.clear(); }
  int32_t GetChannelCount() override { return int32_t(m_Volumes.size()); }
  int32_t GetChannelVolume(int32_t nChannel) override;
  void SetChannelVolume(int32_t nChannel, int32_t nVolume) override;
  int32_t SetLoop(int32_t, int32_t, int32_t) override { return 0; }
  int32_t GetFileLength(const char* pFile) override;
  int32_t StartPreload(const char*, uint32_t) override { return kPreloadLoading; }
  int32_t GetPreloadState(const char*) override { return kPreloadLoaded; }
  void FreePreload(const char*) override {}
  void SetChannelPosition(int32_t, const SoundVec3&) override {}
  void SetListener(const SoundVec3&, const SoundVec3&) override {}
  void SetReverbParams(const float*) override {}
  void SetCompressorParams(const float*) override {}
  bool Init(uint32_t uChannels, const uint32_t* pDriverData, bool bRecording, int32_t nSpeakerMode) override;
  void Setup() override {}
  bool Update() override { return true; }
  void SetMasterVolume(int32_t nVolume) override { m_nMasterVolume = nVolume; }
  int32_t GetMasterVolume() override { return m_nMasterVolume; }
  bool SetMute(bool bMute) override
  {
    m_bMute = bMute;
    return true;
  }
  bool GetMute() override { return m_bMute; }
  void Set3DSettings(float) override {}
  void LoadLengthTables(const char*, const char*) override {}

private:
  std::vector<int32_t> m_Volumes; // one per channel given to Init
  std::unordered_map<std::string, int32_t> m_Lengths; // by normalised name
  int32_t m_nMasterVolume = 0;
  bool m_bMute = false;
};

// A new silent back end, or null when it cannot be allocated.
ISoundLib* CreateNullSoundLib();

} // namespace Corvel
