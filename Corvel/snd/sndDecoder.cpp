// The WAV and Ogg Vorbis decoders.
#include "Corvel/snd/sndDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Corvel/os/osVorbis.h"
#include "Corvel/snd/sndSource.h"
#include "Corvel/snd/sndWav.h"

namespace Corvel {

namespace {

// Turns a byte source into interleaved float frames, for WAV and Ogg Vorbis behind one interface.
// OpenSoundDecoder picks the class by the first four bytes and returns null when the format is
// unknown or its opening checks fail. The WAV class works out byte offsets from a frame cursor and
// converts in chunks, while the Ogg class passes reading and seeking on to a reader that fetches
// bytes through a callback. Each decoder owns its source.
class WavDecoder final : public ISoundDecoder
{
public:
  WavDecoder(std::unique_ptr<SoundSource> source, const WavFormat& format)
      : m_Source(std::move(source)), m_Format(format), m_Bytes(kChunkFrames * size_t(format.nBlockAlign))
  {
  }
  int GetChannels() const override { return m_Format.nChannels; }
  int GetRate() const override { return m_Format.nRate; }
  int64_t GetFrames() const override { return m_Format.GetFrames(); }

  // Returns the frames delivered, 0 at the end of the data, or -1 when the first chunk of the call
  // cannot be read.
  int Read(float* pOut, int nFrames) override
  {
    int nDone = 0;
    while (nDone < nFrames && m_nFrame < GetFrames()) {
      // A request for 10000 frames with enough data left runs as 4096, 4096 and 1808, so m_Bytes
      // never needs more than one chunk.
      size_t uFrames = size_t(std::min<int64_t>({int64_t(nFrames - nDone), GetFrames() - m_nFrame, kChunkFrames}));
      uint64_t uAt = m_Format.uDataOffset + uint64_t(m_nFrame) * uint64_t(m_Format.nBlockAlign);
      size_t uBytes = uFrames * size_t(m_Format.nBlockAlign);
      // A short read discards its whole chunk and leaves the cursor at that chunk's start. Frames
      // from earlier chunks are still returned, and the next call tries the same place again.
      if (m_Source->ReadSome(uAt, m_Bytes.data(), uBytes) != uBytes)
        return nDone > 0 ? nDone : -1;
      WavToFloat(m_Bytes.data(), m_Format, uFrames, pOut + size_t(nDone) * size_t(m_Format.nChannels));
      nDone += int(uFrames);
      m_nFrame += int64_t(uFrames);
    }
    return nDone;
  }

  bool Seek(int64_t nFrame) override
  {
    // The position just past the last frame is allowed; Read then returns 0.
    if (nFrame < 0 || nFrame > GetFrames())
      return false;
    m_nFrame = nFrame;
    return true;
  }

private:
  static constexpr int64_t kChunkFrames = 4096;

  std::unique_ptr<SoundSource> m_Source;
  WavFormat m_Format;
  std::vector<uint8_t> m_Bytes;
  int64_t m_nFrame = 0;
};

class OggDecoder final : public ISoundDecoder
{
public:
  explicit OggDecoder(std::unique_ptr<SoundSource> source) : m_Source(std::move(source)) {}
  // Runs before m_Source is destroyed, so the source outlives the reader that was given a raw
  // pointer to it.
  ~OggDecoder() override { delete m_pReader; }

  // Must succeed before the other methods are called, since they use m_pReader unchecked. A reader
  // rejected for its channels or rate is freed by the destructor.
  bool Open()
  {
    OS::OggByteSource bytes;
    bytes.pUser = m_Source.get();
    bytes.pfnRead = [](void* pUser, uint64_t uOffset, void* pBuffer, size_t uCount) {
      return static_cast<SoundSource*>(pUser)->ReadSome(uOffset, pBuffer, uCount);
    };
    bytes.uSize = m_Source->GetSize();
    m_pReader = OS::OggVorbisReader::Open(bytes);
    return m_pReader && m_pReader->GetChannels() <= kWavMaxChannels && m_pReader->GetRate() >= 1000 &&
           m_pReader->GetRate() <= 384000;
  }
  int GetChannels() const override { return m_pReader->GetChannels(); }
  int GetRate() const override { return m_pReader->GetRate(); }
  int64_t GetFrames() const override { return m_pReader->GetFrames(); }
  int Read(float* pOut, int nFrames) override { return m_pReader->Read(pOut, nFrames); }
  bool Seek(int64_t nFrame) override { return nFrame >= 0 && nFrame <= GetFrames() && m_pReader->Seek(nFrame); }

private:
  std::unique_ptr<SoundSource> m_Source;
  OS::OggVorbisReader* m_pReader = nullptr;
};

} // namespace

std::unique_ptr<ISoundDecoder> OpenSoundDecoder(std::unique_ptr<SoundSource> source)
{
  uint8_t magic[4] = {};
  // ReadSome takes an explicit offset, so the decoders can start again from byte 0 after this look
  // at the magic.
  if (!source || source->ReadSome(0, magic, 4) != 4)
    return nullptr;
  if (memcmp(magic, "RIFF", 4) == 0) {
    WavFormat format;
    if (!ReadWavFormat(*source, format) || format.GetFrames() == 0)
      return nullptr;
    return std::unique_ptr<ISoundDecoder>(new (std::nothrow) WavDecoder(std::move(source), format));
  }
  if (memcmp(magic, "OggS", 4) == 0) {
    std::unique_ptr<OggDecoder> decoder(new (std::nothrow) OggDecoder(std::move(source)));
    if (decoder && decoder->Open())
      return decoder;
  }
  return nullptr;
}

} // namespace Corvel
