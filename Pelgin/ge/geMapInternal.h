// Shared by the object map's files: chunks from the chunk allocator.
#pragma once

#include <cstdint>

#include "Pelgin/ge/geMap.h"

namespace Pelgin {

// A map larger than this many cells (over 1200 km across) is refused.
constexpr int64_t kMaxMapCells = int64_t(1) << 20;

// Cells needed across a length of the map.
int32_t MapCellsFor(int32_t nLength);
// A zeroed chunk, or null when the chunk allocator is exhausted or missing.
MapChunk* NewMapChunk();
void FreeMapChunk(MapChunk* pChunk);
// The OR of a chunk's seven masks.
uint32_t ChunkUnion(const MapChunk& chunk);

} // namespace Pelgin
