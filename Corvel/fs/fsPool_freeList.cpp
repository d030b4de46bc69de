// The free list of a block pool: first-fit allocation, merging releases, the
// file grown at its end and cut back when its tail becomes free.
#include <algorithm>
#include <cstring>

#include "Corvel/fs/fsPoolImpl.h"

namespace Corvel {

namespace {

ErrorCategory FreeListPoolError(const char* pDetails) { return SetError(Err::PoolError, "%s", pDetails); }

} // namespace

using FreeList = CBlockPool::FreeList;
using Span = CBlockPool::Span;

// Reads the stored list on first use; the public steps below call it before they touch m_spans.
// m_bLoaded is set only on success, so a failed load is tried again by the next call.
ErrorCategory FreeList::Load()
{
  if (m_bLoaded)
    return nullptr;
  m_uFileSize = m_uUsedEnd = m_pFile->GetSize();
  m_spans.clear();
  if (m_uStoredCount == 0) {
    m_bLoaded = true;
    return nullptr;
  }
  uint64_t uBytes = 8ull * m_uStoredCount;
  if (m_uStoredOffset < m_uDataStart || m_uStoredOffset + uBytes > m_uFileSize)
    return FreeListPoolError("invalid free list");
  // A list stored at the very end of the file does not count as used space: m_uUsedEnd goes before
  // it, and Append may write over it.
  if (m_uStoredOffset + uBytes == m_uFileSize)
    m_uUsedEnd = uint32_t(m_uFileSize - uBytes);
  std::vector<uint8_t> raw(uBytes);
  ErrorCategory err = m_pFile->Read(m_uStoredOffset, raw.data(), uint32_t(uBytes));
  if (err)
    return err;
  std::vector<Span> spans(m_uStoredCount);
  std::memcpy(spans.data(), raw.data(), raw.size());
  // Sorted, apart, inside the used area, and never reaching its end.
  uint64_t uPrevEnd = m_uDataStart;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    uint64_t uEnd = uint64_t(s.uOffset) + s.uSize;
    // Ending below m_uUsedEnd matters because FreeSpan cuts off a free tail at once. Touching
    // spans are refused since FreeSpan would have merged them.
    if (s.uSize == 0 || s.uOffset < uPrevEnd || (i > 0 && s.uOffset == uPrevEnd) || uEnd >= m_uUsedEnd)
      return FreeListPoolError("invalid free list");
    uPrevEnd = uEnd;
  }
  m_spans = std::move(spans);
  m_bLoaded = true;
  return nullptr;
}

ErrorCategory FreeList::Append(uint32_t uSize, uint32_t& uOffset)
{
  uOffset = m_uUsedEnd;
  // The file may be longer than the used area when the stored list lies behind it. That room is
  // used first; the file grows only if it is too short, and then just to the end of the new span.
  if (m_uFileSize - m_uUsedEnd < uSize) {
    if (uint64_t(m_uUsedEnd) + uSize > 0xFFFFFFFFull)
      return FreeListPoolError("overflow");
    ErrorCategory err = m_pFile->SetSize(m_uUsedEnd + uSize);
    if (err)
      return err;
    m_uUsedEnd = m_uFileSize = m_uUsedEnd + uSize;
  } else {
    m_uUsedEnd += uSize;
  }
  // The new span may now cover the stored list. With a list of 24 bytes at 9000 and a 16-byte span
  // placed there, the list will be overwritten, so it is marked dirty and Store writes it anew.
  // When not dirty, m_spans still has the stored count.
  uint64_t uListEnd = uint64_t(m_uStoredOffset) + 8ull * m_spans.size();
  if (!m_bDirty && uOffset < uListEnd && uint64_t(uOffset) + uSize > m_uStoredOffset)
    m_bDirty = true;
  return nullptr;
}

// Index of the first free span that starts at or after uOffset, or the span count if there is
// none. Relies on m_spans being sorted.
size_t FreeList::FindFrom(uint32_t uOffset) const
{
  return size_t(std::lower_bound(m_spans.begin(), m_spans.end(), uOffset,
                                 [](const Span& s, uint32_t o) { return s.uOffset < o; }) -
                m_spans.begin());
}

ErrorCategory FreeList::NewSpan(uint32_t uSize, uint32_t& uOffset)
{
  if (uSize == 0)
    return FreeListPoolError("NewSpan with zeto size");
  ErrorCategory err = Load();
  if (err)
    return err;
  // First fit: the span is cut from the front of the first free one that is large enough, so the
  // rest keeps its place in the sort order. A request of 100 from {2000, 300} returns 2000 and
  // leaves {2100, 200}.
  for (size_t i = 0; i < m_spans.size(); ++i) {
    Span& s = m_spans[i];
    if (s.uSize < uSize)
      continue;
    uOffset = s.uOffset;
    if (s.uSize == uSize)
      m_spans.erase(m_spans.begin() + ptrdiff_t(i));
    else
      s = Span{s.uOffset + uSize, s.uSize - uSize};
    m_bDirty = true;
    return nullptr;
  }
  return Append(uSize, uOffset);
}

ErrorCategory FreeList::FreeSpan(uint32_t uOffset, uint32_t uSize)
{
  ErrorCategory err = Load();
  if (err)
    return err;
  if (uSize == 0)
    return nullptr;
  if (uint64_t(uOffset) + uSize > m_uUsedEnd)
    return FreeListPoolError("invalid spanr");
  if (uOffset < m_uDataStart)
    return FreeListPoolError("invalid span");
  // uNext is the free span behind the released one and uNext - 1 the one before it. Overlap with
  // either means the space is already free, at least in part, and is refused before anything
  // changes.
  size_t uNext = FindFrom(uOffset);
  bool bPrev = uNext > 0;
  bool bNext = uNext < m_spans.size();
  if ((bPrev && uint64_t(m_spans[uNext - 1].uOffset) + m_spans[uNext - 1].uSize > uOffset) ||
      (bNext && uOffset + uSize > m_spans[uNext].uOffset))
    return FreeListPoolError("invalid span");
  m_bDirty = true;
  // Merging with both neighbours keeps free spans apart: with {100, 50} and {200, 50} free,
  // releasing 150 to 200 leaves the single span {100, 150}.
  if (bPrev && m_spans[uNext - 1].uOffset + m_spans[uNext - 1].uSize == uOffset) {
    Span& prev = m_spans[uNext - 1];
    prev.uSize += uSize;
    if (bNext && prev.uOffset + prev.uSize == m_spans[uNext].uOffset) {
      prev.uSize += m_spans[uNext].uSize;
      m_spans.erase(m_spans.begin() + ptrdiff_t(uNext));
    }
  } else if (bNext && uOffset + uSize == m_spans[uNext].uOffset) {
    m_spans[uNext] = Span{uOffset, uSize + m_spans[uNext].uSize};
  } else {
    m_spans.insert(m_spans.begin() + ptrdiff_t(uNext), Span{uOffset, uSize});
  }
  // Only the last free span can reach the end of the used area. The file is cut at its start and
  // the span dropped, which keeps the rule that Load checks. A list stored in that tail is lost
  // too, but m_bDirty is already set.
  const Span last = m_spans.back();
  if (uint64_t(last.uOffset) + last.uSize >= m_uUsedEnd) {
    if ((err = m_pFile->SetSize(last.uOffset)))
      return err;
    m_uUsedEnd = m_uFileSize = last.uOffset;
    m_spans.pop_back();
  }
  return nullptr;
}

// Claims exactly the given place. A null result with bTaken false means that no free span starts
// there or that it is too short; callers must test both. At the end of the used area the space is
// appended instead.
ErrorCategory FreeList::TakeSpanAt(uint32_t uOffset, uint32_t uSize, bool& bTaken)
{
  bTaken = false;
  ErrorCategory err = Load();
  if (err)
    return err;
  if (uSize == 0 || uOffset > m_uUsedEnd)
    return FreeListPoolError("boundary check error");
  if (uOffset == m_uUsedEnd) {
    uint32_t uAt;
    if ((err = Append(uSize, uAt)))
      return err;
    bTaken = true;
    return nullptr;
  }
  size_t i = FindFrom(uOffset);
  if (i == m_spans.size() || m_spans[i].uOffset != uOffset || m_spans[i].uSize < uSize)
    return nullptr;
  if (m_spans[i].uSize == uSize)
    m_spans.erase(m_spans.begin() + ptrdiff_t(i));
  else
    m_spans[i] = Span{uOffset + uSize, m_spans[i].uSize - uSize};
  m_bDirty = true;
  bTaken = true;
  return nullptr;
}

ErrorCategory FreeList::FreeBytesAt(uint32_t uOffset, uint32_t& uBytes)
{
  uBytes = 0;
  ErrorCategory err = Load();
  if (err)
    return err;
  // Behind the used area there is no free span to measure, so the largest value stands for room to
  // grow the file. Any other place that is not the start of a free span gives 0.
  if (uOffset == m_uUsedEnd) {
    uBytes = 0xFFFFFFFFu;
  } else if (uOffset < m_uUsedEnd) {
    size_t i = FindFrom(uOffset);
    if (i < m_spans.size() && m_spans[i].uOffset == uOffset)
      uBytes = m_spans[i].uSize;
  }
  return nullptr;
}

// Writes the list and reports its place and count. An unchanged list stays where it is, and an
// empty one is reported as offset 0, count 0. m_bDirty is cleared only after the write succeeded,
// so a failed Store can be repeated.
ErrorCategory FreeList::Store(uint32_t& uOffset, uint32_t& uCount)
{
  uOffset = m_uStoredOffset;
  uCount = m_uStoredCount;
  if (!m_bDirty)
    return nullptr;
  uCount = uint32_t(m_spans.size());
  uOffset = 0;
  ErrorCategory err;
  if (uCount > 0) {
    uint32_t uBytes = 8 * uCount;
    // The list goes into a free span if one can hold it, and that span stays listed as free: the
    // next NewSpan that takes it sets m_bDirty. Three spans need 24 bytes.
    auto it = std::find_if(m_spans.begin(), m_spans.end(), [&](const Span& s) { return s.uSize >= uBytes; });
    if (it != m_spans.end()) {
      uOffset = it->uOffset;
      if (m_uFileSize != m_uUsedEnd) {
        if ((err = m_pFile->SetSize(m_uUsedEnd)))
          return err;
        m_uFileSize = m_uUsedEnd;
      }
    } else {
      if (uint64_t(m_uUsedEnd) + uBytes > 0xFFFFFFFFull)
        return FreeListPoolError("overflow");
      // No free span is large enough, so the list goes behind the used area. m_uUsedEnd does not
      // move, which leaves these bytes open to Append.
      uOffset = m_uUsedEnd;
      if ((err = m_pFile->SetSize(m_uUsedEnd + uBytes)))
        return err;
      m_uFileSize = m_uUsedEnd + uBytes;
    }
    if ((err = m_pFile->Write(uOffset, m_spans.data(), uBytes)))
      return err;
  }
  m_uStoredOffset = uOffset;
  m_uStoredCount = uCount;
  m_bDirty = false;
  return nullptr;
}

} // namespace Corvel
