// The rebuild behind Terrain::UpdatePassability and Terrain::CalcWaterPass,
// one block row (64 cell rows) at a time: each layer's rows are computed into
// 64-bit words grouped by block, then every block is written once, whole
// when the range covers it. Rows far from object surfaces are plain terrain,
// worked out sixteen height tiles to a word; near them the walkable surfaces
// are sampled per cell.
#pragma once

#include <cstdint>
#include <vector>

#include "Pelgin/terrain/terPassRows.h"
#include "Pelgin/terrain/terPassability.h"

namespace Pelgin {

class PassRebuild
{
public:
  // bWaterOnly: only the orig-water layer, without the slope samples.
  PassRebuild(Terrain& t, const PassLimits& limits, const PassCellRange& range, bool bWaterOnly);
  void Run();

private:
  // What the ground gives the four cell rows of a tile row, one bit per
  // tile of a word of cells: land open by the lower (x mod 4 < y mod 4) or
  // the upper half of the tile when its water is shallow, and deep water.
  struct TileBits
  {
    uint16_t uLowerFlat, uUpperFlat, uDeep;
  };
  enum Layer { lyLand, lyOrig, lyRoad };

  void BlockRow(int32_t ya, int32_t yb);
  void StoreBlocks(uint32_t uBlockRow, uint32_t r0, uint32_t r1);
  void StoreLayer(PassGrid& grid, Layer layer, size_t i, uint32_t uIndex, uint32_t r0, uint32_t r1, uint64_t uMask);
  bool KeepsUniform(uintptr_t uEntry, Layer layer, size_t i, uint32_t r0, uint32_t r1, uint64_t uMask) const;
  bool HasSurfaces(int32_t xa, int32_t xb, int32_t y) const;
  void SurveyTiles(int32_t ty);
  void NearRow(int32_t y, uint32_t r);
  void PlainSpan(int32_t y, uint32_t r, int32_t xa, int32_t xb);
  void NearSpan(int32_t y, uint32_t r, int32_t xa, int32_t xb);
  bool IsSmooth(int32_t px, int32_t py) const;
  int32_t WalkZ(int32_t x, int32_t y, bool& bOnObject) const;
  uint64_t WordMask(size_t i) const;
  const TileBits& Tile(size_t i, uint32_t r) const { return m_Tiles[i * kTileRows + r / 4]; }

  static constexpr uint32_t kTileRows = 16;  // tile rows in a block row

  Terrain& m_T;
  const PassLimits m_Limits;
  const PassCellRange m_Range;
  const bool m_bWaterOnly;
  WalkableQueries m_Queries;
  uint32_t m_uFirst = 0;  // block column of the first word
  size_t m_uWords = 0;    // block columns the range reaches
  uint64_t m_uFirstMask = 0, m_uLastMask = 0;  // the range's cells in its first and last word
  // The tile rows of the block row, kTileRows per block column.
  std::vector<TileBits> m_Tiles;
  // Rows near object surfaces, sampled cell by cell: passable for land,
  // deep water (orig-water kept), on an object surface (road); word
  // r * m_uWords + i is row r of block column i.
  std::vector<uint64_t> m_Land, m_Orig, m_Road;
  bool m_bNear[64] = {};
  bool m_bAnyNear = false;
  uint64_t m_uRows[64] = {};  // one block being written
};

} // namespace Pelgin
