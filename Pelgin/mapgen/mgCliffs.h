// Cliffs along terrace edges: traces the cells of a cliff-direction grid and
// anchors cliff objects ("Cliffs_01" to "Cliffs_05") between edge cells,
// facing away from the upper terrace, fitted to the terrain by their "Top"
// and "Outline" spots.
#pragma once

#include <cstdint>

namespace Corvel {
class IRandomGenerator;
}

namespace Pelgin {

class CXMGrid;
class IMapGenObjects;
class Terrain;

// Grids of one side, all Float32 (the caller checks): the mask marks anchor
// cells with 1 and the cells that rank them with 2; directions hold the
// edge's direction in degrees on the cells to trace and -1 elsewhere; the
// result gets 1 at every cell where a cliff was anchored. Without objects
// nothing is placed. Returns the number of cliffs placed, or -1 when memory
// runs out (nothing placed).
int32_t PlaceCliffs(const Terrain& terrain, IMapGenObjects* pObjects, Corvel::IRandomGenerator& random,
                    const CXMGrid& mask, const CXMGrid& directions, CXMGrid& result);

} // namespace Pelgin
