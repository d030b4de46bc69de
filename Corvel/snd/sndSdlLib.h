// The engine's sound back end: its own mixer (sndMixer.h) behind the
// sound-library interface, playing through an SDL audio device, or when
// recording into the capture file at real-time pace with no device at all.
// Engine channel numbers are the mixer's voices. Files are read through the
// engine file system (a missing name is tried with ".ogg", then ".wav"),
// WAV and Ogg Vorbis are decoded by the streamer thread half a second ahead
// of the audio callback, which never allocates, decodes or waits on a lock.
// Every ISoundLib operation runs under the sound lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStats.h"
#include "Corvel/snd/sndLengths.h"
#include "Corvel/snd/sndMixer.h"
#include "Corvel/snd/sndSoundLib.h"
#include "Corvel/snd/sndStreamer.h"

namespace Corvel {

namespace OS {
struct AudioDevice;
} // namespace OS

class CCaptureWriter;
class CMovieStream;
class ISoundDecoder;
class ISoundStream;
class SoundStream;

// While set, the statistics report the decoded memory; nothing sets it yet.
extern std::atomic<bool> g_bFmodStats;
// The sizes of the size lists, by lower-case name (written under the sound lock).
extern SoundLengthMap g_soundFileSizes;

class SdlSoundLib final : public ISoundLib
{
public:
  // Device: a device (or when recording the capture thread) and the
  // streamer thread. Manual: neither; RenderBlocks drives the mixer.
  enum class Mode { Device, Manual };
  static constexpr int kBlockFrames = 512;
  static constexpr const char* kCaptureFile = "Write/fmod_capture.wav";

  // nMemoryBytes bounds the decoded frames kept ready (4 MB when not above 0).
  SdlSoundLib(int32_t nMemoryBytes, Mode mode);
  ~SdlSoundLib() override;

  int32_t Play(int32_t nChannel, const char* pFile, int32_t nOffset, uint32_t uFlags, int32_t nLoopStart,
               int32_t nLoopEnd, int32_t nExpectedLength, int32_t nMinDistance, const SoundVec3* pPos,
               int32_t nVolume, bool bAsync) override;
  bool IsPlaying(int32_t nChannel) override;
  void Stop(int32_t nChannel) override;
  void Pause(int32_t nChannel, bool bPaused) override;
  void Reload() override;
  int32_t GetChannelCount() override { return int32_t(m_Channels.size()); }
  int32_t GetChannelVolume(int32_t nChannel) override;
  void SetChannelVolume(int32_t nChannel, int32_t nVolume) override;
  int32_t SetLoop(int32_t nChannel, int32_t nLoopStart, int32_t nLoopEnd) override;
  int32_t GetFileLength(const char* pFile) override;
  int32_t StartPreload(const char* pFile, uint32_t uFlags) override;
  int32_t GetPreloadState(const char* pFile) override;
  void FreePreload(const char* pFile) override;
  void SetChannelPosition(int32_t nChannel, const SoundVec3& pos) override;
  void SetListener(const SoundVec3& pos, const SoundVec3& target) override;
  void SetReverbParams(const float* pParams) override;
  void SetCompressorParams(const float* pParams) override;
  bool Init(uint32_t uChannels, const uint32_t* pDriverData, bool bRecording, int32_t nSpeakerMode) override;
  void Setup() override;
  bool Update() override;
  void SetMasterVolume(int32_t nVolume) override;
  int32_t GetMasterVolume() override { return m_nMasterVolume; }
  bool SetMute(bool bMute) override;
  bool GetMute() override { return m_bMute; }
  void Set3DSettings(float fRolloff) override;
  void LoadLengthTables(const char* pDurations, const char* pSizes) override;


  // Movie audio beside the engine channels; null for a layout it cannot take.
  RCPtr<ISoundStream> OpenStream(int nChannels, int nRate);
  // Manual mode: mixes nBlocks blocks (the streamer steps before each),
  // writes them to the capture when recording and appends them to pOut.
  void RenderBlocks(int nBlocks, std::vector<float>* pOut = nullptr);
  // The group the channel's sounds are routed to.
  SoundGroup GetChannelGroup(int32_t nChannel) const;
  int32_t GetOutOfMemoryCount() const { return m_nOutOfMemory.load(); }
  int GetOutputChannels() const { return m_pMixer ? m_pMixer->GetOutChannels() : 0; }

  // An opened sound file; non-blocking opens finish on the streamer thread.
  struct SoundFile;

private:
  // The statistics report (order 0), empty unless g_bFmodStats is set; a
  // member because StatsSender's per-frame Update would clash with the library's.
  class Stats : public StatsSender
  {
  public:
    explicit Stats(SdlSoundLib& lib) : StatsSender(0), m_Lib(lib) {}
    uint32_t PrintStats(float fElapsed, uint32_t uValue, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  private:
    SdlSoundLib& m_Lib;
  };

  struct Channel
  {
    std::shared_ptr<SoundStream> stream;
    uint32_t uSerial = 0;
    int32_t nVolume = 100;
  };
  struct PendingPlay
  {
    int32_t nChannel = -1;
    std::string file;
    int32_t nOffset = 0;
    uint32_t uFlags = 0;
    int32_t nLoopStart = -1, nLoopEnd = -1, nLength = -1, nMinDistance = 0, nVolume = 100;
    SoundVec3 pos;
    bool bHasPos = false;
    std::shared_ptr<SoundFile> sound;
    bool bPaused = false;
  };

  // sndSdlLib_files.cpp
  int32_t CreateSound(const std::string& name, bool bNonBlocking, std::shared_ptr<SoundFile>& out);
  int32_t GetLength(const std::string& name, int32_t* pLength, std::shared_ptr<SoundFile>& sound);
  bool ReadWholeFile(const char* pPath, std::vector<uint8_t>& out);
  // sndSdlLib_play.cpp
  int32_t TakeSound(const char* pFile, std::shared_ptr<SoundFile>& sound, int32_t* pLength);
  std::shared_ptr<SoundStream> MakeStream(std::unique_ptr<ISoundDecoder> decoder, const std::string& file);
  int32_t StartStream(int32_t nChannel, std::unique_ptr<ISoundDecoder> decoder, const PendingPlay& play);
  bool IsValidChannel(int32_t nChannel) const { return nChannel >= 0 && size_t(nChannel) < m_Channels.size(); }
  PendingPlay* FindPending(int32_t nChannel);
  // sndSdlLib.cpp
  void ProcessPending();
  bool OpenOutput(bool bRecording, int nOutChannels);
  void RunCapture();

  Mode m_Mode;
  int64_t m_nMemoryCap;
  std::shared_ptr<std::atomic<int64_t>> m_pMemoryUsed;
  std::atomic<int64_t> m_nMemoryPeak{0};
  std::atomic<int32_t> m_nOutOfMemory{0};
  std::unique_ptr<CSoundMixer> m_pMixer;
  CSoundStreamer m_Streamer;
  OS::AudioDevice* m_pDevice = nullptr;
  std::unique_ptr<CCaptureWriter> m_pCapture;
  std::thread m_CaptureThread;
  std::atomic<bool> m_bStopCapture{false};
  std::vector<Channel> m_Channels;
  std::vector<uint8_t> m_Reverb, m_Music, m_Compressor; // routing bit per channel, from Setup
  std::set<std::string> m_BadFiles;
  SoundLengthMap m_Lengths;
  std::unordered_map<std::string, std::shared_ptr<SoundFile>> m_Preloaded;
  std::vector<PendingPlay> m_Pending;
  std::vector<RCPtr<CMovieStream>> m_Movies;
  int32_t m_nMasterVolume = 100;
  bool m_bMute = false;
  bool m_bSetupDone = false;
  Stats m_Stats{*this};
};

// The engine's back end over the memory budget of "config.FmodMemory".
ISoundLib* CreateSdlSoundLib(int32_t nMemoryBytes);
// A movie stream of the running back end; null without one (or on the silent back end).
RCPtr<ISoundStream> OpenMovieSoundStream(int nChannels, int nRate);

} // namespace Corvel
