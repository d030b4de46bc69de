// The passability layers: what a box change asks of them, the queries and
// the fingerprint of the land layer.
#include "Pelgin/terrain/terTerrain.h"

#include <algorithm>

namespace Pelgin {

using Corvel::Box;
using Corvel::Point;

void Terrain::ApplyBoxChange(const Box& box, uint32_t uMask, int32_t nForcedGrowth)
{
  if (uMask & 0x43d) {
    Box grown = box;
    grown.InflateBy(62);
    UpdatePassability(grown);
  }
  if (uMask & 0x8) {
    Box grown = box;
    grown.InflateBy(nForcedGrowth);
    ApplyForcedPassability(grown);
  }
}

// TODO(passability): the land, water and road layers computed from heights,
// water and object surfaces; until then the layers keep what maps, saves
// and scripts put into them.
void Terrain::UpdatePassability(const Box&)
{
}

// Cells of the box forced impassable close in the land layer, cells forced
// passable open; forced impassability wins, and cells with neither keep
// their value.
void Terrain::ApplyForcedPassability(const Box& box)
{
  if (!m_pLandPassMap || !m_pForcePassMap || !m_pForceImpassMap)
    return;
  // The last cell the box reaches into; -1 for a box left of the map.
  auto last = [](int32_t nMax) { return int32_t((int64_t(nMax) + kPassTile - 1) / kPassTile - 1); };
  int32_t x0 = std::max(box.min.x / kPassTile, 0), y0 = std::max(box.min.y / kPassTile, 0);
  int32_t x1 = std::min(last(box.max.x), m_nPassMapWidth - 1), y1 = std::min(last(box.max.y), m_nPassMapHeight - 1);
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      if (m_pForceImpassMap->GetBit(uint32_t(x), uint32_t(y)))
        m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false);
      else if (m_pForcePassMap->GetBit(uint32_t(x), uint32_t(y)))
        m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), true);
    }
  }
}

// TODO(passability): the orig-water layer from water depths.
void Terrain::CalcWaterPass()
{
}

// TODO(passability): the deep-water layer eroded from the shore.
void Terrain::CalcDeepWaterPass(int32_t)
{
}

void Terrain::CreateImpassableGuardingArea()
{
  if (m_nPassMapWidth < 1 || m_nPassMapHeight < 1)
    return;
  uint32_t uLastX = uint32_t(m_nPassMapWidth - 1), uLastY = uint32_t(m_nPassMapHeight - 1);
  for (PassGrid* pGrid : {m_pLandPassMap, m_pWaterPassMap, m_pOrigWaterPassMap}) {
    if (!pGrid)
      continue;
    for (uint32_t y = 0; y <= uLastY; ++y) {
      pGrid->SetBit(0, y, false);
      pGrid->SetBit(uLastX, y, false);
    }
    pGrid->SetRowSpan(false, 0, uLastX, 0);
    pGrid->SetRowSpan(false, 0, uLastX, uLastY);
  }
}

bool Terrain::IsPassableCell(int32_t x, int32_t y, uint32_t uMask) const
{
  if (x < 0 || y < 0 || x >= m_nPassMapWidth || y >= m_nPassMapHeight)
    return false;
  if ((uMask & 1) && !(m_pLandPassMap && m_pLandPassMap->GetBit(uint32_t(x), uint32_t(y))))
    return false;
  return !(uMask & 2) || (m_pWaterPassMap && m_pWaterPassMap->GetBit(uint32_t(x), uint32_t(y)));
}

bool Terrain::IsPassable(const Point& p, uint32_t uMask) const
{
  return IsPassableCell(p.x / kPassTile, p.y / kPassTile, uMask);
}

uint32_t Terrain::HashPassability() const
{
  return m_pLandPassMap ? m_pLandPassMap->Hash() : 0;
}

} // namespace Pelgin
