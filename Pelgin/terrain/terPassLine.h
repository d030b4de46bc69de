// Pass cells along a segment, and the pass masks of the current world's
// pathfinding profiles that passability queries test cells with.
#pragma once

#include <cstdint>

#include "Corvel/core/crPointWalk.h"

namespace Pelgin {

// The 75-unit cells a segment crosses, start cell first and end cell last,
// each sharing an edge with the one before; at an exact corner the step in
// x comes first.
struct PassLineIterator : Corvel::GridSegmentIterator
{
  PassLineIterator(const Corvel::Point& start, const Corvel::Point& end);
  // The next cell as (column, row, InvalidZ); false once the end cell was
  // delivered. A walk never delivers more cells than a 4-connected path
  // between its end cells holds.
  bool Next(Corvel::Point& out);

  int64_t m_nStepsLeft;
};

class Terrain;

// A quick answer from the pass grids' uniform blocks: true when every cell
// of the box x0..x1, y0..y1 (both ends included) is passable for the mask
// (0x1 land, 0x2 water); false when the blocks can't tell, and the cells
// must then be asked one by one.
bool AreCellsSurelyPassable(const Terrain& terrain, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t uMask);
// Every cell of the segment's walk (PassLineIterator) is passable for the
// mask; open ground answers from the blocks without walking.
bool IsPassSegmentClear(const Terrain& terrain, const Corvel::Point& from, const Corvel::Point& to, uint32_t uMask);

constexpr int32_t kPathfindProfileCount = 7;
// Mask bit 0x1 asks the land layer, 0x2 the water layer. The masks are those
// of the current world's profiles (0, every cell passing, for a profile its
// "pathfind" table left out); while no world is current, and for a world
// without that table, the built-in ones: profile 1 on water, the others on
// land. 0 for an index out of range.
uint8_t GetProfilePassMask(int32_t nProfile);
// The built-in mask of a profile.
uint8_t GetDefaultProfilePassMask(int32_t nProfile);
// Publishes the current world's masks (kPathfindProfileCount of them); null
// restores the built-in ones. Script thread.
void SetProfilePassMasks(const uint8_t* pMasks);

} // namespace Pelgin
