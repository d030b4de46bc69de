// Sound files and length tables: hostile bytes must decode or fail cleanly.
// The first byte picks the reader: WAV or Ogg Vorbis through the decoder
// (read to the end, then seek and read again), the durations file, or a
// size list.
#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/snd/sndDecoder.h"
#include "Corvel/snd/sndLengths.h"
#include "Corvel/snd/sndSource.h"

using namespace Corvel;

namespace {

void Decode(const uint8_t* pData, size_t uSize)
{
  std::unique_ptr<ISoundDecoder> decoder = OpenSoundDecoder(std::make_unique<SoundSource>(pData, uSize));
  if (!decoder)
    return;
  std::vector<float> frames(1024 * size_t(decoder->GetChannels()));
  for (int nRounds = 0; nRounds < 256 && decoder->Read(frames.data(), 1024) > 0; ++nRounds) {
  }
  if (decoder->Seek(decoder->GetFrames() / 3))
    decoder->Read(frames.data(), 1024);
  decoder->GetLengthMs();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  if (uSize < 1)
    return 0;
  SoundLengthMap table;
  switch (pData[0] % 3) {
  case 0:
    Decode(pData + 1, uSize - 1);
    break;
  case 1:
    ParseSoundDurations(pData + 1, uSize - 1, "English", table);
    break;
  default:
    ParseSoundSizes(pData + 1, uSize - 1, table);
  }
  return 0;
}
