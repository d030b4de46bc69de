// One request of the A* pathfinder: cheap answers first, then the search's
// set-up, the route's reconstruction and its points.
#include "Pelgin/pf/pfAStar.h"

#include <algorithm>
#include <new>

#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::InvalidZ;
using Corvel::Point;

namespace {

bool InMap(const Terrain& terrain, const Point& p)
{
  return p.x >= 0 && p.y >= 0 && p.x < terrain.m_nMapWidth && p.y < terrain.m_nMapHeight;
}

// Turns of the direct approach around the first candidate, arc-minutes.
const int32_t s_ApproachTurns[] = {900, -900, 1800, -1800, 2700, -2700, 3600, -3600,
                                   4500, -4500, 5400, -5400, 6300, -6300, 7200, -7200};

} // namespace

// The points go into storage a destroyed path left, so the request's own
// lists keep theirs; with room for the points a rejoin adds while walking.
IPath* AStarPathfinder::MakePath(const Point* pFirst, const Point* pEnd, bool bPartial)
{
  std::vector<Point> points = TakePathPointBuffer();
  points.reserve(size_t(pEnd - pFirst) + 2);
  points.assign(pFirst, pEnd);
  return new (std::nothrow) CPath(this, &m_Live, m_nTolerance, m_pFirst, m_pEnd, m_nMaxRange, m_nMinRange, m_nRadius,
                                  m_nProfile, std::move(points), bPartial);
}

// [a, from], or [from] alone when a stands where from does.
IPath* AStarPathfinder::MakePath2(const Point& a, const Point& from)
{
  const Point points[2] = {a, from};
  bool bBoth = a != ptInvalidPos && !a.Equal2D(from);
  return MakePath(bBoth ? points : points + 1, points + 2, false);
}

// Every pass cell the segment crosses, both ends included, lies on the grids
// the profile walks.
bool AStarPathfinder::SegmentPasses(const Point& from, const Point& to) const
{
  return IsPassSegmentClear(*m_pTerrain, from, to, m_uPassMask & 3);
}

IPath* AStarPathfinder::DirectApproach(const Point& from, const Point& p, bool bInMin, GameObject* pObject,
                                       int32_t nRadius, int32_t nProfile)
{
  // Without a maximum (0) the walk ends just past the minimum, and the fit
  // to a length has no upper bound.
  const bool bNoMax = m_nMaxRange == 0;
  const int32_t nTarget = bInMin && !bNoMax ? m_nMaxRange - 1 : m_nMinRange + 1;
  const int32_t nHi = bNoMax ? INT32_MAX : m_nMaxRange;
  Point v(from.x - p.x, from.y - p.y, InvalidZ);
  Point w0 = FitRadius(v, nTarget, m_nMinRange, nHi);
  for (int32_t i = -1; i < int32_t(std::size(s_ApproachTurns)); ++i) {
    Point w = w0;
    if (i >= 0) {
      Point turned;
      Point::Rotate2D(turned, w0, s_ApproachTurns[i]);
      w = FitRadius(turned, nTarget, m_nMinRange, nHi);
    }
    Point c(p.x + w.x, p.y + w.y, InvalidZ);
    if (!IsAcceptableDestination(c, pObject, nRadius, nProfile))
      continue;
    return SegmentPasses(from, c) ? MakePath2(c, from) : nullptr;
  }
  return nullptr;
}

// Steps 1 to 7 of a request: answers that need no search. bDone tells that
// the request is over (with the path returned, or none).
IPath* AStarPathfinder::CheapAnswers(const Point& from, const PassCell& fromCell, const PassCell& startCell,
                                     const Point* pFirst, const Point* pEnd, GameObject* pObject, int32_t nRadius,
                                     int32_t nProfile, bool& bDone)
{
  bDone = true;
  const int32_t R = m_nMaxRange, M = m_nMinRange;
  int64_t nSumX = 0, nSumY = 0, nCount = 0;
  const Point fromCentre = PassCellToPoint(fromCell);
  for (const Point* p = pFirst; p != pEnd; ++p) {
    const Point& P = *p;
    int32_t h = 0;
    if (m_pTerrain->m_pHeightMap)
      h = m_pTerrain->SampleHeight(P, m_pTerrain->m_pHeightMap, m_pTerrain->m_nHeightMapWidth,
                                   m_pTerrain->m_nHeightMapHeight, Terrain::kHeightTile);
    m_nDestHeight = h;
    if (m_pRealm)
      if (auto pfnWalkable = GetWalkableQueries().pfnGetWalkableZ)
        m_nDestHeight = std::max(h, pfnWalkable(P, nullptr));
    if (!InMap(*m_pTerrain, P))
      continue;
    PassCell destCell = PointToPassCell(P);
    if (R != 0 || M != 0) {
      m_ptDest = P;
      int32_t d = P.Dist2D(from);
      if ((R == 0 || d <= R) && (M == 0 || d >= M) && IsAcceptableDestination(from, pObject, nRadius, nProfile))
        return MakePath2(from, from);
      int32_t d2 = P.Dist2D(fromCentre);
      bool bInMax = R == 0 || int64_t(d2) <= int64_t(R) + 74, bInMin = M == 0 || int64_t(d2) >= int64_t(M) - 74;
      if (bInMax && bInMin) {
        Point q = RingPoint(fromCentre, d2, P, R, M);
        if (IsAcceptableDestination(q, pObject, nRadius, nProfile))
          return MakePath2(q, from);
      }
      // A request with only a minimum tries it too; the goal cells below
      // would end it on the destination itself.
      if (int64_t(d2) - 1000 < R)
        if (IPath* pPath = DirectApproach(from, P, bInMin, pObject, nRadius, nProfile))
          return pPath;
    }
    PassCell key = destCell;
    Point exact = P;
    if (R == 0) {
      PassCell dc = FindPassableCellNear(*m_pTerrain, destCell, 25, m_uPassMask);
      if (dc != InvalidCell && dc != destCell) {
        key = dc;
        exact = PassCellToPoint(dc);
      }
    }
    SetDest(key, exact);
    if (R == 0 && (key == fromCell || key == startCell) && IsAcceptableDestination(exact, pObject, nRadius, nProfile))
      return MakePath2(exact, from);
    ++nCount;
    nSumX += key.x;
    nSumY += key.y;
  }
  if (m_Dest.empty())
    return nullptr;
  m_avgCell = PassCell{int32_t(nSumX / nCount), int32_t(nSumY / nCount)};
  if (R == 0 && PassCellToPoint(m_avgCell).Dist2D(from) < 1000) {
    std::sort(m_Dest.begin(), m_Dest.end(), [&](const DestEntry& a, const DestEntry& b) {
      return a.exact.Dist2D2(from) < b.exact.Dist2D2(from);
    });
    IPath* pFound = nullptr;
    for (const DestEntry& e : m_Dest)
      if (IsAcceptableDestination(e.exact, pObject, nRadius, nProfile) && SegmentPasses(from, e.exact)) {
        pFound = MakePath2(e.exact, from);
        break;
      }
    std::sort(m_Dest.begin(), m_Dest.end(), [](const DestEntry& a, const DestEntry& b) { return a.key < b.key; });
    if (pFound)
      return pFound;
  }
  bDone = false;
  return nullptr;
}

// The route from the best cell back to the start, following the links.
bool AStarPathfinder::Reconstruct()
{
  m_Cells.clear();
  PassCell cell = m_bestCell;
  m_Cells.push_back(cell);
  uint32_t uLink = m_uBestLink;
  for (uint32_t uSteps = 0; uLink != kNoLink; ++uSteps) {
    uint32_t uParent = uLink >> 2;
    if (uParent >= m_Stats.uPops || uSteps > m_Stats.uPops)
      return false;
    static const int32_t s_Back[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    cell.x += s_Back[uLink & 3][0];
    cell.y += s_Back[uLink & 3][1];
    m_Cells.push_back(cell);
    uLink = m_Parents[uParent];
  }
  return true;
}

void AStarPathfinder::BuildPathPoints(const Point& from, const Point& end)
{
  m_OutPoints.clear();
  m_OutPoints.reserve(m_Cells.size() + 1);
  for (const PassCell& cell : m_Cells)
    m_OutPoints.push_back(PassCellToPoint(cell));
  m_OutPoints.back() = from;
  if (end == ptInvalidPos)
    return;
  if (PointToPassCell(end) == PointToPassCell(m_OutPoints.front()) && m_Cells.size() > 1)
    m_OutPoints.front() = end;
  else
    m_OutPoints.insert(m_OutPoints.begin(), end);
}

IPath* AStarPathfinder::Search(const Point& from, const Point* pFirst, const Point* pEnd, int32_t nRadius,
                               int32_t nProfile, int32_t nMaxRange, int32_t nMinRange, int32_t nTolerance,
                               GameObject* pObject)
{
  m_Stats = Stats();
  if (!EnsureStorage())
    return nullptr;
  m_pSettings->SelectProfile(nProfile, m_pTerrain);
  m_pFirst = pFirst;
  m_pEnd = pEnd;
  m_nMaxRange = nMaxRange;
  m_nMinRange = nMinRange;
  m_nRadius = nRadius;
  m_nProfile = nProfile;
  m_nTolerance = nTolerance;
  if (!InMap(*m_pTerrain, from) || !pFirst || pFirst >= pEnd)
    return nullptr;
  const PathfindProfile& profile = m_pSettings->GetProfile(nProfile);
  m_nDepth = profile.nDepth;
  PassCell fromCell = PointToPassCell(from);
  PassCell startCell = FindPassableCellNear(*m_pTerrain, fromCell, -1, profile.uPassMask);
  if (startCell == InvalidCell)
    return nullptr;
  m_Dest.clear();
  m_uPassMask = profile.uPassMask;
  BindGrids();
  ClearClosed();
  bool bDone = false;
  IPath* pCheap = CheapAnswers(from, fromCell, startCell, pFirst, pEnd, pObject, nRadius, nProfile, bDone);
  if (bDone)
    return pCheap;
  bool bGoal = RunSearch(startCell, pObject, nRadius, nProfile);
  if ((!bGoal && m_bestCell == startCell) || !Reconstruct())
    return nullptr;
  SimplifyCellPath(m_Cells);
  Point end = ptInvalidPos;
  if (bGoal) {
    const Point* pExact = FindDest(m_bestCell);
    end = m_nMaxRange != 0 ? m_ptBest : pExact ? *pExact : ptInvalidPos;
  }
  BuildPathPoints(from, end);
  return MakePath(m_OutPoints.data(), m_OutPoints.data() + m_OutPoints.size(), !bGoal);
}

} // namespace Pelgin
