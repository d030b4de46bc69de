// What lies under and around a building, for the placement scripts: the
// plan outline of one kind of its surfaces, water within reach of its
// footprint, the terrain types under it and the objects whose walkable
// surfaces its footprint stands on.
//
// Rules: script thread, under the global game lock; nothing here changes
// the world (the terrain-type test brings the blocked-vertex grid and its
// rasters up to date). Without a terrain the terrain questions answer false.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Pelgin/place/plBuildShape.h"

namespace Pelgin {

class GameObject;

// The hull of the object's surfaces of the mask's highest kind (a 3D
// block-pass class: its outline), offset by g; false when there is none or
// the mask has no kind (0 or negative).
bool GetRelativeSurfacesPoly(GameObject* pObject, int32_t nMask, int32_t nGrow, Polygon& out);
// Water within D of the footprint's edge, looked for in steps of S along
// directions A degrees apart (between the two "Facewater" spots when the
// object has exactly two). S and A must be positive.
bool HasWaterAround(GameObject* pObject, int32_t nDistance, int32_t nStep, int32_t nAngleStepDegrees);
// True when under every build triangle fewer than the tolerated share of
// type tiles is of a type outside the list.
bool IsTerrainTypeUnder(GameObject* pObject, const std::vector<int>& types);
// The owners of the walkable surfaces under the objects' footprint rings,
// in order of discovery.
std::vector<GameObject*> GetWalkablePlaceObjects(const std::vector<GameObject*>& objects, int32_t nGrow);

// Points along the footprint's octagon (grown by g, -5 for 0) every 100
// units, and inner octagon rings every 200 units; either list may be null.
void GetWalkableRings(const BuildPlaceDesc& desc, Polygon* pOuter, Polygon* pInner, int32_t nGrow);
// The octagon's corners, each with the height of the nearest polygon point
// that has one.
std::array<Corvel::Point, 8> OctagonVerticesWithHeights(const Octagon& o, const Polygon& poly);

namespace TerrainFlattening {

// Counts the area raster's range against the type list; the tolerance in
// percent of the cells may be of other types.
bool CheckTerrainTypes(const std::vector<int>& types);

} // namespace TerrainFlattening

} // namespace Pelgin
