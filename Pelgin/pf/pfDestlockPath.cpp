// DestlockPath: a route whose end is locked for its owner by a marker
// object, cut back along the route when the planned end is taken.
#include <algorithm>
#include <new>

#include "Corvel/core/crMath.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/pf/pfDestlock.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::ErrorCategory;
using Corvel::InvalidZ;
using Corvel::Point;

namespace {

const Corvel::PersistRegistration<DestlockPath> s_DestlockPathRegistration;

// The lock search walks the route one pass cell at a time.
constexpr int32_t kLockStep = kPassCellSize;

// The raw points of the lock update, shared by every destination-lock path
// (script thread only).
std::vector<Point>& LockScratch()
{
  static std::vector<Point> s_Points;
  return s_Points;
}

ErrorCategory DestlockPathCorrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "destination-lock path: %s", pWhat);
}

// The raw list of any path, final point first, whether it started or not.
void CopyRawPoints(const IPath& path, std::vector<Point>& out)
{
  out.clear();
  for (int32_t i = path.GetPointCount(); i-- > 0;)
    out.push_back(path.GetPoint(i));
}

// Stores a raw list into the inner path, also once it has started (a
// re-plan starts it).
void StoreRawPoints(IPath& path, const std::vector<Point>& points, bool bPartial)
{
  if (auto* pPath = dynamic_cast<CPath*>(&path))
    pPath->ReplacePoints(points, bPartial);
  else
    path.SetPoints(points, bPartial);
}

// Walks a raw list from its end toward the walker in steps of a pass cell;
// the first point passable for the mask and free to lock becomes the end of
// the list. Without one only the walker's point is left.
template <class Lockable>
bool CutBackToLock(std::vector<Point>& points, const Terrain* pTerrain, uint32_t uMask, Lockable&& lockable)
{
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    Point v(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y, InvalidZ);
    const int32_t nSteps = std::max(1, v.Len2D() / kLockStep);
    v.SetLength2D(kLockStep);
    for (int32_t k = 0; k < nSteps; ++k) {
      const Point c(points[i].x + v.x * k, points[i].y + v.y * k, InvalidZ);
      if (pTerrain && pTerrain->IsPassable(c, uMask) && lockable(c)) {
        points[i] = c;
        points.erase(points.begin(), points.begin() + ptrdiff_t(i));
        return true;
      }
    }
  }
  points.erase(points.begin(), points.end() - 1);
  return false;
}

} // namespace

DestlockPath::DestlockPath(DestlockPF* pPathfinder, IPath* pInner, int32_t nProfile)
    : m_pPathfinder(pPathfinder), m_pInner(pInner), m_nProfile(nProfile)
{
  m_pMarker = CreateObject(Corvel::StrID("Destlock"), ptInvalidPos);
}

DestlockPath::~DestlockPath()
{
  delete m_pInner;
  // A world being torn down destroys its objects itself, the marker
  // perhaps already.
  Realm* pRealm = m_pPathfinder ? m_pPathfinder->GetRealm() : nullptr;
  if (m_pMarker && !(pRealm && pRealm->IsDestroying()))
    m_pMarker->Done(false);
}

void DestlockPath::GetTargets(const Point*& pFirst, const Point*& pEnd) const
{
  if (m_pInner)
    m_pInner->GetTargets(pFirst, pEnd);
}

int32_t DestlockPath::GetState() const
{
  if (!m_pInner)
    return pfFailed;
  int32_t nState = m_pInner->GetState();
  return nState == pfFinished && m_bNotLockable ? pfDestLocked : nState;
}

void DestlockPath::GetSearchParams(int32_t& nProfile, int32_t& nRadius) const
{
  if (m_pInner)
    m_pInner->GetSearchParams(nProfile, nRadius);
}

void DestlockPath::Invalidate()
{
  if (m_pInner)
    m_pInner->Invalidate();
}

Point DestlockPath::GetPoint(int32_t nIndex) const
{
  return m_pInner ? m_pInner->GetPoint(nIndex) : ptInvalidPos;
}

int32_t DestlockPath::Advance(const Point& position, Point& next)
{
  if (m_pInner && m_pInner->NeedsRepath())
    Repath(position);
  if (!m_pInner)
    return paFailed;
  if (m_pInner->GetState() == pfNotStarted)
    UpdateLock();
  int32_t nStatus = m_pInner->Advance(position, next);
  return nStatus == paArrived && m_bNotLockable ? paArrivedNoLock : nStatus;
}

void DestlockPath::Repath(const Point& position)
{
  if (m_pMarker)
    m_pMarker->ResetPlacement();
  if (!m_pInner)
    return;
  m_pInner->Repath(position);
  UpdateLock();
}

void DestlockPath::TrimToLength(int32_t nLength)
{
  if (!m_pInner || m_pInner->GetState() != pfNotStarted)
    return;
  std::vector<Point> points;
  bool bPartial = false;
  m_pInner->GetPoints(points, bPartial);
  if (points.size() > 1) {
    int64_t nLeft = nLength;
    for (size_t i = points.size() - 1; i > 0; --i) {
      const Point& near = points[i];
      const int64_t nSegment = int64_t(Corvel::ISqrt64(near.Dist2D2(points[i - 1])));
      if (nLeft > nSegment) {
        nLeft -= nSegment;
        continue;
      }
      Point v = points[i - 1] - near;
      v.SetLen(int32_t(nLeft));
      points[i - 1] = near + v;
      points.erase(points.begin(), points.begin() + ptrdiff_t(i - 1));
      break;
    }
  }
  m_pInner->SetPoints(points, false);
}

// Locks the inner path's end, or the first free point back along it.
void DestlockPath::UpdateLock()
{
  Realm* pRealm = m_pPathfinder ? m_pPathfinder->GetRealm() : nullptr;
  std::vector<Point>& points = LockScratch();
  CopyRawPoints(*m_pInner, points);
  int32_t nInnerProfile = 0, nRadius = 0;
  m_pInner->GetSearchParams(nInnerProfile, nRadius);
  m_bNotLockable = false;
  if (points.empty())
    return;
  m_ptPlannedEnd = points.front();
  auto lockable = [&](const Point& p) {
    return m_pOwner ? CheckDestlockForObject(m_pOwner, p) : CheckDestlockAt(p, m_nProfile, nRadius);
  };
  if (points.size() > 1 && !lockable(points.front())) {
    const PathfindSettings* pSettings = pRealm ? pRealm->GetPathfindSettings() : nullptr;
    const uint32_t uMask = pSettings ? pSettings->GetProfile(m_nProfile).uPassMask : 0;
    m_bNotLockable = !CutBackToLock(points, pRealm ? pRealm->GetTerrain() : GetTerrain(), uMask, lockable);
    StoreRawPoints(*m_pInner, points, !m_bNotLockable);
  }
  if (m_pMarker) {
    m_pMarker->SetPos(m_bNotLockable ? points.back() : points.front(), m_pMarker->GetTime(), 0);
    if (m_pMarker->GetEx())
      m_pMarker->SetMovementWord(mvCollisionRadius, nRadius);
  }
}

// Owner, pathfinder, inner path, marker, the lock flag, the planned end and
// the profile.
ErrorCategory DestlockPath::Persist(Corvel::IPersistStream* pStream)
{
  pStream->Checkpoint("DestlockPath");
  const bool bWriting = pStream->IsWriting() != 0;
  if (ErrorCategory err = ReadObjectRef(pStream, m_pOwner))
    return err;
  if (bWriting) {
    Corvel::IPersistent* pObject = m_pPathfinder;
    if (ErrorCategory err = pStream->PersistObject(pObject))
      return err;
  } else {
    DestlockPF* pPathfinder = nullptr;
    if (ErrorCategory err = ReadPathfinderRef(
            pStream, pPathfinder, [] { return DestlockPathCorrupt("the pathfinder is not a destination-lock pathfinder"); }))
      return err;
    m_pPathfinder = pPathfinder;
  }
  Corvel::IPersistent* pObject = m_pInner;
  if (bWriting) {
    if (ErrorCategory err = pStream->PersistObject(pObject))
      return err;
  } else {
    bool bNew = false;
    ErrorCategory err = Corvel::ReadOwnedObject(pStream, pObject, bNew);
    IPath* pInner = dynamic_cast<IPath*>(pObject);
    if (!err && pObject && (!pInner || !(pInner->TakeFromStream() || bNew)))
      err = DestlockPathCorrupt("an inner path of another kind or owner");
    if (err) {
      if (bNew)
        delete pObject;
      return err;
    }
    delete m_pInner;
    m_pInner = pInner;
  }
  if (ErrorCategory err = ReadObjectRef(pStream, m_pMarker))
    return err;
  if (ErrorCategory err = pStream->PersistBool(m_bNotLockable))
    return err;
  if (ErrorCategory err = Corvel::PersistPointCoords(pStream, m_ptPlannedEnd))
    return err;
  return pStream->PersistInt(m_nProfile);
}

} // namespace Pelgin
