// Blocks in memory and the copy of one block into another. A memory block is
// unlocked, and its reference count does not take the FS lock, so it belongs
// to one thread at a time.
#pragma once

#include <cstdint>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

// A growable block from the process-wide allocator; capacity grows in
// multiples of the granularity (a power of two).
class CMemBlock : public IBlock, public CRefCounted
{
public:
  explicit CMemBlock(uint32_t uGranularity);
  ~CMemBlock() override;

  ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override;
  // Never grows: "Block Error" when the range leaves the size.
  ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) override;
  uint32_t GetSize() override { return m_uSize; }
  ErrorCategory SetSize(uint32_t uSize) override;
  ErrorCategory Flush() override { return nullptr; }
  void* GetMemory() override { return m_pData; }

  uint32_t GetCapacity() const { return m_uCapacity; }

protected:
  // Bytes that Read and Write may reach.
  virtual uint32_t GetReach() { return m_uSize; }

  char* m_pData = nullptr;
  uint32_t m_uSize = 0;
  uint32_t m_uCapacity = 0;
  uint32_t m_uGranularity;
};

// Wraps memory owned by its creator, which keeps it alive; never frees it.
class CStaticMemBlock : public CMemBlock
{
public:
  CStaticMemBlock(void* pData, uint32_t uSize);
  ~CStaticMemBlock() override;
  // Succeeds only for the current size.
  ErrorCategory SetSize(uint32_t uSize) override;
};

// Static memory whose size moves within the capacity given at creation;
// reads and writes reach the whole capacity.
class CStaticMemBlockSizeable : public CStaticMemBlock
{
public:
  CStaticMemBlockSizeable(void* pData, uint32_t uCapacity) : CStaticMemBlock(pData, uCapacity) {}
  uint32_t GetSize() override { return m_uCurrentSize; }
  ErrorCategory SetSize(uint32_t uSize) override;

private:
  uint32_t m_uCurrentSize = 0;
};

// A new empty memory block (callers pass 256, 256 KB or 1 MB); out is null
// when memory runs out.
void CreateMemBlock(RCPtr<IBlock>& out, uint32_t uGranularity);
void CreateStaticMemBlock(RCPtr<IBlock>& out, void* pData, uint32_t uSize);
// Over a scratch buffer of the caller; current size 0.
void CreateStaticMemBlockSizeable(RCPtr<IBlock>& out, void* pData, uint32_t uCapacity);
// Makes dst a copy of src (size first, then the bytes in chunks of 1 MB).
ErrorCategory CopyBlock(RCPtr<IBlock> src, RCPtr<IBlock> dst);

} // namespace Corvel
