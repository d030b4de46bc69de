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

constexpr int32_t kTileCells = Terrain::kHeightTile / Terrain::kPassTile;  // pass cells per height tile
constexpr int32_t kWaterCells = Terrain::kWaterTile / Terrain::kPassTile;  // pass cells per water tile
constexpr int32_t kChunk = 32;  // cells that share one walkable-surface question

PassLimits s_RebuildLimits, s_WaterLimits;
bool s_bRebuildLimits = false, s_bWaterLimits = false;

uint16_t Spread(uint16_t a, uint16_t b, uint16_t c)
{
  return uint16_t(std::max({a, b, c}) - std::min({a, b, c}));
}

} // namespace

WalkableQueries& GetWalkableQueries()
{
  static WalkableQueries s_Queries;
  return s_Queries;
}

PassLimits PassLimits::FromConfig()
{
  int32_t nDegrees = std::clamp<int32_t>(Var::const_::MaxPassableTerrainSlope, 0, 80);
  int32_t nSin, nCos;
  Corvel::SinCos(nDegrees * 60, nSin, nCos);
  PassLimits limits;
  limits.nHalfCellSlope = nSin * Terrain::kPassTile / (2 * nCos);
  limits.uTileSlope = uint16_t(nSin * Terrain::kHeightTile / nCos);
  limits.nStep = Var::const_::MaxPassableHeightDiff;
  limits.nWaterDepth = Var::const_::MaxPassableWaterDepth;
  return limits;
}

const PassLimits& GetRebuildLimits()
{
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
  s_bRebuildLimits = s_bWaterLimits = false;
}

PassRebuild::PassRebuild(Terrain& t, const PassLimits& limits, const PassCellRange& range, bool bWaterOnly)
    : m_T(t), m_Limits(limits), m_Range(range), m_bWaterOnly(bWaterOnly), m_Queries(GetWalkableQueries())
{
  m_uFirst = uint32_t(range.x0) / 64;
  size_t uWords = uint32_t(range.x1 - 1) / 64 - m_uFirst + 1;
  m_Land.resize(uWords);
  m_Orig.resize(uWords);
  m_Road.resize(uWords);
  m_Deep.resize(uWords);
  if (!m_Queries.pfnGetWalkableZ)
    m_Queries.pfnHasSurfacesInBox = nullptr;
}

void PassRebuild::Run()
{
  for (int32_t y = m_Range.y0; y < m_Range.y1; ++y)
    Row(y);
}

bool PassRebuild::HasSurfaces(int32_t xa, int32_t xb, int32_t y) const
{
  if (!m_Queries.pfnHasSurfacesInBox)
    return false;
  constexpr int32_t c = Terrain::kPassTile;
  return m_Queries.pfnHasSurfacesInBox(Box(Point(c * (xa - 1), c * (y - 1)), Point(c * (xb + 1), c * (y + 1))));
}

void PassRebuild::Row(int32_t y)
{
  std::fill(m_Land.begin(), m_Land.end(), 0);
  std::fill(m_Orig.begin(), m_Orig.end(), 0);
  std::fill(m_Road.begin(), m_Road.end(), 0);
  const int32_t x0 = m_Range.x0, x1 = m_Range.x1;
  if (!HasSurfaces(x0, x1, y))
    PlainSpan(y, x0, x1);
  else
    for (int32_t x = x0; x < x1; x += kChunk) {
      int32_t xe = std::min(x + kChunk, x1);
      if (HasSurfaces(x, x + kChunk - 1, y))
        NearSpan(y, x, xe);
      else
        PlainSpan(y, x, xe);
    }
  uint32_t uRow = uint32_t(y);
  WritePassRow(*m_T.m_pOrigWaterPassMap, uRow, x0, x1, m_Orig.data());
  if (m_bWaterOnly)
    return;
  WritePassRow(*m_T.m_pLandPassMap, uRow, x0, x1, m_Land.data());
  WritePassRow(*m_T.m_pRoadMap, uRow, x0, x1, m_Road.data());
  // Water units go where the water is deep, whatever objects did before.
  ReadPassRow(*m_T.m_pDeepWaterPassMap, uRow, m_uFirst, uint32_t(m_Deep.size()), m_Deep.data());
  WritePassRow(*m_T.m_pWaterPassMap, uRow, x0, x1, m_Deep.data());
}

// What a height tile's ground gives its cells: the slope of each half
// passable, and the water over its corner shallow. The four rows of cells of
// a tile row share it, so it is worked out once per tile row.
enum : uint8_t { tbLowerFlat = 1, tbUpperFlat = 2, tbShallow = 4 };

void PassRebuild::SurveyTiles(int32_t ty)
{
  const int32_t w = m_T.m_nHeightMapWidth;
  const uint16_t* pRow0 = m_T.m_pHeightMap + ty * w;
  const uint16_t* pRow1 = pRow0 + w;
  const uint16_t* pWater = m_T.m_pWaterMap + (ty * kTileCells / kWaterCells) * m_T.m_nWaterMapWidth;
  const int32_t nDepth = uint16_t(m_Limits.nWaterDepth);
  const int32_t tx0 = m_Range.x0 / kTileCells, tx1 = (m_Range.x1 - 1) / kTileCells;
  m_Tiles.resize(size_t(tx1 - tx0 + 1));
  for (int32_t tx = tx0; tx <= tx1; ++tx) {
    uint16_t h00 = pRow0[tx], h10 = pRow0[tx + 1], h01 = pRow1[tx], h11 = pRow1[tx + 1];
    uint8_t uBits = 0;
    if (Spread(h00, h01, h11) <= m_Limits.uTileSlope)
      uBits |= tbLowerFlat;
    if (Spread(h00, h10, h11) <= m_Limits.uTileSlope)
      uBits |= tbUpperFlat;
    if (pWater[tx * kTileCells / kWaterCells] <= h00 + nDepth)
      uBits |= tbShallow;
    m_Tiles[size_t(tx - tx0)] = uBits;
  }
  m_nTileRow = ty;
}

// Cells over bare ground, sixteen height tiles (one word of cells) at a
// time: the tile's diagonal splits it as the height sampling does, cells
// left of it in this row take the lower half's slope, and deep water closes
// all four.
void PassRebuild::PlainSpan(int32_t y, int32_t xa, int32_t xb)
{
  if (y / kTileCells != m_nTileRow)
    SurveyTiles(y / kTileCells);
  const uint32_t uLower = (1u << (y % kTileCells)) - 1;
  uint64_t uLand[8], uDeep[8];
  for (uint32_t b = 0; b < 8; ++b) {
    uLand[b] = (b & tbShallow) ? ((b & tbLowerFlat) ? uLower : 0) | ((b & tbUpperFlat) ? ~uLower & 0xF : 0) : 0;
    uDeep[b] = (b & tbShallow) ? 0 : 0xF;
  }
  const int32_t tx0 = m_Range.x0 / kTileCells, txEnd = (m_Range.x1 - 1) / kTileCells + 1;
  constexpr int32_t kWordTiles = 64 / kTileCells;
  for (int32_t b = xa / 64; b * 64 < xb; ++b) {
    uint64_t uLandWord = 0, uDeepWord = 0;
    int32_t ta = std::max(b * kWordTiles, tx0), te = std::min(b * kWordTiles + kWordTiles, txEnd);
    for (int32_t tx = ta; tx < te; ++tx) {
      uint8_t uBits = m_Tiles[size_t(tx - tx0)];
      uint32_t uShift = uint32_t(tx - b * kWordTiles) * kTileCells;
      uLandWord |= uLand[uBits] << uShift;
      uDeepWord |= uDeep[uBits] << uShift;
    }
    uint64_t uMask = PassBits(uint32_t(std::max(xa, b * 64) % 64), uint32_t(std::min(xb - 1, b * 64 + 63) % 64));
    size_t i = uint32_t(b) - m_uFirst;
    m_Land[i] |= uLandWord & uMask;
    m_Orig[i] |= uDeepWord & uMask;
  }
}

int32_t PassRebuild::WalkZ(int32_t x, int32_t y, bool& bOnObject) const
{
  GameObject* pObject = nullptr;
  int32_t z = m_Queries.pfnGetWalkableZ(Point(x, y), &pObject);
  bOnObject = pObject != nullptr;
  return z;
}

// The walkable height must not jump between the cell's centre and its
// corners and edge midpoints: less than the step limit where an object
// surface is involved, the terrain slope limit elsewhere.
bool PassRebuild::IsSmooth(int32_t px, int32_t py) const
{
  bool bCentreOn;
  int32_t zc = WalkZ(px + 37, py + 37, bCentreOn);
  static constexpr int32_t kOffsets[3] = {0, 37, 75};
  for (int32_t dy : kOffsets)
    for (int32_t dx : kOffsets) {
      if (dx == 37 && dy == 37)
        continue;
      bool bOn;
      int64_t d = std::llabs(int64_t(WalkZ(px + dx, py + dy, bOn)) - zc) * 5 / 7;
      if (d > ((bOn || bCentreOn) ? m_Limits.nStep : m_Limits.nHalfCellSlope))
        return false;
    }
  return true;
}

void PassRebuild::NearSpan(int32_t y, int32_t xa, int32_t xb)
{
  const int32_t py = y * Terrain::kPassTile;
  const uint16_t* pWater = m_T.m_pWaterMap + (y / kWaterCells) * m_T.m_nWaterMapWidth;
  for (int32_t x = xa; x < xb; ++x) {
    const int32_t px = x * Terrain::kPassTile;
    bool bPass = m_bWaterOnly || IsSmooth(px, py);
    bool bOnObject;
    int64_t z = WalkZ(px, py, bOnObject);
    size_t i = uint32_t(x) / 64 - m_uFirst;
    uint64_t uBit = uint64_t(1) << (x % 64);
    if (z + m_Limits.nWaterDepth < pWater[x / kWaterCells]) {
      bPass = false;
      m_Orig[i] |= uBit;
    }
    if (bOnObject)
      m_Road[i] |= uBit;
    if (bPass)
      m_Land[i] |= uBit;
  }
}

bool Terrain::HasPassLayers() const
{
  return m_pLandPassMap && m_pOrigWaterPassMap && m_pWaterPassMap && m_pDeepWaterPassMap && m_pRoadMap &&
         m_pHeightMap && !m_pLandPassMap->IsEmpty();
}

void Terrain::ApplyBoxChange(const Box& box, uint32_t uMask, int32_t nForcedGrowth)
{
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
  if (m_nPassMapWidth < 1 || m_nPassMapHeight < 1)
    return;
  uint32_t uLastX = uint32_t(m_nPassMapWidth - 1), uLastY = uint32_t(m_nPassMapHeight - 1);
  for (PassGrid* pGrid : {m_pLandPassMap, m_pWaterPassMap, m_pOrigWaterPassMap}) {
    if (!pGrid)
      continue;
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
  if (x < 0 || y < 0 || x >= m_nPassMapWidth || y >= m_nPassMapHeight)
    return false;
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
  return m_pLandPassMap ? m_pLandPassMap->Hash() : 0;
}

} // namespace Pelgin
