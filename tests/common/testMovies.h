// Small VMV1 movies made in memory, and caller planes to decode them into:
// shared by the movie format's tests, the players' tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/vmov/vmovMovie.h"
#include "Vistra/vmov/vmovWriter.h"

namespace testmov {

// Picture n of a test movie: a still ground whose block (n % bx, n / bx % by)
// takes a colour of its own, so every frame after the first changes one block.
inline vmov::Picture MakePicture(uint32_t w, uint32_t h, uint32_t n, bool bAlpha)
{
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  uint32_t nBx = (w + 15) / 16, nBy = (h + 15) / 16, bx = n % nBx, by = n / nBx % nBy;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      bool bMark = n > 0 && x / 16 == bx && y / 16 == by;
      p[0] = uint8_t(bMark ? 40 * n : x * 7);
      p[1] = uint8_t(bMark ? 255 - 13 * n : y * 5);
      p[2] = uint8_t(bMark ? 90 + n : (x ^ y) * 3);
      p[3] = uint8_t(bMark ? 255 - n : x + y);
    }
  return vmov::FromRgba(rgba.data(), w, h, bAlpha);
}

struct MovieSpec
{
  uint32_t uWidth = 48, uHeight = 32, uFrames = 6, uKey = 3, uFps = 15;
  bool bAlpha = false;
  std::vector<vmov::SoundTrack> Tracks;
};

inline std::vector<vmov::Picture> MakePictures(const MovieSpec& s)
{
  std::vector<vmov::Picture> out;
  for (uint32_t n = 0; n < s.uFrames; ++n)
    out.push_back(MakePicture(s.uWidth, s.uHeight, n, s.bAlpha));
  return out;
}

inline std::vector<uint8_t> MakeMovie(const MovieSpec& s)
{
  vmov::EncodeSettings settings{s.uWidth, s.uHeight, s.uFps, 1, s.uKey, s.bAlpha};
  std::vector<uint8_t> bytes;
  std::string error;
  vmov::Encode(settings, MakePictures(s), s.Tracks, bytes, error);
  return bytes;
}

// Planes of the movie's frame-buffer description, registered with it.
struct Planes
{
  vmov::FrameBuffers Info;
  std::vector<uint8_t> Y, Cb, Cr, A;

  explicit Planes(vmov::Movie& movie, uint32_t uExtraPitch = 0)
  {
    vmov::GetFrameBuffersInfo(movie, Info);
    vmov::FrameBuffers::Set& s = Info.Frames[0];
    Bind(s.Y, Y, uExtraPitch);
    Bind(s.Cb, Cb, uExtraPitch);
    Bind(s.Cr, Cr, uExtraPitch);
    if (s.A.bAllocate)
      Bind(s.A, A, uExtraPitch);
    vmov::RegisterFrameBuffers(movie, Info);
  }
  static void Bind(vmov::Plane& p, std::vector<uint8_t>& bytes, uint32_t uExtra)
  {
    p.uPitch = p.uWidth + uExtra;
    bytes.assign(size_t(p.uPitch) * p.uHeight, 0xCD);
    p.pBuffer = bytes.data();
  }
  // One plane without its pitch padding.
  static std::vector<uint8_t> Tight(const vmov::Plane& p)
  {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < p.uHeight; ++y)
      out.insert(out.end(), p.pBuffer + size_t(y) * p.uPitch, p.pBuffer + size_t(y) * p.uPitch + p.uWidth);
    return out;
  }
  bool Equals(const vmov::Picture& pic) const
  {
    const vmov::FrameBuffers::Set& s = Info.Frames[0];
    return Tight(s.Y) == pic.Y && Tight(s.Cb) == pic.Cb && Tight(s.Cr) == pic.Cr &&
           (pic.A.empty() || Tight(s.A) == pic.A);
  }
};

} // namespace testmov
