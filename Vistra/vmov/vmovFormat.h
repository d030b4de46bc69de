// The VMV1 movie file: little-endian header, sound tracks, frame index, and
// one zlib stream per frame. Shared by the reader, the encoder and `vmov info`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vmov {

constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kTrackSize = 12;
constexpr uint32_t kIndexEntrySize = 12;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kMaxFrames = 1000000;
constexpr uint32_t kMaxTracks = 8;
constexpr uint32_t kMaxRate = 120;
constexpr uint32_t kBlock = 16;       // luma pixels per block side
constexpr uint32_t kMaxRects = 64;    // more row runs than this merge into one rect
constexpr uint16_t kFlagAlpha = 1;
constexpr uint32_t kFrameKey = 1;

struct TrackInfo
{
  uint32_t uId = 0;
  uint32_t uRate = 0;     // samples per second
  uint16_t uChannels = 0; // 1 or 2
  uint16_t uCodec = 0;    // 0 = PCM s16
};

struct IndexEntry
{
  uint32_t uOffset = 0;
  uint32_t uSize = 0;
  uint32_t uFlags = 0;
};

struct FileHeader
{
  uint16_t uVersion = 1;
  uint16_t uFlags = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint32_t uFrames = 0;
  uint32_t uRateNum = 0;
  uint32_t uRateDiv = 1;
  uint32_t uKeyInterval = 1;
  std::vector<TrackInfo> Tracks;
  std::vector<IndexEntry> Index;

  bool HasAlpha() const { return (uFlags & kFlagAlpha) != 0; }
  uint32_t BlocksX() const { return (uWidth + kBlock - 1) / kBlock; }
  uint32_t BlocksY() const { return (uHeight + kBlock - 1) / kBlock; }
  // Bytes of one whole picture: Y, Cb, Cr and, with alpha, A.
  size_t PictureBytes() const;
  // Bytes of one stored block: Y 256, Cb 64, Cr 64 and, with alpha, A 256.
  size_t BlockBytes() const { return HasAlpha() ? 640 : 384; }
  // The largest payload a frame may inflate to: the larger picture form plus
  // one second of samples per track.
  size_t MaxPayload() const;
};

// Reads and checks header, tracks and index of a whole file; false with a
// message when any field is out of range or an entry leaves the file.
bool ParseHeader(const uint8_t* pData, size_t uSize, FileHeader& out, std::string& error);
// The header, tracks and index as bytes (the index entries as given).
std::vector<uint8_t> WriteHeader(const FileHeader& header);

// Little-endian helpers over byte buffers.
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);

} // namespace vmov
