// Node bounds, the water-flag pyramid and its queries.
#include "Vistra/landscape/trTerrainQuadtree.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

namespace {

// Keeps two summaries of one terrain: a complete quadtree of minimum and maximum heights, stored
// as an array where node n has its children at 4n + 1 to 4n + 4, and a pyramid of tile flags, bit
// 1 for wet and bit 2 for dry. Init has to come first, as the updates and queries use the sizes
// and the terrain pointer it stores. Changes arrive as world boxes in 1/100 m; an update redoes
// the leaves or tiles they touch, then the parents. The water queries read the pyramid alone, at a
// level coarse enough to need few bytes.
constexpr int32_t kCell = 300;
constexpr int32_t kTile = 1200;
constexpr int32_t kPatchCells = 16;

// Rounds up to a power of two: 5 gives 8, and 0 or less gives 0.
int32_t CeilPow2(int32_t n)
{
  int32_t p = 1;
  while (p < n)
    p <<= 1;
  return n <= 0 ? 0 : p;
}

// Rounds down: 5 gives 2. Values of 1 or less give 0, so the result is always a valid shift.
int32_t Log2(int32_t n)
{
  int32_t k = 0;
  while ((1 << (k + 1)) <= n)
    ++k;
  return k;
}

} // namespace

void TerrainQuadtree::Init(const Pelgin::Terrain& terrain)
{
  Free();
  // The pointer is kept for the later updates, so the terrain has to outlive this tree's use of
  // it.
  m_pTerrain = &terrain;
  const int32_t w = terrain.m_nHeightMapWidth, h = terrain.m_nHeightMapHeight;
  m_nSamplesX = w, m_nSamplesY = h;
  int32_t s = std::max(w, h) - 1;
  // The tree halves evenly only if its side is a power of two cells. 1025 samples fit as they are;
  // 600 samples have 599 cells and grow to a grid of 1025, whose surplus leaves lie past the map.
  m_nGridSize = (s & (s - 1)) == 0 ? s + 1 : (1 << (Log2(s) + 1)) + 1;
  m_nPatchesPerSide = std::max((m_nGridSize - 1) / kPatchCells, 1);
  m_nPatchColumns = w / kPatchCells;
  m_nPatchRows = h / kPatchCells;
  // Adds up full levels until one has a node for each patch. 64 patches a side give 1 + 4 + ... +
  // 4096 = 5461 nodes in 7 levels.
  int64_t nCount = 0, nTerm = 1;
  m_nLevels = 0;
  for (;;) {
    nCount += nTerm;
    ++m_nLevels;
    if (nTerm >= int64_t(m_nPatchesPerSide) * m_nPatchesPerSide)
      break;
    nTerm *= 4;
  }
  m_Nodes.assign(size_t(nCount), Node{});
  m_PatchIndex.assign(size_t(m_nPatchesPerSide) * size_t(m_nPatchesPerSide), kNotListed);
  BuildBounds(0, 0, 0, m_nGridSize - 1, 1);

  m_nTileColumns = CeilPow2((terrain.m_nMapWidth + kTile - 1) / kTile);
  m_nTileRows = CeilPow2((terrain.m_nMapHeight + kTile - 1) / kTile);
  // Halving stops when the shorter side reaches one tile, or at 7 levels. As both sides are powers
  // of two, the shifts below are exact and each coarse byte has four bytes under it.
  m_nPyramidLevels = std::min({Log2(std::max(m_nTileColumns, 1)) + 1, Log2(std::max(m_nTileRows, 1)) + 1, 7});
  m_Pyramid.resize(size_t(m_nPyramidLevels));
  for (int32_t k = 0; k < m_nPyramidLevels; ++k)
    m_Pyramid[size_t(k)].assign(size_t(m_nTileColumns >> k) * size_t(m_nTileRows >> k), 0);
  UpdateWaterFlags(Corvel::Box({0, 0, Corvel::InvalidZ}, {terrain.m_nMapWidth, terrain.m_nMapHeight, Corvel::InvalidZ}));
}

void TerrainQuadtree::Free()
{
  m_Pyramid.clear();
  m_PatchIndex.clear();
  m_Nodes.clear();
  m_nLevels = m_nPyramidLevels = 0;
}

// Scans the samples of a leaf's cell range [x0, x1] x [y0, y1] (inclusive)
// into its bounds, in 1/100 m until stored.
void TerrainQuadtree::ScanLeaf(Node& node, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
{
  const Pelgin::Terrain& t = *m_pTerrain;
  const int32_t w = t.m_nHeightMapWidth, h = t.m_nHeightMapHeight;
  const Corvel::Point centre{((x0 + x1) / 2) * kCell, ((y0 + y1) / 2) * kCell, 0};
  int32_t nMin = int32_t(std::lround(node.fMin));
  int32_t nMax = std::max(int32_t(std::lround(node.fMax)), int32_t(t.GetWaterHeight(centre)));
  for (int32_t j = y0; j <= std::min(y1, h - 1); ++j)
    for (int32_t i = x0; i <= std::min(x1, w - 1); ++i) {
      int32_t v = t.m_pHeightMap[size_t(j) * size_t(w) + size_t(i)];
      nMin = std::min(nMin, v);
      nMax = std::max(nMax, v);
    }
  node.fMin = float(nMin);
  node.fMax = float(nMax);
}

// Fills the subtree of a node that starts at cell (x, y) and is n cells wide, children first,
// since a parent's bounds are the union of theirs. The reference to the node stays valid through
// the recursion because m_Nodes is not resized here.
void TerrainQuadtree::BuildBounds(int32_t nNode, int32_t x, int32_t y, int32_t n, int32_t nLevel)
{
  Node& node = m_Nodes[size_t(nNode)];
  if (nLevel == m_nLevels) {
    const Pelgin::Terrain& t = *m_pTerrain;
    node.uLod = 1;
    // Leaves past the map get 0 to 0. This cannot raise a parent's maximum, but it pulls the
    // minimum down to 0.
    if (x >= t.m_nHeightMapWidth || y >= t.m_nHeightMapHeight || !t.m_pHeightMap) {
      node.fMin = node.fMax = 0.0f;
      return;
    }
    // An inverted range, so that the scan's first sample sets the minimum.
    node.fMin = 65535.0f;
    node.fMax = 0.0f;
    ScanLeaf(node, x, y, x + kPatchCells, y + kPatchCells);
    node.fMin *= 0.01f;
    // Stored bounds are in metres, and the maximum has MaxVisHeight on top; UpdateNode has to undo
    // both before it scans again.
    node.fMax = node.fMax * 0.01f + float(int32_t(Var::MaxVisHeight));
    return;
  }
  const int32_t m = n / 2;
  const int32_t first = 4 * nNode + 1;
  BuildBounds(first, x, y, m, nLevel + 1);
  BuildBounds(first + 1, x + m, y, m, nLevel + 1);
  BuildBounds(first + 2, x, y + m, m, nLevel + 1);
  BuildBounds(first + 3, x + m, y + m, m, nLevel + 1);
  node.fMin = m_Nodes[size_t(first)].fMin;
  node.fMax = m_Nodes[size_t(first)].fMax;
  for (int32_t k = 1; k < 4; ++k) {
    node.fMin = std::min(node.fMin, m_Nodes[size_t(first + k)].fMin);
    node.fMax = std::max(node.fMax, m_Nodes[size_t(first + k)].fMax);
  }
  node.uLod = 0;
}

void TerrainQuadtree::UpdateBounds(const Corvel::Box& box)
{
  if (m_Nodes.empty() || !m_pTerrain->m_pHeightMap)
    return;
  const Pelgin::Terrain& t = *m_pTerrain;
  // First and last sample, both inclusive, clamped to the map. The end rounds up so that a box
  // ending inside a cell still takes in the cell's far samples.
  const int32_t cells[4] = {std::max(box.min.x / kCell, 0), std::max(box.min.y / kCell, 0),
                            std::min((box.max.x + kCell - 1) / kCell, t.m_nHeightMapWidth - 1),
                            std::min((box.max.y + kCell - 1) / kCell, t.m_nHeightMapHeight - 1)};
  if (cells[0] > cells[2] || cells[1] > cells[3])
    return;
  UpdateNode(0, 0, 0, m_nGridSize - 1, 1, cells);
}

// Descends only where the node meets the samples in cells, then renews the bounds on the way back
// up. uLod is left alone, so a height change does not disturb the level-of-detail hysteresis.
void TerrainQuadtree::UpdateNode(int32_t nNode, int32_t x, int32_t y, int32_t n, int32_t nLevel,
                                 const int32_t (&cells)[4])
{
  // Touching counts as meeting: sample 16 is the last of leaf 0 to 16 and the first of leaf 16 to
  // 32, and both must take it in.
  if (x + n < cells[0] || y + n < cells[1] || x > cells[2] || y > cells[3])
    return;
  Node& node = m_Nodes[size_t(nNode)];
  if (nLevel == m_nLevels) {
    if (x >= m_pTerrain->m_nHeightMapWidth || y >= m_pTerrain->m_nHeightMapHeight)
      return;
    // Back to 1/100 m without the added height, the form ScanLeaf expects. Leaving MaxVisHeight in
    // would add it again with every update.
    node.fMin = node.fMin * 100.0f;
    node.fMax = (node.fMax - float(int32_t(Var::MaxVisHeight))) * 100.0f;
    ScanLeaf(node, std::max(x, cells[0]), std::max(y, cells[1]), std::min(x + n, cells[2]),
             std::min(y + n, cells[3]));
    node.fMin *= 0.01f;
    node.fMax = node.fMax * 0.01f + float(int32_t(Var::MaxVisHeight));
    return;
  }
  const int32_t m = n / 2, first = 4 * nNode + 1;
  UpdateNode(first, x, y, m, nLevel + 1, cells);
  UpdateNode(first + 1, x + m, y, m, nLevel + 1, cells);
  UpdateNode(first + 2, x, y + m, m, nLevel + 1, cells);
  UpdateNode(first + 3, x + m, y + m, m, nLevel + 1, cells);
  node.fMin = m_Nodes[size_t(first)].fMin;
  node.fMax = m_Nodes[size_t(first)].fMax;
  for (int32_t k = 1; k < 4; ++k) {
    node.fMin = std::min(node.fMin, m_Nodes[size_t(first + k)].fMin);
    node.fMax = std::max(node.fMax, m_Nodes[size_t(first + k)].fMax);
  }
}

uint8_t TerrainQuadtree::GetTileFlags(int32_t nLevel, int32_t x, int32_t y) const
{
  if (nLevel < 0 || nLevel >= m_nPyramidLevels || x < 0 || y < 0 || x >= (m_nTileColumns >> nLevel) ||
      y >= (m_nTileRows >> nLevel))
    return 0;
  return m_Pyramid[size_t(nLevel)][size_t(y) * size_t(m_nTileColumns >> nLevel) + size_t(x)];
}

// A vertex on the map's far edge falls in the tile past the last when the
// map is a whole number of power-of-two tiles: such tiles are left out.
void TerrainQuadtree::OrTile(int32_t x, int32_t y, uint8_t uFlag)
{
  if (x < 0 || y < 0 || x >= m_nTileColumns || y >= m_nTileRows)
    return;
  TileLevel(0)[size_t(y) * size_t(m_nTileColumns) + size_t(x)] |= uFlag;
}

void TerrainQuadtree::UpdateWaterFlags(const Corvel::Box& box)
{
  if (m_Pyramid.empty() || !m_pTerrain->m_pHeightMap)
    return;
  const Pelgin::Terrain& t = *m_pTerrain;
  const int32_t x0 = std::max(box.min.x / kCell, 0), y0 = std::max(box.min.y / kCell, 0);
  const int32_t x1 = std::min((box.max.x + kCell - 1) / kCell, t.m_nHeightMapWidth);
  const int32_t y1 = std::min((box.max.y + kCell - 1) / kCell, t.m_nHeightMapHeight);
  if (x0 >= x1 || y0 >= y1)
    return;
  const int32_t tx0 = x0 * kCell / kTile, ty0 = y0 * kCell / kTile;
  const int32_t tx1 = std::min((x1 * kCell + kTile - 1) / kTile, m_nTileColumns);
  const int32_t ty1 = std::min((y1 * kCell + kTile - 1) / kTile, m_nTileRows);
  // OrTile can set bits but not clear them, so without this a tile that dried out would stay wet.
  for (int32_t ty = ty0; ty < ty1; ++ty)
    std::fill_n(TileLevel(0) + size_t(ty) * size_t(m_nTileColumns) + size_t(tx0), size_t(std::max(tx1 - tx0, 0)), 0);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      uint16_t uWater = t.GetWaterHeight({x * kCell, y * kCell, 0});
      uint16_t uHeight = t.m_pHeightMap[size_t(y) * size_t(t.m_nHeightMapWidth) + size_t(x)];
      // Ground exactly at water level is dry. A tile can carry both bits, which marks a shore.
      uint8_t uFlag = uHeight < uWater ? 1 : 2;
      // A sample flags the tiles of its diagonal neighbours, so one at a tile border reaches both
      // sides: x = 4 looks at 3 and 5, tiles 0 and 1, while x = 5 looks at 4 and 6, both tile 1.
      // Neighbours outside the box are skipped, which keeps the writes within the tiles cleared
      // above and rebuilt below.
      const bool bLeft = x > x0, bRight = x < x1 - 1;
      if (y > y0) {
        if (bLeft)
          OrTile((x - 1) * kCell / kTile, (y - 1) * kCell / kTile, uFlag);
        if (bRight)
          OrTile((x + 1) * kCell / kTile, (y - 1) * kCell / kTile, uFlag);
      }
      if (y < y1 - 1) {
        if (bLeft)
          OrTile((x - 1) * kCell / kTile, (y + 1) * kCell / kTile, uFlag);
        if (bRight)
          OrTile((x + 1) * kCell / kTile, (y + 1) * kCell / kTile, uFlag);
      }
    }
  RebuildPyramid(tx0, ty0, tx1, ty1);
}

void TerrainQuadtree::RebuildPyramid(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1)
{
  for (int32_t k = 1; k < m_nPyramidLevels; ++k) {
    // Start down and end up, so parents that are partly covered are redone: tiles 3 to 5 become 1
    // to 3.
    tx0 /= 2, ty0 /= 2, tx1 = (tx1 + 1) / 2, ty1 = (ty1 + 1) / 2;
    const int32_t w = m_nTileColumns >> k, h = m_nTileRows >> k, wBelow = m_nTileColumns >> (k - 1);
    const uint8_t* pBelow = TileLevel(k - 1);
    uint8_t* pLevel = TileLevel(k);
    for (int32_t y = ty0; y < std::min(ty1, h); ++y)
      for (int32_t x = tx0; x < std::min(tx1, w); ++x) {
        const uint8_t* p = pBelow + size_t(2 * y) * size_t(wBelow) + size_t(2 * x);
        // A coarse byte is the OR of its four, so a clear bit proves that no tile beneath has it.
        pLevel[size_t(y) * size_t(w) + size_t(x)] = uint8_t(p[0] | p[1] | p[wBelow] | p[wBelow + 1]);
      }
  }
}

bool TerrainQuadtree::IsWaterNearPoint(const Corvel::Point& p) const
{
  if (Var::CullReflection == 0)
    return true;
  if (m_nPyramidLevels == 0 || p.x < 0 || p.y < 0)
    return false;
  // Level 3 blocks are 8 tiles or 96 m wide. The answer is for the block holding the point, not
  // for a radius: x = 30000 is tile 25 and block 3.
  const int32_t k = std::min(m_nPyramidLevels - 1, 3);
  return (GetTileFlags(k, (p.x / kTile) >> k, (p.y / kTile) >> k) & 1) != 0;
}

bool TerrainQuadtree::PatchHasWaterFlag(int32_t nRow, int32_t nColumn, int32_t nLodShift, bool bDry) const
{
  if (Var::CullReflection == 0)
    return true;
  if (m_nPyramidLevels == 0)
    return false;
  // Small maps have fewer levels: the coarsest byte holding the patch answers.
  const int32_t k = std::min(2 + nLodShift, m_nPyramidLevels - 1);
  return (GetTileFlags(k, (nColumn * 4) >> k, (nRow * 4) >> k) & (bDry ? 2 : 1)) != 0;
}

bool TerrainQuadtree::AnyFlagInBlock(int32_t tx, int32_t ty, int32_t w, int32_t h, int32_t nLevel,
                                     uint8_t uFlag) const
{
  for (int32_t y = ty >> nLevel; y <= (ty + h - 1) >> nLevel; ++y)
    for (int32_t x = tx >> nLevel; x <= (tx + w - 1) >> nLevel; ++x)
      if (GetTileFlags(nLevel, x, y) & uFlag)
        return true;
  return false;
}

bool TerrainQuadtree::AnyWaterFlagInBox(const Corvel::Box& box, bool bDry) const
{
  if (Var::CullReflection == 0)
    return true;
  const int32_t tx0 = std::max(box.min.x / kTile, 0), ty0 = std::max(box.min.y / kTile, 0);
  const int32_t tx1 = std::min((box.max.x + kTile - 1) / kTile, m_nTileColumns);
  const int32_t ty1 = std::min((box.max.y + kTile - 1) / kTile, m_nTileRows);
  const uint8_t uFlag = bDry ? 2 : 1;
  // Aligned power-of-two blocks: a wide box reads a few coarse bytes.
  for (int32_t ty = ty0; ty < ty1;) {
    // Zero is aligned to every size and __builtin_ctz is undefined for it, so it starts from a
    // large exponent that the loop cuts to fit. Tiles 3 to 8 are taken as one row, then a block of
    // four from 4.
    int32_t ey = ty ? __builtin_ctz(uint32_t(ty)) : 28;
    while (ty + (1 << ey) > ty1)
      --ey;
    for (int32_t tx = tx0; tx < tx1;) {
      int32_t ex = tx ? __builtin_ctz(uint32_t(tx)) : 28;
      while (tx + (1 << ex) > tx1)
        --ex;
      // No coarser than either side of the block, so the bytes read cover exactly its tiles and
      // water outside the box cannot answer.
      const int32_t k = std::min({ex, ey, m_nPyramidLevels - 1});
      if (AnyFlagInBlock(tx, ty, 1 << ex, 1 << ey, k, uFlag))
        return true;
      tx += 1 << ex;
    }
    ty += 1 << ey;
  }
  return false;
}

} // namespace Vistra
