// Point tests the placement code asks many times per frame: inside the map,
// land passability of a pass cell, and the nearest height sample.
#include <algorithm>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

bool Terrain::IsInBounds(const Corvel::Point& p) const
{
  return p.x >= 0 && p.x < m_nMapWidth && p.y >= 0 && p.y < m_nMapHeight;
}

bool Terrain::IsLandPassableAt(const Corvel::Point& p) const
{
  if (!m_pLandPassMap)
    return false;
  // Division truncates toward zero, so the cells of row and column 0 reach
  // 74 units past the map's edge.
  int32_t x = p.x / kPassTile, y = p.y / kPassTile;
  if (x < 0 || y < 0 || uint32_t(x) >= m_pLandPassMap->GetWidth() || uint32_t(y) >= m_pLandPassMap->GetHeight())
    return false;
  return m_pLandPassMap->GetBit(uint32_t(x), uint32_t(y));
}

uint16_t Terrain::SampleTileU16(const Corvel::Point& p) const
{
  if (!m_pHeightMap || m_nMapWidth <= 0 || m_nMapHeight <= 0)
    return 0;
  // Half a tile added rounds to the nearest vertex; 64 bits keep it from wrapping.
  int64_t x = std::clamp<int64_t>(int64_t(p.x) + kHeightTile / 2, 0, m_nMapWidth - 1);
  int64_t y = std::clamp<int64_t>(int64_t(p.y) + kHeightTile / 2, 0, m_nMapHeight - 1);
  return m_pHeightMap[(y / kHeightTile) * m_nHeightMapWidth + x / kHeightTile];
}

} // namespace Pelgin
