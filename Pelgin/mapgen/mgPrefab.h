// Terrain prefabs: small rectangles of terrain type indices that map
// generation stamps into the terrain's type maps, turned about a centre tile,
// and the placement chance that a value grid gives a prefab's objects.
#pragma once

#include <cstdint>
#include <functional>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class CXMGrid;
class Terrain;

struct TerrainPrefab
{
  uint8_t* m_pData = nullptr; // type index of column u, row v at v * width + u
  int32_t m_nWidth = 0;       // columns
  int32_t m_nHeight = 0;      // rows
  int32_t m_nDepth = 0;       // kept from the size given, read by nothing
  int32_t m_nBytes = 0;       // width * height
  int32_t m_nRefs = 0;        // script values holding the record
};

constexpr int32_t kMaxPrefabSide = 16384;

// A prefab of size.x columns and size.y rows whose bytes are the base64
// text decoded (characters outside the alphabet skipped, bytes beyond the
// size dropped, bytes the text does not reach 0). Null when a side lies
// outside 1..kMaxPrefabSide or memory runs out.
TerrainPrefab* CreatePrefab(const char* pText, const Corvel::Point& size);
void DestroyPrefab(TerrainPrefab* pPrefab);

// Visits every tile of a type map of nTw x nTh tiles that the prefab covers
// when its centre lies on tile (cx, cy) and it is turned by nDegrees: the
// action gets the tile's index y * nTw + x and the prefab byte landing on it.
// Rows outer, columns inner; tiles outside the map are never visited.
using PrefabCellAction = std::function<void(int32_t nTile, uint8_t uByte)>;
void RasterizePrefabGrid(const TerrainPrefab& prefab, int32_t cx, int32_t cy, int32_t nDegrees, int32_t nTw,
                         int32_t nTh, const PrefabCellAction& action);

// The two stamps into the type map and the visible type map, centred on the
// tile under the world point. The mask is addressed by tile index and must
// hold at least nTw x nTh cells (the caller checks). The masked form writes
// where the mask cell (a Float32 grid) equals fValue; the other writes every
// byte but nSkip and, with a mask (a bit grid), sets the written tiles' bits.
void ApplyPrefabWhereMask(Terrain& terrain, const TerrainPrefab& prefab, const CXMGrid& mask, float fValue,
                          const Corvel::Point& centre, int32_t nDegrees);
void ApplyPrefabSkipping(Terrain& terrain, const TerrainPrefab& prefab, const Corvel::Point& centre,
                         int32_t nDegrees, int32_t nSkip, CXMGrid* pMask);

// 0, 25, 50, 75 or 100: the chance that an object at world (x, y) is placed,
// from the cell under it (50) and its partner cells in the row (25) and the
// column (25), each counting when it holds nValue. 0 outside the grid.
int32_t PrefabGridChance(const CXMGrid& grid, int32_t x, int32_t y, int32_t nValue);

} // namespace Pelgin
