// Pass cells along a segment, and the profiles' pass masks.
#include "Pelgin/terrain/terPassLine.h"

#include <atomic>
#include <cstdlib>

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
