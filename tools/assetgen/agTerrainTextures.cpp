// The landscape's generated textures: tangent-space normal maps for the
// grass, rock and sand layers, the rock's specular map, the small noise the
// terrain shaders break up tiling with, the water's global bump map, its one
// animated bump frame and its foam, and the influence overlay's pattern.
// All tile seamlessly: the heights they come from are value noise on a
// lattice that wraps with the image.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "agFiles.h"
#include "agNoise.h"

namespace AssetGen {

namespace {

// A normal map of the noise heights scaled by fBump: x in red, y in green,
// z in blue, each as (c + 1) × 127.5.
std::vector<Bytes> NormalLevels(uint32_t uSide, int32_t nCells, uint32_t uSeed, float fBump)
{
  return Levels(uSide, [&](float u, float v, float d, uint8_t* p) {
    const float dx = (TiledNoise(u + d, v, nCells, uSeed) - TiledNoise(u - d, v, nCells, uSeed)) * fBump / (2.0f * d);
    const float dy = (TiledNoise(u, v + d, nCells, uSeed) - TiledNoise(u, v - d, nCells, uSeed)) * fBump / (2.0f * d);
    const float fLen = std::sqrt(dx * dx + dy * dy + 1.0f);
    auto pack = [](float c) { return uint8_t(std::clamp((c + 1.0f) * 127.5f, 0.0f, 255.0f)); };
    p[2] = pack(-dx / fLen), p[1] = pack(-dy / fLen), p[0] = pack(1.0f / fLen), p[3] = 0xFF;
  });
}

std::vector<Bytes> GreyLevels(uint32_t uSide, int32_t nCells, uint32_t uSeed, float fLow, float fHigh)
{
  return Levels(uSide, [&](float u, float v, float, uint8_t* p) {
    const uint8_t g = uint8_t(std::clamp(fLow + (fHigh - fLow) * TiledNoise(u, v, nCells, uSeed), 0.0f, 255.0f));
    p[0] = p[1] = p[2] = g, p[3] = 0xFF;
  });
}

// Diagonal bands every 16 texels, opaque on the band and faint between:
// the pattern the influence overlay modulates its colours with.
std::vector<Bytes> PatternLevels(uint32_t uSide)
{
  return Levels(uSide, [](float u, float v, float, uint8_t* p) {
    const float t = std::fmod((u + v) * 4.0f, 1.0f);
    const uint8_t a = t < 0.25f ? 255 : 96;
    p[0] = p[1] = p[2] = 255, p[3] = a;
  });
}

} // namespace

// The water textures live under "Textures/Water/": the pack refuses folders
// whose names differ only in letter case, and lookups ignore case anyway.
std::vector<std::pair<std::string, Bytes>> MakeTerrainTextures()
{
  return {
      {"Textures/Terrain/grass_n.dds", MakeDds(64, 64, 0, NormalLevels(64, 8, 11, 0.02f))},
      {"Textures/Terrain/rock_n.dds", MakeDds(64, 64, 0, NormalLevels(64, 4, 23, 0.08f))},
      {"Textures/Terrain/sand_n.dds", MakeDds(64, 64, 0, NormalLevels(64, 16, 37, 0.015f))},
      {"Textures/Terrain/rock_s.dds", MakeDds(64, 64, 0, GreyLevels(64, 4, 23, 40.0f, 140.0f))},
      {"Textures/noise64.dds", MakeDds(64, 64, 0, GreyLevels(64, 8, 5, 0.0f, 255.0f))},
      {"Textures/Water/global-bump.norm.dds", MakeDds(64, 64, 0, NormalLevels(64, 4, 41, 0.03f))},
      {"Textures/Water/Waves/water_00.dds", MakeDds(64, 64, 0, NormalLevels(64, 8, 53, 0.05f))},
      {"Textures/Water/foam.dds", MakeDds(64, 64, 0, GreyLevels(64, 16, 67, -120.0f, 380.0f))},
      {"Textures/overlay_pattern.dds", MakeDds(64, 64, 0, PatternLevels(64))},
  };
}

} // namespace AssetGen
