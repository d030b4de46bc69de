// Block pools: one block (a file of the disk or memory) holding numbered
// blocks that grow and shrink independently. The container of pack archives
// and save games.
//
// Format (little-endian u32): a 28-byte header {"BPUL", 28 + 8n, n, first
// released handle, free-list offset, free-list count, root handle}, then the n
// spans {offset, size} of the allocation table, then block data and free
// space. Record k of the allocation table (8n bytes) holds the spans of
// handle k + 1. Every pool the engine creates has n = 8.
//
// Rules: operations return an error category ("Pool Error" with details, or
// the pool file's own error). Opening a handle twice gives the same block.
// Handle allocation, resizing and flushing run on one thread at a time (the
// pack file system calls them under the FS lock); reads of distinct blocks
// may run on other threads. Pool files are outside input: a malformed one is
// refused with "Invalid Format" or "Pool Error", never a crash.
#pragma once

#include <cstdint>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class IPool : public virtual IRefCounted
{
public:
  // The header's root-handle word (0 = none yet).
  virtual uint32_t GetRootHandle() = 0;
  // Stores the word; the header becomes dirty only when it changes.
  virtual void SetRootHandle(uint32_t uHandle) = 0;
  // A new handle whose block is empty; "pool can not support more handles".
  virtual ErrorCategory AllocHandle(uint32_t& uHandle) = 0;
  // Releases the handle and its bytes; "not closed!" while it is open,
  // "invalid handle" for 0, unknown and released handles.
  virtual ErrorCategory FreeHandle(uint32_t uHandle) = 0;
  // The block of a handle; "invalid handle" as above.
  virtual ErrorCategory OpenBlock(RCPtr<IBlock>& out, uint32_t uHandle) = 0;
  // The handle of a block of this pool, else 0.
  virtual uint32_t GetBlockHandle(IBlock* pBlock) = 0;
  // Writes the allocation table, the free list and the header (the span
  // lists of open blocks reach the table when those blocks are flushed).
  virtual ErrorCategory Flush() = 0;
};

// Opens the pool stored in pFile.
ErrorCategory OpenBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> pFile);
// Makes a new pool (n = 8) in an empty block: a 92-byte file.
ErrorCategory CreateBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> pFile);

} // namespace Corvel
