// The mixer: one voice per engine channel and a few movie streams, mixed in
// 32-bit float into four groups (master, "music", "reverb" with the reverb,
// "reverb_compressor" with the compressor, feeding the reverb), then the
// master volume and a clamp to -1..1. Render runs on the audio thread and
// touches nothing but the mixer's own state and the prepared frames; the
// control side (one thread at a time: the holder of the sound lock) changes
// that state only through a queue of commands, which Render applies at the
// start of each block.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Corvel/snd/sndEffects.h"
#include "Corvel/snd/sndRing.h"

namespace Corvel {

class SoundStream;
class CMovieStream;

enum SoundGroup : uint8_t { kGroupMaster, kGroupMusic, kGroupReverb, kGroupReverbCompressor, kGroupCount };

// How a voice starts.
struct VoiceStart
{
  float fVolume = 1.0f;
  bool bPaused = false;
  bool b3D = false;
  SoundGroup group = kGroupMaster;
  float afPos[3] = {}; // metres, y up
  float fMinDistance = 1.0f;
  float fMaxDistance = 10000.0f;
};

class CSoundMixer
{
public:
  static constexpr int kRate = 48000;
  static constexpr int kMaxBlock = 1024;
  static constexpr int kMaxVoices = 128;
  static constexpr int kMaxMovies = 8;

  // nOutChannels from 1 to 8; the engine's sounds reach the first two.
  explicit CSoundMixer(int nOutChannels);
  ~CSoundMixer();
  CSoundMixer(const CSoundMixer&) = delete;
  CSoundMixer& operator=(const CSoundMixer&) = delete;

  int GetOutChannels() const { return m_nOutChannels; }

  // Control side. Each returns false when the command could not be queued.
  bool StartVoice(int nChannel, SoundStream* pStream, uint32_t uSerial, const VoiceStart& start);
  bool StopVoice(int nChannel);
  bool SetVolume(int nChannel, float fVolume);
  bool SetPaused(int nChannel, bool bPaused);
  bool SetPosition(int nChannel, const float* pPos);
  // Position and horizontal forward direction, y up.
  bool SetListener(const float* pPos, const float* pForward);
  bool SetMaster(float fVolume, bool bMute);
  bool SetRolloff(float fRolloff);
  bool SetReverbParam(int nIndex, float fValue);
  bool SetCompressor(const float* pParams);
  bool AddMovie(CMovieStream* pStream);
  // The serial of the channel's last voice that played to its end.
  uint32_t GetFinishedSerial(int nChannel) const;

  // Audio side: nFrames interleaved frames of the output's channels.
  void Render(float* pOut, int nFrames);

private:
  enum class Op : uint8_t { Start, Stop, Volume, Pause, Position, Listener, Master, Rolloff, Reverb, Compressor, Movie };
  struct Command
  {
    Op op = Op::Stop;
    int32_t nChannel = 0;
    uint32_t uSerial = 0;
    void* pObject = nullptr;
    VoiceStart start;
    float af[6] = {};
  };
  struct Voice
  {
    SoundStream* pStream = nullptr;
    uint32_t uSerial = 0;
    VoiceStart settings;
    float afGain[2][2] = {}; // source side to output side, as last applied
  };

  bool Send(const Command& command);
  bool SendValues(Op op, int nChannel, std::initializer_list<float> values, void* pObject = nullptr);
  void Apply(const Command& command);
  void ApplyVoice(const Command& command);
  void Detach(Voice& voice, int nChannel, bool bFinished);
  void TargetGains(const Voice& voice, int nSourceChannels, float (*pGains)[2]) const;
  void MixVoice(Voice& voice, int nChannel, int nFrames);
  void MixMovies(int nFrames);
  void MixGroups(int nFrames);
  void RenderBlock(float* pOut, int nFrames);
  float* Bus(int nGroup, int nSide) { return &m_Bus[size_t(nGroup * 2 + nSide) * kMaxBlock]; }

  int m_nOutChannels;
  SpscQueue<Command> m_Commands;
  Voice m_Voices[kMaxVoices];
  CMovieStream* m_apMovies[kMaxMovies] = {};
  std::atomic<uint32_t> m_auFinished[kMaxVoices];
  float m_afListener[3] = {};
  float m_afForward[3] = {0.0f, 0.0f, 1.0f};
  float m_fRolloff = 1.0f;
  float m_fMaster = 1.0f;
  bool m_bMute = false;
  std::vector<float> m_Bus; // kGroupCount stereo buses of kMaxBlock frames
  CReverb m_Reverb;
  CCompressor m_Compressor;
};

} // namespace Corvel
