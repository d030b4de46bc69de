// Sparse bit grids: block table, cell and span writes, compaction, hash and
// the persisted form.
#include "Corvel/core/crHierarchicalBitGrid.h"

#include <cstring>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace {

// Counted per thread, so read stamps can be compared only between grids read on the same thread.
thread_local uint64_t t_uGridsRead = 0;

// Bits a..b (both included, b < 32) of a word.
uint32_t SpanMask(uint32_t a, uint32_t b)
{
  // Working in 64 bits keeps the shift by b + 1 defined when b is 31. For a = 4 and b = 7 the left
  // side clears bits 0..3 and the right side is 0xFF, so the mask is 0xF0.
  return uint32_t((~uint64_t(0) << a) & ((uint64_t(1) << (b + 1)) - 1));
}

void WriteMasked(uint32_t& uWord, uint32_t uMask, bool bValue)
{
  uWord = bValue ? (uWord | uMask) : (uWord & ~uMask);
}

uint32_t RotateRight1(uint32_t h) { return (h >> 1) | (h << 31); }

// ReadBlocks stores the clear and set markers straight into the table, so they must stay equal to
// kClear and kSet.
constexpr uint32_t kMarkerClear = 0;
constexpr uint32_t kMarkerSet = 1;
constexpr uint32_t kMarkerBits = 2;

} // namespace

uint64_t HierarchicalBitGridBase::GetReadCount() { return t_uGridsRead; }

// The increment comes first, so the first grid read gets 1 and 0 stays free for grids never read.
void HierarchicalBitGridBase::StampRead() { m_uReadStamp = ++t_uGridsRead; }

template <uint32_t B>
HierarchicalBitGrid<B>::HierarchicalBitGrid(uint32_t uWidth, uint32_t uHeight, bool bFill, const char* pName)
    : m_uWidth(uWidth), m_uHeight(uHeight), m_uBlocksPerRow(uWidth / B), m_uBlockRows(uHeight / B), m_pName(pName)
{
  AllocTable(bFill ? kSet : kClear);
}

template <uint32_t B>
HierarchicalBitGrid<B>::~HierarchicalBitGrid()
{
  FreeBlocks();
}

template <uint32_t B>
uint32_t HierarchicalBitGrid<B>::GetTag() const
{
  return B == 64 ? MakePersistTag("trgr") : MakePersistTag("tbgr");
}

template <uint32_t B>
bool HierarchicalBitGrid<B>::AllocTable(uintptr_t uFill)
{
  uint64_t uBytes = uint64_t(GetBlockCount()) * sizeof(uintptr_t);
  // A grid smaller than one block has no entries, yet it still asks for a 1-byte table, so IsEmpty
  // can tell it from a grid whose allocation failed. MemAlloc is given a 32-bit size, hence the
  // upper limit.
  m_pTable = uBytes > 0xFFFFFFF0u ? nullptr : static_cast<uintptr_t*>(MemAlloc(uint32_t(uBytes ? uBytes : 1)));
  if (!m_pTable)
    return false;
  for (uint32_t i = 0; i < GetBlockCount(); ++i)
    m_pTable[i] = uFill;
  return true;
}

template <uint32_t B>
uint32_t* HierarchicalBitGrid<B>::AllocBlock(uintptr_t uFill)
{
  uint32_t* pWords = static_cast<uint32_t*>(MemAlloc(kBlockBytes));
  if (pWords)
    std::memset(pWords, uFill == kSet ? 0xFF : 0x00, kBlockBytes);
  return pWords;
}

// Turns a uniform entry into real words holding the same value, so no cell reads differently
// afterwards. When memory runs out the entry stays uniform and the result is null.
template <uint32_t B>
uint32_t* HierarchicalBitGrid<B>::MakeEntryReal(uint32_t uIndex)
{
  uintptr_t& uEntry = m_pTable[uIndex];
  if (!IsUniform(uEntry))
    return reinterpret_cast<uint32_t*>(uEntry);
  uint32_t* pWords = AllocBlock(uEntry);
  if (pWords)
    uEntry = reinterpret_cast<uintptr_t>(pWords);
  return pWords;
}

template <uint32_t B>
uint32_t* HierarchicalBitGrid<B>::MakeBlock(uint32_t x, uint32_t y)
{
  return MakeEntryReal((y / B) * m_uBlocksPerRow + x / B);
}

template <uint32_t B>
void HierarchicalBitGrid<B>::SetBit(uint32_t x, uint32_t y, bool bValue)
{
  uintptr_t uEntry = m_pTable[(y / B) * m_uBlocksPerRow + x / B];
  if (uEntry == (bValue ? kSet : kClear))
    return;
  // With B = 64, cell (100, 3) lies in the second block of its row, in word 3 * 2 + 36 / 32 = 7,
  // at bit 100 % 32 = 4. Without memory for the block the write is dropped.
  if (uint32_t* pWords = MakeBlock(x, y))
    WriteMasked(pWords[(y % B) * kWordsPerRow + (x % B) / 32], 1u << (x % 32), bValue);
}

// Both ends must lie in the same block, since the table index comes from x0 alone. With B = 64,
// cells 20..40 touch bits 20..31 of the row's first word and bits 0..8 of its second.
template <uint32_t B>
void HierarchicalBitGrid<B>::SetSpanInBlock(bool bValue, uint32_t x0, uint32_t x1, uint32_t y)
{
  uint32_t uIndex = (y / B) * m_uBlocksPerRow + x0 / B;
  if (m_pTable[uIndex] == (bValue ? kSet : kClear))
    return;
  uint32_t* pWords = MakeEntryReal(uIndex);
  if (!pWords)
    return;
  uint32_t* pRow = pWords + (y % B) * kWordsPerRow;
  uint32_t a = x0 % B, b = x1 % B;
  for (uint32_t k = a / 32; k <= b / 32; ++k) {
    uint32_t uFirst = k == a / 32 ? a % 32 : 0;
    uint32_t uLast = k == b / 32 ? b % 32 : 31;
    WriteMasked(pRow[k], SpanMask(uFirst, uLast), bValue);
  }
}

template <uint32_t B>
void HierarchicalBitGrid<B>::SetBlockRow(bool bValue, uint32_t x, uint32_t y)
{
  uint32_t uIndex = (y / B) * m_uBlocksPerRow + x / B;
  if (m_pTable[uIndex] == (bValue ? kSet : kClear))
    return;
  if (uint32_t* pWords = MakeEntryReal(uIndex))
    std::memset(pWords + (y % B) * kWordsPerRow, bValue ? 0xFF : 0x00, kWordsPerRow * 4);
}

// Splits the span into a head up to the next block edge, full block rows and a tail. With B = 32,
// cells 10..100 become 10..31, then the rows 32..63 and 64..95, then 96..100.
template <uint32_t B>
void HierarchicalBitGrid<B>::SetRowSpan(bool bValue, uint32_t x0, uint32_t x1, uint32_t y)
{
  if (x0 > x1)
    return;
  uint32_t x = x0;
  if (x % B) {
    uint32_t uEnd = x - x % B + B - 1;
    uEnd = uEnd < x1 ? uEnd : x1;
    SetSpanInBlock(bValue, x, uEnd, y);
    x = uEnd + 1;
  }
  // Testing x <= x1 first keeps the unsigned x1 - x from wrapping once the head has covered the
  // whole span, as with cells 10..20, where x is already 21.
  for (; x <= x1 && x1 - x >= B - 1; x += B)
    SetBlockRow(bValue, x, y);
  if (x <= x1)
    SetSpanInBlock(bValue, x, x1, y);
}

template <uint32_t B>
void HierarchicalBitGrid<B>::Fill(bool bValue)
{
  if (!m_pTable)
    return;
  for (uint32_t i = 0; i < GetBlockCount(); ++i) {
    if (!IsUniform(m_pTable[i]))
      MemFree(reinterpret_cast<void*>(m_pTable[i]));
    m_pTable[i] = bValue ? kSet : kClear;
  }
}

template <uint32_t B>
void HierarchicalBitGrid<B>::CompactBlock(uint32_t uIndex)
{
  uintptr_t uEntry = m_pTable[uIndex];
  if (IsUniform(uEntry))
    return;
  const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry);
  // A uniform block must start with a word of all zeros or all ones, so a mixed first word ends
  // the check without a scan.
  uint32_t uFirst = pWords[0];
  if (uFirst != 0 && uFirst != 0xFFFFFFFFu)
    return;
  for (uint32_t k = 1; k < kBlockWords; ++k)
    if (pWords[k] != uFirst)
      return;
  MemFree(reinterpret_cast<void*>(uEntry));
  m_pTable[uIndex] = uFirst ? kSet : kClear;
}

template <uint32_t B>
void HierarchicalBitGrid<B>::Compact()
{
  for (uint32_t i = 0; m_pTable && i < GetBlockCount(); ++i)
    CompactBlock(i);
}

template <uint32_t B>
bool HierarchicalBitGrid<B>::AndNot(const HierarchicalBitGrid& b)
{
  if (!m_pTable || !b.m_pTable || m_uWidth != b.m_uWidth || m_uHeight != b.m_uHeight)
    return true;
  bool bDone = true;
  for (uint32_t i = 0; i < GetBlockCount(); ++i) {
    uintptr_t uOther = b.m_pTable[i];
    if (m_pTable[i] == kClear || uOther == kClear)
      continue;
    // A fully set block in b clears everything under it, so the entry is replaced outright and no
    // words need allocating.
    if (uOther == kSet) {
      if (!IsUniform(m_pTable[i]))
        MemFree(reinterpret_cast<void*>(m_pTable[i]));
      m_pTable[i] = kClear;
      continue;
    }
    // Here b's block is mixed, so a uniform set block of this grid must become real first to hold
    // the result.
    uint32_t* pWords = MakeEntryReal(i);
    if (!pWords) {
      bDone = false;
      continue;
    }
    const uint32_t* pOther = reinterpret_cast<const uint32_t*>(uOther);
    for (uint32_t k = 0; k < kBlockWords; ++k)
      pWords[k] &= ~pOther[k];
  }
  Compact();
  return bDone;
}

template <uint32_t B>
bool HierarchicalBitGrid<B>::CopyFrom(const HierarchicalBitGrid& src)
{
  // FreeBlocks walks the table by the current block count, so it must run before the sizes are
  // replaced.
  FreeBlocks();
  m_uWidth = src.m_uWidth;
  m_uHeight = src.m_uHeight;
  m_uBlocksPerRow = src.m_uBlocksPerRow;
  m_uBlockRows = src.m_uBlockRows;
  // The entries start out clear so that FreeBlocks can walk a half-copied table if a later block
  // fails to allocate.
  if (!src.m_pTable || !AllocTable(kClear))
    return !src.m_pTable;
  for (uint32_t i = 0; i < GetBlockCount(); ++i) {
    uintptr_t uEntry = src.m_pTable[i];
    if (IsUniform(uEntry)) {
      m_pTable[i] = uEntry;
      continue;
    }
    uint32_t* pWords = AllocBlock(kClear);
    if (!pWords) {
      FreeBlocks();
      return false;
    }
    std::memcpy(pWords, reinterpret_cast<const void*>(uEntry), kBlockBytes);
    m_pTable[i] = reinterpret_cast<uintptr_t>(pWords);
  }
  return true;
}

template <uint32_t B>
void HierarchicalBitGrid<B>::FreeBlocks()
{
  if (!m_pTable)
    return;
  for (uint32_t i = 0; i < GetBlockCount(); ++i)
    if (!IsUniform(m_pTable[i]))
      MemFree(reinterpret_cast<void*>(m_pTable[i]));
  MemFree(m_pTable);
  m_pTable = nullptr;
}

template <uint32_t B>
uint32_t HierarchicalBitGrid<B>::MemorySize() const
{
  uint32_t uSize = 4 * GetBlockCount();
  for (uint32_t i = 0; m_pTable && i < GetBlockCount(); ++i)
    if (!IsUniform(m_pTable[i]))
      uSize += kBlockBytes;
  return uSize;
}

template <uint32_t B>
uint32_t HierarchicalBitGrid<B>::Hash() const
{
  uint32_t h = 0x6F3E125Du;
  for (uint32_t i = 0; m_pTable && i < GetBlockCount(); ++i) {
    // Rotating before each entry makes the result depend on block order. For a grid of one clear
    // block the seed rotates to 0xB79F092E, and the xor then gives 0xA5AB5F56.
    h = RotateRight1(h);
    uintptr_t uEntry = m_pTable[i];
    if (uEntry == kClear) {
      h ^= 0x12345678u;
    } else if (uEntry == kSet) {
      h ^= 0xFED0CBA9u;
    } else {
      const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry);
      for (uint32_t k = 0; k < kBlockWords; ++k)
        h = RotateRight1(h) ^ pWords[k];
    }
  }
  return h;
}

template <uint32_t B>
ErrorCategory HierarchicalBitGrid<B>::WriteBlocks(IPersistStream* pStream)
{
  for (uint32_t i = 0; m_pTable && i < GetBlockCount(); ++i) {
    uintptr_t uEntry = m_pTable[i];
    // A uniform block is stored as its marker alone; only a mixed one is followed by kBlockBytes
    // of words.
    uint32_t uMarker = uEntry == kClear ? kMarkerClear : uEntry == kSet ? kMarkerSet : kMarkerBits;
    if (ErrorCategory err = pStream->PersistUInt(uMarker))
      return err;
    if (uMarker == kMarkerBits)
      if (ErrorCategory err = pStream->PersistBytes(reinterpret_cast<void*>(uEntry), kBlockBytes))
        return err;
  }
  return nullptr;
}

template <uint32_t B>
ErrorCategory HierarchicalBitGrid<B>::ReadBlocks(IPersistStream* pStream)
{
  // Entries not reached yet stay clear, so a grid cut short frees cleanly.
  for (uint32_t i = 0; i < GetBlockCount(); ++i) {
    uint32_t uMarker;
    if (ErrorCategory err = pStream->PersistUInt(uMarker))
      return err;
    if (uMarker == kMarkerClear || uMarker == kMarkerSet) {
      m_pTable[i] = uMarker;
      continue;
    }
    uint32_t* pWords = AllocBlock(kClear);
    if (!pWords)
      return SetError(Err::OutOfMemory, "bit grid block");
    // The table takes the block before its bytes are read, so a failed read leaves it where
    // FreeBlocks will find it.
    m_pTable[i] = reinterpret_cast<uintptr_t>(pWords);
    if (ErrorCategory err = pStream->PersistBytes(pWords, kBlockBytes))
      return err;
  }
  return nullptr;
}

template <uint32_t B>
ErrorCategory HierarchicalBitGrid<B>::Persist(IPersistStream* pStream)
{
  // Stamped before anything is read: a caller tells a grid this stream made
  // from one it had handed out before, also when the read fails.
  if (!pStream->IsWriting())
    StampRead();
  uint32_t uSide = B;
  // Locals take the header, so a refused size leaves the grid's own sizes and blocks as they were.
  uint32_t uWidth = m_uWidth, uHeight = m_uHeight, uPerRow = m_uBlocksPerRow, uRows = m_uBlockRows;
  ErrorCategory err = nullptr;
  if ((err = pStream->PersistUInt(uWidth)) || (err = pStream->PersistUInt(uHeight)) ||
      (err = pStream->PersistUInt(uPerRow)) || (err = pStream->PersistUInt(uRows)) ||
      (err = pStream->PersistUInt(uSide)))
    return err;
  if (pStream->IsWriting())
    return WriteBlocks(pStream);
  // The block counts size the table and index it, so they must follow from the cell sizes. With B
  // = 32 the limit keeps the table at 512 * 512 = 262144 entries at most.
  if (uWidth > kMaxSide || uHeight > kMaxSide || uPerRow != uWidth / B || uRows != uHeight / B)
    return SetError(Err::PersistError, "bit grid of %u x %u cells in %u x %u blocks", uWidth, uHeight, uPerRow, uRows);
  // The old table must go while the old sizes still describe it.
  FreeBlocks();
  m_uWidth = uWidth;
  m_uHeight = uHeight;
  m_uBlocksPerRow = uPerRow;
  m_uBlockRows = uRows;
  if (!AllocTable(kClear))
    return SetError(Err::OutOfMemory, "bit grid table");
  return ReadBlocks(pStream);
}

template <uint32_t B>
IPersistent* HierarchicalBitGrid<B>::Create()
{
  return new (std::nothrow) HierarchicalBitGrid<B>();
}

template <uint32_t B>
void HierarchicalBitGrid<B>::RegisterPersistent()
{
  CPersistFactory::Instance()->Register(B == 64 ? MakePersistTag("trgr") : MakePersistTag("tbgr"), &Create);
}

// The member definitions live in this .cpp, so other files can link only against the block sides
// instantiated here.
template class HierarchicalBitGrid<64>;
template class HierarchicalBitGrid<32>;

namespace {

struct RegisterBitGrids
{
  RegisterBitGrids()
  {
    HierarchicalBitGrid<64>::RegisterPersistent();
    HierarchicalBitGrid<32>::RegisterPersistent();
  }
} s_RegisterBitGrids;

} // namespace

} // namespace Corvel
