// Movie audio: 16-bit frames that a movie decoder pushes, mixed beside the
// engine's channels. Queue is called by the one producer thread, SetVolume
// and Close by any thread; the stream dies with the library or on Close.
#pragma once

#include <atomic>
#include <cstdint>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/snd/sndRing.h"
#include "Corvel/snd/sndStream.h"

namespace Corvel {

class ISoundStream : public virtual IRefCounted
{
public:
  // Queues interleaved frames of the stream's channels and rate; the frames
  // taken (fewer when the buffer is full, 0 once closed).
  virtual int32_t Queue(const int16_t* pFrames, int32_t nFrames) = 0;
  // Volume in percent.
  virtual void SetVolume(int32_t nVolume) = 0;
  // Ends the stream: what is queued is dropped.
  virtual void Close() = 0;
};

class CMovieStream final : public ISoundStream, public CRefCounted
{
public:
  // Up to two channels are kept; the ring holds one second.
  CMovieStream(int nChannels, int nRate);

  int32_t Queue(const int16_t* pFrames, int32_t nFrames) override;
  void SetVolume(int32_t nVolume) override { m_fVolume.store(float(nVolume) * 0.01f, std::memory_order_relaxed); }
  void Close() override { m_bClosed.store(true, std::memory_order_release); }

  // Callback side.
  FrameRing& GetRing() { return m_Ring; }
  float GetVolume() const { return m_fVolume.load(std::memory_order_relaxed); }
  bool IsClosed() const { return m_bClosed.load(std::memory_order_acquire); }
  // Set by the callback once it no longer reads the stream.
  std::atomic<bool> m_bDetached{false};

private:
  int m_nChannels;
  FrameRing m_Ring;
  LinearResampler m_Resampler;
  std::atomic<float> m_fVolume{1.0f};
  std::atomic<bool> m_bClosed{false};
};

} // namespace Corvel
