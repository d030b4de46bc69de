// Baking the splatted terrain into one 2048² colour image over the whole
// map, kept with its mip levels in ordinary memory (R5G6B5) and uploaded
// by changed rectangle. The drawing of a 256-texel tile is handed in, so
// the bookkeeping here runs without a device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra {

constexpr int32_t kBakeSize = 2048;
constexpr int32_t kBakeTile = 256;
constexpr int32_t kBakeLevels = 10; // down to 4 × 4

struct BakeRect
{
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // [x0, x1) × [y0, y1)
  bool operator==(const BakeRect&) const = default;
};

// The R5G6B5 average of four texels, rounded per channel.
uint16_t AverageR5G6B5(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
// The texels of a world box on a map of nExtentX × nExtentY world units.
BakeRect BakeTexelRange(const Corvel::Box& box, int32_t nExtentX, int32_t nExtentY);
// A level-0 rectangle on level k, and widened to whole 4 × 4 blocks.
BakeRect BakeLevelRect(const BakeRect& r, int32_t k);
BakeRect BakeUploadRect(const BakeRect& r, int32_t k);
// (x offset, y offset, sx, sy) placing patch (c, r) in the clip space of a
// 256-texel tile whose world corner lies at (fx, fy) patches past (c0, r0).
std::array<float, 4> BakePatchMapping(int32_t c, int32_t r, int32_t c0, int32_t r0, float fx, float fy,
                                      int32_t nColumns, int32_t nRows);
// The diffuse tiling of a layer: "tiles" kept within 0 .. 40, or one
// texture over the whole map for a pre-drawn layer.
std::array<float, 2> BakeLayerTiling(float fTiles, bool bPreDrawn, int32_t nWidth, int32_t nHeight);

class TerrainBaker
{
public:
  // Draws one tile: texel origin (tx, ty), size w × h, into out (w × h).
  using DrawTile = std::function<void(int32_t tx, int32_t ty, int32_t w, int32_t h, std::vector<uint16_t>& out)>;
  // Receives the changed block-aligned rectangle of a level.
  using Upload = std::function<void(int32_t nLevel, const BakeRect& r, const std::vector<uint16_t>& image)>;

  TerrainBaker();
  // Bakes a world box, or the whole map at the first bake; returns the
  // level-0 texel rectangle baked (empty when nothing was).
  BakeRect Bake(const Corvel::Box& box, int32_t nExtentX, int32_t nExtentY, const DrawTile& draw,
                const Upload& upload);
  // The whole map again at the next bake (a lost target, a device reset).
  void RequestWholeMap() { m_bWholeMap = true; }
  int32_t GetTilesDrawn() const { return m_nTiles; }
  // Level k's image; empty until the first bake.
  const std::vector<uint16_t>& Level(int32_t k) const { return m_Levels[size_t(k)]; }

private:
  void BuildMips(const BakeRect& r);

  std::array<std::vector<uint16_t>, kBakeLevels> m_Levels;
  std::vector<uint16_t> m_Tile;
  bool m_bWholeMap = true;
  int32_t m_nTiles = 0;
};

} // namespace Vistra
