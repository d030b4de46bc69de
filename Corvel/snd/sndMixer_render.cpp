// The mixer's audio side: one block of voices, movies, groups and output.
#include "Corvel/snd/sndMixer.h"

#include <algorithm>
#include <cstring>

#include "Corvel/snd/sndMovieStream.h"
#include "Corvel/snd/sndStream.h"

namespace Corvel {

namespace {

// Adds frames of one or two source channels with gains that move linearly
// from the previous to the target values over the block.
void AddFrames(const float* pIn, int nSourceChannels, int nFrames, int nFirst, int nBlock, const float (*pFrom)[2],
               const float (*pTo)[2], float* pL, float* pR)
{
  // The ramp is measured over the whole block, not over this call, so a block read in two spans
  // keeps one slope: a second span starting at frame 256 of 1024 begins at t = 0.25. t stays below
  // 1, and the next block starts exactly at the target.
  float fStep = 1.0f / float(nBlock);
  for (int i = 0; i < nFrames; ++i) {
    float t = float(nFirst + i) * fStep;
    const float* pFrame = pIn + size_t(i) * size_t(nSourceChannels);
    float a = pFrame[0], b = nSourceChannels > 1 ? pFrame[1] : 0.0f;
    float g00 = pFrom[0][0] + (pTo[0][0] - pFrom[0][0]) * t, g01 = pFrom[0][1] + (pTo[0][1] - pFrom[0][1]) * t;
    float g10 = pFrom[1][0] + (pTo[1][0] - pFrom[1][0]) * t, g11 = pFrom[1][1] + (pTo[1][1] - pFrom[1][1]) * t;
    pL[nFirst + i] += a * g00 + b * g10;
    pR[nFirst + i] += a * g01 + b * g11;
  }
}

} // namespace

void CSoundMixer::MixVoice(Voice& voice, int nChannel, int nFrames)
{
  SoundStream* pStream = voice.pStream;
  // A paused voice consumes nothing and keeps its gains, so it resumes at the same frame.
  if (!pStream || voice.settings.bPaused || !pStream->IsPrimed())
    return;
  FrameRing& ring = pStream->GetRing();
  float afTarget[2][2];
  TargetGains(voice, ring.GetChannels(), afTarget);
  float* pL = Bus(voice.settings.group, 0);
  float* pR = Bus(voice.settings.group, 1);
  int nDone = 0;
  // A read span ends where the ring wraps, so a block may need more than one.
  while (nDone < nFrames) {
    size_t uReady = 0;
    const float* pIn = ring.GetReadSpan(&uReady);
    int nTake = int(std::min<size_t>(uReady, size_t(nFrames - nDone)));
    // Nothing is ready, and the audio thread must not wait; the rest of the block gets no sound
    // from this voice.
    if (nTake == 0)
      break;
    AddFrames(pIn, ring.GetChannels(), nTake, nDone, nFrames, voice.afGain, afTarget, pL, pR);
    ring.Consume(size_t(nTake));
    nDone += nTake;
  }
  memcpy(voice.afGain, afTarget, sizeof(afTarget));
  // A stream whose last frame exactly fills a block is detached in the next one, where nothing is
  // left to read. Detach comes last because the stream may not be touched after it.
  if (nDone < nFrames && pStream->IsFinished())
    Detach(voice, nChannel, true);
}

void CSoundMixer::MixMovies(int nFrames)
{
  float* pL = Bus(kGroupMaster, 0);
  float* pR = Bus(kGroupMaster, 1);
  for (CMovieStream*& pMovie : m_apMovies) {
    if (!pMovie)
      continue;
    // Checked before any read, so frames still queued at Close are dropped and the slot is free
    // for another movie.
    if (pMovie->IsClosed()) {
      pMovie->m_bDetached.store(true, std::memory_order_release);
      pMovie = nullptr;
      continue;
    }
    FrameRing& ring = pMovie->GetRing();
    float fVolume = pMovie->GetVolume();
    bool bStereo = ring.GetChannels() > 1;
    float afGain[2][2] = {{fVolume, bStereo ? 0.0f : fVolume}, {0.0f, bStereo ? fVolume : 0.0f}};
    for (int nDone = 0; nDone < nFrames;) {
      size_t uReady = 0;
      const float* pIn = ring.GetReadSpan(&uReady);
      int nTake = int(std::min<size_t>(uReady, size_t(nFrames - nDone)));
      if (nTake == 0)
        break;
      // The same gains serve as start and target, so a movie's volume changes in a step at a
      // block's start.
      AddFrames(pIn, ring.GetChannels(), nTake, nDone, nFrames, afGain, afGain, pL, pR);
      ring.Consume(size_t(nTake));
      nDone += nTake;
    }
  }
}

// The compressor's group feeds the reverb's group; the reverb and the music
// group feed the master.
void CSoundMixer::MixGroups(int nFrames)
{
  float* pCompL = Bus(kGroupReverbCompressor, 0);
  float* pCompR = Bus(kGroupReverbCompressor, 1);
  // The order matters: the compressor must finish before its group is added to the reverb's input,
  // and that sum must be complete before the reverb runs.
  m_Compressor.Process(pCompL, pCompR, nFrames);
  float* pRevL = Bus(kGroupReverb, 0);
  float* pRevR = Bus(kGroupReverb, 1);
  float* pMusicL = Bus(kGroupMusic, 0);
  float* pMusicR = Bus(kGroupMusic, 1);
  float* pL = Bus(kGroupMaster, 0);
  float* pR = Bus(kGroupMaster, 1);
  for (int i = 0; i < nFrames; ++i) {
    pRevL[i] += pCompL[i];
    pRevR[i] += pCompR[i];
    pL[i] += pMusicL[i];
    pR[i] += pMusicR[i];
  }
  m_Reverb.Process(pRevL, pRevR, pL, pR, nFrames);
}

void CSoundMixer::RenderBlock(float* pOut, int nFrames)
{
  Command command;
  // Emptying the queue first lets the whole block be mixed with one set of settings.
  while (m_Commands.Pop(command))
    Apply(command);
  for (int g = 0; g < kGroupCount * 2; ++g)
    std::fill_n(&m_Bus[size_t(g) * kMaxBlock], nFrames, 0.0f);
  for (int c = 0; c < kMaxVoices; ++c)
    MixVoice(m_Voices[c], c, nFrames);
  MixMovies(nFrames);
  MixGroups(nFrames);
  // Muting acts only on the output, so voices go on consuming frames and finish on time.
  float fMaster = m_bMute ? 0.0f : m_fMaster;
  const float* pL = Bus(kGroupMaster, 0);
  const float* pR = Bus(kGroupMaster, 1);
  for (int i = 0; i < nFrames; ++i) {
    float* pFrame = pOut + size_t(i) * size_t(m_nOutChannels);
    float fL = std::clamp(pL[i] * fMaster, -1.0f, 1.0f);
    float fR = std::clamp(pR[i] * fMaster, -1.0f, 1.0f);
    if (m_nOutChannels == 1) {
      pFrame[0] = (fL + fR) * 0.5f;
      continue;
    }
    pFrame[0] = fL;
    pFrame[1] = fR;
    // Output channels beyond the first two carry no sound but still have to be written.
    std::fill(pFrame + 2, pFrame + m_nOutChannels, 0.0f);
  }
}

void CSoundMixer::Render(float* pOut, int nFrames)
{
  for (int nDone = 0; nDone < nFrames;) {
    // The buses hold kMaxBlock frames, so a request for 2500 is rendered as 1024, 1024 and 452,
    // with commands applied before each part.
    int nBlock = std::min(nFrames - nDone, kMaxBlock);
    RenderBlock(pOut + size_t(nDone) * size_t(m_nOutChannels), nBlock);
    nDone += nBlock;
  }
}

} // namespace Corvel
