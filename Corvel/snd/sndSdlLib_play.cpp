// The mixer back end's channels: starting, stopping and steering sounds.
#include "Corvel/snd/sndSdlLib.h"

#include <cmath>

#include "Corvel/core/crChannels.h"
#include "Corvel/snd/sndResult.h"
#include "Corvel/snd/sndSdlLib_internal.h"
#include "Corvel/snd/sndStream.h"

namespace Corvel {

namespace {

// Engine axes (z up) to the mixer's (y up).
void ToMixer(const SoundVec3& v, float* pOut)
{
  // Swaps y and z: (1, 2, 3) becomes (1, 3, 2).
  pOut[0] = v.x;
  pOut[1] = v.z;
  pOut[2] = v.y;
}

int64_t MsToFrames(int32_t nMs, int nRate)
{
  // Widened before the multiplication: 60000 ms at 48000 is 2880000000 before the division, too
  // much for 32 bits, and gives 2880000 frames.
  return int64_t(nMs) * nRate / 1000;
}

} // namespace

// The pointer leads into m_Pending and is good only until that vector changes.
SdlSoundLib::PendingPlay* SdlSoundLib::FindPending(int32_t nChannel)
{
  for (PendingPlay& play : m_Pending)
    if (play.nChannel == nChannel)
      return &play;
  return nullptr;
}

// The sound a start uses: a ready background load of the name, else a new
// open (or only the length, from the tables, leaving the open for later).
int32_t SdlSoundLib::TakeSound(const char* pFile, std::shared_ptr<SoundFile>& sound, int32_t* pLength)
{
  auto it = m_Preloaded.find(NormaliseSoundName(pFile));
  if (it == m_Preloaded.end())
    return GetLength(pFile, pLength, sound) == kSndOk ? kSoundStarted : kSoundFailed;
  // A background load that is not ready fails the start at once instead of making the caller wait;
  // its entry stays in the map.
  if (it->second->nState.load(std::memory_order_acquire) != kOpenReady)
    return kSoundFailed;
  sound = it->second;
  *pLength = sound->decoder->GetLengthMs();
  // Play moves the decoder out of the sound, so a background load serves one start and must leave
  // the map.
  m_Preloaded.erase(it);
  return kSoundStarted;
}

int32_t SdlSoundLib::Play(int32_t nChannel, const char* pFile, int32_t nOffset, uint32_t uFlags, int32_t nLoopStart,
                          int32_t nLoopEnd, int32_t nExpectedLength, int32_t nMinDistance, const SoundVec3* pPos,
                          int32_t nVolume, bool bAsync)
{
  if (!IsValidChannel(nChannel) || !pFile)
    return kSoundFailed;
  // The values follow the member order of PendingPlay, so a member added or moved there has to be
  // matched here.
  PendingPlay play{nChannel, pFile, nOffset, uFlags, nLoopStart, nLoopEnd, nExpectedLength, nMinDistance, nVolume,
                   pPos ? *pPos : SoundVec3(), pPos != nullptr, nullptr, false};
  // Success means queued. The channel keeps its present sound until ProcessPending starts the new
  // one, and file errors surface only then.
  if (bAsync) {
    m_Pending.push_back(std::move(play));
    return kSoundStarted;
  }
  std::shared_ptr<SoundFile> sound;
  int32_t nLength = 0;
  if (TakeSound(pFile, sound, &nLength) != kSoundStarted)
    return kSoundFailed;
  bool bLoop = (uFlags & kSoundLoop) != 0;
  // With length 10000 and expected length 12000, offset 3000 becomes 0. A loop of 4000 ms asked to
  // start at 9000 wraps to 1000; the zero test guards the modulo. Without a loop, offset 4000 in a
  // 4000 ms sound is past the end.
  if (play.nOffset > 0) {
    if (nExpectedLength != -1 && nLength < nExpectedLength && play.nOffset < nExpectedLength)
      play.nOffset = 0; // a sound shorter than expected that starts a little late plays from its start
    else if (bLoop && nLength != 0)
      play.nOffset %= nLength;
    else if (!bLoop && play.nOffset >= nLength)
      return kSoundPastEnd;
  }
  // The length came from the tables, so the file is opened only now; a start refused as past its
  // end never opens it.
  if (!sound && CreateSound(pFile, false, sound) != kSndOk)
    return kSoundFailed;
  return StartStream(nChannel, std::move(sound->decoder), play);
}

// A stream of the decoder within the memory budget; null (counted) past it.
std::shared_ptr<SoundStream> SdlSoundLib::MakeStream(std::unique_ptr<ISoundDecoder> decoder, const std::string& file)
{
  int64_t nBytes = int64_t(SoundStream::MemoryFor(decoder->GetChannels()));
  // A stream may fill the budget exactly; only going beyond it is refused.
  if (m_pMemoryUsed->load() + nBytes > m_nMemoryCap) {
    ++m_nOutOfMemory;
    CR_PRINT(g_chDebug, "[FMOD] CreateSound failed for file %s: %s", file.c_str(), GetSoundResultName(kSndErrMemory));
    return nullptr;
  }
  // The deleter holds the counter itself, not the library, so a stream that outlives the library
  // can still give its bytes back.
  std::shared_ptr<std::atomic<int64_t>> pUsed = m_pMemoryUsed;
  int64_t nUsed = pUsed->fetch_add(nBytes) + nBytes;
  m_nMemoryPeak.store(std::max(m_nMemoryPeak.load(), nUsed));
  return std::shared_ptr<SoundStream>(new SoundStream(std::move(decoder)), [pUsed, nBytes](SoundStream* p) {
    pUsed->fetch_sub(nBytes);
    delete p;
  });
}

int32_t SdlSoundLib::StartStream(int32_t nChannel, std::unique_ptr<ISoundDecoder> decoder, const PendingPlay& play)
{
  // Read before the decoder is moved into the stream, as the millisecond values below need it.
  int nRate = decoder->GetRate();
  // Made before the old sound is stopped, so a refusal leaves the channel playing. For that moment
  // both streams count against the budget.
  std::shared_ptr<SoundStream> stream = MakeStream(std::move(decoder), play.file);
  if (!stream)
    return kSoundFailed;
  stream->SetStartFrame(MsToFrames(play.nOffset, nRate));
  // Loop points count only as a pair; if either is -1, both are passed on as -1.
  bool bPoints = play.nLoopStart != -1 && play.nLoopEnd != -1;
  stream->SetLoop((play.uFlags & kSoundLoop) != 0, bPoints ? MsToFrames(play.nLoopStart, nRate) : -1,
                  bPoints ? MsToFrames(play.nLoopEnd, nRate) : -1);
  Stop(nChannel);
  VoiceStart start;
  // Volume is in percent, so 80 becomes 0.8. The minimum distance is scaled the same way: 1000
  // becomes 10.
  start.fVolume = float(play.nVolume) * 0.01f;
  start.b3D = (play.uFlags & kSoundPositional) != 0;
  start.group = GetChannelGroup(nChannel);
  start.fMinDistance = float(play.nMinDistance) * 0.01f;
  if (play.bHasPos)
    ToMixer(play.pos, start.afPos);
  Channel& channel = m_Channels[size_t(nChannel)];
  // Each start raises the serial, so a finish reported for serial 7 cannot end the sound started
  // as 8. The old serial is read before the assignment replaces it.
  channel = {stream, channel.uSerial + 1, play.nVolume};
  m_Streamer.Add(stream);
  // The mixer gets a bare pointer; the channel's shared pointer keeps the stream alive until Stop.
  m_pMixer->StartVoice(nChannel, stream.get(), channel.uSerial, start);
  return kSoundStarted;
}

SoundGroup SdlSoundLib::GetChannelGroup(int32_t nChannel) const
{
  // Before Setup the tables are empty and every channel goes to the master group. Music wins over
  // reverb, and the compressor bit matters only together with reverb.
  size_t c = size_t(nChannel);
  if (nChannel < 0 || c >= m_Music.size())
    return kGroupMaster;
  if (m_Music[c])
    return kGroupMusic;
  if (m_Reverb[c])
    return m_Compressor[c] ? kGroupReverbCompressor : kGroupReverb;
  return kGroupMaster;
}

bool SdlSoundLib::IsPlaying(int32_t nChannel)
{
  if (!IsValidChannel(nChannel))
    return false;
  // A queued start counts as playing even before its file is open.
  if (FindPending(nChannel))
    return true;
  Channel& channel = m_Channels[size_t(nChannel)];
  if (!channel.stream)
    return false;
  // Notices the end without waiting for Update, and frees the channel on the spot.
  if (m_pMixer->GetFinishedSerial(nChannel) == channel.uSerial) {
    Stop(nChannel);
    return false;
  }
  return true;
}

void SdlSoundLib::Stop(int32_t nChannel)
{
  if (!IsValidChannel(nChannel) || !m_Channels[size_t(nChannel)].stream)
    return;
  // The voice is stopped before the reference is dropped, because the mixer was given only a bare
  // pointer to the stream.
  m_pMixer->StopVoice(nChannel);
  m_Channels[size_t(nChannel)].stream.reset();
}

void SdlSoundLib::Pause(int32_t nChannel, bool bPaused)
{
  // A queued start has no voice yet, so the wish is kept with it and ProcessPending applies it
  // after the start.
  if (PendingPlay* pPlay = FindPending(nChannel))
    pPlay->bPaused = bPaused;
  else if (IsValidChannel(nChannel) && m_Channels[size_t(nChannel)].stream)
    m_pMixer->SetPaused(nChannel, bPaused);
}

int32_t SdlSoundLib::GetChannelVolume(int32_t nChannel)
{
  return IsValidChannel(nChannel) ? m_Channels[size_t(nChannel)].nVolume : 0;
}

void SdlSoundLib::SetChannelVolume(int32_t nChannel, int32_t nVolume)
{
  if (!IsValidChannel(nChannel))
    return;
  // Kept even when the channel is silent, but the next start replaces it with its own volume.
  m_Channels[size_t(nChannel)].nVolume = nVolume;
  m_pMixer->SetVolume(nChannel, float(nVolume) * 0.01f);
}

int32_t SdlSoundLib::SetLoop(int32_t nChannel, int32_t nLoopStart, int32_t nLoopEnd)
{
  if (!IsValidChannel(nChannel) || !m_Channels[size_t(nChannel)].stream)
    return 0;
  SoundStream& stream = *m_Channels[size_t(nChannel)].stream;
  // Two -1 values end the looping. Otherwise points are turned into source frames: 1000 to 3000 ms
  // at 44100 become 44100 to 132300.
  if (nLoopStart == -1 && nLoopEnd == -1)
    stream.SetLoop(false);
  else
    stream.SetLoop(true, MsToFrames(nLoopStart, stream.GetSourceRate()), MsToFrames(nLoopEnd, stream.GetSourceRate()));
  return 0;
}

void SdlSoundLib::SetChannelPosition(int32_t nChannel, const SoundVec3& pos)
{
  float afPos[3];
  ToMixer(pos, afPos);
  if (IsValidChannel(nChannel))
    m_pMixer->SetPosition(nChannel, afPos);
}

void SdlSoundLib::SetListener(const SoundVec3& pos, const SoundVec3& target)
{
  float afPos[3];
  ToMixer(pos, afPos);
  // Height is left out, so looking up or down does not tilt the listener. A target 3 away in x and
  // 4 in y gives (0.6, 0, 0.8).
  float afForward[3] = {target.x - pos.x, 0.0f, target.y - pos.y};
  float fLength = std::sqrt(afForward[0] * afForward[0] + afForward[2] * afForward[2]);
  if (fLength > 1e-6f) {
    afForward[0] /= fLength;
    afForward[2] /= fLength;
  } else {
    // Straight up, straight down or a target equal to the position leaves no direction to
    // normalise, so a fixed one along the engine's y is used.
    afForward[0] = 0.0f;
    afForward[2] = 1.0f;
  }
  m_pMixer->SetListener(afPos, afForward);
}

void SdlSoundLib::Set3DSettings(float fRolloff)
{
  m_pMixer->SetRolloff(fRolloff);
}

void SdlSoundLib::SetReverbParams(const float* pParams)
{
  // A call before Setup is dropped, not kept. Later, parameter 3 reads pParams[4], so the array
  // needs one value more than kReverbParamCount.
  if (!m_bSetupDone)
    return;
  // The late reverb has no room rolloff: the fourth value is left out.
  for (int i = 0; i < kReverbParamCount; ++i)
    m_pMixer->SetReverbParam(i, pParams[i < 3 ? i : i + 1]);
}

void SdlSoundLib::SetCompressorParams(const float* pParams)
{
  if (m_bSetupDone)
    m_pMixer->SetCompressor(pParams);
}

void SdlSoundLib::SetMasterVolume(int32_t nVolume)
{
  // Volume and mute are stored apart, so a change made while muted stays silent and is heard once
  // the mute ends.
  m_nMasterVolume = nVolume;
  m_pMixer->SetMaster(float(nVolume) * 0.01f, m_bMute);
}

bool SdlSoundLib::SetMute(bool bMute)
{
  m_bMute = bMute;
  return m_pMixer->SetMaster(float(m_nMasterVolume) * 0.01f, bMute);
}

} // namespace Corvel
