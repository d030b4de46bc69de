// The nearest point of a land-passable pass cell to any world point, away
// from the map's outermost ring of cells: used to find the cell to trace
// pass lines around, to answer the scripts and to set footprints down.
//
// Rules: script thread; reads the land pass grid through
// Terrain::IsPassableCell and heights through the walkable surfaces;
// allocates nothing.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class Terrain;

// What FindNearestPassable answers when it finds nothing.
constexpr Corvel::Point kNoPassablePoint{-1, -1, Corvel::InvalidZ};

// A point in a passable cell of the inner box is its own answer, z and all.
// Otherwise square rings of cells around the point's cell are searched until
// no farther ring can hold a nearer point; the answer is the point of the
// nearest passable cell closest to the input, with its walkable height, the
// first visited winning ties (bottom row, top row, then the side columns
// from the bottom up, left before right). nMaxDist (world units) above 0
// limits the search to (nMaxDist + 74) / 75 rings; kNoPassablePoint when
// nothing was found.
Corvel::Point FindNearestPassable(const Terrain& terrain, const Corvel::Point& point, int32_t nMaxDist);

} // namespace Pelgin
