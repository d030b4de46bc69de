// Pool blocks: reads and writes across spans, growth in place, by a new
// span, by compaction or by moving the last span, and the 1 KB growth slack.
#include <algorithm>
#include <cstring>

#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsPoolImpl.h"

namespace Corvel {

namespace {

ErrorCategory BlockPoolError(const char* pDetails) { return SetError(Err::PoolError, "%s", pDetails); }

constexpr uint32_t kShrinkSlack = 2048; // shrinking keeps up to this much

} // namespace

using Block = CBlockPool::Block;
using Span = CBlockPool::Span;

// m_pPool stays null for handle 0, while m_pOwner is set for every block; the methods below go
// through m_pOwner. The slot array keeps m_uN entries throughout, with unused ones as {0, 0}.
Block::Block(CBlockPool* pPool, uint32_t uHandle)
    : m_pPool(uHandle ? pPool : nullptr), m_pOwner(pPool), m_uHandle(uHandle), m_uN(pPool->GetN())
{
  m_slots.assign(m_uN, Span{0, 0});
}

Block::~Block()
{
  if (m_uHandle != 0 && Flush())
    CR_PRINT_ERROR(Debug::g_chDebug, "Pool block %u lost its span list: %s", m_uHandle, GetThreadErrorText());
}

// Loads the span list, for handle 0 from the file header and otherwise from the handle's record.
// The size is derived as the sum of the span sizes, so a loaded block starts without slack; Flush
// therefore gives the slack back before it writes the record.
ErrorCategory Block::Init()
{
  ErrorCategory err;
  if (m_uHandle == 0)
    err = m_pOwner->GetFile()->Read(CBlockPool::kHeaderBytes, m_slots.data(), 8 * m_uN);
  else
    err = m_pOwner->ReadRecord(m_uHandle, m_slots.data());
  if (err)
    return err;
  if ((err = m_pOwner->CheckSpans(m_slots.data(), m_nCount)))
    return err;
  uint64_t uSum = 0;
  for (int32_t i = 0; i < m_nCount; ++i)
    uSum += m_slots[i].uSize;
  m_uSize = m_uCapacity = uint32_t(uSum);
  return nullptr;
}

int32_t Block::AddRef()
{
  return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t Block::Release()
{
  // The FS lock is taken before the pool's lock; keep that order. Counting down and unlinking are
  // one step under the pool's lock, while the delete, whose destructor may still flush spans, runs
  // after that lock is released.
  FS::ScopedFSLock fsLock;
  int32_t nCount;
  {
    std::lock_guard<std::mutex> lock(m_pOwner->m_lock);
    nCount = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (nCount == 0)
      m_pOwner->Unlink(this);
  }
  if (nCount == 0)
    delete this;
  return nCount;
}

ErrorCategory Block::Transfer(uint32_t uOffset, uint8_t* pRead, const uint8_t* pWrite, uint32_t uSize)
{
  // The second test subtracts instead of adding, so an offset plus size beyond 32 bits cannot wrap
  // round and pass.
  if (uOffset > m_uSize || uSize > m_uSize - uOffset)
    return BlockPoolError("block boundaries check");
  IBlock* pFile = m_pOwner->GetFile();
  uint32_t uPos = uOffset;
  int32_t i = 0;
  // uPos is relative to span i. With spans of 100 and 50 bytes, 40 bytes at offset 80 go as 20
  // bytes at 80 of the first span and 20 bytes at 0 of the second.
  while (uSize > 0 && i < m_nCount) {
    const Span& s = m_slots[i];
    if (uPos >= s.uSize) {
      uPos -= s.uSize;
      ++i;
      continue;
    }
    uint32_t uChunk = std::min(uSize, s.uSize - uPos);
    ErrorCategory err = pWrite ? pFile->Write(s.uOffset + uPos, pWrite, uChunk)
                               : pFile->Read(s.uOffset + uPos, pRead, uChunk);
    if (err)
      return err;
    if (pWrite)
      pWrite += uChunk;
    else
      pRead += uChunk;
    uSize -= uChunk;
    uPos = 0;
    ++i;
  }
  return nullptr;
}

ErrorCategory Block::Read(uint32_t uOffset, void* pDest, uint32_t uSize)
{
  return Transfer(uOffset, static_cast<uint8_t*>(pDest), nullptr, uSize);
}

ErrorCategory Block::Write(uint32_t uOffset, const void* pSrc, uint32_t uSize)
{
  return Transfer(uOffset, nullptr, static_cast<const uint8_t*>(pSrc), uSize);
}

// A direct pointer is given only for a block of exactly one span, since several spans need not be
// adjacent. It is worked out from the present span, so a SetSize that moves or frees the span
// makes it stale.
void* Block::GetMemory()
{
  if (m_nCount != 1)
    return nullptr;
  uint8_t* pBase = static_cast<uint8_t*>(m_pOwner->GetFile()->GetMemory());
  return pBase ? pBase + m_slots[0].uOffset : nullptr;
}

// Slack sits only at the end of the last span: with capacity 5000, size 4200 and a last span of
// 1000, 200 of its bytes are used. Needs at least one span.
uint32_t Block::UsedOfLast() const
{
  return m_slots[m_nCount - 1].uSize - (m_uCapacity - m_uSize);
}

void Block::RemoveSlot(int32_t i)
{
  for (int32_t k = i; k + 1 < m_nCount; ++k)
    m_slots[k] = m_slots[k + 1];
  m_slots[m_nCount - 1] = Span{0, 0};
  --m_nCount;
}

ErrorCategory Block::GiveBackSlack()
{
  if (m_nCount == 0 || m_uCapacity == m_uSize)
    return nullptr;
  Span& last = m_slots[m_nCount - 1];
  uint32_t uSlack = m_uCapacity - m_uSize;
  ErrorCategory err = m_pOwner->GetFreeList().FreeSpan(last.uOffset + last.uSize - uSlack, uSlack);
  if (err)
    return err;
  last.uSize -= uSlack;
  m_uCapacity = m_uSize;
  // The last span may have been slack throughout; its slot is then released, as an empty span must
  // not stay in the list.
  if (last.uSize == 0)
    RemoveSlot(m_nCount - 1);
  return nullptr;
}

// Frees whole spans from the end first, then part of the last one left. It also serves growth
// within the slack, since SetSize comes here for any size up to the capacity.
ErrorCategory Block::Shrink(uint32_t uSize)
{
  FreeList& free = m_pOwner->GetFreeList();
  ErrorCategory err;
  while (m_nCount > 0 && m_slots[m_nCount - 1].uSize <= m_uCapacity - uSize) {
    Span& last = m_slots[m_nCount - 1];
    if ((err = free.FreeSpan(last.uOffset, last.uSize)))
      return err;
    m_uCapacity -= last.uSize;
    m_uSize = std::min(m_uSize, m_uCapacity);
    last = Span{0, 0};
    --m_nCount;
  }
  // One span of 10000 cut to size 5000 has 5000 bytes spare, so 3976 go back and 1024 stay as
  // slack. With 2000 spare nothing is freed.
  if (m_uCapacity - uSize > kShrinkSlack) {
    Span& last = m_slots[m_nCount - 1];
    uint32_t uGive = m_uCapacity - uSize - CBlockPool::kGrowth;
    if ((err = free.FreeSpan(last.uOffset + last.uSize - uGive, uGive)))
      return err;
    last.uSize -= uGive;
    m_uCapacity -= uGive;
  }
  m_uSize = uSize;
  return nullptr;
}

ErrorCategory Block::GrowInPlace(uint32_t uSize, bool& bDone)
{
  Span& last = m_slots[m_nCount - 1];
  uint32_t uEnd = last.uOffset + last.uSize;
  uint32_t uAvail;
  ErrorCategory err = m_pOwner->GetFreeList().FreeBytesAt(uEnd, uAvail);
  if (err)
    return err;
  uint32_t uNeed = uSize - m_uCapacity;
  // 0xFFFFFFFF means the span ends where the used area ends, so the file itself can grow. Too
  // little room is no error: bDone stays false and SetSize tries the next way.
  if (uAvail != 0xFFFFFFFFu && uAvail < uNeed)
    return nullptr;
  // Growing from size and capacity 5000 to 6000 with 1500 bytes free behind: 1000 are needed, 2024
  // wanted and 1500 taken, which leaves capacity 6500.
  uint64_t uWant = uint64_t(uSize) + CBlockPool::kGrowth - m_uCapacity;
  if (uAvail != 0xFFFFFFFFu && uWant > uAvail)
    uWant = uAvail;
  if (uEnd + uWant > 0xFFFFFFFFull)
    uWant = uNeed; // near the 4 GB limit: no slack
  bool bTaken;
  if ((err = m_pOwner->GetFreeList().TakeSpanAt(uEnd, uint32_t(uWant), bTaken)))
    return err;
  if (bTaken) {
    last.uSize += uint32_t(uWant);
    m_uCapacity += uint32_t(uWant);
    m_uSize = uSize;
    bDone = true;
  }
  return nullptr;
}

ErrorCategory Block::GrowNewSpan(uint32_t uSize, bool& bDone)
{
  // Only the last span may hold slack, so the present one must lose its own before another is put
  // behind it. The caller sees to it that a slot is free.
  ErrorCategory err = GiveBackSlack();
  if (err)
    return err;
  uint64_t uWant = uint64_t(uSize) - m_uSize + CBlockPool::kGrowth;
  if (uWant > 0xFFFFFFFFull || uint64_t(uSize) + CBlockPool::kGrowth > 0xFFFFFFFFull)
    return BlockPoolError("overflow");
  uint32_t uOffset;
  if ((err = m_pOwner->GetFreeList().NewSpan(uint32_t(uWant), uOffset)))
    return err;
  m_slots[m_nCount++] = Span{uOffset, uint32_t(uWant)};
  m_uSize = uSize;
  m_uCapacity = uSize + CBlockPool::kGrowth;
  bDone = true;
  return nullptr;
}

ErrorCategory Block::Relocate(uint32_t uSize)
{
  Span& last = m_slots[m_nCount - 1];
  // Only the used bytes are copied; uOthers is the capacity of the spans that stay where they are.
  uint32_t uUsed = UsedOfLast();
  uint32_t uOthers = m_uCapacity - last.uSize;
  uint64_t uWant = uint64_t(uSize) + CBlockPool::kGrowth - uOthers;
  if (uint64_t(uSize) + CBlockPool::kGrowth > 0xFFFFFFFFull)
    return BlockPoolError("overflow");
  FreeList& free = m_pOwner->GetFreeList();
  uint32_t uOffset;
  ErrorCategory err = free.NewSpan(uint32_t(uWant), uOffset);
  if (err)
    return err;
  if ((err = m_pOwner->GetFile()->Move(uOffset, last.uOffset, uUsed))) {
    free.FreeSpan(uOffset, uint32_t(uWant));
    return err;
  }
  // The old span is freed only once the slot names the new one. If the move failed, the new span
  // was handed back and the slots were left alone.
  Span old = last;
  last = Span{uOffset, uint32_t(uWant)};
  m_uSize = uSize;
  m_uCapacity = uSize + CBlockPool::kGrowth;
  return free.FreeSpan(old.uOffset, old.uSize);
}

ErrorCategory Block::SetSize(uint32_t uSize)
{
  if (uSize == m_uSize)
    return nullptr;
  // Set before any change, because a step that fails midway may already have altered the spans.
  m_bSpansDirty = true;
  if (uSize <= m_uCapacity)
    return Shrink(uSize);
  bool bDone = false;
  ErrorCategory err;
  if (m_nCount > 0 && ((err = GrowInPlace(uSize, bDone)) || bDone))
    return err;
  if (uint32_t(m_nCount) < m_uN && ((err = GrowNewSpan(uSize, bDone)) || bDone))
    return err;
  // All slots are taken here. A merge frees one and may change what the last span is, so growth in
  // place is tried again before a new span; without a merge the last span moves.
  bool bMerged = false;
  if ((err = Compact(bMerged)))
    return err;
  if (bMerged) {
    if (m_nCount > 0 && ((err = GrowInPlace(uSize, bDone)) || bDone))
      return err;
    return GrowNewSpan(uSize, bDone);
  }
  return Relocate(uSize);
}

ErrorCategory Block::Flush()
{
  if (!m_bSpansDirty)
    return nullptr;
  ErrorCategory err = GiveBackSlack();
  if (err)
    return err;
  if (m_uHandle != 0)
    m_pOwner->WriteRecord(m_uHandle, m_slots.data());
  m_bSpansDirty = false;
  return nullptr;
}

} // namespace Corvel
