// The block pool of model render objects: "GrannyRenderObj", grown in chunks
// of 128 object-sized blocks and never shrunk while a block is out, so that
// making and dropping thousands of objects a frame never touches the heap.
// Threads: any; one lock guards the chunk list and the free list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vistra {

namespace GrannyObjectPool {

constexpr uint32_t kBlocksPerChunk = 128;

// A block of uSize bytes (at most the pool's block size); null when uSize is
// larger or no chunk can be made. The pool is made on first use.
void* Take(size_t uSize);
// Returns a block Take gave; false (and nothing done) for any other pointer.
bool Give(void* p);
// Blocks in use, blocks in all chunks, and the most in use at once.
uint32_t GetUsedCount();
uint32_t GetBlockCount();
uint32_t GetPeakCount();
// Frees the chunks when no block is in use (engine stop); false otherwise.
bool ReleaseIfUnused();

} // namespace GrannyObjectPool

} // namespace Vistra
