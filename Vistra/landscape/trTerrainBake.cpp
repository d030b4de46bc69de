// The baked terrain image: tiles, mip levels and upload rectangles.
#include "Vistra/landscape/trTerrainBake.h"

#include <algorithm>
#include <cmath>

namespace Vistra {

// Turns a changed world box into texels of the baked image, redraws them tile by tile through a
// callback and passes each mip level's changed part to an upload callback. The free functions do
// the texel, block and clip-space arithmetic; the baker keeps every level in memory between bakes,
// so a small edit can be averaged and block-aligned using unchanged neighbours.
uint16_t AverageR5G6B5(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
  const uint32_t p[4] = {a, b, c, d};
  uint32_t r = 0, g = 0, bl = 0;
  for (uint32_t v : p) {
    // Red moves down two bits so that four of them sum below bit 16; the added halves round up, as
    // blues 1, 1, 0, 0 give (2 + 2) >> 2 = 1.
    r += (v >> 2) & 0xFE00u;
    g += v & 0x7E0u;
    bl += v & 0x1Fu;
  }
  return uint16_t(((r + 1024u) & 0xF800u) | (((g + 64u) >> 2) & 0x7E0u) | ((bl + 2u) >> 2));
}

BakeRect BakeTexelRange(const Corvel::Box& box, int32_t EX, int32_t EY)
{
  if (EX <= 0 || EY <= 0)
    return {};
  const int64_t S = kBakeSize;
  // Starts round down and ends round up, so partly touched texels count: 5 to 9 on an extent of
  // 4096 gives [2, 5). The 64-bit S keeps the product from overflowing.
  auto lo = [&](int32_t v, int32_t e) { return int32_t(std::clamp<int64_t>(S * v / e, 0, S)); };
  auto hi = [&](int32_t v, int32_t e) { return int32_t(std::clamp<int64_t>((S * v + e - 1) / e, 0, S)); };
  return {lo(box.min.x, EX), lo(box.min.y, EY), hi(box.max.x, EX), hi(box.max.y, EY)};
}

// Rounds outward, since a coarse texel changes with any of its sources: [3, 5) becomes [1, 3) on
// level 1.
BakeRect BakeLevelRect(const BakeRect& r, int32_t k)
{
  const int32_t m = (1 << k) - 1;
  return {r.x0 >> k, r.y0 >> k, (r.x1 + m) >> k, (r.y1 + m) >> k};
}

BakeRect BakeUploadRect(const BakeRect& r, int32_t k)
{
  const BakeRect l = BakeLevelRect(r, k);
  return {l.x0 / 4 * 4, l.y0 / 4 * 4, (l.x1 + 3) / 4 * 4, (l.y1 + 3) / 4 * 4};
}

std::array<float, 4> BakePatchMapping(int32_t c, int32_t r, int32_t c0, int32_t r0, float fx, float fy,
                                      int32_t nColumns, int32_t nRows)
{
  const float sx = 2.0f * kBakeSize / (float(kBakeTile) * float(nColumns));
  const float sy = -2.0f * kBakeSize / (float(kBakeTile) * float(nRows));
  // The extra 1/256 is half a texel in clip space, which lines up Direct3D 9 pixel centres with
  // texels.
  const float h = 1.0f + 1.0f / float(kBakeTile);
  return {-h - fx * sx + float(c - c0) * sx, h - fy * sy + float(r - r0) * sy, sx, sy};
}

std::array<float, 2> BakeLayerTiling(float fTiles, bool bPreDrawn, int32_t nWidth, int32_t nHeight)
{
  if (bPreDrawn)
    return {16.0f / float(std::max(nWidth, 1)), 16.0f / float(std::max(nHeight, 1))};
  const float t = std::clamp(fTiles, 0.0f, 40.0f);
  return {t, t};
}

// The level images (11 MB) are made at the first bake: a scene whose
// baked terrain is never drawn does not pay for clearing them.
TerrainBaker::TerrainBaker() = default;

// The tiling is anchored at the changed range itself rather than on a fixed
// 256 grid: a small edit then needs a single tile pass.
BakeRect TerrainBaker::Bake(const Corvel::Box& box, int32_t EX, int32_t EY, const DrawTile& draw,
                            const Upload& upload)
{
  Corvel::Box area = box;
  if (m_bWholeMap) {
    area = Corvel::Box({0, 0, Corvel::InvalidZ}, {EX, EY, Corvel::InvalidZ});
    m_bWholeMap = false;
  } else if (area.IsEmpty()) {
    return {};
  }
  const BakeRect r = BakeTexelRange(area, EX, EY);
  if (r.x0 >= r.x1 || r.y0 >= r.y1)
    return {};
  if (m_Levels[0].empty())
    for (int32_t k = 0; k < kBakeLevels; ++k)
      m_Levels[size_t(k)].assign(size_t(kBakeSize >> k) * size_t(kBakeSize >> k), 0);
  std::vector<uint16_t>& l0 = m_Levels[0];
  for (int32_t ty = r.y0; ty < r.y1; ty += kBakeTile)
    for (int32_t tx = r.x0; tx < r.x1; tx += kBakeTile) {
      const int32_t w = std::min(kBakeTile, r.x1 - tx), h = std::min(kBakeTile, r.y1 - ty);
      // Refilled for each tile, so a draw that returns early leaves white, not the previous tile's
      // texels.
      m_Tile.assign(size_t(w) * size_t(h), 0xFFFF);
      if (draw)
        draw(tx, ty, w, h, m_Tile);
      for (int32_t y = 0; y < h; ++y)
        std::copy_n(&m_Tile[size_t(y) * size_t(w)], w, &l0[size_t(ty + y) * kBakeSize + size_t(tx)]);
      ++m_nTiles;
    }
  // Needs all tiles in level 0 first, because averages cross tile borders.
  BuildMips(r);
  if (upload)
    for (int32_t k = 0; k < kBakeLevels; ++k)
      upload(k, BakeUploadRect(r, k), m_Levels[size_t(k)]);
  return r;
}

void TerrainBaker::BuildMips(const BakeRect& r)
{
  // Ascending order matters: each level reads the one just finished.
  for (int32_t k = 1; k < kBakeLevels; ++k) {
    const BakeRect l = BakeLevelRect(r, k);
    const size_t sw = size_t(kBakeSize >> (k - 1)), dw = size_t(kBakeSize >> k);
    const std::vector<uint16_t>& src = m_Levels[size_t(k - 1)];
    std::vector<uint16_t>& dst = m_Levels[size_t(k)];
    for (int32_t y = l.y0; y < l.y1; ++y)
      for (int32_t x = l.x0; x < l.x1; ++x) {
        const size_t i = size_t(2 * y) * sw + size_t(2 * x);
        dst[size_t(y) * dw + size_t(x)] = AverageR5G6B5(src[i], src[i + 1], src[i + sw], src[i + sw + 1]);
      }
  }
}

} // namespace Vistra
