// The demo's skies: gradient bands (eight times as wide as high, so they go
// once around) and caps for "morning" and "dusk", a soft cloud sprite, and
// the colour look-up table the scene's "Dawn" look grades with.
#include <algorithm>
#include <cmath>
#include <string>

#include "agFiles.h"

namespace AssetGen {

namespace {

struct SkyColours
{
  uint8_t top[3], horizon[3], ground[3]; // red, green, blue
};

void PutBgra(Bytes& level, size_t uIndex, double r, double g, double b, double a)
{
  uint8_t* p = &level[uIndex * 4];
  p[0] = uint8_t(std::clamp(b, 0.0, 255.0));
  p[1] = uint8_t(std::clamp(g, 0.0, 255.0));
  p[2] = uint8_t(std::clamp(r, 0.0, 255.0));
  p[3] = uint8_t(std::clamp(a, 0.0, 255.0));
}

// Top row at 30 degrees up, bottom row at 10 degrees down; the horizon lies
// a quarter of the way up. Faint bands of light vary it around the circle.
Bytes SkyBand(uint32_t w, uint32_t h, const SkyColours& c)
{
  Bytes level(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double v = double(y) / double(h - 1), k = v < 0.75 ? v / 0.75 : (v - 0.75) / 0.25;
      const uint8_t* a = v < 0.75 ? c.top : c.horizon;
      const uint8_t* b = v < 0.75 ? c.horizon : c.ground;
      const double glow = 12.0 * std::sin(double(x) / double(w) * 6.2831853 * 3.0) * (1.0 - v);
      PutBgra(level, size_t(y) * w + x, a[0] + (b[0] - a[0]) * k + glow, a[1] + (b[1] - a[1]) * k + glow,
              a[2] + (b[2] - a[2]) * k, 255);
    }
  return level;
}

Bytes SkyCap(uint32_t uSide, const SkyColours& c)
{
  Bytes level(size_t(uSide) * uSide * 4);
  for (uint32_t y = 0; y < uSide; ++y)
    for (uint32_t x = 0; x < uSide; ++x) {
      const double d = std::min(1.0, std::hypot(x - (uSide - 1) / 2.0, y - (uSide - 1) / 2.0) / (uSide / 2.0));
      PutBgra(level, size_t(y) * uSide + x, c.top[0] * (0.85 + 0.15 * d), c.top[1] * (0.85 + 0.15 * d),
              c.top[2] * (0.9 + 0.1 * d), 255);
    }
  return level;
}

Bytes Cloud(uint32_t w, uint32_t h)
{
  Bytes level(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double d = std::hypot((x - (w - 1) / 2.0) / (w / 2.0), (y - (h - 1) / 2.0) / (h / 2.0));
      const double a = d < 1.0 ? 255.0 * (1.0 - d * d) : 0.0;
      PutBgra(level, size_t(y) * w + x, 255, 255, 255, a);
    }
  return level;
}

// A 16-step colour cube laid out as 16 slices of 16 x 16 side by side (red
// across a slice, green down, blue from slice to slice), so that it loads as
// a plain 2D texture. Dawn warms the picture: red lifted, blue held back.
Bytes DawnLookup()
{
  constexpr uint32_t kSteps = 16;
  Bytes level(size_t(kSteps) * kSteps * kSteps * 4);
  for (uint32_t y = 0; y < kSteps; ++y)
    for (uint32_t x = 0; x < kSteps * kSteps; ++x) {
      const double r = double(x % kSteps) / (kSteps - 1), g = double(y) / (kSteps - 1),
                   b = double(x / kSteps) / (kSteps - 1);
      PutBgra(level, size_t(y) * kSteps * kSteps + x, 255.0 * (r * 1.08 + 0.03) + 0.5, 255.0 * (g * 0.98 + 0.01) + 0.5,
              255.0 * (b * 0.88) + 0.5, 255);
    }
  return level;
}

} // namespace

bool WriteSkyTextures(const std::string& root)
{
  const SkyColours morning{{70, 120, 220}, {190, 210, 235}, {120, 130, 140}};
  const SkyColours dusk{{40, 30, 90}, {240, 120, 60}, {70, 50, 60}};
  const struct
  {
    const char* pName;
    const SkyColours* pColours;
  } skies[] = {{"morning", &morning}, {"dusk", &dusk}};
  for (const auto& s : skies) {
    const std::string base = std::string("Textures/Sky/") + s.pName;
    if (!WriteBelow(root, base + ".dds", MakeDds(256, 32, 0, {SkyBand(256, 32, *s.pColours)})) ||
        !WriteBelow(root, base + ".top.dds", MakeDds(32, 32, 0, {SkyCap(32, *s.pColours)})))
      return false;
  }
  return WriteBelow(root, "Textures/Sky/cloud.dds", MakeDds(64, 32, 0, {Cloud(64, 32)})) &&
         WriteBelow(root, "Textures/Cubemaps/Dawn.dds", MakeDds(256, 16, 0, {DawnLookup()}));
}

} // namespace AssetGen
