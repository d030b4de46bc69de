// Two-level segregated-fit pool over one caller-supplied area: constant-time
// allocation and release, low fragmentation, 8-byte aligned payloads.
// A pool takes no lock (its owner serialises) and allocates nothing outside its
// area; its control record sits at the start of the area. Failure is null.
#pragma once

#include <cstddef>

using tlsf_t = void*;
// Called per block in address order: payload, payload size, used flag, user value.
using tlsf_walker = void (*)(void* pPtr, size_t uSize, int nUsed, void* pUser);

// Makes a pool of the 8-byte aligned area; null (and a log message) when the
// area is too small or too large for the pool's classes.
tlsf_t tlsf_create(void* pMem, size_t uBytes);
// A payload of at least uSize bytes, or null (size 0, 1 GB or more, no room).
void* tlsf_malloc(tlsf_t pool, size_t uSize);
// Returns a block to the pool; null is ignored.
void tlsf_free(tlsf_t pool, void* pPtr);
// Grows or shrinks in place when it can, else moves; null (old block kept) on
// failure; size 0 frees the block and returns null.
void* tlsf_realloc(tlsf_t pool, void* pPtr, size_t uSize);
// Visits every block up to the end sentinel; without a walker each block is logged.
void tlsf_walk_heap(tlsf_t pool, tlsf_walker pWalker, void* pUser);
// The payload size of a used block.
size_t tlsf_block_size(const void* pPtr);
// Bytes of the area the pool keeps for itself (control record and two size words).
size_t tlsf_pool_overhead();
// Smallest and largest area tlsf_create accepts.
size_t tlsf_min_pool_bytes();
size_t tlsf_max_pool_bytes();
