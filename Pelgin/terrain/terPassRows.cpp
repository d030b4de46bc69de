// Pass-grid rows as words.
#include "Pelgin/terrain/terPassRows.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Pelgin {

namespace {

constexpr uint32_t kRowsSide = 64;
// A block's words are 64 rows of two 32-bit words, low cells first: on this
// byte order each row reads as one 64-bit word.
static_assert(std::endian::native == std::endian::little);

// One block's 64 cells of a row: whole spans where the bits agree, else the
// two words of the real block.
void WriteBlockBits(PassGrid& grid, uint32_t y, uint32_t lo, uint32_t hi, uint64_t uBits)
{
  // Both ends must lie in the same block column, as WritePassRow cuts them: cells 70 to 127 become
  // bits 6 to 63 of that column's word.
  uint64_t uMask = PassBits(lo % kRowsSide, hi % kRowsSide);
  uBits &= uMask;
  uintptr_t uEntry = grid.GetEntry((y / kRowsSide) * grid.GetBlocksPerRow() + lo / kRowsSide);
  // Leaving here keeps a uniform block from being made real just to store the value it already
  // holds.
  if ((uBits == uMask && uEntry == PassGrid::kSet) || (uBits == 0 && uEntry == PassGrid::kClear))
    return;
  if (uBits == uMask || uBits == 0) {
    grid.SetRowSpan(uBits != 0, lo, hi, y);
    return;
  }
  // Only mixed bits get this far. When no block comes back, the row keeps its old cells.
  uint32_t* pWords = grid.MakeBlock(lo, y);
  if (!pWords)
    return;
  pWords += (y % kRowsSide) * PassGrid::kWordsPerRow;
  uint64_t uOld = uint64_t(pWords[0]) | uint64_t(pWords[1]) << 32;
  // The bits were cut to the mask above, so the OR can't reach the neighbouring cells kept from
  // the old word.
  uint64_t uNew = (uOld & ~uMask) | uBits;
  pWords[0] = uint32_t(uNew);
  pWords[1] = uint32_t(uNew >> 32);
}

} // namespace

uint64_t ReadPassWord(const PassGrid& grid, uint32_t uBlock, uint32_t y)
{
  uintptr_t uEntry = grid.GetEntry((y / kRowsSide) * grid.GetBlocksPerRow() + uBlock);
  if (PassGrid::IsUniform(uEntry))
    return uEntry == PassGrid::kSet ? ~uint64_t(0) : 0;
  // An entry that isn't uniform is the address of the block's words.
  const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry) + (y % kRowsSide) * PassGrid::kWordsPerRow;
  return uint64_t(pWords[0]) | uint64_t(pWords[1]) << 32;
}

void ReadPassRow(const PassGrid& grid, uint32_t y, uint32_t uFirst, uint32_t uCount, uint64_t* pWords)
{
  for (uint32_t i = 0; i < uCount; ++i)
    pWords[i] = ReadPassWord(grid, uFirst + i, y);
}

void WritePassRow(PassGrid& grid, uint32_t y, int32_t x0, int32_t x1, const uint64_t* pWords)
{
  // Tested before the casts below: with x1 at 0, the unsigned x1 - 1 would wrap to a huge cell
  // number.
  if (x0 >= x1)
    return;
  uint32_t uFirst = uint32_t(x0) / kRowsSide;
  for (uint32_t b = uFirst; b * kRowsSide < uint32_t(x1); ++b) {
    // Cells 10 to 129 (x0 = 10, x1 = 130) split into 10..63, 64..127 and 128..129, fed by words 0,
    // 1 and 2.
    uint32_t lo = std::max(uint32_t(x0), b * kRowsSide), hi = std::min(uint32_t(x1) - 1, b * kRowsSide + kRowsSide - 1);
    WriteBlockBits(grid, y, lo, hi, pWords[b - uFirst]);
  }
}

void StorePassBlock(PassGrid& grid, uint32_t uIndex, uint32_t r0, uint32_t r1, uint64_t uMask, const uint64_t* pRows)
{
  uintptr_t uEntry = grid.GetEntry(uIndex);
  if (PassGrid::IsUniform(uEntry)) {
    // Differences from the held value pile up over the rows, so a single differing cell under the
    // mask is enough to make the block real.
    uint64_t uHeld = uEntry == PassGrid::kSet ? uMask : 0, uDiff = 0;
    for (uint32_t r = r0; r < r1; ++r)
      uDiff |= (pRows[r] & uMask) ^ uHeld;
    if (!uDiff)
      return;
  }
  uint32_t uPerRow = grid.GetBlocksPerRow();
  // Turns the index back into the block's first cell: with 5 blocks per row, index 7 is column 2,
  // row 1, hence cell (128, 64).
  uint32_t* pWords = grid.MakeBlock(uIndex % uPerRow * kRowsSide, uIndex / uPerRow * kRowsSide);
  if (!pWords)
    return;
  // With every cell replaced, no old bits need merging; this path reads all 64 words of pRows.
  if (uMask == ~uint64_t(0) && r0 == 0 && r1 == kRowsSide) {
    std::memcpy(pWords, pRows, PassGrid::kBlockBytes);
    return;
  }
  for (uint32_t r = r0; r < r1; ++r) {
    uint64_t uOld;
    std::memcpy(&uOld, pWords + r * PassGrid::kWordsPerRow, sizeof(uOld));
    uint64_t uNew = (uOld & ~uMask) | (pRows[r] & uMask);
    std::memcpy(pWords + r * PassGrid::kWordsPerRow, &uNew, sizeof(uNew));
  }
}

void LoadPassBlock(const PassGrid& grid, uint32_t uIndex, uint64_t* pRows)
{
  uintptr_t uEntry = grid.GetEntry(uIndex);
  if (PassGrid::IsUniform(uEntry))
    std::fill(pRows, pRows + kRowsSide, uEntry == PassGrid::kSet ? ~uint64_t(0) : 0);
  else
    std::memcpy(pRows, reinterpret_cast<const void*>(uEntry), PassGrid::kBlockBytes);
}

PassCellRange PassCellRange::Of(const Corvel::Box& box, int32_t nWidth, int32_t nHeight)
{
  // Widened to 64 bits so the margin can't overflow at extreme coordinates. With 75-unit cells, a
  // box from 300 to 600 gives 3 and 9, so cells 3 to 8. A box wholly outside the map ends up with
  // x0 >= x1 or y0 >= y1, which IsEmpty reports.
  auto lo = [](int32_t v) { return int32_t(std::max<int64_t>(1, (int64_t(v) - Terrain::kPassTile) / Terrain::kPassTile)); };
  auto hi = [](int32_t v, int32_t n) {
    return int32_t(std::min<int64_t>(n - 1, (int64_t(v) + Terrain::kPassTile) / Terrain::kPassTile));
  };
  PassCellRange r;
  r.x0 = lo(box.min.x);
  r.y0 = lo(box.min.y);
  r.x1 = hi(box.max.x, nWidth);
  r.y1 = hi(box.max.y, nHeight);
  return r;
}

} // namespace Pelgin
