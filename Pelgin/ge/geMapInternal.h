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
// Points the chunk's uAhead at the chunk MapChunk::kAhead links down its chain.
void LinkAhead(MapChunk& chunk);
// The chunk uAhead names, or null.
MapChunk* ChunkAhead(const MapChunk& chunk);
// The OR of a chunk's seven masks.
uint32_t ChunkUnion(const MapChunk& chunk);

} // namespace Pelgin
