// Pass cells along a segment, and the profiles' pass masks.
#include "Pelgin/terrain/terPassLine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::InvalidZ;
using Corvel::Point;

PassLineIterator::PassLineIterator(const Point& start, const Point& end)
    : GridSegmentIterator(start, end),
      m_nStepsLeft(std::llabs(int64_t(m_endCell.x) - m_nCellX) + std::llabs(int64_t(m_endCell.y) - m_nCellY) + 1)
{
}

bool PassLineIterator::Next(Point& out)
{
  if (m_bFinished)
    return false;
  out = Point(m_nCellX, m_nCellY, InvalidZ);
  int64_t nEdge = int64_t(m_nCellSize) * m_nCellX + m_nEdgeX;
  if (nEdge * m_nSX > int64_t(m_nRowEdgeX) * m_nSX) {
    m_nCellY += m_nSY;
    m_nRowEdgeX = CoordAt(m_nCellY * m_nCellSize + m_nEdgeY);
  } else {
    m_nCellX += m_nSX;
  }
  // A segment along a cell boundary could step past its end cell: the
  // count of cells ends such a walk.
  m_bFinished = (out.x == m_endCell.x && out.y == m_endCell.y) || --m_nStepsLeft <= 0;
  return true;
}

namespace {

bool AreBlocksSet(const PassGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
  constexpr int32_t B = int32_t(PassGrid::kWordsPerRow * 32);
  if (grid.IsEmpty() || x1 / B >= int32_t(grid.GetBlocksPerRow()) || y1 / B >= int32_t(grid.GetBlockRows()))
    return false;
  for (int32_t by = y0 / B; by <= y1 / B; ++by)
    for (int32_t bx = x0 / B; bx <= x1 / B; ++bx)
      if (grid.GetEntry(uint32_t(by) * grid.GetBlocksPerRow() + uint32_t(bx)) != PassGrid::kSet)
        return false;
  return true;
}

} // namespace

bool AreCellsSurelyPassable(const Terrain& terrain, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t uMask)
{
  if (x0 > x1)
    std::swap(x0, x1);
  if (y0 > y1)
    std::swap(y0, y1);
  if (x0 < 0 || y0 < 0 || x1 >= terrain.m_nPassMapWidth || y1 >= terrain.m_nPassMapHeight)
    return false;
  if ((uMask & 1) && !(terrain.m_pLandPassMap && AreBlocksSet(*terrain.m_pLandPassMap, x0, y0, x1, y1)))
    return false;
  return !(uMask & 2) || (terrain.m_pWaterPassMap && AreBlocksSet(*terrain.m_pWaterPassMap, x0, y0, x1, y1));
}

// The walk keeps to the box of its first and last cells, except that a
// segment along a cell boundary may run in the row or column beside it: one
// cell of margin covers that.
bool IsPassSegmentClear(const Terrain& terrain, const Point& from, const Point& to, uint32_t uMask)
{
  PassLineIterator it(from, to);
  int32_t x0 = std::min(it.m_nCellX, it.m_endCell.x), x1 = std::max(it.m_nCellX, it.m_endCell.x);
  int32_t y0 = std::min(it.m_nCellY, it.m_endCell.y), y1 = std::max(it.m_nCellY, it.m_endCell.y);
  if (from.x >= 0 && from.y >= 0 && to.x >= 0 && to.y >= 0 &&
      AreCellsSurelyPassable(terrain, x0 - 1, y0 - 1, x1 + 1, y1 + 1, uMask))
    return true;
  Point cell;
  while (it.Next(cell))
    if (!terrain.IsPassableCell(cell.x, cell.y, uMask))
      return false;
  return true;
}

namespace {

// Read by the script thread and, for map previews, by whoever holds the game
// lock; written only on the script thread.
const uint8_t s_DefaultMasks[kPathfindProfileCount] = {1, 2, 1, 1, 1, 1, 1};
std::atomic<uint8_t> s_Masks[kPathfindProfileCount] = {1, 2, 1, 1, 1, 1, 1};

} // namespace

uint8_t GetDefaultProfilePassMask(int32_t nProfile)
{
  return nProfile >= 0 && nProfile < kPathfindProfileCount ? s_DefaultMasks[nProfile] : 0;
}

uint8_t GetProfilePassMask(int32_t nProfile)
{
  return nProfile >= 0 && nProfile < kPathfindProfileCount ? s_Masks[nProfile].load(std::memory_order_relaxed) : 0;
}

void SetProfilePassMasks(const uint8_t* pMasks)
{
  for (int32_t i = 0; i < kPathfindProfileCount; ++i)
    s_Masks[i].store(pMasks ? pMasks[i] : s_DefaultMasks[i], std::memory_order_relaxed);
}

} // namespace Pelgin
