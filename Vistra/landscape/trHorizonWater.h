// Open water past the map: a ring of eight flat sheets (four along the
// sides, four in the corners) whose levels come from the water found along
// the map's borders; each is drawn twice, as surface and as sea bed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Pelgin {
class Terrain;
}

namespace Vistra {

constexpr int32_t kHorizonRegions = 8;
constexpr int32_t kHorizonNoSeabed = 9000000;
constexpr int32_t kHorizonStripVertices = 240;

// The direction (dx, dy) of each region, -1 before the map, 1 beyond it.
constexpr int8_t kHorizonDir[kHorizonRegions][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                                    {0, 1},   {1, -1}, {1, 0},  {1, 1}};

struct HorizonWaterLevels
{
  std::array<int32_t, kHorizonRegions> water{};  // 1/100 m, 0 = none
  std::array<int32_t, kHorizonRegions> seabed{}; // 1/100 m, kHorizonNoSeabed = none
  int32_t nHighest = 0;
};

// Each edge takes the water of its last sample under water, and the lowest
// ground among its wet samples as sea bed; corners take the wetter of
// their two edges.
HorizonWaterLevels ComputeHorizonWaterLevels(const Pelgin::Terrain& terrain);

// The shared strip over the unit square: ten column strips joined by
// repeated vertices, (x, y) pairs.
void BuildHorizonWaterStrip(float (&out)[kHorizonStripVertices][2]);

// (sx, sy, ox, oy) of a region's sheet in metres for a map of fMapW × fMapH
// metres and a reach of fRange metres.
std::array<float, 4> HorizonWorldOffset(int32_t nRegion, float fMapW, float fMapH, float fRange);

// The water effect's variant for the sheets; the sea bed appends "|SEABED".
std::string HorizonWaterDefines(bool bReflection, bool bFresnel, bool bSpecular, bool bGamma565InPs);

} // namespace Vistra
