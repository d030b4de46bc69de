// Terrain prefab records, their rasteriser and the placement chance.
#include "Pelgin/mapgen/mgPrefab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crText.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/mapgen/mgWorld.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

// Builds terrain prefabs from Base64 text and stamps them, rotated, onto the terrain's type maps.
// Both Apply functions go through RasterizePrefabGrid, which finds the covered cells and passes
// each one's index and prefab byte to a callback that decides whether to write. PrefabGridChance
// stands apart and only reads a grid.
MapGenScopeHook s_RasterizeHook("RasterizePrefabGrid");

int32_t TruncCell(float v)
{
  return Corvel::TruncToInt32(v);
}

// The partner of a row or column: the other one of its pair, wrapping at n.
int32_t Partner(int32_t g, int32_t n)
{
  // With n = 6, 4 and 5 are partners of each other; with n = 5, the last index 4 has no neighbour
  // above and wraps to 0.
  return (g % 2 == 0 ? g + 1 : g - 1) % n;
}

} // namespace

TerrainPrefab* CreatePrefab(const char* pText, const Corvel::Point& size)
{
  // Tested before the sides are multiplied into the byte count; size.z is stored unchecked.
  if (size.x < 1 || size.x > kMaxPrefabSide || size.y < 1 || size.y > kMaxPrefabSide)
    return nullptr;
  auto* pPrefab = new (std::nothrow) TerrainPrefab;
  if (!pPrefab)
    return nullptr;
  pPrefab->m_nWidth = size.x;
  pPrefab->m_nHeight = size.y;
  pPrefab->m_nDepth = size.z;
  pPrefab->m_nBytes = size.x * size.y;
  // The trailing () zeroes the buffer, so cells the decoder does not write stay 0.
  pPrefab->m_pData = new (std::nothrow) uint8_t[size_t(pPrefab->m_nBytes)]();
  if (!pPrefab->m_pData) {
    delete pPrefab;
    return nullptr;
  }
  Corvel::Base64Decode(pText, pPrefab->m_pData, uint32_t(pPrefab->m_nBytes));
  return pPrefab;
}

void DestroyPrefab(TerrainPrefab* pPrefab)
{
  if (!pPrefab)
    return;
  delete[] pPrefab->m_pData;
  delete pPrefab;
}

// Works backwards: each map cell in the rotated prefab's bounding box is turned back into prefab
// space. That way a rotation leaves no holes and no cell is reported twice.
void RasterizePrefabGrid(const TerrainPrefab& prefab, int32_t cx, int32_t cy, int32_t nDegrees, int32_t nTw,
                         int32_t nTh, const PrefabCellAction& action)
{
  MapGenTimer timer(s_RasterizeHook);
  double fRadians = double(nDegrees) * (3.14159265358979323846 / 180.0);
  float c = float(std::cos(fRadians)), s = float(std::sin(fRadians));
  float hw = float(prefab.m_nWidth) * 0.5f, hh = float(prefab.m_nHeight) * 0.5f;
  // Half extents of the rotated rectangle; two corners suffice because the other two mirror them.
  // A 4 by 2 prefab at 90 degrees gives ex = 1 and ey = 2.
  float ex = std::fmax(std::fabs(hw * c + hh * s), std::fabs(hw * c - hh * s));
  float ey = std::fmax(std::fabs(hh * c - hw * s), std::fabs(hw * s + hh * c));
  // Clipping to the map here keeps the index given to the action in range; x1 and y1 are
  // exclusive.
  int32_t x0 = std::max(0, cx + int32_t(std::floor(-ex))), x1 = std::min(nTw, cx + int32_t(std::ceil(ex)));
  int32_t y0 = std::max(0, cy + int32_t(std::floor(-ey))), y1 = std::min(nTh, cy + int32_t(std::ceil(ey)));
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      float dx = float(x - cx), dy = float(y - cy);
      // Unrotated and 4 wide, hw is 2, so dx from -2 to 1 reads columns 0 to 3.
      int32_t u = TruncCell(dx * c + dy * s + hw), v = TruncCell(dy * c - dx * s + hh);
      if (u >= 0 && u < prefab.m_nWidth && v >= 0 && v < prefab.m_nHeight)
        action(y * nTw + x, prefab.m_pData[v * prefab.m_nWidth + u]);
    }
}

void ApplyPrefabWhereMask(Terrain& terrain, const TerrainPrefab& prefab, const CXMGrid& mask, float fValue,
                          const Corvel::Point& centre, int32_t nDegrees)
{
  int32_t n = mask.m_uSize;
  RasterizePrefabGrid(prefab, centre.x / Terrain::kHeightTile, centre.y / Terrain::kHeightTile, nDegrees,
                      terrain.m_nTypeMapWidth, terrain.m_nTypeMapHeight, [&](int32_t i, uint8_t uByte) {
                        // The index counts in rows of the type map's width, so the mask's side
                        // must equal that width for both to name the same cell. The match is
                        // exact, without tolerance.
                        if (mask.Get(i % n, i / n) == fValue)
                          terrain.m_pTypeMap[i] = terrain.m_pVisTypeMap[i] = uByte;
                      });
}

void ApplyPrefabSkipping(Terrain& terrain, const TerrainPrefab& prefab, const Corvel::Point& centre,
                         int32_t nDegrees, int32_t nSkip, CXMGrid* pMask)
{
  RasterizePrefabGrid(prefab, centre.x / Terrain::kHeightTile, centre.y / Terrain::kHeightTile, nDegrees,
                      terrain.m_nTypeMapWidth, terrain.m_nTypeMapHeight, [&](int32_t i, uint8_t uByte) {
                        // A value no byte can hold, such as -1, skips nothing.
                        if (int32_t(uByte) == nSkip)
                          return;
                        terrain.m_pTypeMap[i] = terrain.m_pVisTypeMap[i] = uByte;
                        // The mask is optional and records only cells really written, not skipped
                        // ones.
                        if (pMask)
                          pMask->Set(i % pMask->m_uSize, i / pMask->m_uSize, 1.0f);
                      });
}

// The cell itself weighs 50 and its partners along x and y 25 each, so the sum runs from 0 to 100.
// A match in the cell and one partner gives 75; the diagonal partner is not consulted.
int32_t PrefabGridChance(const CXMGrid& grid, int32_t x, int32_t y, int32_t nValue)
{
  int32_t n = grid.m_uSize;
  int32_t gx = x / Terrain::kHeightTile, gy = y / Terrain::kHeightTile;
  if (gx < 0 || gx >= n || gy < 0 || gy >= n)
    return 0;
  int32_t px = Partner(gx, n), py = Partner(gy, n);
  int32_t nChance = 0;
  if (TruncCell(grid.Get(gx, py)) == nValue)
    nChance += 25;
  if (TruncCell(grid.Get(px, gy)) == nValue)
    nChance += 25;
  if (TruncCell(grid.Get(gx, gy)) == nValue)
    nChance += 50;
  return nChance;
}

} // namespace Pelgin
