// Horizon water levels, the shared strip and the sheets' placement.
#include "Vistra/landscape/trHorizonWater.h"

#include <algorithm>

#include "Pelgin/terrain/terTerrain.h"

namespace Vistra {

namespace {

// One edge: nCount samples, sample k at grid (x, y) = at(k) and world point
// (300 x, 300 y).
template <class At>
void ScanHorizonEdge(const Pelgin::Terrain& t, int32_t nCount, At at, int32_t& nWater, int32_t& nSeabed)
{
  // The two end samples are left out, so an edge of fewer than three has nothing to scan and keeps
  // the caller's defaults: water 0 and kHorizonNoSeabed.
  if (nCount < 3)
    return;
  for (int32_t k = 1; k <= nCount - 2; ++k) {
    const auto [x, y] = at(k);
    const int32_t v = t.m_pVisHeightMap[size_t(y) * size_t(t.m_nHeightMapWidth) + size_t(x)];
    const int32_t w = t.GetWaterHeight(Corvel::Point(300 * x, 300 * y));
    // Water level with the ground counts as dry. The water level is overwritten at each wet sample
    // while the bed keeps its minimum, so the two can come from different samples.
    if (w > v) {
      nWater = w;
      nSeabed = std::min(nSeabed, v);
    }
  }
}

} // namespace

HorizonWaterLevels ComputeHorizonWaterLevels(const Pelgin::Terrain& t)
{
  HorizonWaterLevels l;
  // The filler lies far above real ground, so any wet sample wins the std::min, and an edge
  // without water loses to its neighbour at a corner.
  l.seabed.fill(kHorizonNoSeabed);
  const int32_t W = t.m_nHeightMapWidth, H = t.m_nHeightMapHeight;
  if (!t.m_pVisHeightMap || !t.m_pWaterMap || W <= 0 || H <= 0)
    return l;
  using P = std::pair<int32_t, int32_t>;
  // The slots follow kHorizonDir: 1 is the column x = 0, 3 the row y = 0, 4 the last row and 6 the
  // last column. Changing that table's order means changing these indices and the corner table.
  ScanHorizonEdge(t, H, [](int32_t k) { return P{0, k}; }, l.water[1], l.seabed[1]);
  ScanHorizonEdge(t, W, [](int32_t k) { return P{k, 0}; }, l.water[3], l.seabed[3]);
  ScanHorizonEdge(t, W, [H](int32_t k) { return P{k, H - 1}; }, l.water[4], l.seabed[4]);
  ScanHorizonEdge(t, H, [W](int32_t k) { return P{W - 1, k}; }, l.water[6], l.seabed[6]);
  // Each row is a corner followed by its two adjoining edges, so the four scans must be done
  // first. With edge waters 0 and 250, the corner gets 250.
  const int32_t corners[4][3] = {{0, 1, 3}, {2, 1, 4}, {5, 3, 6}, {7, 4, 6}};
  for (const auto& c : corners) {
    l.water[size_t(c[0])] = std::max(l.water[size_t(c[1])], l.water[size_t(c[2])]);
    l.seabed[size_t(c[0])] = std::min(l.seabed[size_t(c[1])], l.seabed[size_t(c[2])]);
  }
  l.nHighest = *std::max_element(l.water.begin(), l.water.end());
  return l;
}

void BuildHorizonWaterStrip(float (&out)[kHorizonStripVertices][2])
{
  // Each of the ten columns writes 1 + 22 + 1 = 24 vertices, 240 in all, which is exactly the
  // array's size; put() checks no bound. The doubled first and last vertices make triangles
  // without area between columns, and the even count keeps the winding the same in each.
  int32_t n = 0;
  const float kStep = 0.1f;
  auto put = [&](float x, float y) { out[n][0] = x, out[n][1] = y, ++n; };
  for (int32_t s = 0; s < 10; ++s) {
    const float a = float(s) * kStep, b = float(s + 1) * kStep;
    put(a, 0.0f);
    for (int32_t k = 0; k <= 10; ++k) {
      put(a, kStep * float(k));
      put(b, kStep * float(k));
    }
    put(b, kStep * 10.0f);
  }
}

std::array<float, 4> HorizonWorldOffset(int32_t nRegion, float fMapW, float fMapH, float fRange)
{
  // nRegion must be 0 to 7. For a 480 × 480 map and a reach of 1000, region 1 gives (-1000, 480,
  // 0, 0), growing away from the map through its negative scale, and region 7 gives (1000, 1000,
  // 480, 480).
  const int32_t dx = kHorizonDir[nRegion][0], dy = kHorizonDir[nRegion][1];
  return {dx == 0 ? fMapW : float(dx) * fRange, dy == 0 ? fMapH : float(dy) * fRange,
          float(std::max(dx, 0)) * fMapW, float(std::max(dy, 0)) * fMapH};
}

std::string HorizonWaterDefines(bool bReflection, bool bFresnel, bool bSpecular, bool bGamma565InPs)
{
  std::string s = "|HORIZON";
  if (bReflection)
    s += "|REFLECTION";
  if (bFresnel)
    s += "|FRESNEL";
  if (bSpecular)
    s += "|SPECULAR";
  if (bGamma565InPs)
    s += "|GAMMA565INPS";
  return s;
}

} // namespace Vistra
