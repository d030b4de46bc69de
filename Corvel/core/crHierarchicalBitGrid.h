// Sparse bit grids in square tiles of B x B bits. A uniform tile (every bit
// 0, or every bit 1) costs a single table entry; only mixed tiles own their
// B * B / 8 bytes.
// The terrain keeps its passability layers in 64-bit blocks (tag 'trgr'), the
// placement code its blocked height vertices in 32-bit blocks (tag 'tbgr').
//
// Rules: a grid is used by one thread at a time. Cell reads and writes are
// not bounds-checked: x < width and y < height are the caller's duty, and
// only whole blocks exist (cells past the last whole block are not stored).
// A persisted grid is outside input: sizes whose block counts disagree or
// that pass kMaxSide are refused with "Persist Error" before any allocation.
#pragma once

#include <cstdint>

#include "Corvel/core/crPersist.h"

namespace Corvel {

// What both block sides share: a stamp that tells a grid a persist stream has
// just read from one it handed out before (a back reference).
class HierarchicalBitGridBase : public IPersistent
{
public:
  // Grids read on the calling thread so far.
  static uint64_t GetReadCount();
  // The read count when this grid began to be read; 0 for grids never read.
  uint64_t GetReadStamp() const { return m_uReadStamp; }
  virtual uint32_t GetBlockSide() const = 0;

protected:
  void StampRead();

private:
  uint64_t m_uReadStamp = 0;
};

template <uint32_t B>
class HierarchicalBitGrid : public HierarchicalBitGridBase
{
  static_assert(B == 32 || B == 64, "blocks of 32 or 64 cells");

public:
  static constexpr uint32_t kWordsPerRow = B / 32;
  static constexpr uint32_t kBlockWords = B * B / 32;
  static constexpr uint32_t kBlockBytes = B * B / 8;
  // Table entries of uniform blocks; any other entry is the block's words.
  static constexpr uintptr_t kClear = 0;
  static constexpr uintptr_t kSet = 1;
  // The largest side a persisted grid may claim, in cells.
  static constexpr uint32_t kMaxSide = 16384;

  // An empty grid (no table) for the persistence factory to fill.
  HierarchicalBitGrid() = default;
  // Every block uniform with bFill. The name only labels the grid. A table
  // that can't be allocated leaves the grid empty (IsEmpty).
  HierarchicalBitGrid(uint32_t uWidth, uint32_t uHeight, bool bFill = false, const char* pName = nullptr);
  ~HierarchicalBitGrid() override;
  HierarchicalBitGrid(const HierarchicalBitGrid&) = delete;
  HierarchicalBitGrid& operator=(const HierarchicalBitGrid&) = delete;

  ErrorCategory Persist(IPersistStream* pStream) override;
  uint32_t GetTag() const override;
  uint32_t GetBlockSide() const override { return B; }

  bool GetBit(uint32_t x, uint32_t y) const
  {
    uintptr_t uEntry = m_pTable[(y / B) * m_uBlocksPerRow + x / B];
    if (uEntry <= kSet)
      return uEntry == kSet;
    const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry);
    return (pWords[(y % B) * kWordsPerRow + (x % B) / 32] >> (x % 32)) & 1;
  }
  // Writes to a uniform block of the same value allocate nothing.
  void SetBit(uint32_t x, uint32_t y, bool bValue);
  // The words of the cell's block, made real first when uniform; null when
  // memory runs out.
  uint32_t* MakeBlock(uint32_t x, uint32_t y);
  // Cells x0..x1 (both included) of row y; whole block rows at a time.
  void SetRowSpan(bool bValue, uint32_t x0, uint32_t x1, uint32_t y);
  // Frees every real block; every entry uniform with bValue.
  void Fill(bool bValue);
  // A real block whose words are all 0 or all ~0 becomes a uniform entry.
  void CompactBlock(uint32_t uIndex);
  void Compact();
  // Clears every bit that is set in b, then compacts. Nothing happens unless
  // both grids have tables and the same size; false when memory ran out
  // (the blocks done so far keep their new bits).
  bool AndNot(const HierarchicalBitGrid& b);
  // Makes this grid a copy of src (size and bits; the name stays); false
  // and the grid empty when memory runs out.
  bool CopyFrom(const HierarchicalBitGrid& src);
  // Frees the blocks and the table: the grid becomes empty.
  void FreeBlocks();
  // 4 bytes per table entry plus the bytes of each real block.
  uint32_t MemorySize() const;
  // Checksum of the content; a uniform real block hashes apart from a
  // uniform entry, so compact first where that matters.
  uint32_t Hash() const;

  bool IsEmpty() const { return !m_pTable; }
  uint32_t GetWidth() const { return m_uWidth; }
  uint32_t GetHeight() const { return m_uHeight; }
  uint32_t GetBlocksPerRow() const { return m_uBlocksPerRow; }
  uint32_t GetBlockRows() const { return m_uBlockRows; }
  uint32_t GetBlockCount() const { return m_uBlocksPerRow * m_uBlockRows; }
  const char* GetName() const { return m_pName; }
  // kClear, kSet or the address of the block's words.
  uintptr_t GetEntry(uint32_t uIndex) const { return m_pTable[uIndex]; }
  static bool IsUniform(uintptr_t uEntry) { return uEntry <= kSet; }

  // The creator of the persistence factory and its registration (also done
  // during static initialisation; repeating it is harmless).
  static IPersistent* Create();
  static void RegisterPersistent();

private:
  uint32_t* AllocBlock(uintptr_t uFill);
  uint32_t* MakeEntryReal(uint32_t uIndex);
  void SetSpanInBlock(bool bValue, uint32_t x0, uint32_t x1, uint32_t y);
  void SetBlockRow(bool bValue, uint32_t x, uint32_t y);
  bool AllocTable(uintptr_t uFill);
  ErrorCategory ReadBlocks(IPersistStream* pStream);
  ErrorCategory WriteBlocks(IPersistStream* pStream);

  uintptr_t* m_pTable = nullptr;  // GetBlockCount() entries, row-major
  uint32_t m_uWidth = 0;          // cells
  uint32_t m_uHeight = 0;         // cells
  uint32_t m_uBlocksPerRow = 0;   // width / B
  uint32_t m_uBlockRows = 0;      // height / B
  const char* m_pName = nullptr;  // label of the creator; null when read
};

extern template class HierarchicalBitGrid<64>;
extern template class HierarchicalBitGrid<32>;

} // namespace Corvel
