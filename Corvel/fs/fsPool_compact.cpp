// Compaction of a pool block whose span slots are full: the smallest span
// merges into a neighbour, or the smallest pair of spans moves to one place.
#include <algorithm>
#include <vector>

#include "Corvel/fs/fsPoolImpl.h"

namespace Corvel {

using Block = CBlockPool::Block;
using Span = CBlockPool::Span;

// Appends the bytes of span i to the end of span i - 1. If the space there is not free, bDone
// stays false without an error and Compact tries another way. Of the last span only the used bytes
// move, and its slack is freed.
ErrorCategory Block::MergeBefore(int32_t i, bool& bDone)
{
  if (i < 1)
    return nullptr;
  FreeList& free = m_pOwner->GetFreeList();
  const Span span = m_slots[i];
  bool bLast = i == m_nCount - 1;
  uint32_t uLen = bLast ? UsedOfLast() : span.uSize;
  Span& prev = m_slots[i - 1];
  uint32_t uTarget = prev.uOffset + prev.uSize;
  uint32_t uTake = uLen;
  if (uTarget < span.uOffset && uint64_t(uTarget) + uLen > span.uOffset)
    uTake = span.uOffset - uTarget; // the data slides down over its own old place
  ErrorCategory err;
  if (uLen > 0) {
    bool bTaken;
    if ((err = free.TakeSpanAt(uTarget, uTake, bTaken)) || !bTaken)
      return err;
    if ((err = m_pOwner->GetFile()->Move(uTarget, span.uOffset, uLen))) {
      free.FreeSpan(uTarget, uTake);
      return err;
    }
  }
  prev.uSize += uLen;
  if (bLast)
    m_uCapacity = m_uSize;
  RemoveSlot(i);
  bDone = true;
  // Overlap example: the previous span ends at 1100 and span i covers 1200 to 1500. Only the gap
  // of 100 is taken, 300 bytes slide down to 1100, and 1400 to 1500 is freed.
  return free.FreeSpan(span.uOffset + uLen - uTake, span.uSize - uLen + uTake);
}

// Puts span i directly before span i + 1, which keeps the byte order. Span i is not the last, so
// it has no slack; slack of the next span stays at the end of the merged one. The size test keeps
// uTarget from wrapping below 0.
ErrorCategory Block::MergeAfter(int32_t i, bool& bDone)
{
  if (i > m_nCount - 2 || m_slots[i].uSize > m_slots[i + 1].uOffset)
    return nullptr;
  FreeList& free = m_pOwner->GetFreeList();
  const Span span = m_slots[i];
  uint32_t uTarget = m_slots[i + 1].uOffset - span.uSize;
  bool bTaken;
  ErrorCategory err = free.TakeSpanAt(uTarget, span.uSize, bTaken);
  if (err || !bTaken)
    return err;
  if ((err = m_pOwner->GetFile()->Move(uTarget, span.uOffset, span.uSize))) {
    free.FreeSpan(uTarget, span.uSize);
    return err;
  }
  m_slots[i] = Span{uTarget, span.uSize + m_slots[i + 1].uSize};
  RemoveSlot(i + 1);
  bDone = true;
  return free.FreeSpan(span.uOffset, span.uSize);
}

ErrorCategory Block::MovePair(int32_t i)
{
  FreeList& free = m_pOwner->GetFreeList();
  const Span a = m_slots[i], b = m_slots[i + 1];
  uint32_t uOffset;
  ErrorCategory err = free.NewSpan(a.uSize + b.uSize, uOffset);
  if (err)
    return err;
  // Both old spans stay allocated until the two copies are done, so a failed move leaves the slots
  // valid.
  IBlock* pFile = m_pOwner->GetFile();
  if ((err = pFile->Move(uOffset, a.uOffset, a.uSize)) || (err = pFile->Move(uOffset + a.uSize, b.uOffset, b.uSize))) {
    free.FreeSpan(uOffset, a.uSize + b.uSize);
    return err;
  }
  m_slots[i] = Span{uOffset, a.uSize + b.uSize};
  RemoveSlot(i + 1);
  if ((err = free.FreeSpan(a.uOffset, a.uSize)))
    return err;
  return free.FreeSpan(b.uOffset, b.uSize);
}

ErrorCategory Block::Compact(bool& bMerged)
{
  bMerged = false;
  if (m_nCount < 2)
    return nullptr;
  // The limit is the fewest bytes a fallback must move: the used part of the last span, or a
  // cheaper pair before it. With sizes 500, 100, 200 and a last span using 900, the pair 100 + 200
  // lowers it to 300, and only the spans of 100 and 200 become candidates.
  uint64_t uLimit = UsedOfLast();
  int32_t nBestPair = -1;
  for (int32_t i = 0; i + 2 < m_nCount; ++i) {
    uint64_t uSum = uint64_t(m_slots[i].uSize) + m_slots[i + 1].uSize;
    if (uSum < uLimit) {
      uLimit = uSum;
      nBestPair = i;
    }
  }
  struct Candidate
  {
    int32_t nIndex;
    uint32_t uSize;
  };
  std::vector<Candidate> candidates;
  for (int32_t i = 0; i + 1 < m_nCount; ++i)
    if (m_slots[i].uSize <= uLimit)
      candidates.push_back(Candidate{i, m_slots[i].uSize});
  if (UsedOfLast() <= uLimit)
    candidates.push_back(Candidate{m_nCount - 1, UsedOfLast()});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.uSize < b.uSize; });
  for (const Candidate& c : candidates) {
    ErrorCategory err = MergeBefore(c.nIndex, bMerged);
    if (!err && !bMerged)
      err = MergeAfter(c.nIndex, bMerged);
    if (err || bMerged)
      return err;
  }
  // No pair beats the last span, so bMerged stays false and SetSize relocates that span instead.
  if (nBestPair < 0)
    return nullptr;
  bMerged = true;
  return MovePair(nBestPair);
}

} // namespace Corvel
