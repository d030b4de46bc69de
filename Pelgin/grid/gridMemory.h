// Memory that texture streaming may lend to value grids. While a region is
// lent and the switch is on, new grids take their blocks from a pool over it
// (falling back to the process-wide allocator when it is full). The region
// cannot be taken back while grid blocks live in it. Script thread only.
#pragma once

#include <cstddef>

namespace Pelgin {

// Lends the region (8-byte aligned) to the grids; false when a region is
// already lent or no pool fits the region.
bool GridLendMemory(void* pRegion, size_t uBytes);
// Takes the lent region back and turns the switch off; false (nothing
// changes) while grid blocks live in it. True when nothing was lent.
bool GridReclaimMemory();
bool GridHasLentMemory();

// The "GridUseDtmMemory" switch: with lent memory, sets the switch for grids
// made from now on (printing "[DTM] start/stop using DTM for grid memory."
// on the "Debug" channel) and returns true; without, changes nothing.
bool GridUseDtmMemory(bool bOn);
bool GridUsesDtmMemory();

// Used by grid construction: a block from the lent pool, or null.
void* GridLentAlloc(size_t uBytes);
// Returns a block from the lent pool; false when it does not lie in the region.
bool GridLentFree(void* pBlock);

} // namespace Pelgin
