// What the passability layers ask of their neighbours and offer them: the
// walkable surfaces of objects that the rebuild samples, the limits it takes
// from the configuration once per run, and the rasteriser that writes object
// surfaces into the pass layers.
//
// Rules: script thread only. The limits are read from "const.MaxPassable*"
// the first time a rebuild (and, apart, the first time a water pass
// calculation) runs in the process and kept for the rest of the run. An
// empty walkable link means no object has walkable surfaces: every cell is
// plain terrain.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"

namespace Pelgin {

class GameObject;
class Terrain;

struct WalkableQueries
{
  // True when some walkable tile under the box holds object surfaces.
  bool (*pfnHasSurfacesInBox)(const Corvel::Box& box) = nullptr;
  // The walkable height at the point; *ppObject (when given) is the object
  // whose surface gives it, null for the ground.
  int32_t (*pfnGetWalkableZ)(const Corvel::Point& p, GameObject** ppObject) = nullptr;
};
// The process-wide links, filled by the walkable surfaces at start-up.
WalkableQueries& GetWalkableQueries();

struct PassLimits
{
  int32_t nHalfCellSlope = 0; // height difference allowed over half a pass cell
  uint16_t uTileSlope = 0;    // over one 300-unit height tile
  int32_t nStep = 60;         // between an object surface and its neighbour
  int32_t nWaterDepth = 0;    // passable water depth
  // From "const.MaxPassableTerrainSlope" (degrees, held in 0..80),
  // "const.MaxPassableHeightDiff" and "const.MaxPassableWaterDepth".
  static PassLimits FromConfig();
};
// The limits of the rebuild and of the water pass calculation, each taken
// from the configuration on its first use.
const PassLimits& GetRebuildLimits();
const PassLimits& GetWaterPassLimits();
// Forgets both, so that the next use reads the configuration again (tests).
void ResetPassLimits();

// Layer bits and values that object surfaces are rasterised with.
enum : uint32_t { plWater = 2, plWalk = 4, plGate = 8 };
enum : uint8_t { pvAdd = 254, pvOwn = 255 };
// Apply flags and keep flags of Terrain::ApplySurfaceTriangles.
enum : uint32_t { paBlockLand = 1, paOpenWater = 2, paWalkTop = 4, paGate = 8, paHeightTest = 16 };
enum : uint32_t { pkLand = 1, pkWater = 2, pkRoad = 4, pkGate = 8 };

// Writes surface triangles (three points each) into the pass layers of the
// layer bit: pvAdd adds the layer and keeps what the others hold, pvOwn makes
// the layer the cell's only one (a sail surface shuts land, a road surface
// shuts water). Unknown layers write nothing.
void RasterizePassTriangles(Terrain& terrain, const Corvel::Point* pVertices, int32_t nTriangles, uint8_t uValue,
                            uint32_t uLayer);

} // namespace Pelgin
