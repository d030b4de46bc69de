// The row-by-row rebuild behind Terrain::UpdatePassability and
// Terrain::CalcWaterPass: each row's land, orig-water and road bits are
// computed into words and written back once. Rows far from object surfaces
// are plain terrain; near them the walkable surfaces are sampled per cell.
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
  void Row(int32_t y);
  bool HasSurfaces(int32_t xa, int32_t xb, int32_t y) const;
  void SurveyTiles(int32_t ty);
  void PlainSpan(int32_t y, int32_t xa, int32_t xb);
  void NearSpan(int32_t y, int32_t xa, int32_t xb);
  bool IsSmooth(int32_t px, int32_t py) const;
  int32_t WalkZ(int32_t x, int32_t y, bool& bOnObject) const;

  Terrain& m_T;
  const PassLimits m_Limits;
  const PassCellRange m_Range;
  const bool m_bWaterOnly;
  WalkableQueries m_Queries;
  uint32_t m_uFirst = 0;  // block column of the first word
  // One row: passable for land, deep water (orig-water kept), on an object
  // surface (road), and the deep-water row copied into the water layer.
  std::vector<uint64_t> m_Land, m_Orig, m_Road, m_Deep;
  // The ground of the range's height tiles in tile row m_nTileRow.
  std::vector<uint8_t> m_Tiles;
  int32_t m_nTileRow = -1;
};

} // namespace Pelgin
