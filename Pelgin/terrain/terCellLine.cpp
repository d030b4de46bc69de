// Integer cell lines over the pass grids.
#include "Pelgin/terrain/terCellLine.h"

#include <cstdlib>

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

int64_t ChebyshevCells(const PassCell& a, const PassCell& b)
{
  // Widened before subtracting, since the difference of two 32-bit coordinates can overflow 32
  // bits.
  int64_t dx = std::llabs(int64_t(b.x) - a.x), dy = std::llabs(int64_t(b.y) - a.y);
  return dx > dy ? dx : dy;
}

CellLineWalk::CellLineWalk(const PassCell& a, const PassCell& b) : m_cur(a)
{
  int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  bool bXMajor = std::llabs(dx) > std::llabs(dy);
  // Both pointers aim into this object's own m_cur, so a walk must not be copied: the copy would
  // step the original's cell.
  m_pMajor = bXMajor ? &m_cur.x : &m_cur.y;
  m_pMinor = bXMajor ? &m_cur.y : &m_cur.x;
  int64_t nMajor = bXMajor ? dx : dy, nMinor = bXMajor ? dy : dx;
  m_nMajorEnd = bXMajor ? b.x : b.y;
  m_nMajorStep = nMajor < 0 ? -1 : 1;
  m_nMinorStep = nMinor < 0 ? -1 : 1;
  m_nMajorDelta = std::llabs(nMajor);
  m_nMinorDelta = std::llabs(nMinor);
  m_nError = m_nMajorDelta - 2 * m_nMinorDelta;
}

bool CellLineWalk::Next(PassCell& out)
{
  if (m_bDone)
    return false;
  out = m_cur;
  // Tested before stepping, so b is delivered once and nothing moves past it. When a equals b, the
  // first call already ends the walk.
  if (*m_pMajor == m_nMajorEnd) {
    m_bDone = true;
    return true;
  }
  // From (0, 0) to (5, 2) the error runs 1, -3, 3, -1, 5, 1, giving (0, 0), (1, 0), (2, 1), (3,
  // 1), (4, 2), (5, 2). Ties make direction matter: (2, 1) to (0, 0) passes (1, 0), not (1, 1).
  if (m_nError <= 0) {
    *m_pMinor += m_nMinorStep;
    m_nError += 2 * m_nMajorDelta - 2 * m_nMinorDelta;
  } else {
    m_nError -= 2 * m_nMinorDelta;
  }
  *m_pMajor += m_nMajorStep;
  return true;
}

bool IsRoadCell(const Terrain& terrain, const PassCell& cell)
{
  const PassGrid* pRoads = terrain.m_pRoadMap;
  // Negative coordinates must be rejected before the casts below, which would turn them into huge
  // unsigned values.
  if (!pRoads || cell.x < 0 || cell.y < 0 || cell.x >= terrain.m_nPassMapWidth || cell.y >= terrain.m_nPassMapHeight)
    return false;
  return pRoads->GetBit(uint32_t(cell.x), uint32_t(cell.y)) != 0;
}

bool VisitPassCell(const PassCell& cell, PassLineWalk& walk)
{
  // A null terrain fails every cell, and the road bit is compared only for cells that pass the
  // mask.
  bool bPass = walk.pTerrain && walk.pTerrain->IsPassableCell(cell.x, cell.y, walk.uPassMask);
  if (bPass && walk.bCheckRoad)
    bPass = IsRoadCell(*walk.pTerrain, cell) == walk.bWantRoad;
  if (!bPass)
    walk.stop = cell;
  return bPass;
}

bool WalkPassLine(const PassCell& a, const PassCell& b, PassLineWalk& walk)
{
  CellLineWalk line(a, b);
  PassCell cell;
  while (line.Next(cell))
    if (!VisitPassCell(cell, walk))
      return false;
  return true;
}

bool StepAlongCellLine(const PassCell& a, const PassCell& b, int64_t nLimit, PassCell& out)
{
  CellLineWalk line(a, b);
  PassCell cell;
  // A limit of 0 yields a itself; a negative one never matches, so the line is walked to its end
  // and the result is false.
  for (int64_t nCount = 0; line.Next(cell); ++nCount)
    if (nCount == nLimit) {
      out = cell;
      return true;
    }
  return false;
}

bool IsPassLineClear(const Terrain& terrain, uint32_t uPassMask, const PassCell& a, const PassCell& b,
                     PassCell* pBlocked)
{
  PassLineWalk walk;
  walk.uPassMask = uPassMask;
  walk.pTerrain = &terrain;
  walk.bWantRoad = IsRoadCell(terrain, a);
  // When only one end is a road cell the line has to change between the two somewhere, so the road
  // bit is not checked.
  walk.bCheckRoad = walk.bWantRoad == IsRoadCell(terrain, b);
  // Since b is visited last, a stop there means every earlier cell passed. This also makes a line
  // from a cell to itself clear, even if that cell is blocked.
  if (WalkPassLine(a, b, walk) || walk.stop == b)
    return true;
  if (pBlocked)
    *pBlocked = walk.stop;
  return false;
}

} // namespace Pelgin
