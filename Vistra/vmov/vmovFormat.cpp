// Header, track table and frame index of VMV1 files.
#include "Vistra/vmov/vmovFormat.h"

#include <cstdio>
#include <cstring>

namespace vmov {

size_t FileHeader::PictureBytes() const
{
  // Both sides are even, as CheckFields demands, so a quarter of the luma size is exactly one
  // chroma plane. A 640 x 480 picture takes 307200 + 2 * 76800 = 460800 bytes, or 768000 with
  // alpha.
  size_t uLuma = size_t(uWidth) * uHeight;
  return uLuma + 2 * (uLuma / 4) + (HasAlpha() ? uLuma : 0);
}

size_t FileHeader::MaxPayload() const
{
  size_t uBlocks = size_t(BlocksX()) * BlocksY();
  // A delta frame that changes each block: a count, then four bytes of coordinates and the pixels
  // per block. At 640 x 480 without alpha that is 4 + 1200 * 388 = 465604, more than the plain
  // picture.
  size_t uDelta = 4 + uBlocks * (4 + BlockBytes());
  size_t uMax = uDelta > PictureBytes() ? uDelta : PictureBytes();
  // Each track adds its sample count and one second of 16-bit samples, 192004 bytes for 48000 Hz
  // stereo.
  for (const TrackInfo& t : Tracks)
    uMax += 4 + size_t(t.uRate) * t.uChannels * 2;
  return uMax;
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
  // Low byte first on any host: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}

namespace {

bool Fail(std::string& error, const char* pText)
{
  error = pText;
  return false;
}

bool CheckFields(const FileHeader& h, std::string& error)
{
  if (h.uVersion != 1)
    return Fail(error, "unsupported VMV1 version");
  if ((h.uFlags & ~kFlagAlpha) != 0)
    return Fail(error, "unknown header flags");
  // The OR has its low bit set if either side is odd. Odd sides are refused because chroma planes
  // have half the width and height.
  if (h.uWidth < 2 || h.uWidth > kMaxSide || h.uHeight < 2 || h.uHeight > kMaxSide || (h.uWidth | h.uHeight) & 1)
    return Fail(error, "frame size out of range");
  if (h.uFrames < 1 || h.uFrames > kMaxFrames)
    return Fail(error, "frame count out of range");
  // The rate must lie between 1 and kMaxRate frames per second. It is compared by multiplying in
  // 64 bits, without rounding or overflow: 30000/1001 passes as 30000 is at least 1001 and at most
  // 120120.
  if (h.uRateNum < 1 || h.uRateDiv < 1 || uint64_t(h.uRateNum) < h.uRateDiv ||
      uint64_t(h.uRateNum) > uint64_t(h.uRateDiv) * kMaxRate)
    return Fail(error, "frame rate out of range");
  if (h.uKeyInterval < 1)
    return Fail(error, "key interval out of range");
  return true;
}

bool ReadTracks(const uint8_t* p, uint32_t uCount, FileHeader& h, std::string& error)
{
  // Does no bounds check of its own; ParseHeader has already made sure that the table lies inside
  // the file.
  for (uint32_t i = 0; i < uCount; ++i, p += kTrackSize) {
    TrackInfo t{GetU32(p), GetU32(p + 4), GetU16(p + 8), GetU16(p + 10)};
    if (t.uRate < 8000 || t.uRate > 192000 || t.uChannels < 1 || t.uChannels > 2 || t.uCodec != 0)
      return Fail(error, "bad sound track");
    h.Tracks.push_back(t);
  }
  return true;
}

bool ReadIndex(const uint8_t* p, uint64_t uIndexEnd, uint64_t uFileSize, FileHeader& h, std::string& error)
{
  h.Index.resize(h.uFrames);
  for (uint32_t i = 0; i < h.uFrames; ++i, p += kIndexEntrySize) {
    IndexEntry e{GetU32(p), GetU32(p + 4), GetU32(p + 8)};
    // Frame data may not reach into the header or index. The sum is taken in 64 bits, since offset
    // 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32.
    if (e.uOffset < uIndexEnd || uint64_t(e.uOffset) + e.uSize > uFileSize) {
      char text[64];
      snprintf(text, sizeof text, "frame %u lies outside the file", i + 1);
      return Fail(error, text);
    }
    h.Index[i] = e;
  }
  // A delta frame changes an existing picture, and before frame 1 there is none. GetKeyFrame also
  // relies on this when it stops at 1.
  if (!(h.Index[0].uFlags & kFrameKey))
    return Fail(error, "frame 1 is not a key frame");
  return true;
}

} // namespace

bool ParseHeader(const uint8_t* pData, size_t uSize, FileHeader& h, std::string& error)
{
  // Clears tracks left from an earlier parse, as ReadTracks appends. After a failure h may be
  // partly filled.
  h = FileHeader();
  if (uSize < kHeaderSize || memcmp(pData, "VMV1", 4) != 0)
    return Fail(error, "not a VMV1 file");
  h.uVersion = GetU16(pData + 4);
  h.uFlags = GetU16(pData + 6);
  h.uWidth = GetU32(pData + 8);
  h.uHeight = GetU32(pData + 12);
  h.uFrames = GetU32(pData + 16);
  h.uRateNum = GetU32(pData + 20);
  h.uRateDiv = GetU32(pData + 24);
  h.uKeyInterval = GetU32(pData + 28);
  uint32_t uTracks = GetU32(pData + 32);
  // The frame count must be checked before it sizes the index.
  if (!CheckFields(h, error))
    return false;
  if (uTracks > kMaxTracks)
    return Fail(error, "too many sound tracks");
  uint64_t uIndexAt = kHeaderSize + uint64_t(uTracks) * kTrackSize;
  // One track and 300 frames put the index at 36 + 12 = 48 and its end at 48 + 3600 = 3648.
  uint64_t uIndexEnd = uIndexAt + uint64_t(h.uFrames) * kIndexEntrySize;
  if (uIndexEnd > uSize)
    return Fail(error, "the frame index lies outside the file");
  return ReadTracks(pData + kHeaderSize, uTracks, h, error) &&
         ReadIndex(pData + uIndexAt, uIndexEnd, uSize, h, error);
}

std::vector<uint8_t> WriteHeader(const FileHeader& h)
{
  // Field order and widths must match ParseHeader. The fixed part comes to 4 + 2 + 2 + 7 * 4 = 36
  // bytes, which is kHeaderSize.
  std::vector<uint8_t> out = {'V', 'M', 'V', '1'};
  PutU16(out, h.uVersion);
  PutU16(out, h.uFlags);
  for (uint32_t v : {h.uWidth, h.uHeight, h.uFrames, h.uRateNum, h.uRateDiv, h.uKeyInterval, uint32_t(h.Tracks.size())})
    PutU32(out, v);
  for (const TrackInfo& t : h.Tracks) {
    PutU32(out, t.uId);
    PutU32(out, t.uRate);
    PutU16(out, t.uChannels);
    PutU16(out, t.uCodec);
  }
  for (const IndexEntry& e : h.Index) {
    PutU32(out, e.uOffset);
    PutU32(out, e.uSize);
    PutU32(out, e.uFlags);
  }
  return out;
}

} // namespace vmov
