// Straight walks: the path that steps toward its destination and the
// pathfinder that makes it.
#include "Pelgin/pf/pfStraightLine.h"

#include <new>

#include "Corvel/core/crMath.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terPassability.h"

namespace Pelgin {

using Corvel::InvalidZ;
using Corvel::Point;

namespace {

const Corvel::PersistRegistration<StraightLinePF> s_StraightLineRegistration;
const Corvel::PersistRegistration<StraightLinePath> s_PathRegistration;

int32_t WalkableZ(const Point& p)
{
  auto pfnWalkable = GetWalkableQueries().pfnGetWalkableZ;
  return pfnWalkable ? pfnWalkable(p, nullptr) : InvalidZ;
}

} // namespace

int32_t StraightLinePath::Advance(const Point& position, Point& next)
{
  // A walker that stopped short of the last point handed out (its step was
  // cut off when its movement changed) goes on from where it stands, or it
  // would be told it had arrived before reaching the destination.
  if (position != ptInvalidPos && !position.Equal2D(m_ptCurrent))
    m_ptCurrent = position;
  if (m_ptCurrent.Equal2D(m_ptDestination))
    return paArrived;
  const uint64_t uDist2 = m_ptCurrent.Dist2D2(m_ptDestination);
  if (uDist2 <= uint64_t(kStep) * kStep) {
    m_ptCurrent = m_ptDestination;
    next = m_ptCurrent;
    return paWalk;
  }
  const int64_t d = int64_t(Corvel::ISqrt64(uDist2));
  if (!m_ptDestination.HasZ())
    m_ptDestination.z = WalkableZ(m_ptDestination);
  if (!m_ptCurrent.HasZ())
    m_ptCurrent.z = WalkableZ(m_ptCurrent);
  Point step(int32_t((int64_t(m_ptDestination.x) - m_ptCurrent.x) * kStep / d),
             int32_t((int64_t(m_ptDestination.y) - m_ptCurrent.y) * kStep / d), InvalidZ);
  if (m_ptCurrent.HasZ() && m_ptDestination.HasZ())
    step.z = int32_t((int64_t(m_ptDestination.z) - m_ptCurrent.z) * kStep / d);
  m_ptCurrent += step;
  next = m_ptCurrent;
  return paWalk;
}

void StraightLinePath::GetTargets(const Point*& pFirst, const Point*& pEnd) const
{
  pFirst = &m_ptDestination;
  pEnd = &m_ptDestination + 1;
}

void StraightLinePath::GetPoints(std::vector<Point>& out, bool& bPartial) const
{
  out.clear();
  out.push_back(m_ptDestination);
  out.push_back(m_ptCurrent);
  bPartial = false;
}

void StraightLinePath::SetPoints(const std::vector<Point>& points, bool)
{
  if (points.size() != 2)
    return;
  m_ptDestination = points[0];
  m_ptCurrent = points[1];
}

// Owner, current point, destination.
Corvel::ErrorCategory StraightLinePath::Persist(Corvel::IPersistStream* pStream)
{
  pStream->Checkpoint("StraightLinePath");
  if (auto err = ReadObjectRef(pStream, m_pOwner))
    return err;
  if (auto err = Corvel::PersistPointCoords(pStream, m_ptCurrent))
    return err;
  return Corvel::PersistPointCoords(pStream, m_ptDestination);
}

IPath* StraightLinePF::FindPath(GameObject*, const Point& start, const Point* pFirst, const Point* pEnd)
{
  return FindPath(start, pFirst, pEnd, 0, 0);
}

IPath* StraightLinePF::FindPath(const Point& start, const Point* pFirst, const Point* pEnd, int32_t, int32_t)
{
  if (!pFirst || pFirst >= pEnd)
    return nullptr;
  return new (std::nothrow) StraightLinePath(start, *pFirst);
}

Corvel::ErrorCategory StraightLinePF::Persist(Corvel::IPersistStream* pStream)
{
  pStream->Checkpoint("StraightLinePF");
  Corvel::IPersistent* pObject = m_pRealm;
  if (pStream->IsWriting())
    return pStream->PersistObject(pObject);
  bool bNew = false;
  auto err = Corvel::ReadOwnedObject(pStream, pObject, bNew);
  m_pRealm = bNew ? nullptr : dynamic_cast<Realm*>(pObject);
  if (bNew)
    delete pObject;
  if (!err && (bNew || (pObject && !m_pRealm)))
    err = Corvel::SetError(Err::FileCorrupt, "%s", "straight-line pathfinder: no realm");
  return err;
}

} // namespace Pelgin
