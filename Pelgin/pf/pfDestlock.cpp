// Destination-lock tests, the cone and spiral searches for a free point and
// the destination-lock pathfinder.
#include "Pelgin/pf/pfDestlock.h"

#include <new>

#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::InvalidZ;
using Corvel::Point;

namespace {

// The map query reaches this far beyond the lock radius, so that a locking
// unit whose own radius takes it into reach is visited too.
constexpr int32_t kUnitReach = 500;

const Corvel::PersistRegistration<DestlockPF> s_DestlockRegistration;

// Null without a realm or its settings; each caller checks for that before it reads a radius or
// mask. The profile stays the property of the settings.
const PathfindProfile* ProfileOf(int32_t nProfile)
{
  Realm* pRealm = GetRealm();
  PathfindSettings* pSettings = pRealm ? pRealm->GetPathfindSettings() : nullptr;
  return pSettings ? &pSettings->GetProfile(nProfile) : nullptr;
}

bool RunLockQuery(DLEnumer& visitor)
{
  Realm* pRealm = GetRealm();
  IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  if (!pMap)
    return false;
  // The sum is taken in 64 bits and clamped, so a huge radius cannot wrap to a negative one. A
  // radius of 120 queries 620 units; the exact test is left to Visit.
  int64_t nReach = int64_t(visitor.m_nRadius) + kUnitReach;
  pMap->EnumObjects(visitor.m_point, int32_t(nReach > INT32_MAX ? INT32_MAX : nReach < 0 ? 0 : nReach), visitor);
  // The verdict starts out true, so an area without any visited object counts as free.
  return visitor.m_bResult;
}

bool PassableFor(const Point& p, int32_t nProfile)
{
  const PathfindProfile* pProfile = ProfileOf(nProfile);
  Terrain* pTerrain = GetTerrain();
  return pProfile && pTerrain && pTerrain->IsPassable(p, pProfile->uPassMask);
}

template <class Lock>
Point SpiralForLock(const Point& p, bool bCheckPass, int32_t nProfile, Lock&& lock)
{
  Terrain* pTerrain = GetTerrain();
  const PathfindProfile* pProfile = ProfileOf(nProfile);
  // The profile is required even when bCheckPass is false, so an unknown one ends the search
  // before any cell is tried.
  if (!pTerrain || !pProfile)
    return ptInvalidPos;
  PassCell found = SpiralSearchCells(*pTerrain, PointToPassCell(p), -1, [&](const PassCell& cell) {
    // The pass test comes first, so that a cell it rejects costs no map query.
    if (bCheckPass && !pTerrain->IsPassableCell(cell.x, cell.y, pProfile->uPassMask))
      return false;
    return lock(PassCellToPoint(cell));
  });
  // The answer is a cell centre even when the start cell itself is free, so p comes back moved
  // within its cell. A search without result yields InvalidCell, which turns into ptInvalidPos
  // here.
  return PassCellToPoint(found);
}

} // namespace

DLEnumer::DLEnumer(GameObject* pAsking, const Point& point, int32_t nRadius)
    : m_pAsking(pAsking), m_point(point), m_nRadius(nRadius)
{
  // Without an asking object, or with one whose path is no IPath, the marker stays null and Visit
  // exempts nothing on its account.
  if (pAsking)
    if (IPath* pPath = dynamic_cast<IPath*>(pAsking->Ex().m_pPath))
      m_pMarker = pPath->GetDestlockObject();
}

int32_t DLEnumer::Visit(GameObject* pObject)
{
  // The marker stands on the point its owner has already locked; if it counted, a unit would be
  // blocked by its own lock when it tests that point again.
  if (pObject == m_pAsking || pObject == m_pMarker)
    return kContinue;
  int64_t nReach = int64_t(m_nRadius) + GetPathRadius(*pObject);
  // Squared distances avoid a root, and the edge itself blocks: with radius 100 and an object
  // radius of 50, distance 150 is taken and 151 is free. The sign test is needed because squaring
  // would turn a negative reach into a positive one.
  if (nReach >= 0 && pObject->m_pos.Dist2D2(m_point) <= uint64_t(nReach * nReach)) {
    m_bResult = false;
    return kStop;
  }
  return kContinue;
}

uint32_t DLEnumer::GetAnyFlags()
{
  return efDestlock | efResting;
}

bool CheckDestlockAt(const Point& p, int32_t nProfile, int32_t nExtraRadius)
{
  const PathfindProfile* pProfile = ProfileOf(nProfile);
  if (!pProfile)
    return false;
  // No asking object is given, so every lock in reach counts, including one held by the unit the
  // caller may have in mind.
  DLEnumer visitor(nullptr, p, int32_t(int64_t(pProfile->nMaxRadius) + nExtraRadius));
  return RunLockQuery(visitor);
}

bool CheckDestlockForObject(GameObject* pObject, const Point& p)
{
  const PathfindProfile* pProfile = pObject ? ProfileOf(GetPathProfile(*pObject)) : nullptr;
  if (!pProfile)
    return false;
  // Both units' radii enter the distance, this one here and the other's in Visit. With a profile
  // radius of 100 and own radii of 40 and 50, the centres must be more than 190 apart.
  DLEnumer visitor(pObject, p, int32_t(int64_t(pProfile->nMaxRadius) + GetPathRadius(*pObject)));
  return RunLockQuery(visitor);
}

Point FindDestlockablePointInCone(const Point& origin, const Point& step, int32_t nAngleStep, int32_t nRings,
                                  int32_t nProfile, GameObject* pObject, std::vector<Point>* pTried)
{
  Terrain* pTerrain = GetTerrain();
  if (!pTerrain)
    return ptInvalidPos;
  const int64_t W = pTerrain->m_nMapWidth, H = pTerrain->m_nMapHeight;
  // True: the candidate is the answer; bEnd: it left the terrain.
  auto tryPoint = [&](const Point& c, bool& bEnd) {
    // Recorded before the bounds test, so the list also holds the candidate that ended the search.
    if (pTried)
      pTried->push_back(c);
    if (c.x < 0 || c.y < 0 || c.x >= W - 1 || c.y >= H - 1) {
      bEnd = true;
      return false;
    }
    return CheckDestlockForObject(pObject, c) && PassableFor(c, nProfile);
  };
  for (int32_t i = 0; i < nRings; ++i) {
    // Ring 0 has a zero offset and tries the origin itself. A step without height must keep
    // InvalidZ, which is a marker and not a number to multiply.
    Point base(step.x * i, step.y * i, step.HasZ() ? step.z * i : InvalidZ);
    for (int32_t j = 0; j <= i; ++j) {
      // Angles are in minutes, 60 to the degree. With nAngleStep 30, ring 3 tries 0, then 10, 20
      // and 30 degrees to either side; ring 0 is set apart to avoid dividing by zero.
      int32_t nAngle = i == 0 ? 0 : int32_t(int64_t(j) * nAngleStep * 60 / i);
      // For j = 0 both sides would give the same point, so it is tried once.
      for (int32_t nSide = 0; nSide < (j >= 1 ? 2 : 1); ++nSide) {
        Point turned;
        Point::Rotate2D(turned, base, nSide == 0 ? nAngle : -nAngle);
        Point c = origin + turned;
        bool bEnd = false;
        if (tryPoint(c, bEnd))
          return c;
        if (bEnd)
          return ptInvalidPos;
      }
    }
  }
  return ptInvalidPos;
}

Point FindDestlockablePointNearby(const Point& p, int32_t nExtraRadius, bool bCheckPass, int32_t nProfile)
{
  return SpiralForLock(p, bCheckPass, nProfile, [&](const Point& c) { return CheckDestlockAt(c, 0, nExtraRadius); });
}

Point FindDestlockablePointNearObject(GameObject* pObject, const Point& p, bool bCheckPass, int32_t nProfile)
{
  return SpiralForLock(p, bCheckPass, nProfile,
                       [&](const Point& c) { return CheckDestlockForObject(pObject, c); });
}

// The allocation may fail and leave m_pInner null, which is why the methods test it before use.
// The inner search receives this object as its tester and must not outlive it.
DestlockPF::DestlockPF(Realm* pRealm) : m_pInner(new (std::nothrow) AStarPathfinder(pRealm, this)) {}

DestlockPF::~DestlockPF() = default;

// Takes ownership of pPath: it ends up inside the wrapper or is deleted when the wrapper cannot be
// allocated. Null means no route in either case.
IPath* DestlockPF::Wrap(IPath* pPath, GameObject* pObject, int32_t nProfile)
{
  if (!pPath)
    return nullptr;
  // Sets the owner of the inner path only; the wrapper has an owner field of its own, which
  // UpdateLock reads to choose its lock test.
  if (pObject)
    pPath->SetOwner(pObject);
  IPath* pWrapped = new (std::nothrow) DestlockPath(this, pPath, nProfile);
  if (!pWrapped)
    delete pPath;
  return pWrapped;
}

IPath* DestlockPF::FindPath(GameObject* pObject, const Point& start, const Point& target, int32_t nMaxRange,
                            int32_t nMinRange)
{
  if (!m_pInner)
    return nullptr;
  return Wrap(m_pInner->FindPath(pObject, start, target, nMaxRange, nMinRange), pObject, pObject ? GetPathProfile(*pObject) : 0);
}

IPath* DestlockPF::FindPath(GameObject* pObject, const Point& start, const Point* pFirst, const Point* pEnd)
{
  if (!m_pInner)
    return nullptr;
  return Wrap(m_pInner->FindPath(pObject, start, pFirst, pEnd), pObject, pObject ? GetPathProfile(*pObject) : 0);
}

IPath* DestlockPF::FindPath(const Point& start, const Point* pFirst, const Point* pEnd, int32_t nRadius,
                            int32_t nProfile)
{
  return m_pInner ? Wrap(m_pInner->FindPath(start, pFirst, pEnd, nRadius, nProfile), nullptr, nProfile) : nullptr;
}

IPath* DestlockPF::FindPath(const Point& start, const Point& target, int32_t nRadius, int32_t nProfile,
                            int32_t nMaxRange, int32_t nMinRange, int32_t nMaxHeightDiff)
{
  return m_pInner ? Wrap(m_pInner->FindPath(start, target, nRadius, nProfile, nMaxRange, nMinRange, nMaxHeightDiff),
                         nullptr, nProfile)
                  : nullptr;
}

bool DestlockPF::IsAcceptableDestination(const Point& p, GameObject* pObject, int32_t nRadius, int32_t nProfile)
{
  // With an object, its own profile and radius decide and the two passed numbers are ignored.
  return pObject ? CheckDestlockForObject(pObject, p) : CheckDestlockAt(p, nProfile, nRadius);
}

void DestlockPF::OnBoxChanged(const Corvel::Box& box)
{
  if (m_pInner)
    m_pInner->OnBoxChanged(box);
}

Corvel::ErrorCategory DestlockPF::Persist(Corvel::IPersistStream* pStream)
{
  pStream->Checkpoint("DestlockPF");
  Corvel::IPersistent* pObject = m_pInner.get();
  if (pStream->IsWriting())
    return pStream->PersistObject(pObject);
  bool bNew = false;
  auto err = Corvel::ReadOwnedObject(pStream, pObject, bNew);
  AStarPathfinder* pInner = dynamic_cast<AStarPathfinder*>(pObject);
  // The inner search must be new from this read because the unique_ptr will own it; an object
  // already held elsewhere would get a second owner. A stored null is accepted and leaves this
  // pathfinder without an inner search.
  if (!err && pObject && (!pInner || !bNew))
    err = Corvel::SetError(Err::FileCorrupt, "%s", "destination-lock pathfinder: inner search of another kind");
  if (err) {
    // Only an object created by this read may be deleted; the current inner search stays in place
    // on failure.
    if (bNew)
      delete pObject;
    return err;
  }
  m_pInner.reset(pInner);
  if (m_pInner)
    m_pInner->SetTester(this);
  return nullptr;
}

} // namespace Pelgin
