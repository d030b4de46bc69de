// The page-compressed container: page table checks, page switching, moving
// stored pages when a page's stored length changes.
#include "Corvel/fs/fsPageBlock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace {

// Lowest byte first on every host: the bytes 00 10 00 00 read as 4096.
uint32_t ReadU32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutBlockU32(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

ErrorCategory Invalid(const char* pDetails) { return SetError(Err::InvalidFormat, "%s", pDetails); }

} // namespace

// The destructor only frees memory, so pages and header still waiting must be written here, before
// it runs. Dropping the target afterwards turns any later FlushAll into a no-op.
void CPageCompressBlock::FlushOnDestroy()
{
  if (FlushAll())
    CR_PRINT_ERROR(Debug::g_chDebug, "Compressed block lost its changes: %s", GetThreadErrorText());
  m_pTarget.Reset();
}

CPageCompressBlock::~CPageCompressBlock()
{
  ReleaseHeldPages(0);
  MemFree(m_pSpare);
  MemFree(m_pTable);
  MemFree(m_pPage);
  MemFree(m_pWork);
}

// Frees the buffers of held pages from the given number on; 0 releases them all. Freeing inside
// the predicate works because remove_if calls it exactly once per element. The remaining pages
// keep their order, which HoldCurrentPage reads as their age.
void CPageCompressBlock::ReleaseHeldPages(uint32_t uFromPage)
{
  auto kept = std::remove_if(m_Held.begin(), m_Held.end(), [&](const HeldPage& held) {
    if (held.uPage < uFromPage)
      return false;
    MemFree(held.pPlain);
    return true;
  });
  m_Held.erase(kept, m_Held.end());
}

// All pages are full except the last: 10000 bytes in pages of 4096 make three pages, the last with
// 10000 - 8192 = 1808 bytes. The result follows m_uSize and m_uPageCount, so it changes for the
// last page when the block is resized.
uint32_t CPageCompressBlock::GetPlainLength(uint32_t uPage) const
{
  return uPage + 1 == m_uPageCount ? m_uSize - uPage * m_uPageSize : m_uPageSize;
}

// Held and spare buffers have the old page size and must go before new ones are made. If only one
// allocation succeeds, its pointer stays in the member and the destructor frees it.
ErrorCategory CPageCompressBlock::AllocBuffers()
{
  ReleaseHeldPages(0);
  MemFree(m_pSpare);
  m_pSpare = nullptr;
  MemFree(m_pPage);
  MemFree(m_pWork);
  m_uWorkSize = GetWorkBufferSize(m_uPageSize);
  m_pPage = static_cast<uint8_t*>(MemAlloc(m_uPageSize));
  m_pWork = static_cast<uint8_t*>(MemAlloc(m_uWorkSize));
  if (!m_pPage || !m_pWork)
    return SetError(Err::AllocationError, "no memory for pages of %u bytes", m_uPageSize);
  std::memset(m_pPage, 0, m_uPageSize);
  return nullptr;
}

// Writes the header of an empty container and then opens it like any other, so a new block passes
// the same checks and gets its state in one place.
ErrorCategory CPageCompressBlock::Create(RCPtr<IBlock> pTarget, uint32_t uPageSize)
{
  if (uPageSize == 0 || uPageSize > kMaxPageSize)
    return Invalid("invalid page size");
  uint32_t uHeader = GetTableStart();
  ErrorCategory err = pTarget->SetSize(uHeader);
  if (err)
    return err;
  uint8_t header[12];
  PutBlockU32(header, GetSignature());
  PutBlockU32(header + 4, 0);
  PutBlockU32(header + 8, uPageSize);
  if ((err = pTarget->Write(0, header, 12)) || (err = WriteCodecHeader(pTarget, 12)))
    return err;
  return Open(pTarget);
}

// Checks the header, then the page table, then whether the pages can hold the size claimed.
// m_pTarget is set last, so a new object whose Open failed refuses transfers and flushes nothing.
ErrorCategory CPageCompressBlock::Open(RCPtr<IBlock> pSource)
{
  uint32_t uSourceSize = pSource->GetSize();
  if (uSourceSize < 12)
    return Invalid("the block is too small to be a valid PageCompressBlock");
  uint8_t header[12];
  ErrorCategory err = pSource->Read(0, header, 12);
  if (err)
    return err;
  if (ReadU32(header) != GetSignature())
    return Invalid("not matching signature");
  uint32_t uSize = ReadU32(header + 4);
  uint32_t uPageSize = ReadU32(header + 8);
  // A page size of 0 describes no pages; a huge one would only cost memory.
  if (uPageSize == 0 || uPageSize > kMaxPageSize)
    return Invalid("invalid page size");
  if ((err = ReadCodecHeader(pSource, 12)))
    return err;
  m_uSize = uSize;
  m_uPageSize = uPageSize;
  if ((err = AllocBuffers()))
    return err;
  uint32_t uStart = GetTableStart();
  // Rounds up without the overflow that adding the page size first could cause: 8193 bytes in
  // pages of 4096 give 8192 / 4096 + 1 = 3.
  uint32_t uCount = uSize ? (uSize - 1) / uPageSize + 1 : 0;
  // Computed in 64 bits; once it passes, 4 * uCount is known to fit the 32-bit sums below.
  if (uint64_t(uStart) + 4ull * uCount > uSourceSize)
    return Invalid("page offeset exseeds block size");
  // With a count of 0, SetPageCount starts a fresh table instead of extending an earlier one.
  m_uPageCount = 0;
  // An empty container still has one page in memory, though its stored table has no entry.
  if ((err = SetPageCount(uCount ? uCount : 1)))
    return err;
  if (uCount == 0) {
    m_pTable[0] = uStart;
  } else {
    uint8_t* pRaw = static_cast<uint8_t*>(MemAlloc(4 * uCount));
    if (!pRaw)
      return SetError(Err::AllocationError, "no memory for %u pages", uCount);
    err = pSource->Read(uStart, pRaw, 4 * uCount);
    for (uint32_t i = 0; !err && i < uCount; ++i)
      m_pTable[i] = ReadU32(pRaw + 4 * i);
    MemFree(pRaw);
    if (err)
      return err;
    // The first page must start right after the table. With the ordering checks below, this keeps
    // every page clear of the header.
    if (m_pTable[0] != uStart + 4 * uCount)
      return Invalid("<>");
    for (uint32_t i = 1; i < uCount; ++i) {
      if (m_pTable[i] > uSourceSize)
        return Invalid("page offeset exseeds block size");
      if (m_pTable[i] < m_pTable[i - 1])
        return Invalid("pages must be ordered subsequently");
    }
  }
  // The table has one entry more than there are pages: the end of the data, so that the stored
  // length of any page is the difference of two neighbours.
  m_pTable[m_uPageCount] = uSourceSize;
  if (uCount && (err = CheckPagesHoldTheSize()))
    return err;
  m_pTarget = pSource;
  m_uCurrentPage = kNoPage;
  m_bPageDirty = m_bHeaderDirty = false;
  return nullptr;
}

// Keeps the entries that survive and sets the new count. When pages are dropped, the entry at
// uCount, until now the start of the first dropped page, becomes the end of the data; Resize
// relies on this to cut the target.
ErrorCategory CPageCompressBlock::SetPageCount(uint32_t uCount)
{
  // Strictly more than uCount, to leave room for the end entry: 15 pages get 16 entries, 16 pages
  // get 32.
  uint32_t uCapacity = (uCount / 16 + 1) * 16;
  if (uCapacity != m_uTableCapacity) {
    uint32_t* pTable = static_cast<uint32_t*>(MemAlloc(uCapacity * sizeof(uint32_t)));
    if (!pTable)
      return SetError(Err::AllocationError, "no memory for %u pages", uCount);
    std::memset(pTable, 0, uCapacity * sizeof(uint32_t));
    if (m_pTable) {
      // One more than the pages kept, so the end entry is copied too.
      uint32_t uKeep = (m_uPageCount < uCount ? m_uPageCount : uCount) + 1;
      std::memcpy(pTable, m_pTable, uKeep * sizeof(uint32_t));
    }
    MemFree(m_pTable);
    m_pTable = pTable;
    m_uTableCapacity = uCapacity;
  }
  if (m_uPageCount == 0)
    m_pTable[0] = GetTableStart();
  for (uint32_t i = m_uPageCount + 1; i <= uCount; ++i)
    m_pTable[i] = m_pTable[m_uPageCount]; // added pages are empty
  m_uPageCount = uCount;
  return nullptr;
}

// Moves everything from uFrom to the end of the target by iDelta bytes. The table in memory is not
// touched; callers adjust it once this succeeds.
ErrorCategory CPageCompressBlock::ShiftTail(uint32_t uFrom, int64_t iDelta)
{
  uint32_t uEnd = m_pTarget->GetSize();
  if (iDelta == 0)
    return nullptr;
  if (iDelta > 0 && uint64_t(uEnd) + uint64_t(iDelta) > 0xFFFFFFFFull)
    return SetError(Err::BlockError, "compressed block would pass 4 GB");
  uint32_t uTo = uint32_t(int64_t(uFrom) + iDelta);
  ErrorCategory err;
  // Growing comes before the move, so that the tail has room; shrinking comes after it, or the
  // last bytes would be cut off before they were moved.
  if (iDelta > 0 && (err = m_pTarget->SetSize(uint32_t(uEnd + iDelta))))
    return err;
  if ((err = m_pTarget->Move(uTo, uFrom, uEnd - uFrom)))
    return err;
  if (iDelta < 0 && (err = m_pTarget->SetSize(uint32_t(uEnd + iDelta))))
    return err;
  return nullptr;
}

// On failure the page stays dirty, so its bytes are not lost and a later flush tries again.
ErrorCategory CPageCompressBlock::StoreCurrentPage()
{
  if (m_uCurrentPage == kNoPage || !m_bPageDirty)
    return nullptr;
  if (ErrorCategory err = StorePage(m_uCurrentPage, m_pPage))
    return err;
  m_bPageDirty = false;
  return nullptr;
}

ErrorCategory CPageCompressBlock::StorePage(uint32_t uPage, const uint8_t* pPlain)
{
  // Goes in as the room in the work buffer and comes back as the encoded length.
  uint32_t uStored = m_uWorkSize;
  if (ErrorCategory err = Encode(pPlain, GetPlainLength(uPage), m_pWork, &uStored))
    return err;
  return PlacePage(uPage, pPlain, m_pWork, uStored);
}

// Puts an encoded page into its slot, moving all later pages if the slot's length changes. If page
// 2 goes from 500 to 620 stored bytes, the data from page 3 on moves by 120, and so do the table
// entries from 3 to the end entry. The table in the target stays as it was until WriteHeader.
ErrorCategory CPageCompressBlock::PlacePage(uint32_t uPage, const uint8_t* pPlain, const uint8_t* pStored,
                                            uint32_t uStored)
{
  uint32_t uPlain = GetPlainLength(uPage);
  // Encoding that saves nothing is dropped and the plain bytes are stored. The length alone marks
  // such a page: LoadPage takes a stored length not below the plain one as uncompressed.
  if (uStored >= uPlain) {
    pStored = pPlain;
    uStored = uPlain;
  }
  ErrorCategory err = nullptr;
  uint32_t uOld = m_pTable[uPage + 1] - m_pTable[uPage];
  if (uStored != uOld) {
    int64_t iDelta = int64_t(uStored) - int64_t(uOld);
    if ((err = ShiftTail(m_pTable[uPage + 1], iDelta)))
      return err;
    for (uint32_t i = uPage + 1; i <= m_uPageCount; ++i)
      m_pTable[i] = uint32_t(int64_t(m_pTable[i]) + iDelta);
    m_bHeaderDirty = true;
  }
  if (uStored && (err = m_pTarget->Write(m_pTable[uPage], pStored, uStored)))
    return err;
  return nullptr;
}

// A count that was set is used as it is, limited only by the number of pages. Otherwise 8 hardware
// threads give min(7, 4) = 4, and an unknown count, reported as 0, gives 1.
uint32_t CPageCompressBlock::CountEncodeThreads(uint32_t uPages) const
{
  uint32_t uThreads = m_uEncodeThreads;
  if (uThreads == 0) {
    // One hardware thread is left to the rest of the game.
    uint32_t uHardware = std::thread::hardware_concurrency();
    uThreads = std::min(uHardware > 1 ? uHardware - 1 : 1u, 4u);
  }
  return std::min(uThreads, uPages);
}

// Encodes the pages side by side and returns a buffer the caller must free, with one slot of
// m_uPageSize bytes per page. Null means too large or out of memory; StoreChangedPages then
// encodes page by page. Encode runs on several threads at once here, so it must not change state
// shared between calls.
uint8_t* CPageCompressBlock::EncodePages(const std::vector<HeldPage>& pages, uint32_t uThreads,
                                         std::vector<uint32_t>& lengths)
{
  uint32_t uCount = uint32_t(pages.size());
  uint64_t uEncodedBytes = uint64_t(uCount) * m_uPageSize;
  uint64_t uWorkBytes = uint64_t(uThreads) * m_uWorkSize;
  if (uEncodedBytes > 0xFFFFFFFFull || uWorkBytes > 0xFFFFFFFFull)
    return nullptr;
  uint8_t* pEncoded = static_cast<uint8_t*>(MemAlloc(uint32_t(uEncodedBytes)));
  uint8_t* pWork = static_cast<uint8_t*>(MemAlloc(uint32_t(uWorkBytes)));
  if (!pEncoded || !pWork) {
    MemFree(pEncoded);
    MemFree(pWork);
    return nullptr;
  }
  lengths.assign(uCount, kNotEncoded);
  // Each thread takes the next page not yet taken; only its own page's
  // slot of the lengths and of the buffer is written.
  std::atomic<uint32_t> uNext{0};
  auto encode = [&](uint8_t* pOut) {
    // Each index is handed out once, so relaxed order is enough; the joins below make the results
    // visible to the calling thread.
    for (uint32_t i; (i = uNext.fetch_add(1, std::memory_order_relaxed)) < uCount;) {
      uint32_t uPlain = GetPlainLength(pages[i].uPage);
      uint32_t uStored = m_uWorkSize;
      if (Encode(pages[i].pPlain, uPlain, pOut, &uStored))
        continue; // encoded again on the calling thread, which reports the error
      // Only encodings shorter than the page are copied, so a slot never overflows. For the others
      // the length alone is kept, and PlacePage takes the plain bytes.
      if (uStored < uPlain)
        std::memcpy(pEncoded + size_t(i) * m_uPageSize, pOut, uStored);
      lengths[i] = uStored;
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(uThreads - 1);
  for (uint32_t t = 1; t < uThreads; ++t) {
    try {
      // Every thread has its own part of the work buffer; part 0 belongs to the calling thread.
      helpers.emplace_back(encode, pWork + size_t(t) * m_uWorkSize);
    } catch (const std::system_error&) {
      // Leaving by the exception would destroy threads not yet joined, which ends the program.
      break; // fewer helpers: the pages are shared among those that run
    }
  }
  encode(pWork);
  for (std::thread& helper : helpers)
    helper.join();
  MemFree(pWork);
  return pEncoded;
}

// Stores the held pages and the current one, encoding on several threads if that pays but always
// placing on this one, as every placement may move the pages after it. After an error the pages
// not yet stored remain held or dirty.
ErrorCategory CPageCompressBlock::StoreChangedPages()
{
  // In page order: each stored page then moves only the pages after it.
  auto byPage = [](const HeldPage& a, const HeldPage& b) { return a.uPage < b.uPage; };
  std::sort(m_Held.begin(), m_Held.end(), byPage);
  // The current page, when changed, is encoded along with the held ones: it
  // is often the header page, written last.
  bool bCurrent = m_uCurrentPage != kNoPage && m_bPageDirty;
  // Copies the pointers only; the buffers still belong to m_Held and m_pPage.
  std::vector<HeldPage> pages(m_Held);
  if (bCurrent) {
    HeldPage current{m_uCurrentPage, m_pPage};
    pages.insert(std::upper_bound(pages.begin(), pages.end(), current, byPage), current);
  }
  uint32_t uCount = uint32_t(pages.size());
  uint32_t uThreads = CountEncodeThreads(uCount);
  std::vector<uint32_t> lengths;
  uint8_t* pEncoded = uThreads > 1 ? EncodePages(pages, uThreads, lengths) : nullptr;
  ErrorCategory err = nullptr;
  uint32_t uHeldStored = 0;
  for (uint32_t i = 0; i < uCount; ++i) {
    const HeldPage& page = pages[i];
    if (pEncoded && lengths[i] != kNotEncoded)
      err = PlacePage(page.uPage, page.pPlain, pEncoded + size_t(i) * m_uPageSize, lengths[i]);
    else
      err = StorePage(page.uPage, page.pPlain);
    if (err)
      break;
    // The current page's buffer stays in use, so it is only marked clean and not counted among the
    // held ones.
    if (page.pPlain == m_pPage) {
      m_bPageDirty = false;
      continue;
    }
    // At most one spare buffer is kept; HoldCurrentPage takes it instead of allocating.
    MemFree(m_pSpare);
    m_pSpare = page.pPlain;
    ++uHeldStored;
  }
  MemFree(pEncoded);
  // Both lists are in page order, so the held pages stored so far are exactly the first
  // uHeldStored of m_Held.
  m_Held.erase(m_Held.begin(), m_Held.begin() + uHeldStored);
  return err;
}

// Sets the changed current page aside unencoded and gives m_pPage another buffer. On false the
// current page is untouched and still dirty, and SwitchPage stores it directly. The limit must not
// be 0, or front() would be called on an empty list.
bool CPageCompressBlock::HoldCurrentPage()
{
  if (m_Held.size() >= m_uHoldLimit) {
    // The least recently used page goes to the target to make room.
    if (StorePage(m_Held.front().uPage, m_Held.front().pPlain))
      return false;
    MemFree(m_pSpare);
    m_pSpare = m_Held.front().pPlain;
    m_Held.erase(m_Held.begin());
  }
  uint8_t* pNext = m_pSpare ? m_pSpare : static_cast<uint8_t*>(MemAlloc(m_uPageSize));
  if (!pNext)
    return false;
  m_pSpare = nullptr;
  m_Held.push_back({m_uCurrentPage, m_pPage});
  m_pPage = pNext;
  m_bPageDirty = false;
  m_uCurrentPage = kNoPage;
  return true;
}

// Refuses sizes the stored bytes could never decode to. With a maximum expansion of 8, 100 stored
// bytes allow at most 864, so a page of 4096 is invalid. Needs the end entry of the table for the
// last page.
ErrorCategory CPageCompressBlock::CheckPagesHoldTheSize() const
{
  for (uint32_t i = 0; i < m_uPageCount; ++i) {
    uint64_t uStored = m_pTable[i + 1] - m_pTable[i];
    uint32_t uPlain = GetPlainLength(i);
    if (uStored == 0 || (uStored < uPlain && uStored * GetMaxExpansion() + 64 < uPlain))
      return SetError(Err::InvalidFormat, "page %u can not hold its %u bytes", i, uPlain);
  }
  return nullptr;
}

// Growing by several pages leaves pages without stored bytes, which Open would refuse, so zeros
// are stored for them. Held pages must have been stored before, as one of them may still look
// empty in the table.
ErrorCategory CPageCompressBlock::StoreEmptyPages()
{
  // m_pPage serves as the buffer of zeros below, so its changes have to be saved first.
  if (ErrorCategory err = StoreCurrentPage())
    return err;
  for (uint32_t i = 0; m_uSize && i < m_uPageCount; ++i) {
    if (m_pTable[i + 1] != m_pTable[i])
      continue;
    m_uCurrentPage = i;
    std::memset(m_pPage, 0, m_uPageSize);
    m_bPageDirty = true;
    if (ErrorCategory err = StoreCurrentPage())
      return err;
  }
  return nullptr;
}

// Fills the whole buffer whatever the page's length: bytes past the data are zeroed, so nothing of
// the previous page remains.
ErrorCategory CPageCompressBlock::LoadPage(uint32_t uPage)
{
  uint32_t uStored = m_pTable[uPage + 1] - m_pTable[uPage];
  uint32_t uPlain = GetPlainLength(uPage);
  // Added by growing and not stored yet, so it reads as zeros.
  if (uStored == 0) {
    std::memset(m_pPage, 0, m_uPageSize);
    return nullptr;
  }
  if (uStored > m_uPageSize)
    return Invalid("does not supports encoded data larger than m_uPageSize bytes");
  ErrorCategory err;
  if (uStored >= uPlain) {
    if ((err = m_pTarget->Read(m_pTable[uPage], m_pPage, uPlain)))
      return err;
    std::memset(m_pPage + uPlain, 0, m_uPageSize - uPlain);
    return nullptr;
  }
  if ((err = m_pTarget->Read(m_pTable[uPage], m_pWork, uStored)))
    return err;
  uint32_t uLength = m_uPageSize;
  if ((err = Decode(m_pWork, uStored, m_pPage, &uLength)))
    return err;
  std::memset(m_pPage + uLength, 0, m_uPageSize - uLength);
  return nullptr;
}

// Makes another page current. The old one is first held or stored if changed, then the new one is
// taken from the held pages or, failing that, from the target. Without bLoad the buffer keeps old
// bytes, so the caller must overwrite the whole page.
ErrorCategory CPageCompressBlock::SwitchPage(uint32_t uPage, bool bLoad)
{
  bool bHeld = m_uHoldLimit && m_uCurrentPage != kNoPage && m_bPageDirty && HoldCurrentPage();
  ErrorCategory err = bHeld ? nullptr : StoreCurrentPage();
  if (err)
    return err;
  // Searched even when the page will be overwritten, so that no page is ever both held and
  // current.
  auto held = std::find_if(m_Held.begin(), m_Held.end(), [&](const HeldPage& h) { return h.uPage == uPage; });
  if (held != m_Held.end()) {
    // Its decoded bytes are the newest: they become the current page again.
    MemFree(m_pSpare);
    m_pSpare = m_pPage;
    m_pPage = held->pPlain;
    m_Held.erase(held);
    // The target still has older bytes for this page, so it must count as changed.
    m_bPageDirty = true;
    m_uCurrentPage = uPage;
    return nullptr;
  }
  if (bLoad) {
    // A failed load leaves no page current: the buffer may be half written.
    m_uCurrentPage = kNoPage;
    if ((err = LoadPage(uPage)))
      return err;
  }
  m_uCurrentPage = uPage;
  return nullptr;
}

// Splits the range at page borders. With pages of 4096, 4000 bytes from offset 5000 are 3192 bytes
// at 904 in page 1 and 808 at the start of page 2. Exactly one of pRead and pWrite is set. After
// an error, earlier chunks have already been copied.
ErrorCategory CPageCompressBlock::Transfer(uint32_t uOffset, uint8_t* pRead, const uint8_t* pWrite, uint32_t uSize)
{
  if (!m_pTarget)
    return SetError(Err::BlockError, "boundary check error");
  // The offset is tested first, so that the subtraction can not wrap.
  if (uOffset > m_uSize || uSize > m_uSize - uOffset)
    return SetError(Err::BlockError, "boundary check error");
  while (uSize > 0) {
    uint32_t uPage = uOffset / m_uPageSize;
    uint32_t uWithin = uOffset % m_uPageSize;
    uint32_t uChunk = m_uPageSize - uWithin < uSize ? m_uPageSize - uWithin : uSize;
    if (uPage != m_uCurrentPage) {
      // A page written in full need not be decoded first.
      bool bWholePage = pWrite && uWithin == 0 && uSize >= m_uPageSize;
      ErrorCategory err = SwitchPage(uPage, !bWholePage);
      if (err)
        return err;
    }
    if (pWrite) {
      std::memcpy(m_pPage + uWithin, pWrite, uChunk);
      pWrite += uChunk;
      m_bPageDirty = true;
    } else {
      std::memcpy(pRead, m_pPage + uWithin, uChunk);
      pRead += uChunk;
    }
    uOffset += uChunk;
    uSize -= uChunk;
  }
  return nullptr;
}

ErrorCategory CPageCompressBlock::Read(uint32_t uOffset, void* pDest, uint32_t uSize)
{
  return Transfer(uOffset, static_cast<uint8_t*>(pDest), nullptr, uSize);
}

ErrorCategory CPageCompressBlock::Write(uint32_t uOffset, const void* pSrc, uint32_t uSize)
{
  return Transfer(uOffset, nullptr, static_cast<const uint8_t*>(pSrc), uSize);
}

// The page that is last in the smaller of the two sizes is loaded and marked changed, because its
// plain length changes. From 5000 to 9000 bytes in pages of 4096, page 1 goes from 904 to 4096; if
// its 904 bytes were stored plain and left alone, they would now be taken for encoded data.
ErrorCategory CPageCompressBlock::Resize(uint32_t uSize)
{
  if (uSize == m_uSize)
    return nullptr;
  if (!m_pTarget)
    return SetError(Err::BlockError, "boundary check error");
  bool bGrow = uSize > m_uSize;
  uint32_t uCount = uSize ? (uSize - 1) / m_uPageSize + 1 : 1;
  uint32_t uLoad = bGrow ? m_uPageCount - 1 : uCount - 1;
  ErrorCategory err;
  // Must come before m_uSize changes, as LoadPage works with the old plain length. It may also
  // hold a changed page past the new end, which is why held pages are released only afterwards.
  if (uLoad != m_uCurrentPage && (err = SwitchPage(uLoad, true)))
    return err;
  if (bGrow) {
    // Bytes added by growing read as zeros, whatever the buffer held.
    uint32_t uUsed = m_uSize - uLoad * m_uPageSize;
    std::memset(m_pPage + uUsed, 0, m_uPageSize - uUsed);
  }
  if (!bGrow)
    ReleaseHeldPages(uCount); // pages past the new end are gone
  if ((err = SetPageCount(uCount)))
    return err;
  m_bPageDirty = m_bHeaderDirty = true;
  m_uSize = uSize;
  if (!bGrow) {
    if ((err = m_pTarget->SetSize(m_pTable[uCount])))
      return err;
  }
  return nullptr;
}

// Writes header and table, first moving the page data so that it starts right after the table.
// Going from 1 to 3 pages lengthens the table by 8 bytes, so the data and all table entries move
// by 8. An empty block has no table.
ErrorCategory CPageCompressBlock::WriteHeader()
{
  uint32_t uCount = m_uSize ? m_uPageCount : 0;
  uint32_t uStart = GetTableStart();
  uint32_t uFirst = uStart + 4 * uCount;
  ErrorCategory err = ShiftTail(m_pTable[0], int64_t(uFirst) - int64_t(m_pTable[0]));
  if (err)
    return err;
  int64_t iDelta = int64_t(uFirst) - int64_t(m_pTable[0]);
  for (uint32_t i = 0; i <= m_uPageCount; ++i)
    m_pTable[i] = uint32_t(int64_t(m_pTable[i]) + iDelta);
  uint32_t uBytes = 12 + 4 * uCount;
  uint8_t* pHeader = static_cast<uint8_t*>(MemAlloc(uBytes));
  if (!pHeader)
    return SetError(Err::AllocationError, "no memory for %u pages", uCount);
  PutBlockU32(pHeader, GetSignature());
  PutBlockU32(pHeader + 4, m_uSize);
  PutBlockU32(pHeader + 8, m_uPageSize);
  for (uint32_t i = 0; i < uCount; ++i)
    PutBlockU32(pHeader + 12 + 4 * i, m_pTable[i]);
  // The codec's own header lies between the first 12 bytes and the table, hence separate writes
  // from one buffer.
  if (!(err = m_pTarget->Write(0, pHeader, 12)) && !(err = WriteCodecHeader(m_pTarget, 12)) && uCount)
    err = m_pTarget->Write(uStart, pHeader + 12, 4 * uCount);
  MemFree(pHeader);
  return err;
}

// Pages go first and the header last, since storing pages changes the table that the header
// contains. If no stored length and no size changed, the header is left alone. After a failure it
// stays dirty for the next flush.
ErrorCategory CPageCompressBlock::FlushAll()
{
  if (!m_pTarget)
    return nullptr;
  ErrorCategory err = StoreChangedPages();
  if (err || !m_bHeaderDirty)
    return err;
  if ((err = StoreEmptyPages()) || (err = WriteHeader()))
    return err;
  m_bHeaderDirty = false;
  return nullptr;
}

// FlushAll only hands the bytes to the target; this also flushes the target itself.
ErrorCategory CPageCompressBlock::Flush()
{
  ErrorCategory err = FlushAll();
  if (err)
    return err;
  return m_pTarget ? m_pTarget->Flush() : nullptr;
}

// Takes over pNew: unless the open succeeds, pHold releases it on return and out stays empty.
ErrorCategory OpenPageBlock(RCPtr<IBlock>& out, CPageCompressBlock* pNew, RCPtr<IBlock> src)
{
  out.Reset();
  if (!pNew)
    return SetError(Err::AllocationError, "no memory for a compressed block");
  RCPtr<CPageCompressBlock> pHold(pNew);
  ErrorCategory err = src ? pNew->Open(src) : SetError(Err::BlockError, "no block to decode");
  if (!err)
    out = pHold.Get();
  return err;
}

// Takes over pNew in the same way, but the target's former content is replaced by an empty
// container.
ErrorCategory CreatePageBlock(RCPtr<IBlock>& out, CPageCompressBlock* pNew, RCPtr<IBlock> target,
                              uint32_t uPageSize)
{
  out.Reset();
  if (!pNew)
    return SetError(Err::AllocationError, "no memory for a compressed block");
  RCPtr<CPageCompressBlock> pHold(pNew);
  ErrorCategory err = target ? pNew->Create(target, uPageSize) : SetError(Err::BlockError, "no target block");
  if (!err)
    out = pHold.Get();
  return err;
}

// A further page codec needs its own line here to be registered with the others.
void RegisterPageDecoders()
{
  FS::RegisterDecoder(FS::MakeSignature("LZIS"), &OpenLZISBlock);
  FS::RegisterDecoder(FS::MakeSignature("LZSS"), &OpenLZSSBlock);
  FS::RegisterDecoder(FS::MakeSignature("ZLIB"), &OpenZlibBlock);
}

} // namespace Corvel
