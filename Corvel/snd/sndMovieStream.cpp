// Movie audio streams.
#include "Corvel/snd/sndMovieStream.h"

#include <algorithm>

namespace Corvel {

// Takes a movie's 16-bit frames, scales them to float and resamples them into the ring that the
// mixer drains. Of a stream with more than two channels the first two are kept. Queue does not
// wait for space: when the ring is full it returns early, and the producer has to offer the
// remaining frames again.
CMovieStream::CMovieStream(int nChannels, int nRate)
    : m_nChannels(nChannels), m_Ring(std::min(nChannels, 2), SoundStream::kOutputRate),
      m_Resampler(std::min(nChannels, 2), nRate, SoundStream::kOutputRate)
{
}

int32_t CMovieStream::Queue(const int16_t* pFrames, int32_t nFrames)
{
  if (IsClosed() || nFrames <= 0)
    return 0;
  int nKept = m_Ring.GetChannels();
  float chunk[256 * 2];
  int32_t nTaken = 0;
  while (nTaken < nFrames) {
    int nIn = std::min(256, int(nFrames - nTaken));
    for (int f = 0; f < nIn; ++f)
      for (int c = 0; c < nKept; ++c)
        chunk[f * nKept + c] = float(pFrames[size_t(nTaken + f) * size_t(m_nChannels) + size_t(c)]) / 32768.0f;
    int nUsed = 0;
    while (nUsed < nIn) {
      size_t uSpace = 0;
      float* pOut = m_Ring.GetWriteSpan(&uSpace);
      // nUsed counts source frames, not resampled ones, which is the unit the caller needs.
      if (uSpace == 0)
        return nTaken + nUsed;
      int nStep = 0;
      int nMade = m_Resampler.Process(chunk + nUsed * nKept, nIn - nUsed, &nStep, pOut, int(uSpace), false);
      m_Ring.Commit(size_t(nMade));
      nUsed += nStep;
    }
    nTaken += nIn;
  }
  return nTaken;
}

} // namespace Corvel
