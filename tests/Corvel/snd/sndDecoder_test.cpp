// Sound file bytes and their decoders: WAV formats and chunks, Ogg Vorbis,
// reads at the end, and damaged files that must fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Corvel/os/osVorbis.h"
#include "Corvel/snd/sndDecoder.h"
#include "Corvel/snd/sndResult.h"
#include "Corvel/snd/sndSource.h"
#include "Corvel/snd/sndWav.h"

using namespace Corvel;

namespace {

// A decoder over the bytes, which must outlive it.
std::unique_ptr<ISoundDecoder> Decoder(const std::vector<uint8_t>& bytes)
{
  // A null pointer means the bytes were refused; the tests rely on that as the one sign of
  // failure.
  return OpenSoundDecoder(std::make_unique<SoundSource>(bytes.data(), bytes.size()));
}

// A WAV file of one format chunk (tag, bits) and the given sample bytes.
std::vector<uint8_t> RawWav(uint16_t uTag, int nChannels, int nBits, const std::vector<uint8_t>& samples,
                            bool bExtensible = false)
{
  // The helper takes no sample format, so the fields that depend on it are patched in place. Block
  // size and depth fit in their low bytes: nine 16-bit channels make 18.
  std::vector<uint8_t> out = MakeWavHeader(nChannels, 8000, uint32_t(samples.size()));
  out[20] = uint8_t(bExtensible ? 0xFE : uTag);
  out[21] = uint8_t(bExtensible ? 0xFF : 0);
  out[32] = uint8_t(nChannels * nBits / 8);
  out[34] = uint8_t(nBits);
  if (bExtensible) { // a 40-byte format chunk whose sub-format carries the tag
    // The extra bytes go in at offset 36, between the 16-byte format body and the data chunk. The
    // 22 counts what follows its own two-byte field.
    std::vector<uint8_t> extra(24, 0);
    extra[0] = 22;
    extra[8] = uint8_t(uTag);
    out[16] = 40;
    out.insert(out.begin() + 36, extra.begin(), extra.end());
  }
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

std::vector<float> DecodeAll(ISoundDecoder& decoder)
{
  // The buffer takes the full length reported, then shrinks to the frames really read. A negative
  // result counts as zero, so an error gives an empty vector.
  std::vector<float> out(size_t(decoder.GetFrames() * decoder.GetChannels()));
  int n = decoder.Read(out.data(), int(decoder.GetFrames()));
  out.resize(size_t(std::max(n, 0) * decoder.GetChannels()));
  return out;
}

} // namespace

// Each file holds one mono frame of half scale. Eight-bit samples are unsigned around 128, so 0xC0
// gives (192 - 128) / 128 = 0.5; wider integers are signed and little-endian, so 00 C0 is -16384 /
// 32768 = -0.5.
TEST(SoundDecoder, WavSampleFormats)
{
  struct Case
  {
    uint16_t uTag;
    int nBits;
    std::vector<uint8_t> bytes;
    float fExpected;
    bool bExtensible;
  } cases[] = {
      {1, 8, {0xC0}, 0.5f, false},
      {1, 16, {0x00, 0xC0}, -0.5f, false},
      {1, 24, {0x00, 0x00, 0x40}, 0.5f, false},
      {1, 32, {0x00, 0x00, 0x00, 0xC0}, -0.5f, false},
      {3, 32, {0x00, 0x00, 0x00, 0x3F}, 0.5f, false},
      {1, 16, {0x00, 0x40}, 0.5f, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = RawWav(c.uTag, 1, c.nBits, c.bytes, c.bExtensible);
    std::unique_ptr<ISoundDecoder> decoder = Decoder(file);
    ASSERT_TRUE(decoder) << c.nBits;
    EXPECT_EQ(decoder->GetFrames(), 1) << c.nBits;
    EXPECT_FLOAT_EQ(DecodeAll(*decoder)[0], c.fExpected) << c.nBits;
  }
  EXPECT_FALSE(Decoder(RawWav(2, 1, 16, {0, 0})));  // ADPCM
  EXPECT_FALSE(Decoder(RawWav(3, 1, 16, {0, 0})));  // 16-bit float
  EXPECT_FALSE(Decoder(RawWav(1, 9, 16, std::vector<uint8_t>(18)))); // nine channels
}

TEST(SoundDecoder, WavChunksAreCheckedAgainstTheFile)
{
  std::vector<float> tone(100, 0.25f);
  std::vector<uint8_t> wav = MakeWavFile(tone.data(), 100, 1, 8000);
  // A chunk of odd size before the data is skipped with its pad byte.
  std::vector<uint8_t> padded = wav;
  const uint8_t note[] = {'n', 'o', 't', 'e', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 36 is the start of the data chunk. The note's size says 3 but four bytes must be
  // skipped, or the next chunk's tag would be read one byte early.
  padded.insert(padded.begin() + 36, std::begin(note), std::end(note));
  ASSERT_TRUE(Decoder(padded));
  EXPECT_EQ(Decoder(padded)->GetFrames(), 100);
  // A data chunk claiming more than the file holds is cut to whole frames.
  std::vector<uint8_t> cut(wav.begin(), wav.end() - 51);
  // The samples take 200 bytes; removing 51 leaves 149, which is 74 two-byte frames and an odd
  // byte that is dropped.
  ASSERT_TRUE(Decoder(cut));
  EXPECT_EQ(Decoder(cut)->GetFrames(), 74);
  // A format chunk leaving the file, and files without format or data.
  std::vector<uint8_t> shortFormat(wav.begin(), wav.begin() + 30);
  EXPECT_FALSE(Decoder(shortFormat));
  std::vector<uint8_t> noData(wav.begin(), wav.begin() + 36);
  EXPECT_FALSE(Decoder(noData));
  std::vector<uint8_t> notWave = wav;
  notWave[8] = 'X';
  EXPECT_FALSE(Decoder(notWave));
}

TEST(SoundDecoder, OggVorbisRoundTripAndSeek)
{
  std::vector<float> frames(44100 * 2);
  for (size_t i = 0; i < 44100; ++i)
    frames[2 * i] = frames[2 * i + 1] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(OS::EncodeOggVorbis(frames.data(), 44100, 2, 44100, 0.5f, bytes));
  std::unique_ptr<ISoundDecoder> decoder = Decoder(bytes);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->GetChannels(), 2);
  EXPECT_EQ(decoder->GetRate(), 44100);
  EXPECT_EQ(decoder->GetFrames(), 44100);
  EXPECT_EQ(decoder->GetLengthMs(), 1000);
  std::vector<float> decoded = DecodeAll(*decoder);
  ASSERT_EQ(decoded.size(), frames.size());
  double dError = 0.0;
  // Vorbis is lossy, hence the tolerance. The first 4410 values (2205 stereo frames, 50 ms) are
  // left out of the comparison.
  for (size_t i = 4410; i < decoded.size(); ++i)
    dError = std::max(dError, double(std::fabs(decoded[i] - frames[i])));
  EXPECT_LT(dError, 0.05);
  // Seek counts frames while the vector holds interleaved samples, so frame 22050 is compared with
  // element 44100.
  ASSERT_TRUE(decoder->Seek(22050));
  float afFrame[2];
  ASSERT_EQ(decoder->Read(afFrame, 1), 1);
  EXPECT_NEAR(afFrame[0], frames[44100], 0.05);
  EXPECT_FALSE(decoder->Seek(44101));
}

TEST(SoundDecoder, ReadsAtAndPastTheEndGiveNothing)
{
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  SoundSource source(bytes, sizeof(bytes));
  uint8_t buffer[8] = {};
  size_t uCopied = 0;
  EXPECT_EQ(source.Read(3, buffer, 2, &uCopied), kSndOk);
  EXPECT_EQ(uCopied, 2u);
  // Asking for more than is left still copies what there is: two bytes arrive together with the
  // end-of-file result.
  EXPECT_EQ(source.Read(3, buffer, 8, &uCopied), kSndErrFileEof);
  EXPECT_EQ(uCopied, 2u);
  EXPECT_EQ(source.Read(5, buffer, 1, &uCopied), kSndErrFileEof);
  EXPECT_EQ(uCopied, 0u);
  EXPECT_EQ(source.Read(1u << 31, buffer, 1, &uCopied), kSndErrFileEof);
  EXPECT_EQ(uCopied, 0u);
  EXPECT_STREQ(GetSoundResultName(kSndErrFileEof), "FMOD_ERR_FILE_EOF");
  EXPECT_STREQ(GetSoundResultName(38), "unknown fmod error");
}

TEST(SoundDecoder, DamagedFilesFailOrDecodeWithoutHarm)
{
  std::vector<float> tone(4000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = float(std::sin(double(i) * 0.1));
  std::vector<uint8_t> wav = MakeWavFile(tone.data(), tone.size(), 1, 8000);
  std::vector<uint8_t> ogg;
  ASSERT_TRUE(OS::EncodeOggVorbis(tone.data(), int64_t(tone.size()), 1, 8000, 0.3f, ogg));
  // The fixed seed makes a failing round repeatable. Nothing is expected of the damaged files
  // except that opening, reading and seeking return.
  std::mt19937 random(7);
  for (const std::vector<uint8_t>* pGood : {&wav, &ogg})
    for (int n = 0; n < 300; ++n) {
      std::vector<uint8_t> bad = *pGood;
      // Every third file is first cut to a random length, possibly zero, which is why the loop
      // below checks for empty before its modulo.
      if (n % 3 == 0)
        bad.resize(random() % bad.size());
      for (int k = 0; k < 1 + n % 8 && !bad.empty(); ++k)
        bad[random() % bad.size()] = uint8_t(random());
      std::unique_ptr<ISoundDecoder> decoder = Decoder(bad);
      if (!decoder)
        continue;
      // Damage can change the channel count, so the buffer is sized from what the decoder reports.
      std::vector<float> out(4096 * size_t(decoder->GetChannels()));
      // The cap of 64 reads ends the loop even if a damaged length keeps frames coming.
      for (int nRounds = 0; nRounds < 64 && decoder->Read(out.data(), 4096) > 0; ++nRounds) {
      }
      decoder->Seek(decoder->GetFrames() / 2);
    }
}
