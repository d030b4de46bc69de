// What the terrain's source files share: the ten sizes of a map, the owned
// grid storage and the table of the nine pass grids.
#pragma once

#include <cstdint>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

// The sizes of a map of W x H height samples, in persisted order.
struct TerrainSizes
{
  int32_t nHeightMapWidth = 0, nHeightMapHeight = 0;
  int32_t nTypeMapWidth = 0, nTypeMapHeight = 0;
  int32_t nWaterMapWidth = 0, nWaterMapHeight = 0;
  int32_t nPassMapWidth = 0, nPassMapHeight = 0;
  int32_t nMapWidth = 0, nMapHeight = 0;

  static TerrainSizes For(int32_t nWidth, int32_t nHeight);
  // Ocean tiles along a map side: whole water tiles, rounded up to 64.
  static int32_t OceanSide(int32_t nMapSide);
  bool operator==(const TerrainSizes& o) const;
};

// The five grids of one terrain, from the process-wide allocator.
struct TerrainGrids
{
  uint16_t* pHeight = nullptr;
  uint16_t* pVisHeight = nullptr;
  uint16_t* pWater = nullptr;
  uint8_t* pType = nullptr;
  uint8_t* pVisType = nullptr;

  ~TerrainGrids();
  // All five, zeroed; false when memory runs out.
  bool Alloc(const TerrainSizes& sizes);
};

struct TerrainPassGridInfo
{
  PassGrid* Terrain::* pField;
  const char* pName;           // the label the grid is made with
  bool bFill;                  // initial fill
  bool bOcean;                 // sized in water tiles, not pass cells
  const char* pReportLabel;    // memory report line; null = not listed
};

// The nine pass grids in field order (also the persisted order).
extern const TerrainPassGridInfo g_TerrainPassGrids[Terrain::kPassGridCount];

} // namespace Pelgin
