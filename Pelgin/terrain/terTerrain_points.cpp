// Road and terrain type under a point, as the script queries and the
// placement code read them.
#include <algorithm>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

bool Terrain::IsRoadAt(const Corvel::Point& p) const
{
  if (!m_pRoadMap || m_pRoadMap->IsEmpty())
    return false;
  int32_t x = p.x / kPassTile, y = p.y / kPassTile;
  if (x < 0 || y < 0 || uint32_t(x) >= m_pRoadMap->GetWidth() || uint32_t(y) >= m_pRoadMap->GetHeight())
    return false;
  return m_pRoadMap->GetBit(uint32_t(x), uint32_t(y));
}

uint8_t Terrain::GetTypeAt(const Corvel::Point& p) const
{
  if (!m_pTypeMap || m_nMapWidth < 1 || m_nMapHeight < 1 || m_nTypeMapWidth < 1 || m_nTypeMapHeight < 1)
    return 0;
  int32_t x = std::clamp(p.x, 0, m_nMapWidth - 1) / kHeightTile;
  int32_t y = std::clamp(p.y, 0, m_nMapHeight - 1) / kHeightTile;
  x = std::min(x, m_nTypeMapWidth - 1);
  y = std::min(y, m_nTypeMapHeight - 1);
  return m_pTypeMap[y * m_nTypeMapWidth + x];
}

} // namespace Pelgin
