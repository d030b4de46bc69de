// Rows of a pass grid as 64-bit words, one word per block column: bit n of
// word b is cell 64 b + n. The passability code computes whole rows in such
// words and writes them back a block at a time, so that uniform blocks that
// keep their value are never made real.
#pragma once

#include <cstdint>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

// The 64 cells of block column b in row y.
uint64_t ReadPassWord(const PassGrid& grid, uint32_t uBlock, uint32_t y);
// Words for the block columns uFirst .. uFirst + uCount - 1 of row y.
void ReadPassRow(const PassGrid& grid, uint32_t y, uint32_t uFirst, uint32_t uCount, uint64_t* pWords);
// Cells x0 .. x1 - 1 of row y take their bits from the words, whose first
// is block column x0 / 64; cells outside the range keep theirs.
void WritePassRow(PassGrid& grid, uint32_t y, int32_t x0, int32_t x1, const uint64_t* pWords);
// Rows r0 .. r1 - 1 of block uIndex take the bits of pRows[r] under uMask
// (pRows holds the block's 64 row words). A uniform block that already holds
// those bits stays uniform; else it is made real first.
void StorePassBlock(PassGrid& grid, uint32_t uIndex, uint32_t r0, uint32_t r1, uint64_t uMask, const uint64_t* pRows);
// The 64 row words of block uIndex into pRows.
void LoadPassBlock(const PassGrid& grid, uint32_t uIndex, uint64_t* pRows);
// Bits lo .. hi (both within 0..63, lo <= hi) of a word.
constexpr uint64_t PassBits(uint32_t lo, uint32_t hi)
{
  return (~uint64_t(0) >> (63 - hi)) & (~uint64_t(0) << lo);
}

// The interior cells [1, size - 1) that a box reaches, one cell of margin
// around it; empty when x0 >= x1 or y0 >= y1.
struct PassCellRange
{
  int32_t x0 = 1, x1 = 1, y0 = 1, y1 = 1;
  bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
  static PassCellRange Of(const Corvel::Box& box, int32_t nWidth, int32_t nHeight);
};

} // namespace Pelgin
