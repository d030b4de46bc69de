// What a voice plays: the frames of one sound file, decoded and brought to
// the output rate by the streamer thread ahead of the audio callback, which
// only reads them. Loop settings may change while it plays; the streamer
// applies them to what it decodes next.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/snd/sndRing.h"

namespace Corvel {

class ISoundDecoder;

// Linear interpolation of interleaved frames from one rate to another; a
// rate ratio of 1 passes the frames through unchanged.
class LinearResampler
{
public:
  LinearResampler(int nChannels, int nFromRate, int nToRate);
  // Produces up to nOut frames from the nIn frames at pIn; returns the
  // frames made and writes how many input frames it used. With bEnd (no
  // input will follow) the last frame is held to finish the interpolation.
  int Process(const float* pIn, int nIn, int* pUsed, float* pOut, int nOut, bool bEnd);
  // Everything that came in has gone out, after an end.
  bool IsDrained() const { return m_bDrained; }

private:
  template <int N> int ProcessFrames(const float* pIn, int nIn, int* pUsed, float* pOut, int nOut, bool bEnd);
  int Hold(const float* pIn, int nIn, float* pOut, int nMade, int nOut, double& dPos);

  int m_nChannels;
  double m_dStep;         // input frames per output frame
  double m_dPos = 0.0;    // of the next output frame, in input frames from the next input (-1: the kept frame)
  bool m_bKept = false;
  bool m_bDrained = false;
  float m_afKept[8] = {}; // the last input frame used
};

class SoundStream
{
public:
  static constexpr int kOutputRate = 48000;

  // Frames a stream keeps ready ahead of the callback, and its ring's size.
  static constexpr size_t kAheadFrames = kOutputRate / 2;
  static constexpr size_t kRingFrames = kAheadFrames + 4096;

  // The ring's bytes for a decoder of that many channels.
  static size_t MemoryFor(int nChannels) { return kRingFrames * size_t(nChannels) * sizeof(float); }

  explicit SoundStream(std::unique_ptr<ISoundDecoder> decoder);
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // Before the stream is handed to the streamer: the first frame to play.
  void SetStartFrame(int64_t nFrame) { m_nStartFrame = nFrame; }
  // Any time: loop between the two source frames (-1: the whole sound), or not.
  void SetLoop(bool bLoop, int64_t nLoopStart = -1, int64_t nLoopEnd = -1);
  int GetSourceRate() const;

  // Streamer: decodes until the ring holds uAhead frames or the sound ends.
  void Fill(size_t uAhead = kAheadFrames);

  // Callback: the frames, and whether more will come.
  FrameRing& GetRing() { return m_Ring; }
  bool IsPrimed() const { return m_bPrimed.load(std::memory_order_acquire); }
  bool IsFinished() const { return m_bEnded.load(std::memory_order_acquire) && m_Ring.GetReadable() == 0; }

  // Set by the callback when it lets go of the stream; the streamer then drops it.
  std::atomic<bool> m_bRetired{false};

private:
  int ReadSource(float* pOut, int nFrames);
  bool DecodeChunk();

  std::unique_ptr<ISoundDecoder> m_pDecoder;
  FrameRing m_Ring;
  LinearResampler m_Resampler;
  std::vector<float> m_Source; // decoded frames not yet resampled
  int m_nSourceFrames = 0;
  int m_nSourceUsed = 0;
  int64_t m_nStartFrame = 0;
  int64_t m_nNextFrame = -1;   // the next source frame the decoder gives, -1 before the first fill
  bool m_bSourceDone = false;
  std::atomic<bool> m_bLoop{false};
  std::atomic<int64_t> m_nLoopStart{-1};
  std::atomic<int64_t> m_nLoopEnd{-1};
  std::atomic<bool> m_bEnded{false};
  std::atomic<bool> m_bPrimed{false};
};

} // namespace Corvel
