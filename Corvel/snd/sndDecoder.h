// Decoders of sound files into interleaved float frames: WAV and Ogg Vorbis,
// told apart by their first bytes. A decoder is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace Corvel {

class SoundSource;

class ISoundDecoder
{
public:
  virtual ~ISoundDecoder() = default;
  virtual int GetChannels() const = 0;
  virtual int GetRate() const = 0;
  virtual int64_t GetFrames() const = 0;
  // Up to nFrames frames: the count, 0 at the end, -1 when the data is damaged.
  virtual int Read(float* pOut, int nFrames) = 0;
  // Moves to a frame; false when it lies outside the sound or cannot be reached.
  virtual bool Seek(int64_t nFrame) = 0;

  // The length in milliseconds (truncated, at most 0x7FFFFFFF).
  int32_t GetLengthMs() const
  {
    int64_t nMs = GetFrames() / GetRate() * 1000 + GetFrames() % GetRate() * 1000 / GetRate();
    return nMs > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(nMs);
  }
};

// A decoder over the source, or null when its bytes are no sound we play.
std::unique_ptr<ISoundDecoder> OpenSoundDecoder(std::unique_ptr<SoundSource> source);

} // namespace Corvel
