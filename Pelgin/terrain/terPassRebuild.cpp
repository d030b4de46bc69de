// The passability rebuild, a block row at a time.
#include "Pelgin/terrain/terPassRebuild.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::Box;
using Corvel::Point;

namespace {

constexpr int32_t kSide = 64;                                              // cells per block side
constexpr int32_t kTileCells = Terrain::kHeightTile / Terrain::kPassTile;  // pass cells per height tile
constexpr int32_t kWaterCells = Terrain::kWaterTile / Terrain::kPassTile;  // pass cells per water tile
constexpr int32_t kWordTiles = kSide / kTileCells;                         // height tiles per word of cells
constexpr int32_t kChunk = 32;  // cells that share one walkable-surface question

// The cells x mod 4 < y mod 4 of every tile in a word: the lower half.
constexpr uint64_t LowerCells(int32_t y)
{
  return 0x1111111111111111ull * ((1u << (y % kTileCells)) - 1);
}

// One bit per tile as four bits per tile: the cells of a word's tiles.
uint64_t TileCells(uint32_t uTiles)
{
  uint64_t x = uTiles & 0xFFFF;
  x = (x | x << 24) & 0x000000FF000000FFull;
  x = (x | x << 12) & 0x000F000F000F000Full;
  x = (x | x << 6) & 0x0303030303030303ull;
  x = (x | x << 3) & 0x1111111111111111ull;
  return x * 0xF;
}

// Sixteen lanes of 16 bits (tiles 0..7 in a, 8..15 in b), each all ones or
// all zeros, as one bit per tile.
uint16_t LaneBits(__m128i a, __m128i b)
{
  return uint16_t(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}

struct TileLanes
{
  __m128i lowerFlat, upperFlat, shallow;
};

// Eight height tiles from tile t on (t a multiple of 8): the spread of each
// half's three corners against the slope limit, and the water over the tile
// (one water sample to four tiles) against its corner height plus the depth.
// Heights are unsigned; flipping the top bit lets the signed min and max
// order them.
// Inlined: returned through memory, the lanes cost more than the work.
inline __attribute__((always_inline)) TileLanes EightTiles(const uint16_t* pRow0, const uint16_t* pRow1,
                                                           const uint16_t* pWater, int32_t t, __m128i slope,
                                                           __m128i depth)
{
  const __m128i flip = _mm_set1_epi16(int16_t(0x8000)), zero = _mm_setzero_si128();
  __m128i h00 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRow0 + t));
  __m128i h10 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pRow0 + t + 1)), flip);
  __m128i h01 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pRow1 + t)), flip);
  __m128i h11 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pRow1 + t + 1)), flip);
  __m128i f00 = _mm_xor_si128(h00, flip);
  // The halves share the diagonal h00-h11.
  __m128i hi = _mm_max_epi16(f00, h11), lo = _mm_min_epi16(f00, h11);
  __m128i lower = _mm_sub_epi16(_mm_max_epi16(hi, h01), _mm_min_epi16(lo, h01));
  __m128i upper = _mm_sub_epi16(_mm_max_epi16(hi, h10), _mm_min_epi16(lo, h10));
  __m128i pair = _mm_cvtsi32_si128(int32_t(pWater[t / 4] | uint32_t(pWater[t / 4 + 1]) << 16));
  __m128i twice = _mm_unpacklo_epi16(pair, pair);
  __m128i water = _mm_unpacklo_epi32(twice, twice);
  TileLanes lanes;
  lanes.lowerFlat = _mm_cmpeq_epi16(_mm_subs_epu16(lower, slope), zero);
  lanes.upperFlat = _mm_cmpeq_epi16(_mm_subs_epu16(upper, slope), zero);
  lanes.shallow = _mm_cmpeq_epi16(_mm_subs_epu16(water, _mm_adds_epu16(h00, depth)), zero);
  return lanes;
}

} // namespace

PassRebuild::PassRebuild(Terrain& t, const PassLimits& limits, const PassCellRange& range, bool bWaterOnly)
    : m_T(t), m_Limits(limits), m_Range(range), m_bWaterOnly(bWaterOnly), m_Queries(GetWalkableQueries())
{
  m_uFirst = uint32_t(range.x0) / kSide;
  m_uWords = uint32_t(range.x1 - 1) / kSide - m_uFirst + 1;
  m_Tiles.resize(m_uWords * kTileRows);
  m_uFirstMask = ~uint64_t(0) << (range.x0 % kSide);
  m_uLastMask = ~uint64_t(0) >> (kSide - 1 - (range.x1 - 1) % kSide);
  if (!m_Queries.pfnGetWalkableZ)
    m_Queries.pfnHasSurfacesInBox = nullptr;
}

void PassRebuild::Run()
{
  for (int32_t ya = m_Range.y0, yb; ya < m_Range.y1; ya = yb) {
    yb = std::min(m_Range.y1, (ya / kSide + 1) * kSide);
    BlockRow(ya, yb);
  }
}

// Rows ya .. yb - 1 of one block row: the ground of its tile rows, the rows
// near object surfaces cell by cell, then every block it reaches.
void PassRebuild::BlockRow(int32_t ya, int32_t yb)
{
  for (int32_t ty = ya / kTileCells; ty <= (yb - 1) / kTileCells; ++ty)
    SurveyTiles(ty);
  m_bAnyNear = false;
  for (int32_t y = ya; y < yb; ++y) {
    uint32_t r = uint32_t(y % kSide);
    m_bNear[r] = HasSurfaces(m_Range.x0, m_Range.x1, y);
    if (m_bNear[r])
      NearRow(y, r);
    m_bAnyNear |= m_bNear[r];
  }
  StoreBlocks(uint32_t(ya / kSide), uint32_t(ya % kSide), uint32_t((yb - 1) % kSide + 1));
}

// The cells of word i that the range covers: all but at the range's ends.
uint64_t PassRebuild::WordMask(size_t i) const
{
  return (i == 0 ? m_uFirstMask : ~uint64_t(0)) & (i + 1 == m_uWords ? m_uLastMask : ~uint64_t(0));
}

// Water units go where the water is deep, whatever objects did before, so
// the water layer takes the deep-water blocks.
void PassRebuild::StoreBlocks(uint32_t uBlockRow, uint32_t r0, uint32_t r1)
{
  const uint32_t uBase = uBlockRow * m_T.m_pLandPassMap->GetBlocksPerRow() + m_uFirst;
  for (size_t i = 0; i < m_uWords; ++i) {
    const uint32_t uIndex = uBase + uint32_t(i);
    const uint64_t uMask = WordMask(i);
    StoreLayer(*m_T.m_pOrigWaterPassMap, lyOrig, i, uIndex, r0, r1, uMask);
    if (m_bWaterOnly)
      continue;
    StoreLayer(*m_T.m_pLandPassMap, lyLand, i, uIndex, r0, r1, uMask);
    StoreLayer(*m_T.m_pRoadMap, lyRoad, i, uIndex, r0, r1, uMask);
    if (m_T.m_pDeepWaterPassMap->GetEntry(uIndex) == m_T.m_pWaterPassMap->GetEntry(uIndex))
      continue;  // both uniform alike
    LoadPassBlock(*m_T.m_pDeepWaterPassMap, uIndex, m_uRows);
    StorePassBlock(*m_T.m_pWaterPassMap, uIndex, r0, r1, uMask, m_uRows);
  }
}

// True when a uniform block is sure to keep its value without looking at
// its rows one by one: no row is near surfaces and every tile row of the
// block column gives the block's value throughout.
bool PassRebuild::KeepsUniform(uintptr_t uEntry, Layer layer, size_t i, uint32_t r0, uint32_t r1, uint64_t uMask) const
{
  if (!PassGrid::IsUniform(uEntry) || m_bAnyNear)
    return false;
  if (layer == lyRoad)
    return uEntry == PassGrid::kClear;
  uint32_t uAny = 0, uAll = 0xFFFF;
  for (uint32_t k = r0 / 4; k <= (r1 - 1) / 4; ++k) {
    const TileBits& tb = m_Tiles[i * kTileRows + k];
    uAny |= layer == lyLand ? tb.uLowerFlat | tb.uUpperFlat : tb.uDeep;
    uAll &= layer == lyLand ? tb.uLowerFlat & tb.uUpperFlat : tb.uDeep;
  }
  return uEntry == PassGrid::kSet ? (TileCells(uAll) & uMask) == uMask : (TileCells(uAny) & uMask) == 0;
}

// One block of a layer: rows over bare ground from the tile rows, rows near
// surfaces as sampled.
void PassRebuild::StoreLayer(PassGrid& grid, Layer layer, size_t i, uint32_t uIndex, uint32_t r0, uint32_t r1,
                             uint64_t uMask)
{
  if (KeepsUniform(grid.GetEntry(uIndex), layer, i, r0, r1, uMask))
    return;
  for (uint32_t k = r0 / 4; k <= (r1 - 1) / 4; ++k) {
    const TileBits& tb = m_Tiles[i * kTileRows + k];
    uint32_t ra = std::max(r0, 4 * k), rb = std::min(r1, 4 * k + 4);
    if (layer == lyLand) {
      uint64_t uLowerFlat = TileCells(tb.uLowerFlat), uUpperFlat = TileCells(tb.uUpperFlat);
      uint64_t uRows[kTileCells];
      for (int32_t n = 0; n < kTileCells; ++n)
        uRows[n] = (uLowerFlat & LowerCells(n)) | (uUpperFlat & ~LowerCells(n));
      for (uint32_t r = ra; r < rb; ++r)
        m_uRows[r] = uRows[r % kTileCells];
    } else {
      uint64_t uRow = layer == lyOrig ? TileCells(tb.uDeep) : 0;
      for (uint32_t r = ra; r < rb; ++r)
        m_uRows[r] = uRow;
    }
  }
  if (m_bAnyNear) {
    const std::vector<uint64_t>& sampled = layer == lyLand ? m_Land : layer == lyOrig ? m_Orig : m_Road;
    for (uint32_t r = r0; r < r1; ++r)
      if (m_bNear[r])
        m_uRows[r] = sampled[r * m_uWords + i];
  }
  StorePassBlock(grid, uIndex, r0, r1, uMask, m_uRows);
}

bool PassRebuild::HasSurfaces(int32_t xa, int32_t xb, int32_t y) const
{
  if (!m_Queries.pfnHasSurfacesInBox)
    return false;
  constexpr int32_t c = Terrain::kPassTile;
  return m_Queries.pfnHasSurfacesInBox(Box(Point(c * (xa - 1), c * (y - 1)), Point(c * (xb + 1), c * (y + 1))));
}

// A row near object surfaces, a chunk of cells at a time: chunks that the
// walkable surfaces don't reach are bare ground.
void PassRebuild::NearRow(int32_t y, uint32_t r)
{
  if (m_Land.empty()) {
    m_Land.resize(m_uWords * kSide);
    m_Orig.resize(m_uWords * kSide);
    m_Road.resize(m_uWords * kSide);
  }
  std::fill_n(&m_Land[r * m_uWords], m_uWords, 0);
  std::fill_n(&m_Orig[r * m_uWords], m_uWords, 0);
  std::fill_n(&m_Road[r * m_uWords], m_uWords, 0);
  for (int32_t x = m_Range.x0; x < m_Range.x1; x += kChunk) {
    int32_t xe = std::min(x + kChunk, m_Range.x1);
    if (HasSurfaces(x, x + kChunk - 1, y))
      NearSpan(y, r, x, xe);
    else
      PlainSpan(y, r, x, xe);
  }
}

// The sixteen tiles of every word of the range in tile row ty; tiles past
// the range are worked out too (the samples they read exist: the height map
// has a sample past the last tile) and masked off when stored.
void PassRebuild::SurveyTiles(int32_t ty)
{
  const int32_t w = m_T.m_nHeightMapWidth;
  const uint16_t* pRow0 = m_T.m_pHeightMap + ty * w;
  const uint16_t* pRow1 = pRow0 + w;
  const uint16_t* pWater = m_T.m_pWaterMap + (ty * kTileCells / kWaterCells) * m_T.m_nWaterMapWidth;
  const __m128i slope = _mm_set1_epi16(int16_t(m_Limits.uTileSlope));
  const __m128i depth = _mm_set1_epi16(int16_t(uint16_t(m_Limits.nWaterDepth)));
  const uint32_t k = uint32_t(ty) % kTileRows;
  for (size_t i = 0; i < m_uWords; ++i) {
    int32_t t = int32_t(m_uFirst + i) * kWordTiles;
    TileLanes a = EightTiles(pRow0, pRow1, pWater, t, slope, depth);
    TileLanes b = EightTiles(pRow0, pRow1, pWater, t + 8, slope, depth);
    TileBits& tb = m_Tiles[i * kTileRows + k];
    uint16_t uShallow = LaneBits(a.shallow, b.shallow);
    tb.uLowerFlat = LaneBits(a.lowerFlat, b.lowerFlat) & uShallow;
    tb.uUpperFlat = LaneBits(a.upperFlat, b.upperFlat) & uShallow;
    tb.uDeep = uint16_t(~uShallow);
  }
}

// Cells xa .. xb - 1 of a row near surfaces that lie over bare ground: the
// tile's diagonal splits it as the height sampling does, cells left of it in
// this row take the lower half's slope, and deep water closes all four.
void PassRebuild::PlainSpan(int32_t y, uint32_t r, int32_t xa, int32_t xb)
{
  const uint64_t uLower = LowerCells(y);
  for (int32_t b = xa / kSide; b * kSide < xb; ++b) {
    uint64_t uMask = PassBits(uint32_t(std::max(xa, b * kSide) % kSide),
                              uint32_t(std::min(xb - 1, b * kSide + kSide - 1) % kSide));
    size_t i = uint32_t(b) - m_uFirst;
    const TileBits& tb = Tile(i, r);
    m_Land[r * m_uWords + i] |= ((TileCells(tb.uLowerFlat) & uLower) | (TileCells(tb.uUpperFlat) & ~uLower)) & uMask;
    m_Orig[r * m_uWords + i] |= TileCells(tb.uDeep) & uMask;
  }
}

int32_t PassRebuild::WalkZ(int32_t x, int32_t y, bool& bOnObject) const
{
  GameObject* pObject = nullptr;
  int32_t z = m_Queries.pfnGetWalkableZ(Point(x, y), &pObject);
  bOnObject = pObject != nullptr;
  return z;
}

// The walkable height must not jump between the cell's centre and its
// corners and edge midpoints: less than the step limit where an object
// surface is involved, the terrain slope limit elsewhere.
bool PassRebuild::IsSmooth(int32_t px, int32_t py) const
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

void PassRebuild::NearSpan(int32_t y, uint32_t r, int32_t xa, int32_t xb)
{
  const int32_t py = y * Terrain::kPassTile;
  const uint16_t* pWater = m_T.m_pWaterMap + (y / kWaterCells) * m_T.m_nWaterMapWidth;
  for (int32_t x = xa; x < xb; ++x) {
    const int32_t px = x * Terrain::kPassTile;
    bool bPass = m_bWaterOnly || IsSmooth(px, py);
    bool bOnObject;
    int64_t z = WalkZ(px, py, bOnObject);
    size_t k = r * m_uWords + (uint32_t(x) / kSide - m_uFirst);
    uint64_t uBit = uint64_t(1) << (x % kSide);
    if (z + m_Limits.nWaterDepth < pWater[x / kWaterCells]) {
      bPass = false;
      m_Orig[k] |= uBit;
    }
    if (bOnObject)
      m_Road[k] |= uBit;
    if (bPass)
      m_Land[k] |= uBit;
  }
}

} // namespace Pelgin
