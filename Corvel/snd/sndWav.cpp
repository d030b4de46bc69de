// WAV reading and writing.
#include "Corvel/snd/sndWav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/snd/sndSource.h"

namespace Corvel {

namespace {

// Reads and writes WAV data byte by byte, so neither the host's byte order nor alignment matters.
// ReadWavFormat fills a WavFormat, whose data offset and size tell a caller which bytes to hand to
// WavToFloat. That conversion relies on the sample sizes ParseFormat lets through and checks
// nothing itself. In the other direction MakeWavFile puts the output of AppendPcm16 behind a
// header from MakeWavHeader.
uint32_t Le32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
  return uint16_t(p[0] | p[1] << 8);
}

void PutTag(std::vector<uint8_t>& out, const char* pTag)
{
  for (; *pTag; ++pTag)
    out.push_back(uint8_t(*pTag));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t u)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(u >> (8 * i)));
}

void PutLe16(std::vector<uint8_t>& out, uint16_t u)
{
  out.push_back(uint8_t(u));
  out.push_back(uint8_t(u >> 8));
}

// The format chunk's fields; false for what we do not play.
bool ParseFormat(const uint8_t* p, uint32_t uSize, WavFormat& out)
{
  uint16_t uTag = Le16(p);
  // The sub-format lies at offset 24 and is read only when the chunk has the full 40 bytes.
  if (uTag == 0xFFFE && uSize >= 40)
    uTag = Le16(p + 24); // the sub-format's first two bytes
  out.nChannels = Le16(p + 2);
  // A rate above the int range turns negative here and fails the lower limit below.
  out.nRate = int(Le32(p + 4));
  out.nBlockAlign = Le16(p + 12);
  out.nBits = Le16(p + 14);
  out.bFloat = uTag == 3;
  bool bPcm = uTag == 1 && (out.nBits == 8 || out.nBits == 16 || out.nBits == 24 || out.nBits == 32);
  bool bFloat = uTag == 3 && out.nBits == 32;
  return (bPcm || bFloat) && out.nChannels >= 1 && out.nChannels <= kWavMaxChannels && out.nRate >= 1000 &&
         out.nRate <= 384000 && out.nBlockAlign == out.nChannels * out.nBits / 8;
}

} // namespace

bool ReadWavFormat(SoundSource& source, WavFormat& out)
{
  uint8_t head[12];
  if (source.ReadSome(0, head, 12) != 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  uint64_t uFileSize = source.GetSize();
  bool bFormat = false, bData = false;
  // The format and data chunks may come in either order; others are skipped. Each round advances
  // by at least 8 bytes, so the walk ends.
  for (uint64_t uAt = 12; uAt + 8 <= uFileSize && !(bFormat && bData);) {
    uint8_t chunk[8];
    if (source.ReadSome(uAt, chunk, 8) != 8)
      return false;
    uint64_t uSize = Le32(chunk + 4);
    uint64_t uBody = uAt + 8;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      if (uSize < 16 || uBody + uSize > uFileSize)
        return false;
      uint32_t uRead = uint32_t(std::min<uint64_t>(uSize, 40));
      if (source.ReadSome(uBody, fmt, uRead) != uRead || !ParseFormat(fmt, uRead, out))
        return false;
      bFormat = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      out.uDataOffset = uBody;
      // The loop condition keeps uBody within the file, so the subtraction cannot wrap.
      out.uDataBytes = std::min(uSize, uFileSize - uBody);
      bData = true;
    }
    // Chunks are padded to even length: a body of 5 bytes at offset 20 puts the next chunk at 26.
    uAt = uBody + uSize + (uSize & 1);
  }
  if (!bFormat || !bData)
    return false;
  // Done after the walk because the data chunk may precede the format. With 4-byte frames, 1003
  // bytes become 1000; ParseFormat has made sure that the divisor is not 0.
  out.uDataBytes -= out.uDataBytes % uint64_t(out.nBlockAlign);
  return true;
}

void WavToFloat(const uint8_t* pBytes, const WavFormat& format, size_t uFrames, float* pOut)
{
  size_t uCount = uFrames * size_t(format.nChannels);
  for (size_t i = 0; i < uCount; ++i) {
    const uint8_t* p = pBytes + i * size_t(format.nBits / 8);
    switch (format.nBits) {
    case 8:
      // 8-bit samples are unsigned with silence at 128, so 0 becomes -1.0.
      pOut[i] = float(int(p[0]) - 128) * (1.0f / 128.0f);
      break;
    case 16:
      pOut[i] = float(int16_t(Le16(p))) * (1.0f / 32768.0f);
      break;
    case 24:
      // The bytes go to the top of the word so that the shift back extends the sign: FF FF FF
      // becomes 0xFFFFFF00, then -1.
      pOut[i] = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) *
                (1.0f / 8388608.0f);
      break;
    default: {
      uint32_t u = Le32(p);
      if (format.bFloat) {
        float f;
        memcpy(&f, &u, 4);
        // NaN and infinity become silence, so they cannot spread into later sums.
        pOut[i] = std::isfinite(f) ? std::clamp(f, -8.0f, 8.0f) : 0.0f;
      } else {
        pOut[i] = float(int32_t(u)) * (1.0f / 2147483648.0f);
      }
    }
    }
  }
}

std::vector<uint8_t> MakeWavHeader(int nChannels, int nRate, uint32_t uDataBytes)
{
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 bytes of header plus the
  // samples.
  PutLe32(out, 36 + uDataBytes);
  PutTag(out, "WAVEfmt ");
  PutLe32(out, 16);
  PutLe16(out, 1);
  PutLe16(out, uint16_t(nChannels));
  PutLe32(out, uint32_t(nRate));
  PutLe32(out, uint32_t(nRate * nChannels * 2));
  PutLe16(out, uint16_t(nChannels * 2));
  PutLe16(out, 16);
  PutTag(out, "data");
  PutLe32(out, uDataBytes);
  return out;
}

void AppendPcm16(const float* pSamples, size_t uCount, std::vector<uint8_t>& out)
{
  for (size_t i = 0; i < uCount; ++i) {
    float f = std::clamp(pSamples[i], -1.0f, 1.0f);
    // The scale is symmetric: 1.0 gives 32767 and -1.0 gives -32767, so -32768 is not written.
    PutLe16(out, uint16_t(int16_t(std::lrint(f * 32767.0f))));
  }
}

std::vector<uint8_t> MakeWavFile(const float* pFrames, size_t uFrames, int nChannels, int nRate)
{
  size_t uCount = uFrames * size_t(nChannels);
  std::vector<uint8_t> out = MakeWavHeader(nChannels, nRate, uint32_t(uCount * 2));
  out.reserve(out.size() + uCount * 2);
  AppendPcm16(pFrames, uCount, out);
  return out;
}

} // namespace Corvel
