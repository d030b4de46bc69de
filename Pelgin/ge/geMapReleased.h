// The chain of chunks that compaction took out of a map's cells, waiting to
// go back to the chunk allocator. Compaction appends on the script thread
// while the frame builder frees beside it, so the chain's two ends change
// under one process-wide lock; the last chunk always stays on the chain,
// since the next append links onto it.
#pragma once

#include "Pelgin/ge/geMap.h"

namespace Pelgin {

// Appends a chain of chunks (linked through pNext, ending in null).
void AppendReleasedChain(MapChunk*& pFirst, MapChunk*& pLast, MapChunk* pChain);
// Hands every chunk but the last to pfnFree.
void FreeReleasedButLast(MapChunk*& pFirst, MapChunk*& pLast, void (*pfnFree)(MapChunk*));
// Hands every chunk to pfnFree and empties the chain: only when no other
// thread can free from it any more.
void FreeAllReleased(MapChunk*& pFirst, MapChunk*& pLast, void (*pfnFree)(MapChunk*));

} // namespace Pelgin
