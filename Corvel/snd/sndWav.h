// WAV files: the reader of RIFF WAVE headers (integer PCM of 8, 16, 24 and
// 32 bits and 32-bit float, plain or extensible) and the writer of 16-bit PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel {

class SoundSource;

struct WavFormat
{
  int nChannels = 0;
  int nRate = 0;
  int nBits = 0;
  bool bFloat = false;
  int nBlockAlign = 0;       // bytes per frame
  uint64_t uDataOffset = 0;  // where the samples begin
  uint64_t uDataBytes = 0;   // whole frames only, never past the end of the file

  int64_t GetFrames() const { return nBlockAlign > 0 ? int64_t(uDataBytes / uint64_t(nBlockAlign)) : 0; }
};

constexpr int kWavMaxChannels = 8;

// Walks the chunks of the file; false when it is no WAVE file we play. A
// format chunk that leaves the file is refused; a data chunk that does is cut
// to the file.
bool ReadWavFormat(SoundSource& source, WavFormat& out);
// Converts frames of the format's bytes into interleaved floats.
void WavToFloat(const uint8_t* pBytes, const WavFormat& format, size_t uFrames, float* pOut);

// The 44-byte header of a 16-bit PCM file with that many bytes of samples.
std::vector<uint8_t> MakeWavHeader(int nChannels, int nRate, uint32_t uDataBytes);
// Floats clamped to -1..1 as 16-bit little-endian samples, appended.
void AppendPcm16(const float* pSamples, size_t uCount, std::vector<uint8_t>& out);
// A whole 16-bit PCM file of the interleaved frames.
std::vector<uint8_t> MakeWavFile(const float* pFrames, size_t uFrames, int nChannels, int nRate);

} // namespace Corvel
