// CPath: following a searched route (look-ahead, rejoin, re-plan), its
// bounds and box tests, the live-path list and the path's save form.
#include "Pelgin/pf/pfPath.h"

#include <algorithm>
#include <climits>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::InvalidZ;
using Corvel::IPersistStream;
using Corvel::Point;

const Corvel::PersistRegistration<CPath> s_CPathRegistration;

// Reading reserves no more than this ahead of the points actually read, so
// a damaged count runs into the end of the stream instead of a large
// allocation.
constexpr uint32_t kReadReserve = 1024;

ErrorCategory PathCorrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "path: %s", pWhat);
}

int64_t Dist2D(const Point& a, const Point& b)
{
  return int64_t(Corvel::ISqrt64(a.Dist2D2(b)));
}

// a + (b - a) * k / n in 64 bits, z kept only when both have one.
Point Along(const Point& a, const Point& v, int64_t k, int64_t n)
{
  Point p(int32_t(a.x + int64_t(v.x) * k / n), int32_t(a.y + int64_t(v.y) * k / n), InvalidZ);
  if (a.HasZ() && v.HasZ())
    p.z = int32_t(a.z + int64_t(v.z) * k / n);
  return p;
}

ErrorCategory PersistPointList(IPersistStream* s, std::vector<Point>& points)
{
  uint32_t uCount = uint32_t(points.size());
  if (ErrorCategory err = s->PersistUInt(uCount))
    return err;
  if (s->IsWriting()) {
    for (Point& p : points)
      if (ErrorCategory err = Corvel::PersistPointCoords(s, p))
        return err;
    return nullptr;
  }
  points.clear();
  points.reserve(std::min(uCount, kReadReserve));
  for (uint32_t i = 0; i < uCount; ++i) {
    Point p;
    if (ErrorCategory err = Corvel::PersistPointCoords(s, p))
      return err;
    points.push_back(p);
  }
  return nullptr;
}

// What destroyed paths leave for the next ones of the same thread: their
// blocks and their point lists (emptied, room kept). Both stores are
// bounded; a list grown past kKeptPointRoom is freed instead.
constexpr size_t kKeptBlocks = 256;
constexpr size_t kKeptBuffers = 256;
constexpr size_t kKeptPointRoom = 16384;

struct PathRecycler
{
  std::vector<void*> blocks;
  std::vector<std::vector<Point>> buffers;
  PathRecycler();
  ~PathRecycler();
};

// Set when this thread's recycler is gone: paths destroyed later in the
// thread's (or the process's) end free their storage as usual.
thread_local bool t_bRecyclerGone = false;

PathRecycler::PathRecycler()
{
  blocks.reserve(kKeptBlocks);
  buffers.reserve(kKeptBuffers);
}

PathRecycler::~PathRecycler()
{
  t_bRecyclerGone = true;
  for (void* p : blocks) {
    ASAN_UNPOISON_MEMORY_REGION(p, sizeof(CPath));
    ::operator delete(p);
  }
}

PathRecycler* Recycler()
{
  if (t_bRecyclerGone)
    return nullptr;
  thread_local PathRecycler t_Recycler;
  return &t_Recycler;
}

void RecyclePoints(std::vector<Point>& points)
{
  PathRecycler* pRecycler = Recycler();
  if (!pRecycler || points.capacity() == 0 || points.capacity() > kKeptPointRoom ||
      pRecycler->buffers.size() >= kKeptBuffers)
    return;
  points.clear();
  pRecycler->buffers.push_back(std::move(points));
}

thread_local uint64_t t_uPathsMade = 0;

// A kept block of a destroyed path, or null.
void* TakeBlock(size_t uSize)
{
  ++t_uPathsMade;
  PathRecycler* pRecycler = Recycler();
  if (uSize != sizeof(CPath) || !pRecycler || pRecycler->blocks.empty())
    return nullptr;
  void* p = pRecycler->blocks.back();
  pRecycler->blocks.pop_back();
  ASAN_UNPOISON_MEMORY_REGION(p, uSize);
  return p;
}

} // namespace

std::vector<Point> TakePathPointBuffer()
{
  PathRecycler* pRecycler = Recycler();
  if (!pRecycler || pRecycler->buffers.empty())
    return {};
  std::vector<Point> points = std::move(pRecycler->buffers.back());
  pRecycler->buffers.pop_back();
  return points;
}

uint64_t CPath::GetMadeCount() { return t_uPathsMade; }

void* CPath::operator new(size_t uSize)
{
  void* p = TakeBlock(uSize);
  return p ? p : ::operator new(uSize);
}

void* CPath::operator new(size_t uSize, const std::nothrow_t&) noexcept
{
  void* p = TakeBlock(uSize);
  return p ? p : ::operator new(uSize, std::nothrow);
}

void CPath::operator delete(void* p, size_t uSize) noexcept
{
  if (!p)
    return;
  PathRecycler* pRecycler = Recycler();
  if (uSize != sizeof(CPath) || !pRecycler || pRecycler->blocks.size() >= kKeptBlocks) {
    ::operator delete(p);
    return;
  }
  // A kept block reads as freed memory to the address checker until reused.
  ASAN_POISON_MEMORY_REGION(p, uSize);
  pRecycler->blocks.push_back(p);
}

void CPath::operator delete(void* p, const std::nothrow_t&) noexcept
{
  ::operator delete(p);
}

bool IPath::GetDestination(Point& out) const
{
  if (GetPointCount() == 0)
    return false;
  // The final point's x and y; its height is left open.
  out = GetPoint(GetPointCount() - 1);
  out.z = Corvel::InvalidZ;
  return true;
}

bool IPath::GetWaypoint(int32_t nAhead, Point& out) const
{
  if (nAhead < 0 || nAhead >= GetPointCount())
    return false;
  out = GetPoint(nAhead);
  return true;
}

int32_t GetPathRadius(const GameObject& object)
{
  return object.OwnsEx() ? object.Ex().m_movement[mvDestlockRadius] : object.GetRadius();
}

int32_t GetPathProfile(const GameObject& object)
{
  return object.m_pClass ? object.m_pClass->m_nPfClass : 0;
}

LivePaths::~LivePaths()
{
  while (CPath* pPath = m_pFirst) {
    m_pFirst = pPath->m_pNextLive;
    pPath->LeaveList();
    pPath->m_pPathfinder = nullptr;
  }
}

void LivePaths::Add(CPath* pPath)
{
  pPath->m_uBoundsSlot = uint32_t(m_Bounds.size());
  m_Bounds.push_back(BoundsEntry{0, 0, 0, 0, pPath});
  SetBounds(pPath->m_uBoundsSlot, pPath->m_Bounds);
  pPath->m_pLive = this;
  pPath->m_pPrevLive = m_pLast;
  pPath->m_pNextLive = nullptr;
  (m_pLast ? m_pLast->m_pNextLive : m_pFirst) = pPath;
  m_pLast = pPath;
  ++m_nCount;
}

void LivePaths::Remove(CPath* pPath)
{
  if (pPath->m_pLive != this)
    return;
  (pPath->m_pPrevLive ? pPath->m_pPrevLive->m_pNextLive : m_pFirst) = pPath->m_pNextLive;
  (pPath->m_pNextLive ? pPath->m_pNextLive->m_pPrevLive : m_pLast) = pPath->m_pPrevLive;
  const uint32_t uSlot = pPath->m_uBoundsSlot;
  m_Bounds[uSlot] = m_Bounds.back();
  m_Bounds[uSlot].pPath->m_uBoundsSlot = uSlot;
  m_Bounds.pop_back();
  pPath->LeaveList();
  --m_nCount;
}

void LivePaths::SetBounds(uint32_t uSlot, const Corvel::Box& bounds)
{
  BoundsEntry& e = m_Bounds[uSlot];
  e.nMinX = bounds.min.x;
  e.nMinY = bounds.min.y;
  e.nMaxX = bounds.max.x;
  e.nMaxY = bounds.max.y;
  // Bounds of one point are an empty box: they meet nothing.
  if (e.nMinX == e.nMaxX && e.nMinY == e.nMaxY)
    e.nMaxX = INT32_MIN;
}

void LivePaths::InvalidateCrossing(const Corvel::Box& box)
{
  // The path's own test may shrink its bounds, which rewrites its entry in
  // place: the table keeps its order during the walk.
  for (const BoundsEntry& e : m_Bounds)
    if (e.nMinX < box.max.x && e.nMinY < box.max.y && e.nMaxX > box.min.x && e.nMaxY > box.min.y &&
        e.pPath->IntersectsBox(box))
      e.pPath->Invalidate();
}

CPath* LivePaths::Next(const CPath* pPath)
{
  return pPath->m_pNextLive;
}

CPath::CPath(IPathfinder* pPathfinder, LivePaths* pLive, int32_t nHeightTolerance, const Point* pFirst,
             const Point* pEnd, int32_t nMaxRange, int32_t nMinRange, int32_t nRadius, int32_t nProfile,
             std::vector<Point>&& points, bool bPartial)
    : m_pPathfinder(pPathfinder), m_Points(std::move(points)), m_nHeightTolerance(nHeightTolerance),
      m_nMaxRange(nMaxRange), m_nMinRange(nMinRange), m_nRadius(nRadius), m_nProfile(nProfile),
      m_bPartial(bPartial), m_bAwaitingOwner(false)
{
  // One target, the usual case, needs no storage of its own.
  if (pFirst && pEnd == pFirst + 1) {
    m_Target = *pFirst;
    m_bOneTarget = true;
  } else if (pFirst && pEnd > pFirst) {
    m_Targets.assign(pFirst, pEnd);
  }
  // Bounds from the start, so that a route not yet walked is re-planned
  // when a building lands on it.
  ComputeBounds();
  if (pLive)
    pLive->Add(this);
}

void CPath::AttachTo(IPathfinder* pPathfinder, LivePaths* pLive)
{
  if (m_pLive)
    m_pLive->Remove(this);
  m_pPathfinder = pPathfinder;
  if (pLive)
    pLive->Add(this);
}

CPath::~CPath()
{
  if (m_pLive)
    m_pLive->Remove(this);
  RecyclePoints(m_Points);
}

void CPath::ComputeBounds() const
{
  Point lo(0x7fffffff, 0x7fffffff, InvalidZ), hi(int32_t(0x80000000), int32_t(0x80000000), InvalidZ);
  for (const Point& p : m_Points) {
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
  }
  m_Bounds = Corvel::Box(lo, hi);
  if (m_pLive)
    m_pLive->SetBounds(m_uBoundsSlot, m_Bounds);
}

void CPath::SetMarker(const Point& p)
{
  m_ptLeadIn = m_Points.back();
  m_Points.back() = p;
}

int32_t CPath::Advance(const Point& position, Point& next)
{
  if (!m_bStarted) {
    ComputeBounds();
    m_bStarted = true;
  }
  if (!m_Points.empty() && position.NotEqual2D(m_Points.back()) && !Rejoin(position)) {
    Repath(position);
    if (m_bFailed)
      return paFailed;
  }
  if (!m_bPartial && m_Points.size() < 2)
    return paArrived;
  if (m_bFailed)
    return paFailed;
  if (NeedsRepath()) {
    Repath(position);
    if (m_bFailed)
      return paFailed;
    if (!m_bPartial && m_Points.size() < 2)
      return paArrived;
  }
  // A partial route the search could not lead anywhere.
  if (m_Points.size() < 2)
    return paFailed;
  const Point n = m_Points[m_Points.size() - 2];
  const uint64_t uDist2 = position.Dist2D2(n);
  if (uDist2 <= uint64_t(kLookAhead) * kLookAhead) {
    m_ptLeadIn = m_Points.back();
    m_Points.pop_back();
    next = Point(n.x, n.y, InvalidZ);
    return paWalk;
  }
  const int64_t d = int64_t(Corvel::ISqrt64(uDist2));
  const Point ahead = Along(position, n - position, kLookAhead, d);
  SetMarker(ahead);
  next = Point(ahead.x, ahead.y, InvalidZ);
  return paWalk;
}

// Back onto the route after a push: onto the segment past the next
// waypoint when there is one, else onto the segment being walked. The point
// found and the walker's position become the new end of the list.
bool CPath::Rejoin(const Point& p)
{
  const size_t n = m_Points.size();
  Point r;
  size_t uDrop = 0;
  if (n >= 3 && TryRejoin(m_Points[n - 2], m_Points[n - 3], p, r))
    uDrop = 2;
  else if (TryRejoin(m_Points[n - 1], n >= 2 ? m_Points[n - 2] : m_Points[n - 1], p, r))
    uDrop = 1;
  else
    return false;
  m_ptLeadIn = m_Points.back();
  m_Points.resize(n - uDrop);
  if (m_Points.empty() || m_Points.back() != r)
    m_Points.push_back(r);
  m_Points.push_back(p);
  return true;
}

// The farthest point along a..b, sampled every 600 units from the point
// nearest p, that p can walk to in a clear line; the segment must pass
// within 1200 units of p.
bool CPath::TryRejoin(const Point& a, const Point& b, const Point& p, Point& r) const
{
  Point q = a;
  int64_t nDist = a == b ? Dist2D(a, p) : Corvel::DistSegmentToPt2D(a, b, p, &q);
  if (nDist >= kRejoinReach)
    return false;
  const Point v = b - q;
  const int64_t n = Dist2D(b, q) / kLookAhead;
  for (int64_t k = n; k >= 0; --k) {
    Point t = k == 0 ? Point(q.x, q.y, InvalidZ) : Along(q, v, k, n);
    if (LineClear(p, t)) {
      r = t;
      return true;
    }
  }
  return false;
}

bool CPath::LineClear(const Point& from, const Point& to) const
{
  auto* pAStar = dynamic_cast<AStarPathfinder*>(m_pPathfinder);
  const Terrain* pTerrain = pAStar ? pAStar->GetTerrain() : nullptr;
  const PathfindSettings* pSettings = pAStar ? pAStar->GetSettings() : nullptr;
  if (!pTerrain || !pSettings)
    return false;
  return IsPassSegmentClear(*pTerrain, from, to, pSettings->GetProfile(m_nProfile).uPassMask & 3u);
}

void CPath::Repath(const Point& position)
{
  const Point *pFirst = nullptr, *pEnd = nullptr;
  GetTargets(pFirst, pEnd);
  IPath* pNew = nullptr;
  if (m_pPathfinder && pFirst != pEnd) {
    if (m_pOwner)
      pNew = m_nMaxRange > 0 ? m_pPathfinder->FindPath(m_pOwner, position, *pFirst, m_nMaxRange, m_nMinRange)
                             : m_pPathfinder->FindPath(m_pOwner, position, pFirst, pEnd);
    else
      pNew = m_nMaxRange > 0 ? m_pPathfinder->FindPath(position, *pFirst, m_nRadius, m_nProfile, m_nMaxRange,
                                                       m_nMinRange, m_nHeightTolerance)
                             : m_pPathfinder->FindPath(position, pFirst, pEnd, m_nRadius, m_nProfile);
  }
  if (auto* pPath = dynamic_cast<CPath*>(pNew)) {
    m_Points.swap(pPath->m_Points);
    m_ptLeadIn = pPath->m_ptLeadIn;
    m_bPartial = pPath->m_bPartial;
    m_bInvalidated = pPath->m_bInvalidated;
    m_bFailed = pPath->m_bFailed;
    ComputeBounds();
    m_bStarted = true;
  } else {
    m_bFailed = true;
  }
  delete pNew;
}

Point CPath::GetEndPoint() const
{
  if (m_Points.empty())
    return ptInvalidPos;
  return Point(m_Points.front().x, m_Points.front().y, InvalidZ);
}

void CPath::GetTargets(const Point*& pFirst, const Point*& pEnd) const
{
  pFirst = m_bOneTarget ? &m_Target : m_Targets.data();
  pEnd = m_bOneTarget ? &m_Target + 1 : m_Targets.data() + m_Targets.size();
}

int32_t CPath::GetState() const
{
  if (!m_bStarted)
    return pfNotStarted;
  if (m_bFailed)
    return pfFailed;
  return m_bPartial || !m_Points.empty() ? pfInProgress : pfFinished;
}

bool CPath::NeedsRepath() const
{
  if (m_bInvalidated)
    return true;
  return m_bPartial && m_Points.size() < 2;
}

void CPath::GetSearchParams(int32_t& nProfile, int32_t& nRadius) const
{
  nProfile = m_nProfile;
  nRadius = m_nRadius;
}

bool CPath::IntersectsBox(const Corvel::Box& box) const
{
  if (!m_Bounds.Intersects(box))
    return false;
  for (size_t i = 1; i < m_Points.size(); ++i) {
    const Point& a = m_Points[i - 1];
    const Point& b = m_Points[i];
    if (!(std::min(a.x, b.x) < box.max.x && std::min(a.y, b.y) < box.max.y && std::max(a.x, b.x) > box.min.x &&
          std::max(a.y, b.y) > box.min.y))
      continue;
    // The line through a and b separates the corners when the sign of its
    // value changes from the first corner to a later one.
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    auto side = [&](int64_t x, int64_t y) { return (x - a.x) * dy - (y - a.y) * dx; };
    const int64_t corners[4] = {side(box.min.x, box.min.y), side(box.max.x, box.min.y),
                                side(box.max.x, box.max.y), side(box.min.x, box.max.y)};
    for (int c = 1; c < 4; ++c)
      if ((corners[0] < 0 && corners[c] > 0) || (corners[0] > 0 && corners[c] < 0))
        return true;
  }
  ComputeBounds();
  return false;
}

Point CPath::GetPoint(int32_t nIndex) const
{
  if (nIndex == -1)
    return m_ptLeadIn;
  if (nIndex < 0 || size_t(nIndex) >= m_Points.size())
    return ptInvalidPos;
  return m_Points[m_Points.size() - 1 - size_t(nIndex)];
}

void CPath::GetPoints(std::vector<Point>& out, bool& bPartial) const
{
  if (m_bStarted)
    return;
  out = m_Points;
  bPartial = m_bPartial;
}

void CPath::SetPoints(const std::vector<Point>& points, bool bPartial)
{
  if (m_bStarted)
    return;
  m_Points = points;
  m_bPartial = bPartial;
  ComputeBounds();
}

void CPath::ReplacePoints(const std::vector<Point>& points, bool bPartial)
{
  m_Points = points;
  m_bPartial = bPartial;
  ComputeBounds();
}

ErrorCategory CPath::PersistTargets(IPersistStream* pStream)
{
  std::vector<Point> targets;
  if (pStream->IsWriting()) {
    const Point *pFirst = nullptr, *pEnd = nullptr;
    GetTargets(pFirst, pEnd);
    targets.assign(pFirst, pEnd);
    return PersistPointList(pStream, targets);
  }
  if (ErrorCategory err = PersistPointList(pStream, targets))
    return err;
  m_bOneTarget = targets.size() == 1;
  m_Target = m_bOneTarget ? targets[0] : ptInvalidPos;
  m_Targets = m_bOneTarget ? std::vector<Point>() : std::move(targets);
  m_nHeightTolerance = kDefaultHeightTolerance;
  return nullptr;
}

// Owner, pathfinder, radius, profile, targets, points, lead-in point,
// bounds, the four flags and the range; the height band is not saved (50
// after reading). A path read joins its pathfinder's list unless the
// pathfinder's own read already listed it.
ErrorCategory CPath::Persist(IPersistStream* pStream)
{
  pStream->Checkpoint("Path");
  const bool bWriting = pStream->IsWriting() != 0;
  if (ErrorCategory err = ReadObjectRef(pStream, m_pOwner))
    return err;
  if (bWriting) {
    Corvel::IPersistent* pObject = m_pPathfinder;
    if (ErrorCategory err = pStream->PersistObject(pObject))
      return err;
  } else {
    AStarPathfinder* pAStar = nullptr;
    if (ErrorCategory err = ReadPathfinderRef(pStream, pAStar, [] { return PathCorrupt("the pathfinder is not an A* pathfinder"); }))
      return err;
    if (!pAStar)
      AttachTo(nullptr, nullptr);
    else if (m_pLive != &pAStar->GetLiveList())
      AttachTo(pAStar, &pAStar->GetLiveList());
    else
      m_pPathfinder = pAStar;
  }
  if (ErrorCategory err = pStream->PersistInt(m_nRadius))
    return err;
  if (ErrorCategory err = pStream->PersistInt(m_nProfile))
    return err;
  if (ErrorCategory err = PersistTargets(pStream))
    return err;
  if (ErrorCategory err = PersistPointList(pStream, m_Points))
    return err;
  if (ErrorCategory err = Corvel::PersistPointCoords(pStream, m_ptLeadIn))
    return err;
  for (int32_t* p : {&m_Bounds.min.x, &m_Bounds.min.y, &m_Bounds.min.z, &m_Bounds.max.x, &m_Bounds.max.y,
                     &m_Bounds.max.z})
    if (ErrorCategory err = pStream->PersistInt(*p))
      return err;
  if (!bWriting && m_pLive)
    m_pLive->SetBounds(m_uBoundsSlot, m_Bounds);
  for (bool* p : {&m_bPartial, &m_bStarted, &m_bInvalidated, &m_bFailed})
    if (ErrorCategory err = pStream->PersistBool(*p))
      return err;
  if (ErrorCategory err = pStream->PersistInt(m_nMaxRange))
    return err;
  return pStream->PersistInt(m_nMinRange);
}

} // namespace Pelgin
