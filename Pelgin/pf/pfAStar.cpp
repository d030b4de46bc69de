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
  if (m_uOpenSlots < 2 * uPq + 2) {
    if (!GrowOpen(2 * uPq + 2))
      return false;
    m_OpenNodes.reserve(2 * uPq + 2);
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

// Room for uSlots entries past slot 0 on a line-aligned base; the entries
// held move over.
bool AStarPathfinder::GrowOpen(size_t uSlots)
{
  constexpr size_t kLine = 64 / sizeof(uint64_t);
  std::vector<uint64_t> store;
  try {
    store.resize(uSlots + 1 + kLine);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint64_t* pBase = store.data();
  pBase += (kLine - (reinterpret_cast<uintptr_t>(pBase) / sizeof(uint64_t)) % kLine) % kLine;
  if (m_uOpenCount)
    std::copy(m_pOpen + 1, m_pOpen + 1 + m_uOpenCount, pBase + 1);
  m_OpenStore.swap(store);
  m_pOpen = pBase;
  m_uOpenSlots = uSlots;
  return true;
}

inline void AStarPathfinder::PushNode(const Node& node)
{
  if (m_uOpenCount == m_uOpenSlots && !GrowOpen(std::max<size_t>(2 * m_uOpenSlots, 64)))
    return;
  ++m_Stats.uPushes;
  const uint64_t uEntry = (uint64_t(node.f) << 32) | uint64_t(m_OpenNodes.size());
  m_OpenNodes.push_back(node.data);
  uint64_t* pHeap = m_pOpen;
  size_t j = ++m_uOpenCount;
  while (j > 1) {
    size_t uParent = j / 2;
    if (uint32_t(pHeap[uParent] >> 32) <= node.f)
      break;
    pHeap[j] = pHeap[uParent];
    j = uParent;
  }
  pHeap[j] = uEntry;
}

// The hole left at the top sinks to the bottom along the smaller child (the
// right one unless its key is greater), then the last entry fills it and
// rises. Keys alone decide, so equal keys leave in the same order as ever.
inline AStarPathfinder::Node AStarPathfinder::PopNode()
{
  ++m_Stats.uPops;
  uint64_t* pHeap = m_pOpen;
  const uint64_t uTop = pHeap[1], uLast = pHeap[m_uOpenCount];
  const Node top{uint32_t(uTop >> 32), m_OpenNodes[uint32_t(uTop)]};
  const size_t n = --m_uOpenCount;
  if (n == 0)
    return top;
  const uint32_t uLastKey = uint32_t(uLast >> 32);
  size_t j = 1;
  // Two children: chosen without a branch, the great-grandchildren (one
  // line) fetched ahead; then a lone left child.
  for (size_t r = 3; r <= n; r = 2 * j + 1) {
    __builtin_prefetch(pHeap + 8 * j);
    size_t c = r - size_t((pHeap[r] >> 32) > (pHeap[r - 1] >> 32));
    pHeap[j] = pHeap[c];
    j = c;
  }
  if (2 * j <= n) {
    pHeap[j] = pHeap[2 * j];
    j = 2 * j;
  }
  while (j > 1) {
    size_t uParent = j / 2;
    if (!(uint32_t(pHeap[uParent] >> 32) > uLastKey))
      break;
    pHeap[j] = pHeap[uParent];
    j = uParent;
  }
  pHeap[j] = uLast;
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
    int64_t nNear;
    if (d > R + 36) {
      nNear = 8 * (d - R);
    } else if (d < M - 36) {
      nNear = 8 * (R - d);
    } else {
      Point q = RingPoint(centre, int32_t(d), m_ptDest, m_nMaxRange, m_nMinRange);
      if (IsAcceptableDestination(q, pObject, nRadius, nProfile)) {
        m_bestCell = cell;
        m_ptBest = q;
        m_uBestLink = link;
        return true;
      }
      nNear = 2 * (R - d);
    }
    const int32_t nTerm = Wrap(nNear * k);
    PushNode(Node{uint32_t(g) + uint32_t(nTerm), {gNext, link, uint16_t(cell.x), uint16_t(cell.y)}});
    if (nNear < m_nBestNear) {
      m_bestCell = cell;
      m_ptBest = centre;
      m_uBestLink = link;
      m_nBestNear = nNear;
    }
    return false;
  }
  const int32_t nNear = GridOctile(m_avgCell, cell);
  const int32_t nTerm = Wrap(4 * int64_t(nNear) * k);
  PushNode(Node{uint32_t(g) + uint32_t(nTerm), {gNext, link, uint16_t(cell.x), uint16_t(cell.y)}});
  if (nNear < m_nBestNear) {
    m_bestCell = cell;
    m_uBestLink = link;
    m_nBestNear = nNear;
  }
  if (m_Dest.size() == 1 ? cell == m_avgCell : IsDestKey(cell)) {
    m_bestCell = cell;
    m_uBestLink = link;
    return true;
  }
  return false;
}

// The loop of a request without a range: the visits of VisitCell's goal
// branch with the search's fields held in locals, so the closed-set writes
// make the compiler reload none of them. Same visits, pushes and answers.
bool AStarPathfinder::SearchTowardGoals(uint32_t uDepth)
{
  uint32_t* const pClosed = m_Closed.data();
  const int32_t nWidth = m_nClosedWidth, nHeight = m_nClosedHeight;
  const auto* const pLand = m_pLandGrid;
  const auto* const pWater = m_pWaterGrid;
  const auto* const pRoad = m_pRoadGrid;
  const int64_t nRoadCost = m_nRoadCost, nTerrainCost = m_nTerrainCost;
  const PassCell avg = m_avgCell;
  const bool bOneGoal = m_Dest.size() == 1;
  size_t uLow = m_uLowWord, uHigh = m_uHighWord;
  int64_t nBestNear = m_nBestNear;
  PassCell best = m_bestCell;
  uint32_t uBestLink = m_uBestLink;
  bool bGoal = false;
  // True when the cell was opened and is a goal.
  auto visit = [&](int32_t x, int32_t y, int32_t g, uint32_t link) {
    if (x < 0 || y < 0 || x >= nWidth || y >= nHeight)
      return false;
    const size_t uWord = size_t(uint32_t(y) / 32) * size_t(nWidth) + size_t(x);
    const uint32_t uBit = 1u << (uint32_t(y) % 32);
    if ((pClosed[uWord] & uBit) || (pLand && !pLand->GetBit(uint32_t(x), uint32_t(y))) ||
        (pWater && !pWater->GetBit(uint32_t(x), uint32_t(y))))
      return false;
    pClosed[uWord] |= uBit;
    uLow = std::min(uLow, uWord);
    uHigh = std::max(uHigh, uWord);
    const int64_t k = pRoad && pRoad->GetBit(uint32_t(x), uint32_t(y)) ? nRoadCost : nTerrainCost;
    const PassCell cell{x, y};
    const int32_t nNear = GridOctile(avg, cell);
    const int32_t nTerm = Wrap(4 * int64_t(nNear) * k);
    PushNode(Node{uint32_t(g) + uint32_t(nTerm), {int32_t(uint32_t(g) + uint32_t(k)), link, uint16_t(x), uint16_t(y)}});
    if (nNear < nBestNear) {
      best = cell;
      uBestLink = link;
      nBestNear = nNear;
    }
    if (bOneGoal ? cell == avg : IsDestKey(cell)) {
      best = cell;
      uBestLink = link;
      return true;
    }
    return false;
  };
  const uint32_t uParents = uint32_t(std::min<size_t>(m_Parents.size(), UINT32_MAX));
  uint32_t* const pParents = m_Parents.data();
  for (uint32_t n = 0; m_uOpenCount != 0 && n < uDepth && n < uParents && !bGoal; ++n) {
    const NodeData node = PopNode().data;
    pParents[n] = node.link;
    const int32_t x = node.x, y = node.y, g = node.gNext;
    bGoal = visit(x, y - 1, g, 4 * n) || visit(x + 1, y, g, 4 * n + 1) || visit(x, y + 1, g, 4 * n + 2) ||
            visit(x - 1, y, g, 4 * n + 3);
  }
  m_uLowWord = uLow;
  m_uHighWord = uHigh;
  m_nBestNear = nBestNear;
  m_bestCell = best;
  m_uBestLink = uBestLink;
  return bGoal;
}

// Beside the visits, so that they are inlined into the loop.
bool AStarPathfinder::RunSearch(const PassCell& startCell, GameObject* pObject, int32_t nRadius, int32_t nProfile)
{
  m_uOpenCount = 0;
  m_OpenNodes.clear();
  m_bestCell = startCell;
  m_ptBest = PassCellToPoint(startCell);
  m_nBestNear = INT64_MAX;
  m_uBestLink = kNoLink;
  VisitCell(startCell, 0, kNoLink, pObject, nRadius, nProfile);
  uint32_t uDepth = uint32_t(m_nDepth);
  if (m_nMaxRange == 0 && !m_bGridMissing)
    return SearchTowardGoals(uDepth);
  for (uint32_t n = 0; m_uOpenCount != 0 && n < uDepth && n < m_Parents.size(); ++n) {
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
