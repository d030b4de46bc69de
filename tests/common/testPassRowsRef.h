// The row-at-a-time rebuild of the land, orig-water, road and water layers
// as it stood before the block-at-a-time rebuild, kept unchanged beside it:
// the faster code must leave every grid with the same bits and the same
// blocks real or uniform (the hash and saved games see the difference).
// It writes through the grid's public calls only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::Test {

// Rebuilds passability one cell row at a time. Update and WaterPass clip a box to a cell range,
// build a short-lived instance for its columns and run it over the rows. Each row is gathered in
// 64-bit words, one per grid block: spans without surfaces near them come from the height and
// water maps four cells at a time, the others from walkable-height queries cell by cell. The
// finished words are then merged into the grids, leaving cells outside the range alone. Per-tile
// results are kept between rows, so an instance must not outlive a change to the terrain.
class RefPassRebuild
{
public:
  // The cell range of a box: one cell of margin, never the outermost ring.
  static bool Range(const Terrain& t, const Corvel::Box& box, int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1)
  {
    // Widened to 64 bits so that the margin cannot overflow at extreme box coordinates. The upper
    // end is exclusive: a box from 750 to 1500 gives 675 / 75 = 9 and 1575 / 75 = 21, so cells 9
    // to 20.
    auto lo = [](int32_t v) { return int32_t(std::max<int64_t>(1, (int64_t(v) - 75) / 75)); };
    auto hi = [](int32_t v, int32_t n) { return int32_t(std::min<int64_t>(n - 1, (int64_t(v) + 75) / 75)); };
    x0 = lo(box.min.x);
    y0 = lo(box.min.y);
    x1 = hi(box.max.x, t.m_nPassMapWidth);
    y1 = hi(box.max.y, t.m_nPassMapHeight);
    return x0 < x1 && y0 < y1;
  }

  // Terrain::UpdatePassability with the given limits, compaction included.
  static void Update(Terrain& t, const Corvel::Box& box, const PassLimits& limits)
  {
    int32_t x0, x1, y0, y1;
    if (!Range(t, box, x0, x1, y0, y1))
      return;
    RefPassRebuild(t, limits, x0, x1, false).Run(y0, y1);
    // Only a box covering the whole map compacts the grids, and then all of them, including those
    // this rebuild does not write; absent grids are skipped.
    if (box.min.x <= 0 && box.min.y <= 0 && box.max.x >= t.m_nMapWidth && box.max.y >= t.m_nMapHeight)
      for (int32_t i = 0; i < Terrain::kPassGridCount; ++i)
        if (PassGrid* pGrid = t.GetPassGrid(i))
          pGrid->Compact();
  }

  // Terrain::CalcWaterPass with the given limits.
  static void WaterPass(Terrain& t, const PassLimits& limits)
  {
    int32_t x0, x1, y0, y1;
    if (!Range(t, t.GetMapBox(), x0, x1, y0, y1))
      return;
    RefPassRebuild(t, limits, x0, x1, true).Run(y0, y1);
    // The water-only run writes no other grid, so no other needs compacting.
    t.m_pOrigWaterPassMap->Compact();
  }

private:
  // Per-tile results, combined into a number from 0 to 7 that indexes the nibble tables in
  // PlainSpan.
  enum : uint8_t { tbLowerFlat = 1, tbUpperFlat = 2, tbShallow = 4 };

  RefPassRebuild(Terrain& t, const PassLimits& limits, int32_t x0, int32_t x1, bool bWaterOnly)
      : m_T(t), m_Limits(limits), m_x0(x0), m_x1(x1), m_bWaterOnly(bWaterOnly), m_Queries(GetWalkableQueries())
  {
    m_uFirst = uint32_t(x0) / 64;
    // The last column is x1 - 1, as x1 is exclusive: columns 60 to 129 touch blocks 0 to 2 and
    // need three words.
    size_t uWords = uint32_t(x1 - 1) / 64 - m_uFirst + 1;
    m_Land.resize(uWords);
    m_Orig.resize(uWords);
    m_Road.resize(uWords);
    m_Deep.resize(uWords);
    // Without a height query NearSpan could not work, so dropping the surface query as well makes
    // HasSurfaces answer false and sends every span to PlainSpan.
    if (!m_Queries.pfnGetWalkableZ)
      m_Queries.pfnHasSurfacesInBox = nullptr;
  }

  // Mask of bits lo to hi, both included and both within 0 to 63, since a shift by 64 would be
  // undefined. Bits(4, 7) is 0xFF & ~0xF = 0xF0.
  static uint64_t Bits(uint32_t lo, uint32_t hi) { return (~uint64_t(0) >> (63 - hi)) & (~uint64_t(0) << lo); }

  static uint64_t ReadWord(const PassGrid& grid, uint32_t uBlock, uint32_t y)
  {
    // An entry is either a uniform marker or the address of a block with two 32-bit words per row,
    // the lower columns in the first.
    uintptr_t uEntry = grid.GetEntry((y / 64) * grid.GetBlocksPerRow() + uBlock);
    if (PassGrid::IsUniform(uEntry))
      return uEntry == PassGrid::kSet ? ~uint64_t(0) : 0;
    const uint32_t* pWords = reinterpret_cast<const uint32_t*>(uEntry) + (y % 64) * 2;
    return uint64_t(pWords[0]) | uint64_t(pWords[1]) << 32;
  }

  // lo and hi must lie in the same block, because a single entry and a single mask serve them
  // both.
  static void WriteBlockBits(PassGrid& grid, uint32_t y, uint32_t lo, uint32_t hi, uint64_t uBits)
  {
    uint64_t uMask = Bits(lo % 64, hi % 64);
    uBits &= uMask;
    uintptr_t uEntry = grid.GetEntry((y / 64) * grid.GetBlocksPerRow() + lo / 64);
    // A uniform block that already holds the value is left as it is, so no real block is made for
    // it.
    if ((uBits == uMask && uEntry == PassGrid::kSet) || (uBits == 0 && uEntry == PassGrid::kClear))
      return;
    if (uBits == uMask || uBits == 0) {
      grid.SetRowSpan(uBits != 0, lo, hi, y);
      return;
    }
    uint32_t* pWords = grid.MakeBlock(lo, y);
    // Without a block the row's cells here keep their old values.
    if (!pWords)
      return;
    pWords += (y % 64) * 2;
    uint64_t uOld = uint64_t(pWords[0]) | uint64_t(pWords[1]) << 32;
    // Only masked bits change: with mask 0xF0, old 0xFF and new bits 0x30 the result is 0x0F |
    // 0x30 = 0x3F.
    uint64_t uNew = (uOld & ~uMask) | uBits;
    pWords[0] = uint32_t(uNew);
    pWords[1] = uint32_t(uNew >> 32);
  }

  void WriteRow(PassGrid& grid, uint32_t y, const uint64_t* pWords) const
  {
    for (uint32_t b = m_uFirst; b * 64 < uint32_t(m_x1); ++b) {
      // The first and last blocks are clipped to the range, so neighbouring columns keep their
      // bits.
      uint32_t lo = std::max(uint32_t(m_x0), b * 64), hi = std::min(uint32_t(m_x1) - 1, b * 64 + 63);
      WriteBlockBits(grid, y, lo, hi, pWords[b - m_uFirst]);
    }
  }

  void Run(int32_t y0, int32_t y1)
  {
    for (int32_t y = y0; y < y1; ++y)
      Row(y);
  }

  bool HasSurfaces(int32_t xa, int32_t xb, int32_t y) const
  {
    if (!m_Queries.pfnHasSurfacesInBox)
      return false;
    // The box reaches 75 * (xb + 1), the far edge of cell xb, which is as far as IsSmooth probes;
    // on the low side it has a cell to spare.
    return m_Queries.pfnHasSurfacesInBox(
        Corvel::Box(Corvel::Point(75 * (xa - 1), 75 * (y - 1)), Corvel::Point(75 * (xb + 1), 75 * (y + 1))));
  }

  void Row(int32_t y)
  {
    std::fill(m_Land.begin(), m_Land.end(), 0);
    std::fill(m_Orig.begin(), m_Orig.end(), 0);
    std::fill(m_Road.begin(), m_Road.end(), 0);
    // One query for the whole row comes first; only if it finds surfaces is the row asked about
    // again in runs of 32 cells.
    if (!HasSurfaces(m_x0, m_x1, y))
      PlainSpan(y, m_x0, m_x1);
    else
      for (int32_t x = m_x0; x < m_x1; x += 32) {
        int32_t xe = std::min(x + 32, m_x1);
        if (HasSurfaces(x, x + 31, y))
          NearSpan(y, x, xe);
        else
          PlainSpan(y, x, xe);
      }
    uint32_t uRow = uint32_t(y);
    WriteRow(*m_T.m_pOrigWaterPassMap, uRow, m_Orig.data());
    if (m_bWaterOnly)
      return;
    WriteRow(*m_T.m_pLandPassMap, uRow, m_Land.data());
    WriteRow(*m_T.m_pRoadMap, uRow, m_Road.data());
    // The water layer is a copy of the deep-water layer over the range, passed through the row
    // buffer so that WriteRow can clip it.
    for (size_t i = 0; i < m_Deep.size(); ++i)
      m_Deep[i] = ReadWord(*m_T.m_pDeepWaterPassMap, m_uFirst + uint32_t(i), uRow);
    WriteRow(*m_T.m_pWaterPassMap, uRow, m_Deep.data());
  }

  static uint16_t Spread(uint16_t a, uint16_t b, uint16_t c)
  {
    return uint16_t(std::max({a, b, c}) - std::min({a, b, c}));
  }

  // Tests each 4 x 4 cell tile of row ty once for the four cell rows that share it. A tile is
  // split along the diagonal from h00 to h11, and each triangle gets its own slope bit.
  void SurveyTiles(int32_t ty)
  {
    const int32_t w = m_T.m_nHeightMapWidth;
    const uint16_t* pRow0 = m_T.m_pHeightMap + ty * w;
    const uint16_t* pRow1 = pRow0 + w;
    const uint16_t* pWater = m_T.m_pWaterMap + (ty * 4 / 16) * m_T.m_nWaterMapWidth;
    const int32_t nDepth = uint16_t(m_Limits.nWaterDepth);
    const int32_t tx0 = m_x0 / 4, tx1 = (m_x1 - 1) / 4;
    m_Tiles.resize(size_t(tx1 - tx0 + 1));
    for (int32_t tx = tx0; tx <= tx1; ++tx) {
      uint16_t h00 = pRow0[tx], h10 = pRow0[tx + 1], h01 = pRow1[tx], h11 = pRow1[tx + 1];
      uint8_t uBits = 0;
      if (Spread(h00, h01, h11) <= m_Limits.uTileSlope)
        uBits |= tbLowerFlat;
      if (Spread(h00, h10, h11) <= m_Limits.uTileSlope)
        uBits |= tbUpperFlat;
      // The sum is made in int, so it cannot wrap at 16 bits. One water sample serves 16 cells, or
      // four tiles.
      if (pWater[tx * 4 / 16] <= h00 + nDepth)
        uBits |= tbShallow;
      m_Tiles[size_t(tx - tx0)] = uBits;
    }
    m_nTileRow = ty;
  }

  void PlainSpan(int32_t y, int32_t xa, int32_t xb)
  {
    if (y / 4 != m_nTileRow)
      SurveyTiles(y / 4);
    // Cells with x % 4 < y % 4 lie in the lower triangle, the diagonal itself in the upper. For y
    // % 4 = 2 the lower mask is 0011 and the upper 1100.
    const uint32_t uLower = (1u << (y % 4)) - 1;
    uint64_t uLand[8], uDeep[8];
    for (uint32_t b = 0; b < 8; ++b) {
      uLand[b] = (b & tbShallow) ? ((b & tbLowerFlat) ? uLower : 0) | ((b & tbUpperFlat) ? ~uLower & 0xF : 0) : 0;
      uDeep[b] = (b & tbShallow) ? 0 : 0xF;
    }
    const int32_t tx0 = m_x0 / 4, txEnd = (m_x1 - 1) / 4 + 1;
    for (int32_t b = xa / 64; b * 64 < xb; ++b) {
      uint64_t uLandWord = 0, uDeepWord = 0;
      int32_t ta = std::max(b * 16, tx0), te = std::min(b * 16 + 16, txEnd);
      for (int32_t tx = ta; tx < te; ++tx) {
        uint8_t uBits = m_Tiles[size_t(tx - tx0)];
        // Sixteen tiles of four bits fill a word: tile 18 in block 1 lands at bit (18 - 16) * 4 =
        // 8.
        uint32_t uShift = uint32_t(tx - b * 16) * 4;
        uLandWord |= uLand[uBits] << uShift;
        uDeepWord |= uDeep[uBits] << uShift;
      }
      // Whole tiles were gathered, so cells outside the span are cut off here: for columns 70 to
      // 99 in block 1, bits 6 to 35 remain. The results are ORed in because several spans of a row
      // can share a word.
      uint64_t uMask = Bits(uint32_t(std::max(xa, b * 64) % 64), uint32_t(std::min(xb - 1, b * 64 + 63) % 64));
      size_t i = uint32_t(b) - m_uFirst;
      m_Land[i] |= uLandWord & uMask;
      m_Orig[i] |= uDeepWord & uMask;
    }
  }

  int32_t WalkZ(int32_t x, int32_t y, bool& bOnObject) const
  {
    GameObject* pObject = nullptr;
    int32_t z = m_Queries.pfnGetWalkableZ(Corvel::Point(x, y), &pObject);
    bOnObject = pObject != nullptr;
    return z;
  }

  // Compares the cell's centre with eight points on its corners and edges. A height difference of
  // 100 counts as 500 / 7 = 71, and the step limit replaces the slope limit when either point is
  // on an object.
  bool IsSmooth(int32_t px, int32_t py) const
  {
    bool bCentreOn;
    int32_t zc = WalkZ(px + 37, py + 37, bCentreOn);
    static constexpr int32_t kOffsets[3] = {0, 37, 75};
    for (int32_t dy : kOffsets)
      for (int32_t dx : kOffsets) {
        if (dx == 37 && dy == 37)
          continue;
        bool bOn;
        int64_t d = std::llabs(int64_t(WalkZ(px + dx, py + dy, bOn)) - zc) * 5 / 7;
        if (d > ((bOn || bCentreOn) ? m_Limits.nStep : m_Limits.nHalfCellSlope))
          return false;
      }
    return true;
  }

  void NearSpan(int32_t y, int32_t xa, int32_t xb)
  {
    const int32_t py = y * 75;
    const uint16_t* pWater = m_T.m_pWaterMap + (y / 16) * m_T.m_nWaterMapWidth;
    for (int32_t x = xa; x < xb; ++x) {
      const int32_t px = x * 75;
      // A water-only run skips the nine height probes, as Row never writes its land bits.
      bool bPass = m_bWaterOnly || IsSmooth(px, py);
      bool bOnObject;
      int64_t z = WalkZ(px, py, bOnObject);
      size_t i = uint32_t(x) / 64 - m_uFirst;
      uint64_t uBit = uint64_t(1) << (x % 64);
      // Strictly below, so water exactly at the depth limit is still shallow, as in SurveyTiles.
      // This must precede the land bit, which deep water clears.
      if (z + m_Limits.nWaterDepth < pWater[x / 16]) {
        bPass = false;
        m_Orig[i] |= uBit;
      }
      if (bOnObject)
        m_Road[i] |= uBit;
      if (bPass)
        m_Land[i] |= uBit;
    }
  }

  Terrain& m_T;
  const PassLimits m_Limits;
  const int32_t m_x0, m_x1;
  const bool m_bWaterOnly;
  WalkableQueries m_Queries;
  uint32_t m_uFirst = 0;
  // Word 0 of each buffer stands for block m_uFirst, not for block 0 of the grid.
  std::vector<uint64_t> m_Land, m_Orig, m_Road, m_Deep;
  std::vector<uint8_t> m_Tiles;
  // No tile row is -1, so the first plain span always surveys.
  int32_t m_nTileRow = -1;
};

} // namespace Pelgin::Test
