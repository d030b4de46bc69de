// CPath: a route of points handed out one at a time, and the live-path list.
#include "Pelgin/pf/pfPath.h"

#include <algorithm>
#include <new>

#include "Pelgin/app/appErrorCodes.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geObjectRef.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IPersistStream;
using Corvel::Point;

// A saved path longer than this is damaged.
constexpr uint32_t kMaxSavedPoints = 1u << 20;

const Corvel::PersistRegistration<CPath> s_Registration;

// The segment a..b meets the box in x and y (the box's maximum exclusive).
bool SegmentMeetsBox2D(const Point& a, const Point& b, const Corvel::Box& box)
{
  double t0 = 0.0, t1 = 1.0;
  const double p0[2] = {double(a.x), double(a.y)}, d[2] = {double(b.x) - a.x, double(b.y) - a.y};
  const double lo[2] = {double(box.min.x), double(box.min.y)}, hi[2] = {double(box.max.x), double(box.max.y)};
  for (int i = 0; i < 2; ++i) {
    if (d[i] == 0.0) {
      if (p0[i] < lo[i] || p0[i] >= hi[i])
        return false;
      continue;
    }
    double ta = (lo[i] - p0[i]) / d[i], tb = (hi[i] - p0[i]) / d[i];
    if (ta > tb)
      std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1)
      return false;
  }
  return true;
}

ErrorCategory PersistPoints(IPersistStream* s, std::vector<Point>& points)
{
  uint32_t uCount = uint32_t(points.size());
  if (ErrorCategory err = s->PersistUInt(uCount))
    return err;
  if (!s->IsWriting()) {
    if (uCount > kMaxSavedPoints)
      return Corvel::SetError(Err::FileCorrupt, "%s", "path: point count out of range");
    points.assign(uCount, Point());
  }
  for (Point& p : points)
    if (ErrorCategory err = Corvel::PersistPointCoords(s, p))
      return err;
  return nullptr;
}

} // namespace

bool IPath::GetDestination(Point& out) const
{
  if (GetPointCount() == 0)
    return false;
  out = GetPoint(GetPointCount() - 1);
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
  }
}

void LivePaths::Add(CPath* pPath)
{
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
  pPath->LeaveList();
  --m_nCount;
}

CPath* LivePaths::Next(const CPath* pPath)
{
  return pPath->m_pNextLive;
}

CPath::CPath(IPathfinder* pPathfinder, LivePaths* pLive, int32_t nHeightTolerance, const Point* pFirst,
             const Point* pEnd, int32_t nMaxRange, int32_t nMinRange, int32_t nRadius, int32_t nProfile,
             std::vector<Point>&& points, bool bPartial)
    : m_pPathfinder(pPathfinder), m_Points(std::move(points)), m_nHeightTolerance(nHeightTolerance),
      m_nMaxRange(nMaxRange), m_nMinRange(nMinRange), m_nRadius(nRadius), m_nProfile(nProfile), m_bPartial(bPartial)
{
  // One target, the usual case, needs no storage of its own.
  if (pFirst && pEnd == pFirst + 1) {
    m_Target = *pFirst;
    m_bOneTarget = true;
  } else if (pFirst && pEnd > pFirst) {
    m_Targets.assign(pFirst, pEnd);
  }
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
}

int32_t CPath::Advance(const Point& position, Point& next)
{
  while (!m_Points.empty() && m_Points.back().Equal2D(position)) {
    m_ptLastReached = m_Points.back();
    m_Points.pop_back();
  }
  if (m_Points.empty()) {
    m_nState = pfFinished;
    return paArrived;
  }
  m_nState = pfInProgress;
  next = m_Points.back();
  return paWalk;
}

Point CPath::GetEndPoint() const
{
  return m_Points.empty() ? m_ptLastReached : m_Points.front();
}

void CPath::GetTargets(const Point*& pFirst, const Point*& pEnd) const
{
  pFirst = m_bOneTarget ? &m_Target : m_Targets.data();
  pEnd = m_bOneTarget ? &m_Target + 1 : m_Targets.data() + m_Targets.size();
}

void CPath::GetSearchParams(int32_t& nProfile, int32_t& nRadius) const
{
  nProfile = m_nProfile;
  nRadius = m_nRadius;
}

void CPath::TrimToLength(int32_t nLength)
{
  if (m_nState != pfNotStarted || m_Points.size() < 2)
    return;
  int64_t nLeft = nLength;
  for (size_t i = m_Points.size() - 1; i > 0; --i) {
    int64_t nSegment = m_Points[i].Dist2D(m_Points[i - 1]);
    if (nSegment > nLeft) {
      Point cut = m_Points[i - 1] - m_Points[i];
      cut.SetLength2D(int32_t(nLeft));
      m_Points[i - 1] = m_Points[i] + cut;
      m_Points.erase(m_Points.begin(), m_Points.begin() + ptrdiff_t(i - 1));
      m_bPartial = true;
      return;
    }
    nLeft -= nSegment;
  }
}

bool CPath::IntersectsBox(const Corvel::Box& box) const
{
  Point from = m_ptLastReached;
  for (size_t i = m_Points.size(); i-- > 0;) {
    const Point& to = m_Points[i];
    if (from != ptInvalidPos && SegmentMeetsBox2D(from, to, box))
      return true;
    if (from == ptInvalidPos && box.Point2DInside(to))
      return true;
    from = to;
  }
  return false;
}

void CPath::Repath(const Point& position)
{
  const Point *pFirst = nullptr, *pEnd = nullptr;
  GetTargets(pFirst, pEnd);
  if (!m_pPathfinder || pFirst == pEnd)
    return;
  // The targets are copied: the new search must not read this path's own.
  std::vector<Point> targets(pFirst, pEnd);
  IPath* pNew = m_nMaxRange != 0 ? m_pPathfinder->FindPath(position, targets.front(), m_nRadius, m_nProfile,
                                                           m_nMaxRange, m_nMinRange, m_nHeightTolerance)
                                 : m_pPathfinder->FindPath(position, targets.data(), targets.data() + targets.size(),
                                                           m_nRadius, m_nProfile);
  bool bPartial = true;
  std::vector<Point> points;
  if (pNew)
    pNew->GetPoints(points, bPartial);
  delete pNew;
  SetPoints(points, bPartial);
  m_nState = points.empty() ? pfFailed : pfNotStarted;
}

Point CPath::GetPoint(int32_t nIndex) const
{
  if (nIndex == -1)
    return m_ptLastReached;
  if (nIndex < 0 || size_t(nIndex) >= m_Points.size())
    return ptInvalidPos;
  return m_Points[m_Points.size() - 1 - size_t(nIndex)];
}

void CPath::GetPoints(std::vector<Point>& out, bool& bPartial) const
{
  out = m_Points;
  bPartial = m_bPartial;
}

void CPath::SetPoints(const std::vector<Point>& points, bool bPartial)
{
  m_Points = points;
  m_bPartial = bPartial;
  m_bStale = false;
}

// Targets, points, parameters and state; the pathfinder and the owner are
// not saved, so a read path re-plans only once it is given a pathfinder.
ErrorCategory CPath::Persist(IPersistStream* pStream)
{
  pStream->Checkpoint("Path");
  if (ErrorCategory err = PersistPoints(pStream, m_Points))
    return err;
  std::vector<Point> targets;
  if (pStream->IsWriting()) {
    const Point *pFirst = nullptr, *pEnd = nullptr;
    GetTargets(pFirst, pEnd);
    targets.assign(pFirst, pEnd);
  }
  if (ErrorCategory err = PersistPoints(pStream, targets))
    return err;
  if (!pStream->IsWriting()) {
    m_bOneTarget = targets.size() == 1;
    m_Target = m_bOneTarget ? targets[0] : ptInvalidPos;
    m_Targets = m_bOneTarget ? std::vector<Point>() : std::move(targets);
  }
  if (ErrorCategory err = Corvel::PersistPointCoords(pStream, m_ptLastReached))
    return err;
  for (int32_t* p : {&m_nHeightTolerance, &m_nMaxRange, &m_nMinRange, &m_nRadius, &m_nProfile, &m_nState})
    if (ErrorCategory err = pStream->PersistInt(*p))
      return err;
  if (ErrorCategory err = pStream->PersistBool(m_bPartial))
    return err;
  return pStream->PersistBool(m_bStale);
}

} // namespace Pelgin
