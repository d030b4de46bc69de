// The debugging allocator.
#include "Corvel/mem/memDbgAlloc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"

namespace Corvel {

namespace {

constexpr uint32_t kGuard = 0xCDCDCDCD;
constexpr uint8_t kFreshByte = 0xCE;
constexpr uint8_t kFreedByte = 0xDD;

} // namespace

// The header in front of every block: list links, the allocation's size,
// source and serial, and the front guard right before the user's bytes. The
// back guard follows the user's bytes, unaligned.
struct CDbgAllocator::Header
{
  Header* pNext;  // next older live block
  Header* pPrev;  // next newer live block
  const char* pFile;
  const char* pFunction;
  uint64_t uSerial;
  uint32_t uSize;
  uint32_t uLine;
  // Pushes the front guard into the header's last four bytes, so a write just before the user's
  // bytes hits it. With 8-byte pointers the header takes 64 bytes.
  uint8_t pad[12];
  uint32_t uFrontGuard;
};
static_assert(sizeof(CDbgAllocator::Header) % 16 == 0, "user bytes keep 16-byte alignment");

namespace {

constexpr uint32_t kOverhead = uint32_t(sizeof(CDbgAllocator::Header)) + 4;

uint8_t* UserBytes(CDbgAllocator::Header* p)
{
  return reinterpret_cast<uint8_t*>(p + 1);
}

} // namespace

CDbgAllocator::CDbgAllocator(IAllocator* pInner) : m_pInner(pInner) {}

// Releases the blocks still live, so user pointers into them end with the allocator. The list head
// moves on before the fill because the fill overwrites pNext.
CDbgAllocator::~CDbgAllocator()
{
  while (Header* p = m_pNewest) {
    m_pNewest = p->pNext;
    memset(p, kFreedByte, p->uSize + kOverhead);
    m_pInner->Free(p);
  }
}

CDbgAllocator::Header* CDbgAllocator::HeaderOf(void* p)
{
  // Holds only for pointers returned by Alloc, which have a header directly in front of them.
  return reinterpret_cast<Header*>(p) - 1;
}

bool CDbgAllocator::GuardsIntact(const Header* pHeader)
{
  uint32_t uBack;
  // Copied bytewise because the guard has no alignment: a block of 5 bytes has it at user offset
  // 5.
  memcpy(&uBack, reinterpret_cast<const uint8_t*>(pHeader + 1) + pHeader->uSize, 4);
  return pHeader->uFrontGuard == kGuard && uBack == kGuard;
}

void* CDbgAllocator::Alloc(uint32_t uSize)
{
  // Keeps the sum below from wrapping. With a 64-byte header, a request for 0xFFFFFFFF bytes would
  // otherwise ask the inner allocator for just 67.
  if (uSize > 0xFFFFFFFFu - kOverhead)
    return nullptr;
  auto* p = static_cast<Header*>(m_pInner->Alloc(uSize + kOverhead));
  if (!p)
    return nullptr;
  // Zeroing also leaves pPrev null, which marks the block as the newest; Free relies on this to
  // know when to move the list head.
  memset(p, 0, sizeof(Header));
  p->pNext = m_pNewest;
  if (m_pNewest)
    m_pNewest->pPrev = p;
  m_pNewest = p;
  p->uSize = uSize;
  p->uSerial = m_uNextSerial++;
  p->uFrontGuard = kGuard;
  memset(UserBytes(p), kFreshByte, uSize);
  memcpy(UserBytes(p) + uSize, &kGuard, 4);
  ++m_uCurrentBlocks;
  // Byte counts cover the user's sizes only, without header and guard.
  m_uCurrentBytes += uSize;
  if (m_uCurrentBlocks > m_uPeakBlocks)
    m_uPeakBlocks = m_uCurrentBlocks;
  if (m_uCurrentBytes > m_uPeakBytes)
    m_uPeakBytes = m_uCurrentBytes;
  if (uSize > m_uLargestBlock)
    m_uLargestBlock = uSize;
  return UserBytes(p);
}

void CDbgAllocator::Free(void* pUser)
{
  if (!pUser)
    return;
  Header* p = HeaderOf(pUser);
  if (p->pPrev)
    p->pPrev->pNext = p->pNext;
  else
    m_pNewest = p->pNext;
  if (p->pNext)
    p->pNext->pPrev = p->pPrev;
  // Saved first because the fill wipes the header, while the byte count below still needs the
  // size.
  uint32_t uSize = p->uSize;
  memset(p, kFreedByte, uSize + kOverhead);
  m_pInner->Free(p);
  --m_uCurrentBlocks;
  m_uCurrentBytes -= uSize;
}

// Opens a window of serials with no upper end until EndLeakCheck closes it. If the next serial is
// 10 here and 15 at the end, DumpLeaks reports those of 10 to 14 still live.
void CDbgAllocator::BeginLeakCheck()
{
  m_uLeakStart = m_uNextSerial;
  m_uLeakEnd = ~0ull;
}

void CDbgAllocator::EndLeakCheck()
{
  m_uLeakEnd = m_uNextSerial;
}

bool CDbgAllocator::IsValid(void* p)
{
  // Null is invalid; any other pointer must come from Alloc and still be live, since its header is
  // read.
  return p && GuardsIntact(HeaderOf(p));
}

bool CDbgAllocator::CheckAll()
{
  for (Header* p = m_pNewest; p; p = p->pNext)
    if (!GuardsIntact(p))
      return false;
  return true;
}

void CDbgAllocator::PrintStats()
{
  if (m_bQuiet || !g_chMemDbgAlloc.IsEnabled())
    return;
  CR_PRINT(g_chMemDbgAlloc, "\r\n\tCurrent memory: %u", m_uCurrentBytes);
  CR_PRINT(g_chMemDbgAlloc, "\r\n\tMaxNumBlocks allocated : %u, MaxMem used : %u, MaxMemBlock allocated : %u\r\n",
           m_uPeakBlocks, m_uPeakBytes, m_uLargestBlock);
}

void CDbgAllocator::ReportLeak(Header* p)
{
  char serial[32];
  snprintf(serial, sizeof(serial), "%" PRIu64, p->uSerial);
  // The allocation entry points record no source location, so every leak
  // takes the "<unknown>" form.
  CR_PRINT_ERROR(g_chMemDbgAlloc, "<unknown>: allocation leak, size %d bytes, serial allocation %s", int(p->uSize),
                 serial);
  if (!GuardsIntact(p))
    CR_PRINT_ERROR(g_chMemDbgAlloc, "      (block damaged)\n");
  const uint8_t* pBytes = UserBytes(p);
  // Shows at most two rows of 16 bytes. A block of 20 gets a second row with its last 4 bytes and
  // 12 dots; an empty block gets none.
  uint32_t uShown = p->uSize < 32 ? p->uSize : 32;
  for (uint32_t uRow = 0; uRow < uShown; uRow += 16) {
    char text[20];
    size_t n = 0;
    for (uint32_t i = 0; i < 16; ++i) {
      uint8_t c = uRow + i < uShown ? pBytes[uRow + i] : 0;
      // Control bytes become dots. A row needs 16 characters, the gap and the terminator, 18 in
      // all, which fits the buffer.
      text[n++] = c >= 0x20 ? char(c) : '.';
      if (i == 7)
        text[n++] = ' ';
    }
    text[n] = 0;
    CR_PRINT_ERROR(g_chMemDbgAlloc, "%p: %s\n", static_cast<const void*>(pBytes + uRow), text);
  }
}

void CDbgAllocator::DumpLeaks()
{
  // In quiet mode the leak count of the previous dump also stays as it was.
  if (m_bQuiet)
    return;
  uint32_t uLeaks = 0;
  for (Header* p = m_pNewest; p; p = p->pNext) {
    if (p->uSerial >= m_uLeakStart && p->uSerial < m_uLeakEnd) {
      ++uLeaks;
      ReportLeak(p);
    }
  }
  m_uLastLeaks = uLeaks;
  char all[32];
  snprintf(all, sizeof(all), "%" PRIu64, m_uNextSerial - 1);
  CR_PRINT(g_chMemDbgAlloc,
           "\r\n\tMaxNumBlocks allocated : %u, MaxMem used : %u, MaxMemBlock allocated : %u\r\n\tAll allocations : "
           "%s, Allocation leaks : %u\r\n",
           m_uPeakBlocks, m_uPeakBytes, m_uLargestBlock, all, uLeaks);
}

} // namespace Corvel
