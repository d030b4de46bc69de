// Water blocks, bump frames, wave phase and water variants.
#include "Vistra/landscape/trWaterPatches.h"

#include <algorithm>

#include "Vistra/landscape/trTerrainQuadtree.h"

namespace Vistra {

namespace {

int32_t Log2Size(int32_t s)
{
  int32_t k = 0;
  while ((2 << k) <= s)
    ++k;
  return k;
}

} // namespace

// A block of level k + 2 in the wet/dry pyramid (level 2 is the patch);
// one without wet flag adds nothing, a single patch or a dry-free 2 × 2
// block is one record, anything else splits into quarters.
void CollectWaterBlocks(const TerrainQuadtree& tree, int32_t c, int32_t r, int32_t s,
                        std::vector<TerrainWaterRecord>& out)
{
  if (s <= 0)
    return;
  const int32_t k = Log2Size(s);
  bool bDry = true;
  if (k + 2 < 7) {
    if (!tree.PatchHasWaterFlag(r, c, k, false))
      return;
    bDry = tree.PatchHasWaterFlag(r, c, k, true);
    if (s == 1 || ((s == 2 || s == 3) && !bDry)) {
      out.push_back({uint16_t(c), uint16_t(r), uint16_t(s), uint8_t(s == 1 && bDry ? 1 : 0)});
      return;
    }
  }
  const int32_t h = s / 2;
  CollectWaterBlocks(tree, c, r, h, out);
  CollectWaterBlocks(tree, c + h, r, h, out);
  CollectWaterBlocks(tree, c, r + h, h, out);
  CollectWaterBlocks(tree, c + h, r + h, h, out);
}

int32_t WaterBumpFrameIndex(int64_t t, int32_t nDuration, int32_t nFrames, int32_t nLoaded)
{
  if (nDuration <= 0 || nFrames <= 0 || nLoaded <= 0)
    return 0;
  const int64_t i = ((t % nDuration + nDuration) % nDuration) * nFrames / nDuration;
  return int32_t(std::min<int64_t>(i, nLoaded - 1));
}

float WaterWavePhase(int64_t t) { return float(((t % 45000) + 45000) % 45000) / 45000.0f; }

std::string WaterDefines(const WaterOptions& o, bool bGamma565InPs)
{
  std::string s;
  if (o.bRefraction)
    s += "|REFRACTION";
  if (o.bReflection)
    s += "|REFLECTION";
  if (o.bFresnel)
    s += "|FRESNEL";
  if (o.bSpecular)
    s += "|SPECULAR";
  if (o.bFoam)
    s += "|FOAM";
  if (!o.bUseDepth)
    s += "|NODEPTH";
  if (bGamma565InPs)
    s += "|GAMMA565INPS";
  return s;
}

} // namespace Vistra
