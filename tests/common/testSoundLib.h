// Shared test helper: a sound library that plays nothing but records every
// call and keeps the state a test asks about. Channels play from a start
// until the test (or Stop) ends them. Like every library it is called under
// the sound lock; tests read it under that lock too while a "Sound" thread runs.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/snd/sndSoundLib.h"

namespace Corvel::Test {

// Stands in for a sound device by turning calls into text lines and stored state. Starts, stops,
// loop changes, preloads and set-up append a line to the call list, while pausing, volumes,
// positions, listener and effect parameters only overwrite fields that a test reads directly.
// Results are steered beforehand through the public maps and flags, which the overrides consult
// when called. Nothing here takes a lock or advances time, so a channel's playing flag changes
// only on a start, a stop or a direct write by the test.
class RecordingSoundLib : public ISoundLib
{
public:
  struct Channel
  {
    bool bPlaying = false;
    bool bPaused = false;
    int32_t nVolume = 0;
    std::string file;
    int32_t nOffset = 0;
    uint32_t uFlags = 0;
    int32_t nLoopStart = -1, nLoopEnd = -1, nExpectedLength = -1, nMinDistance = 0;
    bool bHasPos = false;
    SoundVec3 pos;
    bool bAsync = false;
  };

  int32_t Play(int32_t nChannel, const char* pFile, int32_t nOffset, uint32_t uFlags, int32_t nLoopStart,
               int32_t nLoopEnd, int32_t nExpectedLength, int32_t nMinDistance, const SoundVec3* pPos, int32_t nVolume,
               bool bAsync) override
  {
    // Logged before the result is chosen, so a refused start leaves a line too. Channel 3 playing
    // "a.wav" at offset 0 with flags 0 and volume 50 gives "Play 3 a.wav 0 0 50".
    Log("Play %d %s %d %u %d", nChannel, pFile, nOffset, uFlags, nVolume);
    auto it = playResults.find(pFile);
    // A refused start returns here and leaves whatever the channel held before untouched.
    if (it != playResults.end() && it->second != kSoundStarted)
      return it->second;
    Channel& c = channels[nChannel];
    // Replaces the whole record, which also clears an earlier pause. The values follow the
    // declaration order of the Channel fields, so a field added or moved there must be matched
    // here.
    c = Channel{bStartsPlaying, false, nVolume, pFile, nOffset, uFlags, nLoopStart, nLoopEnd, nExpectedLength,
                nMinDistance, pPos != nullptr, pPos ? *pPos : SoundVec3(), bAsync};
    return kSoundStarted;
  }
  bool IsPlaying(int32_t nChannel) override
  {
    // Uses find so that asking about an unknown channel adds no entry. A paused channel still
    // counts as playing.
    auto it = channels.find(nChannel);
    return it != channels.end() && it->second.bPlaying;
  }
  void Stop(int32_t nChannel) override
  {
    Log("Stop %d", nChannel);
    // Only the flag drops; file, volume and the rest stay readable after the stop.
    channels[nChannel].bPlaying = false;
  }
  void Pause(int32_t nChannel, bool bPaused) override { channels[nChannel].bPaused = bPaused; }
  void Reload() override { Log("Reload"); }
  int32_t GetChannelCount() override { return int32_t(uInitChannels); }
  int32_t GetChannelVolume(int32_t nChannel) override { return channels[nChannel].nVolume; }
  void SetChannelVolume(int32_t nChannel, int32_t nVolume) override { channels[nChannel].nVolume = nVolume; }
  int32_t SetLoop(int32_t nChannel, int32_t nLoopStart, int32_t nLoopEnd) override
  {
    Log("SetLoop %d %d %d", nChannel, nLoopStart, nLoopEnd);
    return 0;
  }
  int32_t GetFileLength(const char* pFile) override
  {
    auto it = lengths.find(pFile);
    return it != lengths.end() ? it->second : nDefaultLength;
  }
  int32_t StartPreload(const char* pFile, uint32_t uFlags) override
  {
    Log("StartPreload %s %u", pFile, uFlags);
    return kPreloadLoading;
  }
  int32_t GetPreloadState(const char*) override { return kPreloadLoaded; }
  void FreePreload(const char* pFile) override { Log("FreePreload %s", pFile); }
  // Leaves bHasPos alone, so that flag keeps telling whether the start itself passed a position.
  void SetChannelPosition(int32_t nChannel, const SoundVec3& pos) override { channels[nChannel].pos = pos; }
  void SetListener(const SoundVec3& pos, const SoundVec3& target) override
  {
    listenerPos = pos;
    listenerTarget = target;
  }
  void SetReverbParams(const float* pParams) override { reverb.assign(pParams, pParams + kSoundReverbParamCount); }
  void SetCompressorParams(const float* pParams) override
  {
    compressor.assign(pParams, pParams + kSoundCompressorParamCount);
  }
  bool Init(uint32_t uChannels, const uint32_t*, bool bRec, int32_t nSpeaker) override
  {
    Log("Init %u %d %d", uChannels, bRec ? 1 : 0, nSpeaker);
    // Stored even when bInitResult makes the call fail.
    uInitChannels = uChannels;
    bRecording = bRec;
    return bInitResult;
  }
  void Setup() override { Log("Setup"); }
  bool Update() override
  {
    ++nUpdates;
    return true;
  }
  void SetMasterVolume(int32_t nVolume) override { nMasterVolume = nVolume; }
  int32_t GetMasterVolume() override { return nMasterVolume; }
  bool SetMute(bool bOn) override
  {
    Log("SetMute %d", bOn ? 1 : 0);
    bMute = bOn;
    return true;
  }
  bool GetMute() override { return bMute; }
  void Set3DSettings(float fValue) override { fRolloff = fValue; }
  void LoadLengthTables(const char* pDurations, const char* pSizes) override
  {
    // A null path is written as "-", since "%s" must not be given a null pointer.
    Log("LoadLengthTables %s %s", pDurations ? pDurations : "-", pSizes ? pSizes : "-");
  }

  // The calls recorded since the last Take, one line each.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::map<int32_t, Channel> channels;
  std::map<std::string, int32_t> lengths;     // file -> ms
  std::map<std::string, int32_t> playResults; // file -> result of Play
  int32_t nDefaultLength = 1000;
  bool bInitResult = true;
  // When false, Play still reports kSoundStarted but IsPlaying answers false for the channel.
  bool bStartsPlaying = true;
  uint32_t uInitChannels = 0;
  bool bRecording = false;
  bool bMute = false;
  int32_t nMasterVolume = 0;
  int nUpdates = 0;
  float fRolloff = 0.0f;
  std::vector<float> reverb, compressor;
  SoundVec3 listenerPos, listenerTarget;

private:
  // The format indices count the implicit object argument, so pFormat is 2 and its values start at
  // 3.
  void Log(const char* pFormat, ...) __attribute__((format(printf, 2, 3)))
  {
    char text[512];
    va_list args;
    va_start(args, pFormat);
    // Cuts a longer line to 511 characters plus the terminator.
    vsnprintf(text, sizeof(text), pFormat, args);
    va_end(args);
    calls.emplace_back(text);
  }
};

} // namespace Corvel::Test
