// The game cursor with its hotspot side image, and the world labels'
// bitmap font: DejaVu Sans Mono in 10 x 17 cells from the space upward.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <stb/stb_truetype.h>

#include "agFiles.h"

namespace AssetGen {

namespace {

// Draws the cursor and the label glyphs as packed ARGB words in memory, then writes each picture
// as a 32-bit TGA. Both paths end in ToBgra, MakeTga and WriteBelow. The cursor is computed from
// its coordinates alone, while the glyph sheet is rasterized by stb_truetype from a font installed
// on the machine and fails without it.
constexpr uint32_t kCellW = 10, kCellH = 17, kCellsPerRow = 16, kFirst = 32, kLast = 127;
constexpr uint32_t kCursorSide = 24, kHotX = 1, kHotY = 1; // the arrow's tip

// Emits the low byte first, so 0xAARRGGBB becomes B, G, R, A on a host of either byte order.
Bytes ToBgra(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb)
{
  Bytes out;
  out.reserve(size_t(w) * h * 4);
  for (uint32_t c : argb)
    out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
  return out;
}

// A left-leaning arrow: white inside, a black rim, clear elsewhere.
uint32_t ArrowPixel(uint32_t x, uint32_t y)
{
  auto inside = [](int32_t px, int32_t py) {
    if (py < 1 || px < 1)
      return false;
    // The right edge moves in integer steps: row 1 ends at x = 1, row 8 at 1 + 70 / 14 = 6, row 15
    // at 11.
    if (py <= 15)
      return px <= 1 + (py - 1) * 10 / 14; // the head
    return py <= 21 && px >= 5 && px <= 8;  // the tail
  };
  const int32_t px = int32_t(x), py = int32_t(y);
  // A shape pixel with a side neighbour outside the shape becomes rim, so the rim lies within the
  // outline.
  if (inside(px, py))
    return inside(px - 1, py) && inside(px + 1, py) && inside(px, py - 1) && inside(px, py + 1) ? 0xFFFFFFFFu
                                                                                             : 0xFF000000u;
  return 0x00000000u;
}

bool WriteCursor(const std::string& root)
{
  std::vector<uint32_t> arrow(kCursorSide * kCursorSide), hotspot(kCursorSide * kCursorSide, 0xFF000000u);
  for (uint32_t y = 0; y < kCursorSide; ++y)
    for (uint32_t x = 0; x < kCursorSide; ++x)
      arrow[y * kCursorSide + x] = ArrowPixel(x, y);
  // The one white texel must stay on the texel where the arrow's head starts.
  hotspot[kHotY * kCursorSide + kHotX] = 0xFFFFFFFFu;
  return WriteBelow(root, "Common/ui/cursor.tga", MakeTga(kCursorSide, kCursorSide, 32, ToBgra(kCursorSide, kCursorSide, arrow))) &&
         WriteBelow(root, "Common/ui/cursor.hotspot",
                    MakeTga(kCursorSide, kCursorSide, 32, ToBgra(kCursorSide, kCursorSide, hotspot)));
}

bool WriteLabelFont(const std::string& root)
{
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo font;
  // The empty test comes first because the offset lookup reads the bytes. The font info keeps
  // pointing into file, which must outlive the glyph loop.
  if (file.empty() || !stbtt_InitFont(&font, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0))) {
    std::fprintf(stderr, "assetgen: DejaVu Sans Mono is missing (scripts/setup.sh installs fonts-dejavu-core)\n");
    return false;
  }
  const uint32_t uRows = (kLast - kFirst + 1 + kCellsPerRow - 1) / kCellsPerRow;
  const uint32_t w = kCellW * kCellsPerRow, h = kCellH * uRows;
  std::vector<uint32_t> argb(size_t(w) * h, 0x00FFFFFFu);
  // Sixteen pixels to the em: the monospace advance is just under ten.
  const float fScale = stbtt_ScaleForMappingEmToPixels(&font, 16.0f);
  int nAscent = 0, nDescent = 0, nGap = 0;
  stbtt_GetFontVMetrics(&font, &nAscent, &nDescent, &nGap);
  const int32_t nBaseline = int32_t(std::lround(float(nAscent) * fScale)) - 1;
  uint8_t glyph[kCellW * kCellH];
  for (uint32_t c = kFirst; c <= kLast; ++c) {
    // 'A' (65) is cell 33: column 1, row 2, so its corner is at (10, 34).
    const uint32_t uCell = c - kFirst, cx = (uCell % kCellsPerRow) * kCellW, cy = (uCell / kCellsPerRow) * kCellH;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&font, int(c), fScale, fScale, &x0, &y0, &x1, &y1);
    std::fill(std::begin(glyph), std::end(glyph), uint8_t(0));
    // The box is relative to the baseline, with y0 negative above it. A glyph starting left of or
    // above its cell is shifted in, and the sizes below are then cut so that it cannot spill into
    // a neighbour.
    const int32_t nLeft = std::max(0, x0), nTop = std::max(0, nBaseline + y0);
    const int32_t gw = std::min<int32_t>(x1 - x0, int32_t(kCellW) - nLeft), gh = std::min<int32_t>(y1 - y0, int32_t(kCellH) - nTop);
    if (gw > 0 && gh > 0)
      stbtt_MakeCodepointBitmap(&font, glyph + nTop * int32_t(kCellW) + nLeft, gw, gh, int(kCellW), fScale, fScale, int(c));
    // Coverage goes into alpha only; colour stays white even where nothing is drawn.
    for (uint32_t y = 0; y < kCellH; ++y)
      for (uint32_t x = 0; x < kCellW; ++x)
        argb[size_t(cy + y) * w + cx + x] = uint32_t(glyph[y * kCellW + x]) << 24 | 0x00FFFFFFu;
  }
  return WriteBelow(root, "Common/ui/courier.tga", MakeTga(w, h, 32, ToBgra(w, h, argb)));
}

} // namespace

bool WriteCursorAndLabelFont(const std::string& root) { return WriteCursor(root) && WriteLabelFont(root); }

} // namespace AssetGen
