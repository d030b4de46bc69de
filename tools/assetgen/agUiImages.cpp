// The demo's UI images: the white block every solid shape samples, a frame
// with its centre markers, buttons, icons and a checker too big for the atlas.
#include <cmath>
#include <functional>

#include "agFiles.h"

namespace AssetGen {

namespace {

// BGRA pixels of a w x h image from an ARGB function.
Bytes Pixels(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& argb)
{
  Bytes out;
  out.reserve(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t c = argb(x, y);
      out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
    }
  return out;
}

Bytes Tga(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& argb)
{
  return MakeTga(w, h, 32, Pixels(w, h, argb));
}

// A 32 x 32 frame: markers at 8 and 24 on the top row and left column, a
// bevelled border and a dark blue inside.
uint32_t PanelPixel(uint32_t x, uint32_t y)
{
  if (x == 0 || y == 0) {
    uint32_t i = x == 0 ? y : x;
    return i == 8 || i == 24 ? 0xFFFF0000u : 0x00000000u;
  }
  bool bBorder = x < 8 || y < 8 || x >= 24 || y >= 24;
  if (!bBorder)
    return 0xE0182848u;
  bool bLight = (x < 4 || y < 4);
  return bLight ? 0xFFD0B070u : 0xFF806030u;
}

uint32_t ButtonPixel(uint32_t x, uint32_t y, uint32_t uTop, uint32_t uBottom)
{
  if (x == 0 || y == 0 || x == 63 || y == 23)
    return 0xFF202020u;
  uint32_t t = y * 255 / 23, c = 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    uint32_t a = (uTop >> s) & 0xFF, b = (uBottom >> s) & 0xFF;
    c |= ((a * (255 - t) + b * t) / 255) << s;
  }
  return c;
}

// A 16 x 16 icon: one of four simple shapes in its colour on transparent black.
uint32_t IconPixel(int nShape, uint32_t uColour, uint32_t x, uint32_t y)
{
  float dx = float(x) - 7.5f, dy = float(y) - 7.5f, r = std::sqrt(dx * dx + dy * dy);
  bool bIn = false;
  switch (nShape) {
  case 0: bIn = std::fabs(dx) + std::fabs(dy) < 7.0f; break;         // diamond
  case 1: bIn = r < 7.0f; break;                                      // disc
  case 2: bIn = r < 7.0f && r > 4.0f; break;                          // ring
  default: bIn = std::fabs(dx - dy) < 2.5f || std::fabs(dx + dy) < 2.5f; // cross
  }
  return bIn ? uColour : 0u;
}

} // namespace

bool WriteUiImages(const std::string& root)
{
  bool bOk = WriteBelow(root, "Common/ui/system/white4x4.tga", Tga(4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
  bOk = bOk && WriteBelow(root, "UI/panel.rect.tga", Tga(32, 32, PanelPixel));
  bOk = bOk && WriteBelow(root, "UI/button.tga", Tga(64, 24, [](uint32_t x, uint32_t y) {
                 return ButtonPixel(x, y, 0x6090D0u, 0x204080u);
               }));
  bOk = bOk && WriteBelow(root, "UI/button_hot.tga", Tga(64, 24, [](uint32_t x, uint32_t y) {
                 return ButtonPixel(x, y, 0xF0C060u, 0xA06020u);
               }));
  const uint32_t kColours[4] = {0xFFFFE040u, 0xFF40E060u, 0xFF40C0FFu, 0xFFFF5050u};
  const char* kNames[4] = {"UI/icon_diamond.tga", "UI/icon_disc.tga", "UI/icon_ring.tga", "UI/icon_cross.tga"};
  for (int i = 0; i < 4 && bOk; ++i)
    bOk = WriteBelow(root, kNames[i], Tga(16, 16, [i, &kColours](uint32_t x, uint32_t y) {
                       return IconPixel(i, kColours[i], x, y);
                     }));
  // Over half the atlas: drawn from a texture of its own.
  bOk = bOk && WriteBelow(root, "UI/checker.tga", Tga(1100, 600, [](uint32_t x, uint32_t y) {
                 return ((x / 50) + (y / 50)) % 2 ? 0xFFE0E0E0u : 0xFF306090u;
               }));
  return bOk && WriteCursorAndLabelFont(root);
}

} // namespace AssetGen
