// The terrain record: sizes, grid storage, pass grids, update and dirty
// boxes, sampling and the memory report.
#include "Pelgin/terrain/terTerrain.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crDebug.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/terrain/terTerrainInternal.h"

namespace Pelgin {

namespace Err {
const char File[] = "file";
const char Size[] = "size";
} // namespace Err

namespace {

std::atomic<int32_t> s_nNextSerial{0};

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

} // namespace

const TerrainPassGridInfo g_TerrainPassGrids[Terrain::kPassGridCount] = {
  {&Terrain::m_pLandPassMap, "m_pLandPassMap", true, false, "land pass grid:"},
  {&Terrain::m_pForceImpassMap, "m_pForceImpassMap", false, false, "force impass grid:"},
  {&Terrain::m_pForcePassMap, "m_pForcePassMap", false, false, "force pass grid:"},
  {&Terrain::m_pOrigWaterPassMap, "m_pOrigWaterPassMap", true, false, nullptr},
  {&Terrain::m_pWaterPassMap, "m_pWaterPassMap", true, false, "water pass grid:"},
  {&Terrain::m_pDeepWaterPassMap, "m_pDeepWaterPassMap", true, false, "deep water grid:"},
  {&Terrain::m_pGateMap, "m_pGateMap", false, false, "gate grid:"},
  {&Terrain::m_pRoadMap, "m_pRoadMap", false, false, "road grid:"},
  {&Terrain::m_pOceanWaterMap, "m_pOceanWaterMap", false, true, "ocean water grid:"},
};

TerrainGrids::~TerrainGrids()
{
  Corvel::MemFree(pHeight);
  Corvel::MemFree(pVisHeight);
  Corvel::MemFree(pWater);
  Corvel::MemFree(pType);
  Corvel::MemFree(pVisType);
}

bool TerrainGrids::Alloc(const TerrainSizes& sizes)
{
  uint32_t uHeights = uint32_t(sizes.nHeightMapWidth * sizes.nHeightMapHeight);
  uint32_t uWater = uint32_t(sizes.nWaterMapWidth * sizes.nWaterMapHeight);
  uint32_t uTypes = uint32_t(sizes.nTypeMapWidth * sizes.nTypeMapHeight);
  pHeight = static_cast<uint16_t*>(Corvel::MemAlloc(uHeights * 2));
  pVisHeight = static_cast<uint16_t*>(Corvel::MemAlloc(uHeights * 2));
  pWater = static_cast<uint16_t*>(Corvel::MemAlloc(uWater * 2));
  pType = static_cast<uint8_t*>(Corvel::MemAlloc(uTypes));
  pVisType = static_cast<uint8_t*>(Corvel::MemAlloc(uTypes));
  if (!pHeight || !pVisHeight || !pWater || !pType || !pVisType)
    return false;
  // Fresh grids read as flat dry land until the loaders fill them.
  std::memset(pHeight, 0, uHeights * 2);
  std::memset(pVisHeight, 0, uHeights * 2);
  std::memset(pWater, 0, uWater * 2);
  std::memset(pType, 0, uTypes);
  std::memset(pVisType, 0, uTypes);
  return true;
}

bool TerrainSizes::operator==(const TerrainSizes& o) const
{
  return std::memcmp(this, &o, sizeof(*this)) == 0;
}

TerrainSizes TerrainSizes::For(int32_t nWidth, int32_t nHeight)
{
  TerrainSizes s;
  s.nHeightMapWidth = nWidth;
  s.nHeightMapHeight = nHeight;
  s.nTypeMapWidth = (300 * nWidth - 300) / 300;
  s.nTypeMapHeight = (300 * nHeight - 300) / 300;
  s.nWaterMapWidth = (300 * nWidth + 899) / 1200 + 1;
  s.nWaterMapHeight = (300 * nHeight + 899) / 1200 + 1;
  s.nPassMapWidth = (300 * nWidth - 300) / 75;
  s.nPassMapHeight = (300 * nHeight - 300) / 75;
  s.nMapWidth = 300 * nWidth - 300;
  s.nMapHeight = 300 * nHeight - 300;
  return s;
}

int32_t TerrainSizes::OceanSide(int32_t nMapSide)
{
  int32_t nTiles = nMapSide / Terrain::kWaterTile;
  return (nTiles + 63) / 64 * 64;
}

Terrain::Terrain() : m_nSerial(NextSerial())
{
  ResetUpdateBox();
}

Terrain::~Terrain()
{
  FreePassGrids();
  delete m_pGrids;
}

int32_t Terrain::NextSerial() { return s_nNextSerial.fetch_add(1); }

TerrainSizes Terrain::GetSizes() const
{
  TerrainSizes s;
  s.nHeightMapWidth = m_nHeightMapWidth;
  s.nHeightMapHeight = m_nHeightMapHeight;
  s.nTypeMapWidth = m_nTypeMapWidth;
  s.nTypeMapHeight = m_nTypeMapHeight;
  s.nWaterMapWidth = m_nWaterMapWidth;
  s.nWaterMapHeight = m_nWaterMapHeight;
  s.nPassMapWidth = m_nPassMapWidth;
  s.nPassMapHeight = m_nPassMapHeight;
  s.nMapWidth = m_nMapWidth;
  s.nMapHeight = m_nMapHeight;
  return s;
}

bool Terrain::IsValidSize(int32_t nWidth, int32_t nHeight)
{
  auto side = [](int32_t n) { return n >= 2 && n <= kMaxSamples && (n - 1) % 16 == 0; };
  return side(nWidth) && side(nHeight);
}

bool Terrain::MakePassGrids(const TerrainSizes& sizes, PassGrid* (&grids)[kPassGridCount])
{
  bool bOk = true;
  for (int32_t i = 0; i < kPassGridCount; ++i) {
    const TerrainPassGridInfo& info = g_TerrainPassGrids[i];
    uint32_t uWidth = uint32_t(info.bOcean ? TerrainSizes::OceanSide(sizes.nMapWidth) : sizes.nPassMapWidth);
    uint32_t uHeight = uint32_t(info.bOcean ? TerrainSizes::OceanSide(sizes.nMapHeight) : sizes.nPassMapHeight);
    grids[i] = new (std::nothrow) PassGrid(uWidth, uHeight, info.bFill, info.pName);
    bOk = bOk && grids[i] && !grids[i]->IsEmpty();
  }
  return bOk;
}

void Terrain::InstallGrids(TerrainGrids* pGrids, PassGrid* (&passGrids)[kPassGridCount], const TerrainSizes& sizes)
{
  FreePassGrids();
  for (int32_t i = 0; i < kPassGridCount; ++i)
    this->*g_TerrainPassGrids[i].pField = passGrids[i];
  delete m_pGrids;
  m_pGrids = pGrids;
  m_pHeightMap = pGrids->pHeight;
  m_pVisHeightMap = pGrids->pVisHeight;
  m_pWaterMap = pGrids->pWater;
  m_pTypeMap = pGrids->pType;
  m_pVisTypeMap = pGrids->pVisType;
  m_nHeightMapWidth = sizes.nHeightMapWidth;
  m_nHeightMapHeight = sizes.nHeightMapHeight;
  m_nTypeMapWidth = sizes.nTypeMapWidth;
  m_nTypeMapHeight = sizes.nTypeMapHeight;
  m_nWaterMapWidth = sizes.nWaterMapWidth;
  m_nWaterMapHeight = sizes.nWaterMapHeight;
  m_nPassMapWidth = sizes.nPassMapWidth;
  m_nPassMapHeight = sizes.nPassMapHeight;
  m_nMapWidth = sizes.nMapWidth;
  m_nMapHeight = sizes.nMapHeight;
  ResetUpdateBox();
}

bool Terrain::Init(int32_t nWidth, int32_t nHeight)
{
  if (!IsValidSize(nWidth, nHeight))
    return false;
  TerrainSizes sizes = TerrainSizes::For(nWidth, nHeight);
  TerrainGrids* pGrids = new (std::nothrow) TerrainGrids();
  PassGrid* passGrids[kPassGridCount] = {};
  if (!pGrids || !pGrids->Alloc(sizes) || !MakePassGrids(sizes, passGrids)) {
    delete pGrids;
    for (PassGrid* p : passGrids)
      delete p;
    return false;
  }
  InstallGrids(pGrids, passGrids, sizes);
  // New grids: whoever kept the old ones (the renderer, the cached grids)
  // takes this for another terrain.
  m_nSerial = NextSerial();
  return true;
}

void Terrain::ResetUpdateBox()
{
  m_UpdateBox = Box(Point(0, 0, InvalidZ), Point(m_nMapWidth, m_nMapHeight, InvalidZ));
  auto tiles = [this](int32_t c) { return Box(Point(0, 0, InvalidZ), Point(m_nMapWidth / c, m_nMapHeight / c, InvalidZ)); };
  m_HeightUpdateBox = tiles(kHeightTile);
  m_TypeUpdateBox = tiles(kHeightTile);
  m_WaterUpdateBox = tiles(kWaterTile);
  m_PassUpdateBox = tiles(kPassTile);
  m_bUpdateBoxSet = 0;
}

void Terrain::SetUpdateBox(const Box& box)
{
  m_UpdateBox = box;
  m_UpdateBox.InflateBy(900);
  m_UpdateBox.Intersect(GetMapBox());
  m_HeightUpdateBox = ToTileBox(m_UpdateBox, kHeightTile, m_nHeightMapWidth, m_nHeightMapHeight);
  m_TypeUpdateBox = ToTileBox(m_UpdateBox, kHeightTile, m_nTypeMapWidth, m_nTypeMapHeight);
  m_WaterUpdateBox = ToTileBox(m_UpdateBox, kWaterTile, m_nWaterMapWidth, m_nWaterMapHeight);
  m_PassUpdateBox = ToTileBox(m_UpdateBox, kPassTile, m_nPassMapWidth, m_nPassMapHeight);
  m_bUpdateBoxSet = 1;
}

Box Terrain::ToTileBox(const Box& box, int32_t nCell, int32_t nWidthLimit, int32_t nHeightLimit)
{
  Box out = box;
  out.min.x = std::max(box.min.x / nCell, 0);
  out.min.y = std::max(box.min.y / nCell, 0);
  out.max.x = int32_t(std::min<int64_t>((int64_t(box.max.x) - 1 + nCell) / nCell, nWidthLimit));
  out.max.y = int32_t(std::min<int64_t>((int64_t(box.max.y) - 1 + nCell) / nCell, nHeightLimit));
  return out;
}

void Terrain::FreePassGrids()
{
  for (const TerrainPassGridInfo& info : g_TerrainPassGrids) {
    delete (this->*info.pField);
    this->*info.pField = nullptr;
  }
}

void Terrain::ResetPassGrids()
{
  for (const TerrainPassGridInfo& info : g_TerrainPassGrids)
    if (PassGrid* pGrid = this->*info.pField)
      pGrid->Fill(info.pField == &Terrain::m_pLandPassMap);
}

PassGrid** Terrain::GetPassGridSlot(int32_t nIndex) { return &(this->*g_TerrainPassGrids[nIndex].pField); }

PassGrid* Terrain::GetPassGrid(int32_t nIndex) const { return this->*g_TerrainPassGrids[nIndex].pField; }

Box Terrain::GetMapBox() const
{
  return Box(Point(0, 0, InvalidZ), Point(m_nMapWidth, m_nMapHeight, InvalidZ));
}

uint16_t Terrain::SampleHeight(const Point& p, const uint16_t* pGrid, int32_t nGridWidth, int32_t nGridHeight,
                               int32_t nCell) const
{
  if (!pGrid)
    return 0;
  int32_t x = std::clamp(p.x, 0, m_nMapWidth - 1);
  int32_t y = std::clamp(p.y, 0, m_nMapHeight - 1);
  int32_t i = x / nCell, fx = x % nCell, j = y / nCell, fy = y % nCell;
  if (i >= nGridWidth - 1) {
    i -= 1;
    fx = nCell;
  }
  if (j >= nGridHeight - 1) {
    j -= 1;
    fy = nCell;
  }
  const uint16_t* pCell = pGrid + j * nGridWidth + i;
  uint32_t h00 = pCell[0], h10 = pCell[1], h01 = pCell[nGridWidth], h11 = pCell[nGridWidth + 1];
  uint32_t c = uint32_t(nCell), ux = uint32_t(fx), uy = uint32_t(fy);
  if (ux <= uy)
    return uint16_t((h00 * (c - uy) + h01 * (uy - ux) + h11 * ux) / c);
  return uint16_t((h00 * (c - ux) + h10 * (ux - uy) + h11 * uy) / c);
}

uint16_t Terrain::GetHeight(const Point& p) const
{
  return SampleHeight(p, m_pVisHeightMap, m_nHeightMapWidth, m_nHeightMapHeight, kHeightTile);
}

uint16_t Terrain::GetWaterHeight(const Point& p) const
{
  return SampleHeight(p, m_pWaterMap, m_nWaterMapWidth, m_nWaterMapHeight, kWaterTile);
}

uint16_t Terrain::GetMaxHeightAt(const Point& p) const { return std::max(GetHeight(p), GetWaterHeight(p)); }

bool Terrain::IsUnderWater(const Point& p) const { return int32_t(GetWaterHeight(p)) - int32_t(GetHeight(p)) > 0; }

bool Terrain::IsOceanWater(const Point& p) const
{
  if (!m_pOceanWaterMap || !IsUnderWater(p))
    return false;
  int32_t x = std::clamp(p.x, 0, m_nMapWidth - 1), y = std::clamp(p.y, 0, m_nMapHeight - 1);
  return m_pOceanWaterMap->GetBit(uint32_t(x / kWaterTile), uint32_t(y / kWaterTile));
}

bool Terrain::IsOceanWaterTile(int32_t x, int32_t y) const
{
  return m_pOceanWaterMap->GetBit(uint32_t(x / kWaterTile), uint32_t(y / kWaterTile));
}

bool Terrain::IsWaterInRange(const Point& p, int32_t nRadius) const
{
  int64_t r = nRadius, r2 = r * r;
  for (int64_t x = p.x - r; x < p.x + r; x += 150) {
    for (int64_t y = p.y - r; y < p.y + r; y += 150) {
      Point q{int32_t(x), int32_t(y)};
      int64_t dx = x - p.x, dy = y - p.y;
      if (int32_t(GetWaterHeight(q)) - int32_t(GetHeight(q)) > 0 && dx * dx + dy * dy <= r2)
        return true;
    }
  }
  return false;
}

bool Terrain::Invalidate(Box& dirty, const Box& box)
{
  Box clipped = box.Intersection(GetMapBox());
  if (clipped.min.x > clipped.max.x || clipped.min.y > clipped.max.y)
    return false;
  if (clipped.min.z != InvalidZ && clipped.max.z != InvalidZ && clipped.min.z > clipped.max.z)
    return false;
  dirty.Add(clipped);
  return true;
}

void Terrain::InvalidateHeightRect(const Box& box)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (Invalidate(m_DirtyHeights, box))
    m_uHeightCacheWord.store(0xffff);
}

void Terrain::InvalidateTypeRect(const Box& box)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  Invalidate(m_DirtyTypes, box);
}

void Terrain::InvalidatePassRect(const Box& box)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  Invalidate(m_DirtyPass, box);
}

void Terrain::InvalidateWaterRect(const Box& box)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  Invalidate(m_DirtyWater, box);
}

void Terrain::Take(Box& dirty, Box& out)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  out = dirty;
  dirty = Box();
}

void Terrain::TakeDirtyHeights(Box& out) { Take(m_DirtyHeights, out); }
void Terrain::TakeDirtyTypes(Box& out) { Take(m_DirtyTypes, out); }
void Terrain::TakeDirtyWater(Box& out) { Take(m_DirtyWater, out); }
void Terrain::TakeDirtyPass(Box& out) { Take(m_DirtyPass, out); }

void Terrain::InvalidateAll()
{
  InvalidateHeightRect(GetMapBox());
  InvalidateTypeRect(GetMapBox());
  InvalidatePassRect(GetMapBox());
}

int32_t Terrain::DumpMemoryUsage() const
{
  using Corvel::g_chDebug;
  int32_t nHeights = (m_nHeightMapWidth * m_nHeightMapHeight * 2) >> 10;
  int32_t nWater = (m_nWaterMapWidth * m_nWaterMapHeight * 2) >> 10;
  int32_t nTypes = (m_nTypeMapWidth * m_nTypeMapHeight) >> 10;
  CR_PRINT(g_chDebug, "Terrain memory usage %d x %d:\n", 300 * m_nHeightMapWidth, 300 * m_nHeightMapHeight);
  CR_PRINT(g_chDebug, "  height map:         %5d Kb\n", nHeights);
  CR_PRINT(g_chDebug, "  vis height map:     %5d Kb\n", nHeights);
  CR_PRINT(g_chDebug, "  water map:          %5d Kb\n", nWater);
  CR_PRINT(g_chDebug, "  type map:           %5d Kb\n", nTypes);
  CR_PRINT(g_chDebug, "  vis type map:       %5d Kb\n", nTypes);
  int32_t nTotal = 2 * nHeights + nWater + 2 * nTypes;
  for (const TerrainPassGridInfo& info : g_TerrainPassGrids) {
    const PassGrid* pGrid = this->*info.pField;
    if (!pGrid || !info.pReportLabel)
      continue;
    int32_t nKb = int32_t(pGrid->MemorySize() / 1024);
    CR_PRINT(g_chDebug, "   %-19s%5d Kb\n", info.pReportLabel, nKb);
    nTotal += nKb;
  }
  CR_PRINT(g_chDebug, "   total:           %5d Kb\n", nTotal);
  return nTotal;
}

} // namespace Pelgin
