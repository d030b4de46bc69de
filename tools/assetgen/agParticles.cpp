// The particle and trail textures: a smoke puff, a drop, a spark sheet of
// 4 x 2 frames, the overdraw view's texture and the trail gradient. All are
// white or near white where colour matters, so the particles' own colours
// tint them; alpha carries the shape.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "agFiles.h"

namespace AssetGen {

namespace {

void Put(Bytes& pixels, uint32_t uSide, uint32_t x, uint32_t y, uint32_t uArgb)
{
  uint8_t* p = &pixels[(size_t(y) * uSide + x) * 4];
  p[0] = uint8_t(uArgb);
  p[1] = uint8_t(uArgb >> 8);
  p[2] = uint8_t(uArgb >> 16);
  p[3] = uint8_t(uArgb >> 24);
}

uint32_t Grey(uint8_t v, float fAlpha)
{
  uint32_t a = uint32_t(std::clamp(fAlpha, 0.0f, 1.0f) * 255.0f + 0.5f);
  return a << 24 | uint32_t(v) << 16 | uint32_t(v) << 8 | v;
}

// A round blob: alpha falls from the centre to the rim as (1 - r^2)^k,
// roughened by a few fixed lumps for smoke.
Bytes Blob(uint32_t uSide, float fPower, bool bLumps)
{
  Bytes pixels(size_t(uSide) * uSide * 4);
  for (uint32_t y = 0; y < uSide; ++y) {
    for (uint32_t x = 0; x < uSide; ++x) {
      float dx = (float(x) + 0.5f) / float(uSide) * 2.0f - 1.0f, dy = (float(y) + 0.5f) / float(uSide) * 2.0f - 1.0f;
      float r2 = dx * dx + dy * dy;
      float a = r2 < 1.0f ? std::pow(1.0f - r2, fPower) : 0.0f;
      if (bLumps)
        a *= 0.75f + 0.25f * std::sin(dx * 7.0f + 1.3f) * std::cos(dy * 5.0f - 0.4f);
      Put(pixels, uSide, x, y, Grey(uint8_t(230 + 25 * (1.0f - std::min(r2, 1.0f))), a));
    }
  }
  return pixels;
}

// Eight 32 x 32 frames in 4 columns and 2 rows: a four-pointed spark that
// grows over the first four frames and fades over the last four.
Bytes SparkSheet()
{
  const uint32_t kW = 128, kH = 64, kCell = 32;
  Bytes pixels(size_t(kW) * kH * 4);
  for (uint32_t f = 0; f < 8; ++f) {
    float fSize = f < 4 ? 0.4f + 0.15f * float(f) : 0.85f;
    float fFade = f < 4 ? 1.0f : 1.0f - 0.2f * float(f - 3);
    uint32_t x0 = (f % 4) * kCell, y0 = (f / 4) * kCell;
    for (uint32_t y = 0; y < kCell; ++y) {
      for (uint32_t x = 0; x < kCell; ++x) {
        float dx = std::fabs((float(x) + 0.5f) / kCell * 2.0f - 1.0f) / fSize;
        float dy = std::fabs((float(y) + 0.5f) / kCell * 2.0f - 1.0f) / fSize;
        float a = std::max(0.0f, 1.0f - std::sqrt(dx * dy) * 3.0f - (dx * dx + dy * dy) * 0.3f) * fFade;
        uint8_t* p = &pixels[((size_t(y0) + y) * kW + x0 + x) * 4];
        p[0] = 160, p[1] = 230, p[2] = 255, p[3] = uint8_t(std::clamp(a, 0.0f, 1.0f) * 255.0f);
      }
    }
  }
  return pixels;
}

// Along u from head (0) to tail (1): white to orange, alpha falling; across
// v the edges soften.
Bytes TrailGradient(uint32_t uW, uint32_t uH)
{
  Bytes pixels(size_t(uW) * uH * 4);
  for (uint32_t y = 0; y < uH; ++y) {
    float across = 1.0f - std::fabs((float(y) + 0.5f) / float(uH) * 2.0f - 1.0f);
    for (uint32_t x = 0; x < uW; ++x) {
      float u = (float(x) + 0.5f) / float(uW);
      uint8_t* p = &pixels[(size_t(y) * uW + x) * 4];
      p[2] = 255;
      p[1] = uint8_t(255 - 120 * u);
      p[0] = uint8_t(255 - 230 * u);
      p[3] = uint8_t(std::clamp((1.0f - u) * std::min(1.0f, across * 2.5f), 0.0f, 1.0f) * 255.0f);
    }
  }
  return pixels;
}

} // namespace

bool WriteParticleTextures(const std::string& root)
{
  const struct
  {
    const char* pPath;
    uint32_t uWidth, uHeight;
    Bytes pixels;
  } files[] = {
      {"Textures/Particles/smoke.dds", 64, 64, Blob(64, 1.5f, true)},
      {"Textures/Particles/drop.dds", 16, 16, Blob(16, 2.0f, false)},
      {"Textures/Particles/sparks.dds", 128, 64, SparkSheet()},
      // Each particle adds a dim layer, so overdraw shows as brightness. The
      // engine asks for "textures/..."; pack names ignore letter case.
      {"Textures/particles_overdraw.dds", 4, 4, Bytes(4 * 4 * 4, 0x20)},
      {"Textures/Particles/trail.dds", 64, 16, TrailGradient(64, 16)},
  };
  for (const auto& f : files) {
    if (!WriteBelow(root, f.pPath, MakeDds(f.uWidth, f.uHeight, 0, {f.pixels})))
      return false;
  }
  std::printf("assetgen: %zu particle textures\n", std::size(files));
  return true;
}

} // namespace AssetGen
