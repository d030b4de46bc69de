// Procedural pictures, WAV tracks and frame decoding for the converter.
#include "tools/vmov/vmovTool.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Corvel/snd/sndSource.h"
#include "Corvel/snd/sndWav.h"
#include "Vistra/vmov/vmovMovie.h"

namespace vmovtool {

namespace {

// A still colour field with a checker of blue and a bright square that crosses it.
void DrawIntro(uint32_t n, uint32_t count, uint32_t w, uint32_t h, std::vector<uint8_t>& rgba)
{
  // Spreads the path evenly, so the last frame ends flush with the right edge. At 640x480 with 5
  // frames the square is 120 wide and uX runs 0, 130, 260, 390, 520. A single frame stays at 0,
  // which also avoids dividing by zero.
  uint32_t uSquare = h / 4, uX = count > 1 ? n * (w - uSquare) / (count - 1) : 0, uY = (h - uSquare) / 2;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      bool bSquare = x >= uX && x < uX + uSquare && y >= uY && y < uY + uSquare;
      p[0] = bSquare ? 250 : uint8_t(x * 255 / w);
      p[1] = bSquare ? 240 : uint8_t(y * 255 / h);
      // Cells of 40 by 45 pixels alternate between blue 96 and 160.
      p[2] = bSquare ? 90 : uint8_t(96 + ((x / 40 + y / 45) & 1) * 64);
      p[3] = 255;
    }
}

// A ring whose lit arc turns once per pass, on a transparent ground.
void DrawLogo(uint32_t n, uint32_t count, uint32_t w, uint32_t h, std::vector<uint8_t>& rgba)
{
  const double kPi = 3.14159265358979;
  // The last frame stops one step short of a full turn, so a repeated movie runs on without a
  // doubled frame. The max keeps a count of 0 from dividing by zero.
  double turn = 2 * kPi * n / std::max(count, 1u), cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.4;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::sqrt(dx * dx + dy * dy);
      // Angle behind the arc's head, in 0 to 2 pi. Adding 4 pi keeps the value positive, since
      // atan2 gives at least -pi and turn takes away at most 2 pi, and fmod would keep a negative
      // sign.
      double a = std::fmod(std::atan2(dy, dx) - turn + 4 * kPi, 2 * kPi);
      // The ring spans 0.75 to 1.25 of r, so at 640x480, with r 192, it runs from 144 to 240 and
      // just reaches the edge.
      bool bRing = std::fabs(d - r) < r * 0.25;
      p[0] = bRing ? uint8_t(80 + 175 * a / (2 * kPi)) : 0;
      p[1] = bRing ? 160 : 0;
      p[2] = bRing ? 255 : 0;
      // Fades along the arc from 255 at the head towards 55; half way round it is 155.
      p[3] = bRing ? uint8_t(255 - 200 * a / (2 * kPi)) : 0;
    }
}

} // namespace

bool DrawProcedural(const std::string& kind, uint32_t n, uint32_t count, uint32_t w, uint32_t h,
                    std::vector<uint8_t>& rgba)
{
  // Sizes the buffer before drawing, as both painters write by index and rely on w * h * 4 bytes.
  rgba.assign(size_t(w) * h * 4, 0);
  if (kind == "intro")
    DrawIntro(n, count, w, h, rgba);
  else if (kind == "logo")
    DrawLogo(n, count, w, h, rgba);
  else
    return false;
  return true;
}

bool ReadWavTrack(const std::string& path, uint32_t uId, vmov::SoundTrack& out, std::string& error)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Corvel::SoundSource source(bytes.data(), bytes.size());
  Corvel::WavFormat format;
  // A file that cannot be opened leaves bytes empty and so ends in this same error.
  if (bytes.empty() || !Corvel::ReadWavFormat(source, format) || format.nChannels > 2) {
    error = path + ": not a mono or stereo WAV file";
    return false;
  }
  size_t uFrames = size_t(format.GetFrames());
  std::vector<float> samples(uFrames * format.nChannels);
  Corvel::WavToFloat(bytes.data() + format.uDataOffset, format, uFrames, samples.data());
  out = vmov::SoundTrack{uId, uint32_t(format.nRate), uint16_t(format.nChannels), {}};
  out.Samples.reserve(samples.size());
  // Clamping comes before scaling so that loud samples do not leave the 16-bit range. The scale is
  // symmetric: -1 becomes -32767, and 0.5 becomes 16384 after rounding.
  for (float f : samples)
    out.Samples.push_back(int16_t(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767)));
  return true;
}

bool DecodeToRgba(const std::vector<uint8_t>& file, uint32_t n, std::vector<uint8_t>& rgba, uint32_t& w,
                  uint32_t& h, std::string& error)
{
  // The movie is opened to decode into planes supplied here, so they must be described, allocated
  // and registered before Goto.
  vmov::Movie* pMovie = vmov::OpenMemory(file.data(), file.size(), vmov::OPEN_OWN_BUFFERS);
  if (!pMovie) {
    error = vmov::GetError();
    return false;
  }
  vmov::FrameBuffers fb;
  vmov::GetFrameBuffersInfo(*pMovie, fb);
  w = fb.uYWidth, h = fb.uYHeight;
  std::vector<uint8_t> planes[4];
  vmov::Plane* pPlanes[4] = {&fb.Frames[0].Y, &fb.Frames[0].Cb, &fb.Frames[0].Cr, &fb.Frames[0].A};
  // Only planes marked for allocation get memory, with rows packed tightly. An alpha plane left
  // unallocated stays empty, which ToRgba below receives as a null pointer.
  for (int i = 0; i < 4; ++i)
    if (pPlanes[i]->bAllocate) {
      planes[i].assign(size_t(pPlanes[i]->uWidth) * pPlanes[i]->uHeight, 0);
      pPlanes[i]->pBuffer = planes[i].data();
      pPlanes[i]->uPitch = pPlanes[i]->uWidth;
    }
  vmov::RegisterFrameBuffers(*pMovie, fb);
  // Frames count from 1, so 0 is refused as well. In that case w and h are already set but rgba is
  // left alone.
  bool bOk = n >= 1 && n <= pMovie->Frames;
  if (bOk)
    vmov::Goto(*pMovie, n, 0);
  error = bOk ? "" : "no such frame";
  // Closed on both outcomes. The decoded pixels live in the local planes, so they can still be
  // converted afterwards.
  vmov::Close(pMovie);
  if (bOk)
    rgba = vmov::ToRgba(w, h, planes[0].data(), w, planes[1].data(), planes[2].data(), w / 2,
                        planes[3].empty() ? nullptr : planes[3].data());
  return bOk;
}

} // namespace vmovtool
