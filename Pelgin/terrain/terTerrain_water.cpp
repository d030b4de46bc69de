// Water levels on the 1200-unit water grid: draining a connected body of one
// level, filling a level over the ground below it, and re-flooding a region
// after its heights changed. Samples hold their body's level, 0 for none.
#include <algorithm>
#include <deque>
#include <vector>

#include "Corvel/core/crBitGrid.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

// Spreads over the water grid from a start sample through a first-in, first-out queue, either
// clearing a level or writing one. Points and boxes come in as game units, the work runs on sample
// indexes, and the resulting boxes are scaled back. Draining follows equal levels, while filling
// lets WaterFillStep judge each neighbour by its ground height. ReevaluateWater notes the levels,
// applies the height change and then calls FillWater from each noted sample.
struct Sample
{
  int32_t x, y;
};

constexpr Sample kEdgeSteps[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr Sample kDiagonalSteps[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

Box ToGameUnits(Box box)
{
  box.ScaleByInt(Terrain::kWaterTile);
  return box;
}

} // namespace

int32_t Terrain::DrainWater(const Point& p, Box& out, const Box& clip)
{
  // The clip range never reaches past the grid, whatever the caller passes.
  Box range = clip.IsEmpty() ? Box(Point(0, 0), Point(m_nWaterMapWidth, m_nWaterMapHeight)) : clip.Divide(kWaterTile);
  int32_t cx0 = std::max(range.min.x, 0), cy0 = std::max(range.min.y, 0);
  int32_t cx1 = std::min(range.max.x, m_nWaterMapWidth), cy1 = std::min(range.max.y, m_nWaterMapHeight);
  auto inside = [&](int32_t x, int32_t y) { return x >= cx0 && x < cx1 && y >= cy0 && y < cy1; };
  Sample s{p.x / kWaterTile, p.y / kWaterTile};
  if (!m_pWaterMap || !inside(s.x, s.y))
    return 0;
  // A start outside the range leaves out untouched; a dry start sets it to that one sample and
  // invalidates nothing.
  out = Box(Point(s.x, s.y, InvalidZ));
  uint16_t uLevel = *WaterAt(s.x, s.y);
  int32_t nCount = 0;
  std::deque<Sample> queue{s};
  while (uLevel && !queue.empty()) {
    Sample t = queue.front();
    queue.pop_front();
    uint16_t& uSample = *WaterAt(t.x, t.y);
    // A sample queued twice was drained on its first turn: nothing new around it.
    if (!uSample)
      continue;
    uSample = 0;
    ++nCount;
    out.AddPoint(Point(t.x, t.y, InvalidZ));
    // Only edges connect, so bodies of one level that touch at a corner stay separate.
    for (const Sample& d : kEdgeSteps)
      if (inside(t.x + d.x, t.y + d.y) && *WaterAt(t.x + d.x, t.y + d.y) == uLevel)
        queue.push_back({t.x + d.x, t.y + d.y});
  }
  out = ToGameUnits(out);
  if (nCount)
    InvalidateWaterRect(out);
  return nCount;
}

bool Terrain::WaterFillStep(int32_t x, int32_t y, uint16_t uLevel, Corvel::BitGrid& visited, int32_t& nCount)
{
  // Has to come first: it is the only bar in this method to a neighbour off the grid.
  if (visited.GetBit(x, y))
    return false;
  // At level 500, ground at 499 lets the water on, while ground at 500 is shore and stops it.
  if (GetHeight(Point(kWaterTile * x, kWaterTile * y)) < uLevel)
    return true;
  // A shore sample takes the level so that the surface reaches the shore line.
  uint16_t& uSample = *WaterAt(x, y);
  if (uSample != uLevel) {
    uSample = uLevel;
    visited.Set(x, y);
    ++nCount;
  }
  return false;
}

int32_t Terrain::FillWater(const Point& p, Box& out, int32_t nMaxSamples, uint16_t uLevel)
{
  // InvalidZ is a marker and must not be divided like a height.
  Point s(p.x / kWaterTile, p.y / kWaterTile, p.z == InvalidZ ? InvalidZ : p.z / kWaterTile);
  out = Box(s);
  bool bInside = s.x >= 0 && s.y >= 0 && s.x < m_nWaterMapWidth && s.y < m_nWaterMapHeight;
  if (!m_pWaterMap || !bInside || GetHeight(p) > uLevel) {
    out = ToGameUnits(out);
    return 0;
  }
  Corvel::BitGrid visited(m_nWaterMapWidth, m_nWaterMapHeight, 0, 1);
  std::deque<Sample> queue{{s.x, s.y}};
  int32_t nCount = 0;
  for (bool bFirst = true; !queue.empty() && nCount < nMaxSamples; bFirst = false) {
    Sample t = queue.front();
    queue.pop_front();
    uint16_t& uSample = *WaterAt(t.x, t.y);
    // The start is let through even if it already holds the level, as it may when ReevaluateWater
    // refills. Elsewhere such a sample ends the spread.
    if (uSample == uLevel && !bFirst)
      continue;
    uSample = uLevel;
    visited.Set(t.x, t.y);
    ++nCount;
    for (const Sample& d : kEdgeSteps) {
      if (WaterFillStep(t.x + d.x, t.y + d.y, uLevel, visited, nCount)) {
        // Marked when queued, so a sample enters the queue only once. The final box therefore also
        // covers samples still waiting when the cap ends the loop.
        visited.Set(t.x + d.x, t.y + d.y);
        queue.push_back({t.x + d.x, t.y + d.y});
      }
    }
    // Diagonals can only become shore. The result is ignored, so water doesn't slip through a
    // corner between two high samples.
    for (const Sample& d : kDiagonalSteps)
      WaterFillStep(t.x + d.x, t.y + d.y, uLevel, visited, nCount);
  }
  out = ToGameUnits(visited.GetSetBitsBox());
  InvalidateWaterRect(out);
  return nCount;
}

void Terrain::ReevaluateWater(Box& box, TTerrainOperation& change)
{
  struct Record
  {
    int32_t x, y;
    uint16_t uLevel;
  };
  Box range = box.Divide(kWaterTile);
  int32_t x0 = std::max(range.min.x, 0), y0 = std::max(range.min.y, 0);
  int32_t x1 = std::min(range.max.x, m_nWaterMapWidth - 1), y1 = std::min(range.max.y, m_nWaterMapHeight - 1);
  std::vector<Record> records;
  for (int32_t x = x0; m_pWaterMap && x <= x1; ++x)
    for (int32_t y = y0; y <= y1; ++y)
      if (uint16_t uLevel = *WaterAt(x, y))
        records.push_back({x, y, uLevel});
  // The levels are recorded before this, as the refill needs those that stood before the change.
  change.Apply();
  Box result;
  for (const Record& r : records) {
    Box filled;
    // The cap is the whole grid, so it never cuts a fill short. A start now above its level fills
    // nothing, but its sample still joins the result box.
    FillWater(Point(kWaterTile * r.x, kWaterTile * r.y), filled, m_nWaterMapWidth * m_nWaterMapHeight, r.uLevel);
    result.Add(filled);
  }
  box = result;
}

} // namespace Pelgin
