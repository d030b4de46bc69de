// Influence overlay values per patch.
#include "Vistra/landscape/trInfluenceOverlay.h"

#include <algorithm>

#include "Vistra/landscape/trTerrainQuadtree.h"

namespace Vistra {

std::array<float, 4> InfluenceTexRemap(int32_t c, int32_t r, int32_t nColumns, int32_t nRows, float f,
                                       int32_t nWidth, int32_t nHeight)
{
  // With f = 0.75, column 2 of 4 starts at u = 0.375, and a width of 100 samples gives 0.75 / 300
  // = 0.0025 per metre. The lower bounds of 1 keep empty dimensions from dividing by zero.
  return {float(c) / float(std::max(nColumns, 1)) * f, float(r) / float(std::max(nRows, 1)) * f,
          f / (float(std::max(nWidth, 1)) * 3.0f), f / (float(std::max(nHeight, 1)) * 3.0f)};
}

bool InfluenceDrawsBlock(const TerrainQuadtree& tree, int32_t c, int32_t r, int32_t nLodShift, bool bWaterMode)
{
  // The quadtree takes the row before the column, the reverse of this function's order.
  return bWaterMode || tree.PatchHasWaterFlag(r, c, nLodShift, true);
}

float InfluenceWaterHeight(int32_t nLevel, int32_t nMotionIntensity, bool bWaterMode)
{
  // The allowance is zero at intensity 50 and negative below it. At 100 it is 0.255 m, so level
  // 250 gives 2.755, or -2.755 in water mode.
  const float fBase = (float(nMotionIntensity) * 0.002f - 0.1f) * 2.55f;
  const float h = float(nLevel) * 0.01f + fBase;
  return bWaterMode ? -h : h;
}

} // namespace Vistra
