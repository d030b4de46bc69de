// The influence overlay's per-patch values: where the grid texture maps
// onto a patch, which patches get the overlay, and the water height handed
// to the overlay shader.
#pragma once

#include <array>
#include <cstdint>

namespace Vistra {

class TerrainQuadtree;

// The used part of the grid texture: nGrid of nTexture texels a side.
inline float InfluenceGridFraction(int32_t nGrid, int32_t nTexture)
{
  return nTexture > 0 ? float(nGrid) / float(nTexture) : 0.0f;
}
// (u0, v0, du, dv) of patch (c, r) of nColumns × nRows over a terrain of
// nWidth × nHeight samples; a position x in metres maps to x f / (3 width).
std::array<float, 4> InfluenceTexRemap(int32_t c, int32_t r, int32_t nColumns, int32_t nRows, float f,
                                       int32_t nWidth, int32_t nHeight);
// Off water mode only blocks with dry ground get the overlay.
bool InfluenceDrawsBlock(const TerrainQuadtree& tree, int32_t c, int32_t r, int32_t nLodShift, bool bWaterMode);
// The block water level (1/100 m) in metres plus the wave allowance,
// negated in water mode.
float InfluenceWaterHeight(int32_t nLevel, int32_t nMotionIntensity, bool bWaterMode);

} // namespace Vistra
