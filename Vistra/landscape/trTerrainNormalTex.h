// The terrain's normal texture: one A1R5G5B5 texel per height cell (the
// cell's normal in red, green and blue, the water bit in alpha) with a mip
// chain of renormalised averages, rewritten where the heights change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra::vd3d {
class IDirect3DTexture9;
}
namespace Pelgin {
class Terrain;
}

namespace Vistra {

// A unit normal into the texel's 5-bit channels, with the water bit.
uint16_t PackTerrainNormal(float nx, float ny, float nz, bool bWet);
// The texel of cell (i, j) from its four corner heights and the water there.
uint16_t TerrainNormalTexel(const Pelgin::Terrain& terrain, int32_t i, int32_t j);
// A mip texel from its four sources: the renormalised sum, wet when two are.
uint16_t AverageNormalTexels(const uint16_t src[4]);

class TerrainNormalTexture
{
public:
  TerrainNormalTexture() = default;
  TerrainNormalTexture(const TerrainNormalTexture&) = delete;
  TerrainNormalTexture& operator=(const TerrainNormalTexture&) = delete;
  ~TerrainNormalTexture() { Release(); }

  // Sizes the chain for the terrain; the device texture only where a device is.
  bool Create(const Pelgin::Terrain& terrain);
  void Release();
  // Rewrites the texels of a world box (ignored unless inside the terrain).
  void Update(const Pelgin::Terrain& terrain, const Corvel::Box& box);

  int32_t GetWidth() const { return m_nWidth; }
  int32_t GetHeight() const { return m_nHeight; }
  int32_t GetLevels() const { return int32_t(m_Levels.size()); }
  uint16_t Texel(int32_t nLevel, int32_t x, int32_t y) const
  {
    return m_Levels[size_t(nLevel)][size_t(y) * size_t(LevelWidth(nLevel)) + size_t(x)];
  }
  vd3d::IDirect3DTexture9* GetTexture() const { return m_pTexture; }

private:
  int32_t LevelWidth(int32_t n) const { return std::max(m_nWidth >> n, 1); }
  int32_t LevelHeight(int32_t n) const { return std::max(m_nHeight >> n, 1); }
  void Upload(int32_t nLevel, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

  int32_t m_nWidth = 0, m_nHeight = 0;
  std::vector<std::vector<uint16_t>> m_Levels;
  vd3d::IDirect3DTexture9* m_pTexture = nullptr;
};

} // namespace Vistra
