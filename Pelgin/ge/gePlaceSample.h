// The evaluation step of formation placement: each unit's slot pulled back
// toward the origin until it stands on a reached pass cell, with the walk
// each unit would make; and one step of the 4-neighbour flood fill that
// marks the reached cells.
//
// Rules: grids are Corvel::BitGrid of 75-unit pass cells, in cell
// coordinates. Everything runs on the script thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Corvel {
class BitGrid;
}

namespace Pelgin {

class GameObject;
class Terrain;

// from itself when its cell is set; else the centre of the first set cell
// that the segment from..to crosses (from's own cell first); else to.
Corvel::Point FirstReachableAlongSegment(const Corvel::Point& from, const Corvel::Point& to,
                                         const Corvel::BitGrid& grid);

// For unit i: target = base + offsets[i], pulled back toward origin over the
// reached grid; positions[i] the pulled point when its cell is reached,
// else where the unit is seen now; distances[i] the unit's 2D walk to the
// pulled point. nExact counts the units whose pulled point is the target.
// Returns the mean distance, at least 1. The vectors are sized here;
// objects must not be empty.
uint32_t PlaceSampleWork(const std::vector<GameObject*>& objects, const std::vector<Corvel::Point>& offsets,
                         const Corvel::Point& base, const Corvel::Point& origin, const Corvel::BitGrid& reached,
                         std::vector<Corvel::Point>& positions, std::vector<int32_t>& distances, int32_t& nExact);

// One visit of the flood fill: a cell not yet visited is queued when the
// pathfinding class may pass it, and marked visited either way. The visited
// grid's outside value must read as visited, or the flood would leave it.
void FloodFillVisitCell(const Terrain& terrain, const Corvel::Point& cell, Corvel::BitGrid& visited,
                        std::vector<Corvel::Point>& queue, int32_t nClass);

// Sets in the grid every cell that a 4-neighbour walk over cells the class
// may pass reaches from the point's cell without leaving the grid; nothing
// for a point off the map or on a cell the class may not pass.
void FloodFillReachable(const Terrain& terrain, const Corvel::Point& point, Corvel::BitGrid& grid, int32_t nClass);

} // namespace Pelgin
