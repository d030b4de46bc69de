// The mixer back end: its life, the output, set-up, steps and movie audio.
#include "Corvel/snd/sndSdlLib.h"

#include <chrono>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crText.h"
#include "Corvel/os/osAudio.h"
#include "Corvel/snd/sndCapture.h"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndMovieStream.h"
#include "Corvel/snd/sndResult.h"
#include "Corvel/snd/sndSdlLib_internal.h"
#include "Corvel/snd/sndStream.h"
#include "Corvel/snd/sndSystem.h"

namespace Corvel {

// Runs the back end from start-up to shutdown. Init picks the output, sizes the channel table and
// starts the threads; Setup, which needs the mixer Init made, then fills the routing tables. From
// there Update does the regular work: it moves queued starts along, frees channels whose voice has
// ended and lets go of detached movies. The mixer is pulled by just one driver at a time: the
// device callback, the capture thread or RenderBlocks.
std::atomic<bool> g_bFmodStats{false};

namespace {

constexpr int32_t kDefaultMemory = 4194304;

// Output channels of the "/a" speaker modes RAW, MONO, 2.0, QUAD, SURROUND,
// 5.1, 7.1 and PROLOGIC; stereo for none.
int SpeakerChannels(int32_t nSpeakerMode)
{
  // Mode 5 gives 6 channels; -1 and 8 both lie outside the table and give 2.
  static const int s_anChannels[8] = {2, 1, 2, 4, 5, 6, 8, 2};
  return nSpeakerMode >= 0 && nSpeakerMode < 8 ? s_anChannels[nSpeakerMode] : 2;
}

void OnAudio(void* pUser, float* pFrames, int nFrames)
{
  // pUser is the raw mixer pointer given to OpenAudioDevice, so the mixer must outlive the open
  // device.
  static_cast<CSoundMixer*>(pUser)->Render(pFrames, nFrames);
}

} // namespace

SdlSoundLib::SdlSoundLib(int32_t nMemoryBytes, Mode mode)
    : m_Mode(mode), m_nMemoryCap(nMemoryBytes > 0 ? nMemoryBytes : kDefaultMemory),
      m_pMemoryUsed(std::make_shared<std::atomic<int64_t>>(0))
{
}

SdlSoundLib::~SdlSoundLib()
{
  // The capture thread uses both the mixer and m_pCapture, so it is joined before the writer is
  // closed and before the members go.
  m_bStopCapture.store(true);
  if (m_CaptureThread.joinable())
    m_CaptureThread.join();
  OS::CloseAudioDevice(m_pDevice);
  m_Streamer.Stop();
  if (m_pCapture)
    m_pCapture->Close();
  // Callers of OpenStream may still hold references, so dropping ours would not end these streams;
  // they are closed while the mixer still exists.
  for (RCPtr<CMovieStream>& movie : m_Movies)
    movie->Close();
}

bool SdlSoundLib::OpenOutput(bool bRecording, int nOutChannels)
{
  // Recording is stereo whatever speaker mode was asked for, and its result depends on the capture
  // file alone.
  if (bRecording) {
    m_pCapture = std::make_unique<CCaptureWriter>();
    m_pMixer = std::make_unique<CSoundMixer>(2);
    return m_pCapture->Open(kCaptureFile, 2, CSoundMixer::kRate);
  }
  m_pMixer = std::make_unique<CSoundMixer>(nOutChannels);
  if (m_Mode == Mode::Manual)
    return true;
  // The callback receives the mixer itself, so the mixer has to be built first, with the same
  // channel count as the device.
  m_pDevice = OS::OpenAudioDevice(CSoundMixer::kRate, nOutChannels, kBlockFrames, &OnAudio, m_pMixer.get());
  if (!m_pDevice && nOutChannels != 2) {
    // The layout could not be had: try again in stereo.
    CR_PRINT(g_chDebug, "[SND] %d output channels: %s", nOutChannels, GetSoundResultName(kSndErrOutputCreateBuffer));
    // Replacing the mixer is possible here because the failed open left no device that could call
    // into the old one.
    m_pMixer = std::make_unique<CSoundMixer>(2);
    m_pDevice = OS::OpenAudioDevice(CSoundMixer::kRate, 2, kBlockFrames, &OnAudio, m_pMixer.get());
  }
  if (!m_pDevice)
    CR_PRINT(g_chDebug, "[SND] no sound device: %s", OS::GetAudioError());
  return m_pDevice != nullptr;
}

bool SdlSoundLib::Init(uint32_t uChannels, const uint32_t*, bool bRecording, int32_t nSpeakerMode)
{
  // On failure the channel table stays empty and no thread runs, so IsValidChannel turns down
  // every channel number.
  if (!OpenOutput(bRecording, SpeakerChannels(nSpeakerMode)))
    return false;
  // A channel number is used directly as a voice number, so the table may not be longer than the
  // mixer's voices. GetChannelCount tells the caller what was granted.
  m_Channels.resize(std::min<uint32_t>(uChannels, CSoundMixer::kMaxVoices));
  if (m_Mode == Mode::Device) {
    m_Streamer.Start();
    if (bRecording)
      m_CaptureThread = std::thread(&SdlSoundLib::RunCapture, this);
  }
  CR_PRINT(g_chDebug, "[SND] mixer back end: %zu channels, %d output channels%s", m_Channels.size(),
           m_pMixer->GetOutChannels(), bRecording ? ", recording" : "");
  return true;
}

void SdlSoundLib::Setup()
{
  size_t uCount = m_Channels.size();
  m_Reverb.assign(uCount, 0);
  m_Music.assign(uCount, 0);
  m_Compressor.assign(uCount, 0);
  for (StrID type : GetSoundTypes()) {
    int32_t nFirst = GetSoundTypeFirstChannel(type);
    uint32_t uTypeChannels = GetSoundTypeChannelCount(type);
    bool bMusic = CompareNoCase(type.c_str(), "Music") == 0;
    // A type's range is cut at the end of the table: first channel 4 with 3 channels out of 6
    // covers 4 and 5. A negative first channel skips the type. Where ranges overlap, the later
    // type wins.
    for (size_t c = size_t(std::max(nFirst, 0)); nFirst >= 0 && c < size_t(nFirst) + uTypeChannels && c < uCount; ++c) {
      m_Reverb[c] = GetSoundTypeReverb(type);
      m_Compressor[c] = GetSoundTypeCompressor(type);
      m_Music[c] = bMusic;
    }
  }
  const float afCompressor[4] = {0.0f, 50.0f, 50.0f, 0.0f};
  // Goes straight to the mixer, because SetCompressorParams ignores calls until m_bSetupDone is
  // set.
  m_pMixer->SetCompressor(afCompressor);
  LoadLengthTables("packs/sndlen.dat", "Music/filesize.txt");
  LoadLengthTables(nullptr, "CurrentLanguage/filesize.txt");
  m_bSetupDone = true;
}

void SdlSoundLib::ProcessPending()
{
  // The queue is emptied into a local list first, so requests pushed back below wait for the next
  // Update instead of being visited again or upsetting this loop.
  std::vector<PendingPlay> pending;
  pending.swap(m_Pending);
  for (PendingPlay& play : pending) {
    if (!play.sound) {
      // The first pass only starts the background open, so a queued sound begins at the second
      // Update at the earliest. If the open is refused, the request is dropped.
      if (CreateSound(play.file, true, play.sound) == kSndOk)
        m_Pending.push_back(std::move(play));
      continue;
    }
    // Acquire pairs with the release store in OpenSoundFile: once the state has left loading, the
    // decoder and result are visible here.
    int nState = play.sound->nState.load(std::memory_order_acquire);
    if (nState == kOpenLoading) {
      m_Pending.push_back(std::move(play));
    } else if (nState == kOpenError) {
      CR_PRINT(g_chDebug, "Async playing of sound %s failed with FMOD result 0x%08x", play.file.c_str(),
               unsigned(play.sound->nResult.load()));
    } else {
      // Play looks in m_Preloaded through TakeSound, so parking the opened file there hands it
      // over without a second open. The last argument is false, or the request would queue itself
      // again.
      m_Preloaded[NormaliseSoundName(play.file)] = play.sound;
      Play(play.nChannel, play.file.c_str(), play.nOffset, play.uFlags, play.nLoopStart, play.nLoopEnd,
           play.nLength, play.nMinDistance, play.bHasPos ? &play.pos : nullptr, play.nVolume, false);
      // Pause could only note the wish while the start was queued; now there is a voice to apply
      // it to.
      if (play.bPaused)
        Pause(play.nChannel, true);
    }
  }
}

bool SdlSoundLib::Update()
{
  uint32_t uStart = GetTicks();
  ProcessPending();
  // Comparing serials ties the finish to the sound now on the channel, not to an earlier one on
  // the same voice.
  for (size_t c = 0; c < m_Channels.size(); ++c)
    if (m_Channels[c].stream && m_pMixer->GetFinishedSerial(int32_t(c)) == m_Channels[c].uSerial)
      Stop(int32_t(c));
  std::erase_if(m_Movies, [](const RCPtr<CMovieStream>& movie) {
    return movie->m_bDetached.load(std::memory_order_acquire);
  });
  // False reports a slow update: 500 ms still passes, 501 does not.
  return GetTicks() - uStart <= 500;
}

void SdlSoundLib::RunCapture()
{
  using Clock = std::chrono::steady_clock;
  // Length of one block in whole microseconds; a rate of 48000, for instance, would give 10666.
  const auto kBlock = std::chrono::microseconds(int64_t(kBlockFrames) * 1000000 / CSoundMixer::kRate);
  std::vector<float> frames(size_t(kBlockFrames) * 2);
  Clock::time_point next = Clock::now();
  while (!m_bStopCapture.load()) {
    m_pMixer->Render(frames.data(), kBlockFrames);
    m_pCapture->Write(frames.data(), kBlockFrames);
    // The deadline moves by a fixed step, not from the current time, so a short delay is made up
    // by the next blocks running without sleep. Past one second the lost time is given up, which
    // avoids a long burst of rendering.
    next += kBlock;
    if (Clock::now() - next > std::chrono::seconds(1))
      next = Clock::now(); // fell far behind: keep the pace from now on
    std::this_thread::sleep_until(next);
  }
}

void SdlSoundLib::RenderBlocks(int nBlocks, std::vector<float>* pOut)
{
  // In Device mode the callback or the capture thread already pulls the mixer, so a call here does
  // nothing.
  if (m_Mode != Mode::Manual || !m_pMixer)
    return;
  int nChannels = m_pMixer->GetOutChannels();
  std::vector<float> frames(size_t(kBlockFrames) * size_t(nChannels));
  for (int i = 0; i < nBlocks; ++i) {
    // No streamer thread runs in this mode, so decoding has to be stepped before the mixer asks
    // for the frames.
    m_Streamer.Step();
    m_pMixer->Render(frames.data(), kBlockFrames);
    if (m_pCapture)
      m_pCapture->Write(frames.data(), kBlockFrames);
    // Samples are interleaved: 3 blocks in stereo append 3 * 512 * 2 = 3072 floats.
    if (pOut)
      pOut->insert(pOut->end(), frames.begin(), frames.end());
  }
}

RCPtr<ISoundStream> SdlSoundLib::OpenStream(int nChannels, int nRate)
{
  if (!m_pMixer || nChannels < 1 || nChannels > 8 || nRate < 1000 || nRate > 384000)
    return RCPtr<ISoundStream>();
  RCPtr<CMovieStream> movie = new (std::nothrow) CMovieStream(nChannels, nRate);
  // If the mixer refuses the stream, the local reference is the last one and frees it on return.
  if (!movie || !m_pMixer->AddMovie(movie.Get()))
    return RCPtr<ISoundStream>();
  m_Movies.push_back(movie);
  return RCPtr<ISoundStream>(movie.Get());
}

uint32_t SdlSoundLib::Stats::PrintStats(float, uint32_t, int32_t, char* pBuffer, uint32_t uSize)
{
  if (!g_bFmodStats.load())
    return 0;
  // Bytes are shown as whole kilobytes, so 4194304 prints as 4096.
  return FormatStats(pBuffer, uSize, "FMOD memory usage:\n  Current: %d kb\n  Maximum: %d kb\n  Out of memory fails: %d\n",
                     int32_t(m_Lib.m_pMemoryUsed->load() / 1024), int32_t(m_Lib.m_nMemoryPeak.load() / 1024),
                     m_Lib.m_nOutOfMemory.load());
}

ISoundLib* CreateSdlSoundLib(int32_t nMemoryBytes)
{
  return new (std::nothrow) SdlSoundLib(nMemoryBytes, SdlSoundLib::Mode::Device);
}

RCPtr<ISoundStream> OpenMovieSoundStream(int nChannels, int nRate)
{
  // The lock spans both the look-up and OpenStream, since Update also changes m_Movies. It is
  // recursive, so a caller may already hold it.
  std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
  CSoundSystem* pSystem = g_pSoundSystem.load();
  auto* pLib = pSystem ? dynamic_cast<SdlSoundLib*>(pSystem->GetLib()) : nullptr;
  return pLib ? pLib->OpenStream(nChannels, nRate) : RCPtr<ISoundStream>();
}

} // namespace Corvel
