// The decisions of the patch water drawing that do not need a device: which
// blocks of the visible list become water draws, the bump frame of a time,
// the wave phase and the water effect's variant text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vistra {

class TerrainQuadtree;

// One water draw: a block of 1 or 2 patches a side from (column, row);
// shore blocks (single patches only) draw their own wet triangles.
struct TerrainWaterRecord
{
  uint16_t nColumn = 0, nRow = 0, nSize = 0;
  uint8_t bShore = 0;
};

// Appends the records of one visible block of nSize patches a side: fully
// wet 2 × 2 blocks stay whole, shores split down to single patches.
void CollectWaterBlocks(const TerrainQuadtree& tree, int32_t c, int32_t r, int32_t nSize,
                        std::vector<TerrainWaterRecord>& out);

// The bump frame of time t (ms) for an animation of nDuration ms over
// nFrames frames, kept below the nLoaded frames there are; 0 when the
// duration is not positive or nothing is loaded.
int32_t WaterBumpFrameIndex(int64_t t, int32_t nDuration, int32_t nFrames, int32_t nLoaded);
// The wave phase of time t (ms): one cycle every 45 s.
float WaterWavePhase(int64_t t);

struct WaterOptions
{
  bool bRefraction = false, bReflection = false, bFresnel = false, bSpecular = false;
  bool bShadow = false, bFoam = false, bUseDepth = true;
  bool operator==(const WaterOptions&) const = default;
};
// The variant text of the water effect, in its fixed order.
std::string WaterDefines(const WaterOptions& o, bool bGamma565InPs);

class Shader;
// Lets go of the frame's targets a water draw bound (trTerrainWaterDraw.cpp).
void UnbindWaterTargets(Shader& shader);

} // namespace Vistra
