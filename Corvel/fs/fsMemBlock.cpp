// Memory blocks and CopyBlock.
#include "Corvel/fs/fsMemBlock.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {

// Keeps block contents in one contiguous buffer and copies between blocks of whatever kind. Read
// and Write check their range against GetReach, while SetSize is the only call that moves or frees
// the buffer, so a pointer from GetMemory lasts no longer than the next reallocation. The static
// variants borrow the caller's buffer and replace SetSize so that it is never reallocated.
CMemBlock::CMemBlock(uint32_t uGranularity) : m_uGranularity(uGranularity)
{
  // SetSize rounds with a bit mask, which works only for a power of two.
  assert(uGranularity && (uGranularity & (uGranularity - 1)) == 0);
}

CMemBlock::~CMemBlock()
{
  MemFree(m_pData);
}

ErrorCategory CMemBlock::Read(uint32_t uOffset, void* pDest, uint32_t uSize)
{
  uint32_t uReach = GetReach();
  // Subtracting after the first test avoids the wrap that uOffset + uSize could have: with a reach
  // of 100, offset 90 and size 0xFFFFFFF0, the sum would wrap to 74 and pass.
  if (uOffset > uReach || uSize > uReach - uOffset)
    return SetError(Err::BlockError, "boundary check error");
  if (uSize)
    memcpy(pDest, m_pData + uOffset, uSize);
  return nullptr;
}

ErrorCategory CMemBlock::Write(uint32_t uOffset, const void* pSrc, uint32_t uSize)
{
  uint32_t uReach = GetReach();
  if (uOffset > uReach || uSize > uReach - uOffset)
    return SetError(Err::BlockError, "block size is exceeded");
  // An empty block has a null buffer, hence the size test. memmove allows a source that lies
  // inside this same block.
  if (uSize)
    memmove(m_pData + uOffset, pSrc, uSize);
  return nullptr;
}

ErrorCategory CMemBlock::SetSize(uint32_t uSize)
{
  if (uSize == 0) {
    MemFree(m_pData);
    m_pData = nullptr;
    m_uSize = m_uCapacity = 0;
    return nullptr;
  }
  // Shrinking keeps the buffer and its capacity; only size 0 gives the memory back.
  if (uSize <= m_uCapacity) {
    m_uSize = uSize;
    return nullptr;
  }
  // Rounds up to a whole granule: with granularity 256, size 256 gives 0 + 256 = 256 and size 257
  // gives 256 + 256 = 512.
  uint64_t uCapacity = ((uint64_t(uSize) - 1) & ~uint64_t(m_uGranularity - 1)) + m_uGranularity;
  if (uCapacity > 0xFFFFFFFFu)
    uCapacity = 0xFFFFFFFFu;  // the last granule is cut at the 32-bit limit
  // The old buffer is freed only after the new one is filled, so a failed allocation leaves the
  // block unchanged.
  char* pData = static_cast<char*>(MemAlloc(uint32_t(uCapacity)));
  if (!pData)
    return Err::AllocationError;
  if (m_uSize)
    memcpy(pData, m_pData, m_uSize);
  MemFree(m_pData);
  m_pData = pData;
  m_uCapacity = uint32_t(uCapacity);
  m_uSize = uSize;
  return nullptr;
}

CStaticMemBlock::CStaticMemBlock(void* pData, uint32_t uSize) : CMemBlock(256)
{
  m_pData = static_cast<char*>(pData);
  m_uSize = uSize;
}

CStaticMemBlock::~CStaticMemBlock()
{
  // Cleared before the base destructor runs, which would otherwise pass this memory to MemFree.
  m_pData = nullptr;  // the creator's memory
}

ErrorCategory CStaticMemBlock::SetSize(uint32_t uSize)
{
  if (uSize == m_uSize)
    return nullptr;
  return SetError(Err::NotSizable, "trying to change size of static memory block");
}

ErrorCategory CStaticMemBlockSizeable::SetSize(uint32_t uSize)
{
  // m_uSize stays the fixed capacity here; only m_uCurrentSize moves.
  if (uSize > m_uSize)
    return Err::BlockError;
  m_uCurrentSize = uSize;
  return nullptr;
}

void CreateMemBlock(RCPtr<IBlock>& out, uint32_t uGranularity)
{
  out = new (std::nothrow) CMemBlock(uGranularity);
}

void CreateStaticMemBlock(RCPtr<IBlock>& out, void* pData, uint32_t uSize)
{
  out = new (std::nothrow) CStaticMemBlock(pData, uSize);
}

void CreateStaticMemBlockSizeable(RCPtr<IBlock>& out, void* pData, uint32_t uCapacity)
{
  out = new (std::nothrow) CStaticMemBlockSizeable(pData, uCapacity);
}

ErrorCategory CopyBlock(RCPtr<IBlock> src, RCPtr<IBlock> dst)
{
  uint32_t uSize = src->GetSize();
  if (ErrorCategory err = dst->SetSize(uSize))
    return err;
  if (uSize == 0)
    return nullptr;
  uint32_t uChunk = std::min<uint32_t>(uSize, 1048576);
  char* pBuffer = static_cast<char*>(MemAlloc(uChunk));
  if (!pBuffer)
    return Err::AllocationError;
  // The first error ends the loop, and both outcomes reach the MemFree below. dst then keeps its
  // new size with only part of the bytes copied.
  ErrorCategory err = nullptr;
  // The position counts in 64 bits: the last chunk of a block near 4 GB
  // would wrap a 32-bit one back to the start.
  for (uint64_t uDone = 0; uDone < uSize && !err; uDone += uChunk) {
    uint32_t n = uint32_t(std::min<uint64_t>(uChunk, uSize - uDone));
    err = src->Read(uint32_t(uDone), pBuffer, n);
    if (!err)
      err = dst->Write(uint32_t(uDone), pBuffer, n);
  }
  MemFree(pBuffer);
  return err;
}

} // namespace Corvel
