// Encoding pictures and sound tracks into VMV1 files.
#include "Vistra/vmov/vmovWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "Vistra/vmov/vmovFormat.h"

namespace vmov {

namespace {

// Converts RGBA pictures to YCbCr planes and back, and packs planes and samples into a movie file.
// Encode checks the input, builds each frame's raw payload as a key or delta picture followed by
// every track's sound, and deflates it. Offsets can be filled in only once all compressed sizes
// are known, so the header is written last and the payloads are appended behind it. The Append
// helpers share no state; the order of their calls is the byte layout.
uint8_t ToByte(double v)
{
  return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// Bytes of block (bx, by) of one plane, n × n, zero outside the plane.
void AppendBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& plane, uint32_t uW, uint32_t uH,
                 uint32_t n, uint32_t bx, uint32_t by)
{
  // Padding keeps every block at n × n bytes: in a plane 20 wide, block 1 spans columns 16 to 31
  // and columns 20 to 31 are written as zero.
  for (uint32_t y = by * n; y < by * n + n; ++y)
    for (uint32_t x = bx * n; x < bx * n + n; ++x)
      out.push_back(x < uW && y < uH ? plane[size_t(y) * uW + x] : 0);
}

bool BlockDiffers(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t uW, uint32_t uH,
                  uint32_t n, uint32_t bx, uint32_t by)
{
  // Compares only the part inside the plane, 4 bytes a row for block 1 of a plane 20 wide. bx * n
  // must not exceed uW, or the unsigned subtraction wraps.
  for (uint32_t y = by * n; y < std::min(by * n + n, uH); ++y) {
    size_t uAt = size_t(y) * uW + bx * n;
    if (memcmp(&a[uAt], &b[uAt], std::min(n, uW - bx * n)) != 0)
      return true;
  }
  return false;
}

void AppendKey(std::vector<uint8_t>& out, const Picture& p)
{
  // Whole planes without padding, in the same plane order as a delta's blocks; an empty A adds
  // nothing.
  for (const std::vector<uint8_t>* plane : {&p.Y, &p.Cb, &p.Cr, &p.A})
    out.insert(out.end(), plane->begin(), plane->end());
}

void AppendDelta(std::vector<uint8_t>& out, const Picture& p, const Picture& prev)
{
  // Rounds up so that a partial edge block counts: width 20 gives 2. Chroma is half size, so its 8
  // × 8 block covers the same area as a 16 × 16 luma block and one index serves all planes.
  uint32_t w = p.uWidth, h = p.uHeight, nBx = (w + 15) / 16, nBy = (h + 15) / 16;
  std::vector<uint32_t> changed;
  // Comparing with the source picture instead of a decoded one is exact, because blocks are stored
  // without loss. Equal pictures give a count of 0.
  for (uint32_t by = 0; by < nBy; ++by)
    for (uint32_t bx = 0; bx < nBx; ++bx)
      if (BlockDiffers(p.Y, prev.Y, w, h, 16, bx, by) || BlockDiffers(p.Cb, prev.Cb, w / 2, h / 2, 8, bx, by) ||
          BlockDiffers(p.Cr, prev.Cr, w / 2, h / 2, 8, bx, by) ||
          (!p.A.empty() && BlockDiffers(p.A, prev.A, w, h, 16, bx, by)))
        changed.push_back(by * nBx + bx);
  PutU32(out, uint32_t(changed.size()));
  for (uint32_t b : changed) {
    // Column, then row: with 5 blocks across, index 7 becomes (2, 1).
    PutU16(out, uint16_t(b % nBx));
    PutU16(out, uint16_t(b / nBx));
  }
  // Block data follows the complete coordinate list, in the same order. Each block takes 384
  // bytes, or 640 with alpha.
  for (uint32_t b : changed) {
    uint32_t bx = b % nBx, by = b / nBx;
    AppendBlock(out, p.Y, w, h, 16, bx, by);
    AppendBlock(out, p.Cb, w / 2, h / 2, 8, bx, by);
    AppendBlock(out, p.Cr, w / 2, h / 2, 8, bx, by);
    if (!p.A.empty())
      AppendBlock(out, p.A, w, h, 16, bx, by);
  }
}

// Frame i (0-based) carries samples floor(i·rate·D/N) up to floor((i+1)·rate·D/N).
void AppendSound(std::vector<uint8_t>& out, const EncodeSettings& s, const std::vector<SoundTrack>& tracks, uint64_t i)
{
  for (const SoundTrack& t : tracks) {
    uint64_t uTotal = t.Samples.size() / t.uChannels;
    // Both ends are computed from the frame number, so rounding never drifts: 44100 Hz at 24/1
    // gives frame 0 1837 samples and frame 1 1838. Past the track's end both clip to uTotal.
    uint64_t uFrom = std::min(i * t.uRate * s.uRateDiv / s.uRateNum, uTotal);
    uint64_t uTo = std::min((i + 1) * t.uRate * s.uRateDiv / s.uRateNum, uTotal);
    // Written even when 0, because SendSound expects a count for each track in the header.
    PutU32(out, uint32_t(uTo - uFrom));
    for (uint64_t k = uFrom * t.uChannels; k < uTo * t.uChannels; ++k)
      PutU16(out, uint16_t(t.Samples[k]));
  }
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in)
{
  // compressBound gives the worst case; compress2 then replaces uSize with the real length, which
  // the resize below needs.
  uLongf uSize = compressBound(uLong(in.size()));
  std::vector<uint8_t> out(uSize);
  compress2(out.data(), &uSize, in.data(), uLong(in.size()), 9);
  out.resize(uSize);
  return out;
}

bool CheckInput(const EncodeSettings& s, const std::vector<Picture>& frames, const std::vector<SoundTrack>& tracks,
                std::string& error)
{
  size_t uLuma = size_t(s.uWidth) * s.uHeight;
  // The block and plane helpers index by the movie's size without checks, so each plane has to
  // match it here. A must be empty when the movie has no alpha.
  for (const Picture& p : frames)
    if (p.uWidth != s.uWidth || p.uHeight != s.uHeight || p.Y.size() != uLuma || p.Cb.size() != uLuma / 4 ||
        p.Cr.size() != uLuma / 4 || p.A.size() != (s.bAlpha ? uLuma : 0)) {
      error = "a picture does not match the movie's size";
      return false;
    }
  // AppendSound divides by uChannels, so zero has to be refused before any frame is built.
  for (const SoundTrack& t : tracks)
    if (t.uChannels < 1 || t.uChannels > 2 || t.uRate < 8000 || t.uRate > 192000) {
      error = "sound tracks must be mono or stereo at 8000 to 192000 Hz";
      return false;
    }
  return true;
}

} // namespace

Picture FromRgba(const uint8_t* pRgba, uint32_t w, uint32_t h, bool bAlpha)
{
  Picture p;
  p.uWidth = w, p.uHeight = h;
  p.Y.resize(size_t(w) * h);
  p.Cb.resize(size_t(w / 2) * (h / 2));
  p.Cr.resize(p.Cb.size());
  if (bAlpha)
    p.A.resize(p.Y.size());
  // Chroma stays unrounded at full size so that each 2 × 2 average is rounded only once.
  std::vector<double> cb(p.Y.size()), cr(p.Y.size());
  for (size_t i = 0; i < p.Y.size(); ++i) {
    double r = pRgba[4 * i], g = pRgba[4 * i + 1], b = pRgba[4 * i + 2];
    // Black gives 16 and white 235. The chroma weights cancel out for greys, leaving 128.
    p.Y[i] = ToByte(16 + 0.256788 * r + 0.504129 * g + 0.097906 * b);
    cb[i] = 128 - 0.148223 * r - 0.290993 * g + 0.439216 * b;
    cr[i] = 128 + 0.439216 * r - 0.367788 * g - 0.071427 * b;
    if (bAlpha)
      p.A[i] = pRgba[4 * i + 3];
  }
  for (uint32_t y = 0; y < h / 2; ++y)
    for (uint32_t x = 0; x < w / 2; ++x) {
      // a is the top left pixel of the 2 × 2 square and b the one directly below it.
      size_t a = size_t(2 * y) * w + 2 * x, b = a + w;
      p.Cb[size_t(y) * (w / 2) + x] = ToByte((cb[a] + cb[a + 1] + cb[b] + cb[b + 1]) / 4);
      p.Cr[size_t(y) * (w / 2) + x] = ToByte((cr[a] + cr[a + 1] + cr[b] + cr[b + 1]) / 4);
    }
  return p;
}

std::vector<uint8_t> ToRgba(uint32_t w, uint32_t h, const uint8_t* pY, uint32_t uYPitch, const uint8_t* pCb,
                            const uint8_t* pCr, uint32_t uCPitch, const uint8_t* pA)
{
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double Y = pY[size_t(y) * uYPitch + x] / 255.0;
      // Each chroma sample is repeated over 2 × 2 pixels without blending: columns 6 and 7 both
      // read column 3.
      double cb = pCb[size_t(y / 2) * uCPitch + x / 2] / 255.0, cr = pCr[size_t(y / 2) * uCPitch + x / 2] / 255.0;
      uint8_t* o = &out[(size_t(y) * w + x) * 4];
      // The constants at the end of each sum fold in the offsets of Y and chroma; ToByte clamps
      // colours that fall outside the range.
      o[0] = ToByte(255 * (1.164123535 * Y + 1.595794678 * cr - 0.87065506));
      o[1] = ToByte(255 * (1.164123535 * Y - 0.813476563 * cr - 0.391448975 * cb + 0.529705048));
      o[2] = ToByte(255 * (1.164123535 * Y + 2.017822266 * cb - 1.081668854));
      o[3] = pA ? pA[size_t(y) * uYPitch + x] : 255;
    }
  return out;
}

bool Encode(const EncodeSettings& s, const std::vector<Picture>& frames, const std::vector<SoundTrack>& tracks,
            std::vector<uint8_t>& out, std::string& error)
{
  FileHeader h;
  h.uFlags = s.bAlpha ? kFlagAlpha : 0;
  h.uWidth = s.uWidth, h.uHeight = s.uHeight, h.uFrames = uint32_t(frames.size());
  h.uRateNum = s.uRateNum, h.uRateDiv = s.uRateDiv, h.uKeyInterval = s.uKeyInterval;
  for (const SoundTrack& t : tracks)
    h.Tracks.push_back(TrackInfo{t.uId, t.uRate, t.uChannels, 0});
  // CheckInput is not reached with too many tracks, so an empty error identifies that case. This
  // relies on the caller passing error in empty.
  if (tracks.size() > kMaxTracks || !CheckInput(s, frames, tracks, error))
    return error.empty() ? (error = "too many sound tracks", false) : false;
  std::vector<std::vector<uint8_t>> payloads;
  for (size_t i = 0; i < frames.size(); ++i) {
    // An interval of 0 acts as 1 here. Frame 0 is always a key, so frames[i - 1] exists for every
    // delta; an interval of 30 puts keys at 0, 30 and 60.
    bool bKey = i % std::max(s.uKeyInterval, 1u) == 0;
    std::vector<uint8_t> raw;
    bKey ? AppendKey(raw, frames[i]) : AppendDelta(raw, frames[i], frames[i - 1]);
    AppendSound(raw, s, tracks, i);
    payloads.push_back(Deflate(raw));
    h.Index.push_back(IndexEntry{0, uint32_t(payloads.back().size()), bKey ? kFrameKey : 0});
  }
  // Payloads start right behind the header, track table and index, whose sizes depend only on the
  // counts, so this sum must equal the length WriteHeader produces.
  uint64_t uAt = kHeaderSize + kTrackSize * tracks.size() + kIndexEntrySize * frames.size();
  for (IndexEntry& e : h.Index) {
    e.uOffset = uint32_t(uAt);
    uAt += e.uSize;
  }
  out = WriteHeader(h);
  for (const std::vector<uint8_t>& p : payloads)
    out.insert(out.end(), p.begin(), p.end());
  // The reader's checks are the format's: what it refuses was never a movie.
  FileHeader check;
  // On false, out still holds the refused bytes, so callers must go by the result.
  return ParseHeader(out.data(), out.size(), check, error);
}

} // namespace vmov
