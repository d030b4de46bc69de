// The A* pathfinder's storage, closed set, open list, cell visits, the
// search loop and the four request forms.
#include "Pelgin/pf/pfAStar.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::Point;

namespace {

// A parent table never needs more entries than the pass grid has cells; a
// depth beyond this bound is searched only this far.
constexpr size_t kMaxParentEntries = size_t(1) << 24;
// A node keeps its cell in 16 bits a side.
constexpr int32_t kMaxPassSide = 0xFFFF;

int32_t Wrap(int64_t n) { return int32_t(uint32_t(uint64_t(n))); }

// OctileDistance for cells of the pass grid, inlined into the search's
// visits (the grid's coordinates are never negative, which turns the
// division by 1024 into a shift); the same value.
inline int32_t GridOctile(const PassCell& a, const PassCell& b)
{
  uint64_t dx = uint64_t(std::llabs(int64_t(b.x) - a.x)), dy = uint64_t(std::llabs(int64_t(b.y) - a.y));
  uint64_t nMax = dx > dy ? dx : dy, nMin = dx > dy ? dy : dx;
  return int32_t(int64_t(nMin * 1448 / 1024) - int64_t(nMin) + int64_t(nMax));
}

} // namespace

AStarPathfinder::AStarPathfinder(Realm* pRealm, IPathfinder* pTester) : m_pRealm(pRealm), m_pTester(pTester)
{
  Reinit();
}

AStarPathfinder::AStarPathfinder(const Terrain* pTerrain, PathfindSettings* pSettings, IPathfinder* pTester)
    : m_pTerrain(pTerrain), m_pSettings(pSettings), m_pTester(pTester)
{
  EnsureStorage();
}

AStarPathfinder::~AStarPathfinder()
{
  for (CPath* pPath = m_Live.First(); pPath;) {
    CPath* pNext = LivePaths::Next(pPath);
    if (pPath->IsAwaitingOwner())
      delete pPath;
    pPath = pNext;
  }
}

void AStarPathfinder::Reinit()
{
  if (m_pRealm) {
    m_pTerrain = m_pRealm->GetTerrain();
    m_pSettings = m_pRealm->GetPathfindSettings();
  }
  EnsureStorage();
}

// Sized for the terrain's pass grid and the settings; resizes only when they
// changed, so settled requests allocate nothing here.
bool AStarPathfinder::EnsureStorage()
{
  if (!m_pTerrain || !m_pSettings)
    return false;
  int32_t nWidth = std::max(m_pTerrain->m_nPassMapWidth, 0), nHeight = std::max(m_pTerrain->m_nPassMapHeight, 0);
  if (nWidth > kMaxPassSide || nHeight > kMaxPassSide)
    return false;
  if (nWidth != m_nClosedWidth || nHeight != m_nClosedHeight) {
    m_Closed.assign(size_t((nHeight + 31) / 32) * size_t(nWidth), 0u);
    m_nClosedWidth = nWidth;
    m_nClosedHeight = nHeight;
    m_uLowWord = m_Closed.size();
    m_uHighWord = 0;
  }
  size_t uPq = size_t(std::clamp(m_pSettings->nPqInitSize, 0, int32_t(kMaxParentEntries)));
  size_t uParents = std::max(uPq + 1, size_t(std::clamp(m_pSettings->GetMaxDepth(), 0, int32_t(kMaxParentEntries))));
  uParents = std::min(uParents, std::max<size_t>(size_t(nWidth) * size_t(nHeight) + 1, uPq + 1));
  if (m_Parents.size() < uParents)
    m_Parents.resize(uParents);
  if (m_OpenKeys.capacity() < 2 * uPq + 2) {
    m_OpenKeys.reserve(2 * uPq + 2);
    m_OpenData.reserve(2 * uPq + 2);
  }
  return true;
}

void AStarPathfinder::ClearClosed()
{
  if (m_uLowWord <= m_uHighWord && m_uHighWord < m_Closed.size()) {
    std::fill(m_Closed.begin() + ptrdiff_t(m_uLowWord), m_Closed.begin() + ptrdiff_t(m_uHighWord) + 1, 0u);
    m_Stats.uClearedWords = uint32_t(m_uHighWord - m_uLowWord + 1);
  }
  m_uLowWord = m_Closed.size();
  m_uHighWord = 0;
}

void AStarPathfinder::BindGrids()
{
  m_pLandGrid = (m_uPassMask & 1) ? m_pTerrain->m_pLandPassMap : nullptr;
  m_pWaterGrid = (m_uPassMask & 2) ? m_pTerrain->m_pWaterPassMap : nullptr;
  m_bGridMissing = ((m_uPassMask & 1) && !m_pLandGrid) || ((m_uPassMask & 2) && !m_pWaterGrid);
  m_pRoadGrid = m_pTerrain->m_pRoadMap;
  m_nRoadCost = m_pSettings->costs[kCostRoad].nHor;
  m_nTerrainCost = m_pSettings->costs[kCostTerrain].nHor;
}

// The terrain's passability test for a cell on the pass grid, without the
// call and the lookups of the grids.
inline bool AStarPathfinder::IsPassableHere(int32_t x, int32_t y) const
{
  return !m_bGridMissing && (!m_pLandGrid || m_pLandGrid->GetBit(uint32_t(x), uint32_t(y))) &&
         (!m_pWaterGrid || m_pWaterGrid->GetBit(uint32_t(x), uint32_t(y)));
}

// Off-grid cells are never opened; an impassable cell stays unmarked, so a
// later neighbour tests it again.
bool AStarPathfinder::TryOpenCell(const PassCell& cell)
{
  if (cell.x < 0 || cell.y < 0 || cell.x >= m_nClosedWidth || cell.y >= m_nClosedHeight)
    return false;
  size_t uWord = size_t(cell.y / 32) * size_t(m_nClosedWidth) + size_t(cell.x);
  uint32_t uBit = 1u << (cell.y % 32);
  if (m_Closed[uWord] & uBit)
    return false;
  if (!IsPassableHere(cell.x, cell.y))
    return false;
  m_Closed[uWord] |= uBit;
  m_uLowWord = std::min(m_uLowWord, uWord);
  m_uHighWord = std::max(m_uHighWord, uWord);
  return true;
}

// Cells on the pass grid only (the search opens no others).
int32_t AStarPathfinder::StepCost(const PassCell& cell) const
{
  return m_pRoadGrid && m_pRoadGrid->GetBit(uint32_t(cell.x), uint32_t(cell.y)) ? m_nRoadCost : m_nTerrainCost;
}

void AStarPathfinder::PushNode(const Node& node)
{
  ++m_Stats.uPushes;
  m_OpenKeys.push_back(node.f);
  m_OpenData.push_back(node.data);
  uint32_t* pKeys = m_OpenKeys.data();
  NodeData* pData = m_OpenData.data();
  size_t i = m_OpenKeys.size() - 1;
  while (i > 0) {
    size_t uParent = (i - 1) / 2;
    if (pKeys[uParent] <= node.f)
      break;
    pKeys[i] = pKeys[uParent];
    pData[i] = pData[uParent];
    i = uParent;
  }
  pKeys[i] = node.f;
  pData[i] = node.data;
}

// The hole left at the top sinks to the bottom along the smaller child (the
// right one unless it is greater), then the last node fills it and rises.
AStarPathfinder::Node AStarPathfinder::PopNode()
{
  ++m_Stats.uPops;
  const Node top{m_OpenKeys.front(), m_OpenData.front()};
  const Node last{m_OpenKeys.back(), m_OpenData.back()};
  m_OpenKeys.pop_back();
  m_OpenData.pop_back();
  const size_t uCount = m_OpenKeys.size();
  if (uCount == 0)
    return top;
  uint32_t* pKeys = m_OpenKeys.data();
  NodeData* pData = m_OpenData.data();
  size_t i = 0;
  // Two children: chosen without a branch, the grandchildren's keys fetched
  // ahead (the four lie side by side); then a lone left child.
  for (size_t r = 2; r < uCount; r = 2 * i + 2) {
    __builtin_prefetch(pKeys + 2 * r - 1);
    size_t c = r - size_t(pKeys[r] > pKeys[r - 1]);
    pKeys[i] = pKeys[c];
    pData[i] = pData[c];
    i = c;
  }
  if (2 * i + 1 < uCount) {
    pKeys[i] = pKeys[2 * i + 1];
    pData[i] = pData[2 * i + 1];
    i = 2 * i + 1;
  }
  while (i > 0) {
    size_t uParent = (i - 1) / 2;
    if (!(pKeys[uParent] > last.f))
      break;
    pKeys[i] = pKeys[uParent];
    pData[i] = pData[uParent];
    i = uParent;
  }
  pKeys[i] = last.f;
  pData[i] = last.data;
  return top;
}

bool AStarPathfinder::IsDestKey(const PassCell& cell) const
{
  return FindDest(cell) != nullptr;
}

void AStarPathfinder::SetDest(const PassCell& key, const Point& exact)
{
  auto it = std::lower_bound(m_Dest.begin(), m_Dest.end(), key,
                             [](const DestEntry& e, const PassCell& k) { return e.key < k; });
  if (it != m_Dest.end() && it->key == key)
    it->exact = exact;
  else
    m_Dest.insert(it, DestEntry{key, exact});
}

const Point* AStarPathfinder::FindDest(const PassCell& key) const
{
  auto it = std::lower_bound(m_Dest.begin(), m_Dest.end(), key,
                             [](const DestEntry& e, const PassCell& k) { return e.key < k; });
  return it != m_Dest.end() && it->key == key ? &it->exact : nullptr;
}

bool AStarPathfinder::VisitCell(const PassCell& cell, int32_t g, uint32_t link, GameObject* pObject, int32_t nRadius,
                                int32_t nProfile)
{
  if (!TryOpenCell(cell))
    return false;
  int64_t k = StepCost(cell);
  const int32_t gNext = int32_t(uint32_t(g) + uint32_t(k));
  if (m_nMaxRange != 0 && m_Dest.size() <= 1) {
    Point centre = PassCellToPoint(cell);
    int64_t d = m_ptDest.Dist2D(centre), R = m_nMaxRange, M = m_nMinRange;
    int32_t nTerm;
    if (d > R + 36) {
      nTerm = Wrap(8 * (d - R) * k);
    } else if (d < M - 36) {
      nTerm = Wrap(8 * (R - d) * k);
    } else {
      Point q = RingPoint(centre, int32_t(d), m_ptDest, m_nMaxRange, m_nMinRange);
      if (IsAcceptableDestination(q, pObject, nRadius, nProfile)) {
        m_bestCell = cell;
        m_ptBest = q;
        m_uBestLink = link;
        return true;
      }
      nTerm = Wrap(2 * (R - d) * k);
    }
    PushNode(Node{uint32_t(g) + uint32_t(nTerm), {gNext, link, uint16_t(cell.x), uint16_t(cell.y)}});
    if (nTerm < m_nBestTerm) {
      m_bestCell = cell;
      m_ptBest = centre;
      m_uBestLink = link;
      m_nBestTerm = nTerm;
    }
    return false;
  }
  int32_t nTerm = Wrap(4 * int64_t(GridOctile(m_avgCell, cell)) * k);
  PushNode(Node{uint32_t(g) + uint32_t(nTerm), {gNext, link, uint16_t(cell.x), uint16_t(cell.y)}});
  if (nTerm < m_nBestTerm) {
    m_bestCell = cell;
    m_uBestLink = link;
    m_nBestTerm = nTerm;
  }
  if (m_Dest.size() == 1 ? cell == m_avgCell : IsDestKey(cell)) {
    m_bestCell = cell;
    m_uBestLink = link;
    return true;
  }
  return false;
}

// Beside the visits, so that they are inlined into the loop.
bool AStarPathfinder::RunSearch(const PassCell& startCell, GameObject* pObject, int32_t nRadius, int32_t nProfile)
{
  m_OpenKeys.clear();
  m_OpenData.clear();
  m_bestCell = startCell;
  m_ptBest = PassCellToPoint(startCell);
  m_nBestTerm = 0x7fffffff;
  m_uBestLink = kNoLink;
  VisitCell(startCell, 0, kNoLink, pObject, nRadius, nProfile);
  uint32_t uDepth = uint32_t(m_nDepth);
  for (uint32_t n = 0; !m_OpenKeys.empty() && n < uDepth && n < m_Parents.size(); ++n) {
    const NodeData node = PopNode().data;
    m_Parents[n] = node.link;
    // Nodes hold cells of the pass grid only, never a negative one.
    const int32_t x = node.x, y = node.y;
    const PassCell next[4] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
    for (uint32_t d = 0; d < 4; ++d)
      if (VisitCell(next[d], node.gNext, 4 * n + d, pObject, nRadius, nProfile))
        return true;
  }
  return false;
}

bool AStarPathfinder::IsAcceptableDestination(const Point& p, GameObject* pObject, int32_t nRadius, int32_t nProfile)
{
  int32_t h = 0;
  if (m_pTerrain && m_pTerrain->m_pHeightMap)
    h = m_pTerrain->SampleHeight(p, m_pTerrain->m_pHeightMap, m_pTerrain->m_nHeightMapWidth,
                                 m_pTerrain->m_nHeightMapHeight, Terrain::kHeightTile);
  // Walkable surfaces belong to the realm's world; a pathfinder over a bare
  // terrain sees the ground only.
  if (m_pRealm)
    if (auto pfnWalkable = GetWalkableQueries().pfnGetWalkableZ)
      h = std::max(h, pfnWalkable(p, nullptr));
  if (std::llabs(int64_t(h) - m_nDestHeight) > m_nTolerance)
    return false;
  return m_pTester ? m_pTester->IsAcceptableDestination(p, pObject, nRadius, nProfile) : true;
}

void AStarPathfinder::OnBoxChanged(const Corvel::Box& box)
{
  if (box.min == box.max || box.min.x > box.max.x || box.min.y > box.max.y ||
      (box.min.HasZ() && box.max.HasZ() && box.min.z > box.max.z))
    return;
  m_Live.InvalidateCrossing(box);
}

IPath* AStarPathfinder::FindPath(GameObject* pObject, const Point& start, const Point& target, int32_t nMaxRange,
                                 int32_t nMinRange)
{
  int32_t nRadius = pObject ? GetPathRadius(*pObject) : 0, nProfile = pObject ? GetPathProfile(*pObject) : 0;
  return Search(start, &target, &target + 1, nRadius, nProfile, nMaxRange, nMinRange, kDefaultHeightTolerance,
                pObject);
}

IPath* AStarPathfinder::FindPath(GameObject* pObject, const Point& start, const Point* pFirst, const Point* pEnd)
{
  int32_t nRadius = pObject ? GetPathRadius(*pObject) : 0, nProfile = pObject ? GetPathProfile(*pObject) : 0;
  return Search(start, pFirst, pEnd, nRadius, nProfile, 0, 0, kDefaultHeightTolerance, pObject);
}

IPath* AStarPathfinder::FindPath(const Point& start, const Point* pFirst, const Point* pEnd, int32_t nRadius,
                                 int32_t nProfile)
{
  return Search(start, pFirst, pEnd, nRadius, nProfile, 0, 0, kDefaultHeightTolerance, nullptr);
}

IPath* AStarPathfinder::FindPath(const Point& start, const Point& target, int32_t nRadius, int32_t nProfile,
                                 int32_t nMaxRange, int32_t nMinRange, int32_t nMaxHeightDiff)
{
  return Search(start, &target, &target + 1, nRadius, nProfile, nMaxRange, nMinRange, nMaxHeightDiff, nullptr);
}

} // namespace Pelgin
