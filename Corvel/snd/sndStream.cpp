// Sound streams: decoding with loops, and the resampler.
#include "Corvel/snd/sndStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/snd/sndDecoder.h"

namespace Corvel {

namespace {

// Turns a decoder's frames into output-rate frames in a ring. Fill pulls a chunk through
// DecodeChunk and ReadSource, which applies the loop, then lets the resampler write straight into
// the ring's free span. Decoded frames that the resampler has not used stay in m_Source for the
// next round. The end passes down the same path: an empty decode marks the source done, the
// resampler drains, and only then is the stream ended.
constexpr int kChunkFrames = 1024;

} // namespace

LinearResampler::LinearResampler(int nChannels, int nFromRate, int nToRate)
    : m_nChannels(std::min(nChannels, 8)), m_dStep(double(nFromRate) / double(nToRate))
{
}

// The interpolation for N channels (0: any count up to 8). Positions are
// counted in input frames from the first new frame; -1 is the kept frame.
template <int N>
int LinearResampler::ProcessFrames(const float* pIn, int nIn, int* pUsed, float* pOut, int nOut, bool bEnd)
{
  const int nChannels = N > 0 ? N : m_nChannels;
  double dPos = m_dPos;
  int nMade = 0;
  // Covers the gap between the kept frame and pIn[0]: at position -0.5 the output lies halfway
  // between them.
  for (; nMade < nOut && dPos < 0.0 && nIn > 0; ++nMade, dPos += m_dStep) {
    float fFrac = float(dPos + 1.0);
    for (int c = 0; c < nChannels; ++c)
      pOut[nMade * nChannels + c] = m_afKept[c] + (pIn[c] - m_afKept[c]) * fFrac;
  }
  for (; nMade < nOut; ++nMade, dPos += m_dStep) {
    int i = int(dPos);
    // Interpolation needs the right-hand neighbour too, so the last input frame waits for the next
    // call or for Hold.
    if (i + 1 >= nIn)
      break;
    const float* pA = pIn + i * nChannels;
    float fFrac = float(dPos - double(i));
    for (int c = 0; c < nChannels; ++c)
      pOut[nMade * nChannels + c] = pA[c] + (pA[c + nChannels] - pA[c]) * fFrac;
  }
  if (bEnd && nMade < nOut)
    nMade = Hold(pIn, nIn, pOut, nMade, nOut, dPos);
  // Frames up to the one at or before the position are used up. Stopping at 5.5 uses 6 frames,
  // keeps frame 5 and goes on at -0.5; the clamp matters when a large step jumps past the input.
  int nUsed = std::clamp(int(std::floor(dPos)) + 1, 0, nIn);
  if (nUsed > 0) {
    for (int c = 0; c < nChannels; ++c)
      m_afKept[c] = pIn[(nUsed - 1) * nChannels + c];
    m_bKept = true;
  }
  m_dPos = dPos - double(nUsed);
  *pUsed = nUsed;
  return nMade;
}

// After the last input frame: that frame stands until the position passes it.
int LinearResampler::Hold(const float* pIn, int nIn, float* pOut, int nMade, int nOut, double& dPos)
{
  int nLast = nIn - 1;
  // No frame ever came in, so there is nothing to hold and the resampler is drained at once.
  if (nLast < 0 && !m_bKept) {
    m_bDrained = true;
    return nMade;
  }
  const float* pLast = nLast >= 0 ? pIn + nLast * m_nChannels : m_afKept;
  for (; nMade < nOut && dPos < double(nLast + 1); ++nMade, dPos += m_dStep)
    for (int c = 0; c < m_nChannels; ++c)
      pOut[nMade * m_nChannels + c] = pLast[c];
  if (dPos >= double(nLast + 1))
    m_bDrained = true;
  return nMade;
}

int LinearResampler::Process(const float* pIn, int nIn, int* pUsed, float* pOut, int nOut, bool bEnd)
{
  switch (m_nChannels) {
  case 1:
    return ProcessFrames<1>(pIn, nIn, pUsed, pOut, nOut, bEnd);
  case 2:
    return ProcessFrames<2>(pIn, nIn, pUsed, pOut, nOut, bEnd);
  default:
    return ProcessFrames<0>(pIn, nIn, pUsed, pOut, nOut, bEnd);
  }
}

// m_pDecoder must stay declared before the ring, the resampler and the buffer, because their
// initialisers read its channels and rate.
SoundStream::SoundStream(std::unique_ptr<ISoundDecoder> decoder)
    : m_pDecoder(std::move(decoder)), m_Ring(m_pDecoder->GetChannels(), kRingFrames),
      m_Resampler(m_pDecoder->GetChannels(), m_pDecoder->GetRate(), kOutputRate),
      m_Source(size_t(kChunkFrames) * size_t(m_pDecoder->GetChannels()))
{
}

SoundStream::~SoundStream() = default;

int SoundStream::GetSourceRate() const
{
  return m_pDecoder->GetRate();
}

void SoundStream::SetLoop(bool bLoop, int64_t nLoopStart, int64_t nLoopEnd)
{
  // The points are stored before the flag's release, so a streamer that reads the flag from this
  // call also sees its points.
  m_nLoopStart.store(nLoopStart, std::memory_order_relaxed);
  m_nLoopEnd.store(nLoopEnd, std::memory_order_relaxed);
  m_bLoop.store(bLoop, std::memory_order_release);
}

int SoundStream::ReadSource(float* pOut, int nFrames)
{
  int64_t nTotal = m_pDecoder->GetFrames();
  // The first read applies the start frame, held within the sound; a failed seek ends the stream.
  if (m_nNextFrame < 0) {
    m_nNextFrame = std::clamp<int64_t>(m_nStartFrame, 0, nTotal);
    if (m_nNextFrame > 0 && !m_pDecoder->Seek(m_nNextFrame))
      return -1;
  }
  if (!m_bLoop.load(std::memory_order_acquire))
    return m_pDecoder->Read(pOut, nFrames);
  int64_t nStart = std::clamp<int64_t>(m_nLoopStart.load(std::memory_order_relaxed), 0, nTotal);
  int64_t nEnd = m_nLoopEnd.load(std::memory_order_relaxed);
  if (nEnd < 0 || nEnd > nTotal)
    nEnd = nTotal;
  // An empty or reversed range loops the whole sound instead.
  if (nEnd <= nStart)
    nStart = 0, nEnd = nTotal;
  // Reads stop at the loop end: with the end at 5000 and the next frame at 4096, at most 904
  // frames are asked for, and the following call seeks back. The second try rewinds when the
  // decoder gives nothing before the end; two empty reads end the stream, so a sound without
  // frames cannot spin here.
  for (int nTry = 0; nTry < 2; ++nTry) {
    if (m_nNextFrame >= nEnd || nTry == 1) {
      if (!m_pDecoder->Seek(nStart))
        return -1;
      m_nNextFrame = nStart;
    }
    int n = m_pDecoder->Read(pOut, int(std::min<int64_t>(nFrames, nEnd - m_nNextFrame)));
    if (n != 0)
      return n;
  }
  return 0;
}

bool SoundStream::DecodeChunk()
{
  int n = ReadSource(m_Source.data(), kChunkFrames);
  m_nSourceFrames = std::max(n, 0);
  m_nSourceUsed = 0;
  if (n > 0 && m_nNextFrame >= 0)
    m_nNextFrame += n;
  return n > 0;
}

void SoundStream::Fill(size_t uAhead)
{
  int nChannels = m_Ring.GetChannels();
  for (int nGuard = 0; nGuard < 100000 && !m_bEnded.load(std::memory_order_relaxed); ++nGuard) {
    size_t uReadable = m_Ring.GetReadable();
    size_t uSpace = 0;
    float* pOut = m_Ring.GetWriteSpan(&uSpace);
    if (uReadable >= uAhead || uSpace == 0)
      break;
    // The source counts as done only after an empty decode, so the resampler sees bEnd with no
    // input left and finishes on its kept frame.
    if (m_nSourceUsed == m_nSourceFrames && !m_bSourceDone)
      m_bSourceDone = !DecodeChunk();
    int nUsed = 0;
    int nMade = m_Resampler.Process(&m_Source[size_t(m_nSourceUsed) * size_t(nChannels)],
                                    m_nSourceFrames - m_nSourceUsed, &nUsed, pOut,
                                    int(std::min(uSpace, uAhead - uReadable)), m_bSourceDone);
    m_nSourceUsed += nUsed;
    m_Ring.Commit(size_t(nMade));
    // Set after the commit, so a callback that sees the end also sees the last frames and does not
    // drop them.
    if (m_bSourceDone && m_Resampler.IsDrained())
      m_bEnded.store(true, std::memory_order_release);
  }
  // Also set when nothing could be decoded, so waiting for a primed stream does not last forever.
  m_bPrimed.store(true, std::memory_order_release);
}

} // namespace Corvel
