// A cell-by-cell rebuild of the land, water, orig-water and road layers over
// bare ground, written straight from the rules with one bit read or write at
// a time: the shadow the passability tests compare against and the
// reference its benchmark measures.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::Test {

inline bool NaivePlainCell(const Terrain& t, const PassLimits& limits, int32_t x, int32_t y, bool& bDeep)
{
  int32_t w = t.m_nHeightMapWidth, k = (y / 4) * w + x / 4;
  int32_t h00 = t.m_pHeightMap[k], h10 = t.m_pHeightMap[k + 1];
  int32_t h01 = t.m_pHeightMap[k + w], h11 = t.m_pHeightMap[k + w + 1];
  int32_t hb = x % 4 < y % 4 ? h01 : h10;
  int32_t nSpread = std::max({h00, hb, h11}) - std::min({h00, hb, h11});
  int32_t nWater = t.m_pWaterMap[(75 * y / 1200) * t.m_nWaterMapWidth + 75 * x / 1200];
  bDeep = nWater > h00 + uint16_t(limits.nWaterDepth);
  return !bDeep && nSpread <= limits.uTileSlope;
}

inline void NaiveUpdatePassability(Terrain& t, const Corvel::Box& box, const PassLimits& limits)
{
  int32_t x0 = std::max(1, (box.min.x - 75) / 75), x1 = std::min(t.m_nPassMapWidth - 1, (box.max.x + 75) / 75);
  int32_t y0 = std::max(1, (box.min.y - 75) / 75), y1 = std::min(t.m_nPassMapHeight - 1, (box.max.y + 75) / 75);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      uint32_t ux = uint32_t(x), uy = uint32_t(y);
      bool bDeep;
      t.m_pLandPassMap->SetBit(ux, uy, NaivePlainCell(t, limits, x, y, bDeep));
      t.m_pOrigWaterPassMap->SetBit(ux, uy, bDeep);
      t.m_pRoadMap->SetBit(ux, uy, false);
      t.m_pWaterPassMap->SetBit(ux, uy, t.m_pDeepWaterPassMap->GetBit(ux, uy));
    }
}

} // namespace Pelgin::Test
