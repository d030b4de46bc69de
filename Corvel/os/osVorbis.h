// Ogg Vorbis decoding and encoding of the OS layer (libvorbisfile and
// libvorbisenc). A reader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel::OS {

// Where a reader gets its bytes: pfnRead copies up to uCount bytes from
// uOffset into pBuffer and returns how many it copied (0 at the end).
struct OggByteSource
{
  void* pUser = nullptr;
  size_t (*pfnRead)(void* pUser, uint64_t uOffset, void* pBuffer, size_t uCount) = nullptr;
  uint64_t uSize = 0;
};

class OggVorbisReader
{
public:
  // A reader over the source, or null when its bytes are no Ogg Vorbis stream.
  static OggVorbisReader* Open(const OggByteSource& source);
  ~OggVorbisReader();
  OggVorbisReader(const OggVorbisReader&) = delete;
  OggVorbisReader& operator=(const OggVorbisReader&) = delete;

  int GetChannels() const;
  int GetRate() const;
  // Frames of the whole stream.
  int64_t GetFrames() const;
  // Up to nFrames interleaved frames into pOut: the count, 0 at the end,
  // -1 when the stream is damaged beyond reading.
  int Read(float* pOut, int nFrames);
  // Moves to a frame of the stream; false when it cannot.
  bool Seek(int64_t nFrame);

  // The decoder's state (the byte callbacks reach it too).
  struct Impl;

private:
  explicit OggVorbisReader(Impl* pImpl) : m_pImpl(pImpl) {}
  Impl* m_pImpl;
};

// Encodes interleaved frames at a quality of -0.1 .. 1.0; false on failure.
bool EncodeOggVorbis(const float* pFrames, int64_t nFrames, int nChannels, int nRate, float fQuality,
                     std::vector<uint8_t>& out);

} // namespace Corvel::OS
