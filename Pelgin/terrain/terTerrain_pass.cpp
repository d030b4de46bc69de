// The passability layers: the rebuild of land, water, orig-water and road
// cells from heights, water and the walkable surfaces of objects, what a box
// change asks of them, the queries and the fingerprint of the land layer.
#include "Pelgin/terrain/terTerrain.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terPassRows.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terPassRebuild.h"

namespace Pelgin {

using Corvel::Box;
using Corvel::Point;

namespace {

// Both sets are cached and filled separately, each at its first use.
PassLimits s_RebuildLimits, s_WaterLimits;
bool s_bRebuildLimits = false, s_bWaterLimits = false;

} // namespace

WalkableQueries& GetWalkableQueries()
{
  static WalkableQueries s_Queries;
  return s_Queries;
}

PassLimits PassLimits::FromConfig()
{
  // Stopping at 80 degrees keeps the cosine, the divisor below, well away from zero.
  int32_t nDegrees = std::clamp<int32_t>(Var::const_::MaxPassableTerrainSlope, 0, 80);
  int32_t nSin, nCos;
  // The angle is passed in minutes of arc, 60 to a degree.
  Corvel::SinCos(nDegrees * 60, nSin, nCos);
  PassLimits limits;
  // The rise allowed over half a pass cell, the tangent times kPassTile / 2. The products come
  // before the division because these are integers.
  limits.nHalfCellSlope = nSin * Terrain::kPassTile / (2 * nCos);
  // The same slope over a whole height tile: at 45 degrees, where sine and cosine are equal, 300
  // units.
  limits.uTileSlope = uint16_t(nSin * Terrain::kHeightTile / nCos);
  limits.nStep = Var::const_::MaxPassableHeightDiff;
  limits.nWaterDepth = Var::const_::MaxPassableWaterDepth;
  return limits;
}

const PassLimits& GetRebuildLimits()
{
  // Later changes to the configuration have no effect until ResetPassLimits clears the flag.
  if (!s_bRebuildLimits) {
    s_RebuildLimits = PassLimits::FromConfig();
    s_bRebuildLimits = true;
  }
  return s_RebuildLimits;
}

const PassLimits& GetWaterPassLimits()
{
  if (!s_bWaterLimits) {
    s_WaterLimits = PassLimits::FromConfig();
    s_bWaterLimits = true;
  }
  return s_WaterLimits;
}

void ResetPassLimits()
{
  // Only the flags are cleared. The next getter call overwrites the same static objects, so
  // references handed out earlier then show the new limits.
  s_bRebuildLimits = s_bWaterLimits = false;
}

bool Terrain::HasPassLayers() const
{
  // The two forced grids are not required here, only the layers and heights listed.
  return m_pLandPassMap && m_pOrigWaterPassMap && m_pWaterPassMap && m_pDeepWaterPassMap && m_pRoadMap &&
         m_pHeightMap && !m_pLandPassMap->IsEmpty();
}

void Terrain::ApplyBoxChange(const Box& box, uint32_t uMask, int32_t nForcedGrowth)
{
  // Bit 0x8 is part of 0x43d, so a change of the forced grids also rebuilds the cells. The forced
  // step comes second and works on the rebuilt result.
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

// A rebuild that covers the whole map leaves every layer compacted; a
// notification's box is grown past the map's edges, so covering counts.
void Terrain::UpdatePassability(const Box& box)
{
  if (!HasPassLayers())
    return;
  PassCellRange range = PassCellRange::Of(box, m_nPassMapWidth, m_nPassMapHeight);
  if (range.IsEmpty())
    return;
  PassRebuild(*this, GetRebuildLimits(), range, false).Run();
  if (box.min.x <= 0 && box.min.y <= 0 && box.max.x >= m_nMapWidth && box.max.y >= m_nMapHeight)
    for (int32_t i = 0; i < kPassGridCount; ++i)
      if (PassGrid* pGrid = GetPassGrid(i))
        pGrid->Compact();
}

void Terrain::CreateImpassableGuardingArea()
{
  // Without this a size of 0 would make the last index 4294967295 once it is unsigned.
  if (m_nPassMapWidth < 1 || m_nPassMapHeight < 1)
    return;
  uint32_t uLastX = uint32_t(m_nPassMapWidth - 1), uLastY = uint32_t(m_nPassMapHeight - 1);
  for (PassGrid* pGrid : {m_pLandPassMap, m_pWaterPassMap, m_pOrigWaterPassMap}) {
    if (!pGrid)
      continue;
    // Clears the outermost ring of cells: first and last column here, first and last row below.
    // The corners are cleared twice, which does no harm.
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
  // Must come before the casts to unsigned below. Cells off the map are impassable whatever the
  // mask.
  if (x < 0 || y < 0 || x >= m_nPassMapWidth || y >= m_nPassMapHeight)
    return false;
  // Bit 1 asks for land and bit 2 for water; with both set the cell must pass both layers, and
  // with neither any cell on the map passes. A missing grid counts as impassable.
  if ((uMask & 1) && !(m_pLandPassMap && m_pLandPassMap->GetBit(uint32_t(x), uint32_t(y))))
    return false;
  return !(uMask & 2) || (m_pWaterPassMap && m_pWaterPassMap->GetBit(uint32_t(x), uint32_t(y)));
}

bool Terrain::IsPassable(const Point& p, uint32_t uMask) const
{
  return IsPassableCell(p.x / kPassTile, p.y / kPassTile, uMask);
}

bool Terrain::IsPassableCellForClass(int32_t nClass, int32_t x, int32_t y) const
{
  // A class index outside the table must not read as "every cell passes".
  if (nClass < 0 || nClass >= kPathfindProfileCount)
    return false;
  return IsPassableCell(x, y, GetProfilePassMask(nClass));
}

bool Terrain::IsPassableForClass(int32_t nClass, const Point& p) const
{
  return IsPassableCellForClass(nClass, p.x / kPassTile, p.y / kPassTile);
}

uint32_t Terrain::HashPassability() const
{
  // Only the land layer enters the hash, so changes to the water or forced grids alone do not
  // show. Without a land grid it is 0.
  return m_pLandPassMap ? m_pLandPassMap->Hash() : 0;
}

} // namespace Pelgin
