// Rows of a run-length coded DXT5 texture, whose empty 4x4 blocks are not
// stored. Each row is a series of 32-bit little-endian run words; a word
// holds four counts, applied from its high byte down: empty, literal,
// empty, literal. The literal runs' 16-byte blocks follow the word.
//
// Rules: the reader never writes past the caller's row and never reads past
// the end of the stored data; a damaged row ends where the damage starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Corvel {

class RleDxt5Reader
{
public:
  static constexpr uint32_t kBlockBytes = 16;

  // Over stored data of uSize bytes (the texture's rows, past its header)
  // for an image of uBlocksPerRow x uBlockRows blocks.
  RleDxt5Reader(const void* pData, size_t uSize, uint32_t uBlocksPerRow, uint32_t uBlockRows);

  // Decodes the next row into uBlocksPerRow x 16 bytes of blocks and
  // uBlocksPerRow flags (1: an empty block, left zero). False when the data
  // ran out before the row was complete: what was decoded stays, the rest
  // of the row is zero with flags 0. A run past the row's end is cut there.
  bool DecodeRow(uint8_t* pBlocks, uint8_t* pFlags);

  // Back to the first row.
  void Reset() { m_uPos = 0; }
  size_t GetReadOffset() const { return m_uPos; }
  uint32_t GetBlocksPerRow() const { return m_uBlocksPerRow; }
  uint32_t GetBlockRows() const { return m_uBlockRows; }

private:
  void ApplyRun(uint32_t uCount, bool bLiteral, uint32_t& uBlock, uint8_t* pBlocks, uint8_t* pFlags, bool& bOk);

  const uint8_t* m_pData;
  size_t m_uSize;
  size_t m_uPos = 0;
  uint32_t m_uBlocksPerRow;
  uint32_t m_uBlockRows;
};

// The 16-byte head of a run-length coded DXT5 file: magic, flags (0), width
// and height in texels, little-endian; the rows follow it.
struct RleDxt5Header
{
  static constexpr uint32_t kMagic = 0x52445835; // "5XDR"
  static constexpr size_t kBytes = 16;
  // The widest and tallest image a reader is made for: a file's head may
  // claim any size, and the caller allocates a row of blocks by it.
  static constexpr uint32_t kMaxSide = 16384;

  uint32_t uMagic = 0, uFlags = 0, uWidth = 0, uHeight = 0;

  // The head of the data; width and height 0 when the magic or the flags are
  // wrong or fewer than 16 bytes are given.
  static RleDxt5Header Check(const void* pData, size_t uSize);
  // A reader over the rows after the head, width / 4 by height / 4 blocks;
  // null when the head is refused or a side is under 4 or over kMaxSide texels.
  static std::unique_ptr<RleDxt5Reader> CreateReader(const void* pData, size_t uSize);
};

} // namespace Corvel
