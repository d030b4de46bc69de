// Straight segments as paths.
#include "Pelgin/pf/pfStraightLine.h"

#include <new>

#include "Pelgin/app/appErrorCodes.h"
#include "Pelgin/ge/geRealm.h"

namespace Pelgin {

using Corvel::Point;

namespace {

const Corvel::PersistRegistration<StraightLinePF> s_Registration;

} // namespace

IPath* StraightLinePF::Line(const Point& start, const Point* pFirst, const Point* pEnd, int32_t nRadius,
                            int32_t nProfile, int32_t nMaxRange, int32_t nMinRange, int32_t nTolerance)
{
  if (!pFirst || pFirst >= pEnd)
    return nullptr;
  std::vector<Point> points;
  if (!pFirst->Equal2D(start))
    points.push_back(*pFirst);
  points.push_back(start);
  return new (std::nothrow)
      CPath(this, nullptr, nTolerance, pFirst, pEnd, nMaxRange, nMinRange, nRadius, nProfile, std::move(points), false);
}

IPath* StraightLinePF::FindPath(GameObject* pObject, const Point& start, const Point& target, int32_t nMaxRange,
                                int32_t nMinRange)
{
  return Line(start, &target, &target + 1, pObject ? GetPathRadius(*pObject) : 0,
              pObject ? GetPathProfile(*pObject) : 0, nMaxRange, nMinRange, kDefaultHeightTolerance);
}

IPath* StraightLinePF::FindPath(GameObject* pObject, const Point& start, const Point* pFirst, const Point* pEnd)
{
  return Line(start, pFirst, pEnd, pObject ? GetPathRadius(*pObject) : 0, pObject ? GetPathProfile(*pObject) : 0, 0,
              0, kDefaultHeightTolerance);
}

IPath* StraightLinePF::FindPath(const Point& start, const Point* pFirst, const Point* pEnd, int32_t nRadius,
                                int32_t nProfile)
{
  return Line(start, pFirst, pEnd, nRadius, nProfile, 0, 0, kDefaultHeightTolerance);
}

IPath* StraightLinePF::FindPath(const Point& start, const Point& target, int32_t nRadius, int32_t nProfile,
                                int32_t nMaxRange, int32_t nMinRange, int32_t nMaxHeightDiff)
{
  return Line(start, &target, &target + 1, nRadius, nProfile, nMaxRange, nMinRange, nMaxHeightDiff);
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
