// The movement step: keeping or planning a unit's path, one segment along
// it, the move itself and the sidestep around other walkers.
#include "Pelgin/pf/pfMove.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/pf/pfPath.h"
#include "Pelgin/pf/pfSettings.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kNoAvoid = std::numeric_limits<int32_t>::min();
constexpr int32_t kSpeedZeroWait = 1000000;  // ms a unit at speed 0 "needs" for any move
constexpr int32_t kNearSeconds = 4;          // smart destination locks start this far out
constexpr int32_t kKeepAngle = 10;           // degrees a target may drift and keep the path
constexpr int32_t kFullTurn = 21600;
constexpr int32_t kHalfTurn = 10800;

int32_t* Words(GameObject& object) { return object.m_pEx->m_movement; }
const int32_t* Words(const GameObject& object) { return object.Ex().m_movement; }

bool IsDone(const GameObject& object) { return object.IsDone(); }

IPathfinder* Pathfinder(int32_t nIndex)
{
  Realm* pRealm = GetRealm();
  return pRealm ? pRealm->GetPathfinder(nIndex) : nullptr;
}

Point VisualPos(const GameObject& object) { return object.GetVisualTransform(object.GetTime(), false); }

// Distance over speed, truncated toward zero, below four seconds; a unit
// that does not move is never near.
bool IsNear(int64_t nDistance, int32_t nSpeed)
{
  if (nSpeed == 0)
    return false;
  return nDistance / nSpeed < kNearSeconds;
}

bool IsDestlockPath(const IPath& path) { return path.GetDestlockObject() != nullptr; }

bool NeedsNewPath(const GameObject& object, const IPath* pPath)
{
  return !pPath || pPath->NeedsRepath() || (Words(object)[mvFlags] & mfStraightLine);
}

// Plans with the pathfinder the mode picks and makes the result the
// object's path; the old path is gone first, so its lock marker is out of
// the way of the new search.
template <class Find>
bool Plan(GameObject& object, bool bDestlock, Find find)
{
  ClearObjectPath(object);
  IPathfinder* pPathfinder = Pathfinder(bDestlock ? Realm::kDestlockPF : Realm::kAStarPF);
  IPath* pPath = pPathfinder ? find(*pPathfinder) : nullptr;
  if (!pPath)
    return false;
  object.SetPath(pPath);
  return true;
}

// The pathfinder a plan uses: smart mode chooses by nearness, else bit 0x1.
bool UseDestlock(int32_t nFlags, bool bNear)
{
  return (nFlags & 0x2) ? bNear : (nFlags & 0x1) != 0;
}

bool InRange(int64_t d, int32_t nMinRange, int32_t nMaxRange) { return d >= nMinRange && d <= nMaxRange; }

bool HasOneTarget(const IPath& path, const Point*& pTarget)
{
  const Point *pFirst = nullptr, *pEnd = nullptr;
  path.GetTargets(pFirst, pEnd);
  pTarget = pFirst;
  return pFirst && pEnd == pFirst + 1;
}

// A move's time at the speed; the square of the distance is 3D only when
// both points have a height.
int32_t MoveDuration(const Point& from, const Point& to, int32_t nSpeed)
{
  int64_t nLength = int64_t(Corvel::ISqrt64(to.Dist2(from)));
  return int32_t(std::clamp<int64_t>(nLength * 1000 / nSpeed, 0, std::numeric_limits<int32_t>::max()));
}

} // namespace

IPath* GetObjectPath(const GameObject& object)
{
  IObjectPath* pPath = object.Ex().m_pPath;
  return pPath ? pPath->AsPath() : nullptr;
}

void ClearObjectPath(GameObject& object)
{
  if (!IsDone(object))
    object.SetPath(nullptr);
}

bool StepToObject(GameObject& object, GameObject& target, int32_t nMinRange, int32_t nMaxRange)
{
  if (!object.GetEx())
    return false;
  int32_t* pWords = Words(object);
  Point P = VisualPos(object);
  Point Q = (pWords[mvFlags] & mfUseVisualPos) ? VisualPos(target) : target.m_pos;
  int32_t nSpeed = pWords[mvSpeed];
  bool bNear = IsNear(int64_t(P.Dist2D(Q)) - nMaxRange, nSpeed);
  IPath* pPath = GetObjectPath(object);
  bool bNew = NeedsNewPath(object, pPath);
  if (!bNew && !InRange(Q.Dist2D(pPath->GetEndPoint()), nMinRange, nMaxRange)) {
    const Point* pTarget = nullptr;
    bool bKeep = pPath->GetMinRange() == nMinRange && pPath->GetMaxRange() == nMaxRange &&
                 pPath->GetMaxHeightDiff() == pWords[mvZTolerance] && HasOneTarget(*pPath, pTarget) &&
                 std::abs(Corvel::AngleDiff2D(Q - P, *pTarget - P)) <= kKeepAngle;
    if (bKeep && (pWords[mvFlags] & 0x2) && bNear && !IsDestlockPath(*pPath))
      bKeep = false;
    bNew = !bKeep;
  }
  pWords[mvFlags] &= ~mfStraightLine;
  if (!bNew)
    return true;
  return Plan(object, UseDestlock(pWords[mvFlags], bNear),
              [&](IPathfinder& pf) { return pf.FindPath(&object, P, Q, nMaxRange, nMinRange); });
}

bool StepToPoint(GameObject& object, const Point& target, int32_t nMinRange, int32_t nMaxRange)
{
  if (!object.GetEx())
    return false;
  int32_t* pWords = Words(object);
  Point P = VisualPos(object);
  int32_t nSpeed = pWords[mvSpeed];
  bool bNear = IsNear(int64_t(target.Dist2D(P)) - nMaxRange, nSpeed);
  IPath* pPath = GetObjectPath(object);
  bool bNew = NeedsNewPath(object, pPath);
  if (!bNew) {
    Point end = pPath->GetEndPoint();
    int64_t d = target.HasZ() && end.HasZ() ? int64_t(Corvel::ISqrt64(target.Dist2(end))) : target.Dist2D(end);
    if (!InRange(d, nMinRange, nMaxRange)) {
      const Point* pTarget = nullptr;
      bNew = !(HasOneTarget(*pPath, pTarget) && pTarget->Equal2D(target));
    } else if (pWords[mvFlags] & 0x2) {
      bNew = IsDestlockPath(*pPath) ? !bNear : bNear;
    }
  }
  pWords[mvFlags] &= ~mfStraightLine;
  if (!bNew)
    return true;
  return Plan(object, UseDestlock(pWords[mvFlags], bNear),
              [&](IPathfinder& pf) { return pf.FindPath(&object, P, target, nMaxRange, nMinRange); });
}

bool StepToPoints(GameObject& object, const Point* pFirst, const Point* pEnd)
{
  if (!object.GetEx() || pFirst >= pEnd)
    return false;
  int32_t* pWords = Words(object);
  Point P = VisualPos(object);
  int32_t nSpeed = pWords[mvSpeed];
  IPath* pPath = GetObjectPath(object);
  bool bNew = NeedsNewPath(object, pPath);
  if (!bNew) {
    const Point *pTargets = nullptr, *pTargetsEnd = nullptr;
    pPath->GetTargets(pTargets, pTargetsEnd);
    bNew = !pTargets || pTargetsEnd - pTargets != pEnd - pFirst;
    for (ptrdiff_t i = 0; !bNew && i < pEnd - pFirst; ++i)
      bNew = !pTargets[i].Equal2D(pFirst[i]);
    if (!bNew && nSpeed != 0 && (pWords[mvFlags] & 0x2) && !IsDestlockPath(*pPath))
      bNew = IsNear(pPath->GetEndPoint().Dist2D(P), nSpeed);
  }
  pWords[mvFlags] &= ~mfStraightLine;
  if (!bNew)
    return true;
  bool bNear = false;
  for (const Point* p = pFirst; p < pEnd && !bNear; ++p)
    bNear = IsNear(P.Dist2D(*p), nSpeed);
  return Plan(object, UseDestlock(pWords[mvFlags], bNear),
              [&](IPathfinder& pf) { return pf.FindPath(&object, P, pFirst, pEnd); });
}

bool StepStraightTo(GameObject& object, const Point& target)
{
  if (!object.GetEx())
    return false;
  int32_t* pWords = Words(object);
  IPath* pPath = GetObjectPath(object);
  // A path that filled in the height of a target given without one still
  // leads there.
  bool bKeep = (pWords[mvFlags] & mfStraightLine) && pPath;
  if (bKeep) {
    Point end = pPath->GetEndPoint();
    bKeep = end.Equal2D(target) && (end.z == target.z || target.z == InvalidZ);
  }
  pWords[mvFlags] |= mfStraightLine;
  if (bKeep)
    return true;
  Point start = (pWords[mvFlags] & mfUseVisualPos) ? VisualPos(object) : object.m_pos;
  IPathfinder* pPathfinder = Pathfinder(Realm::kStraightLinePF);
  IPath* pNew = pPathfinder ? pPathfinder->FindPath(&object, start, &target, &target + 1) : nullptr;
  if (!pNew)
    return false;
  object.SetPath(pNew);
  return true;
}

int32_t StepMoveTo(GameObject& object, const Point& to, int32_t nDuration)
{
  int32_t now = object.GetTime();
  if (!object.GetEx())
    return Corvel::WrapAdd(now, kSpeedZeroWait);
  int32_t* pWords = Words(object);
  int32_t nSpeed = pWords[mvSpeed];
  if (nSpeed == 0)
    return Corvel::WrapAdd(now, kSpeedZeroWait);
  if (nSpeed == -1) {
    pWords[mvMoveEnd] = now;
    object.SetPos(to, now, 0);
    return now;
  }
  Point from = VisualPos(object);
  if (nDuration == -1)
    nDuration = nSpeed > 0 ? MoveDuration(from, to, nSpeed) : 0;
  nDuration = std::max(nDuration, 0);
  int32_t nEnd = Corvel::WrapAdd(now, nDuration);
  pWords[mvMoveEnd] = nEnd;
  int32_t nRotation = pWords[mvRotationTime];
  // A move that goes nowhere keeps the heading the unit has.
  if (nRotation != std::numeric_limits<int32_t>::max() && !to.Equal2D(from)) {
    int32_t a = Corvel::ATan2(Corvel::WrapSub(to.y, from.y), Corvel::WrapSub(to.x, from.x));
    if (a < 0)
      a += kFullTurn;
    int32_t nTurn = nRotation;
    if (nRotation < 0) {
      int64_t d = int64_t(a) - object.GetVisualAngle(now);
      while (d > kHalfTurn)
        d -= kFullTurn;
      while (d < -kHalfTurn)
        d += kFullTurn;
      nTurn = int32_t(std::min<int64_t>(std::llabs(d * -1000 / nRotation), std::numeric_limits<int32_t>::max()));
    }
    object.SetAngle(a, now, nTurn);
  }
  object.SetPos(to, now, nDuration);
  return nEnd;
}

namespace {

// Whether the segment's distance to p, as DistSegmentToPt2D gives it, is at
// least n, told from the segment's bounding box without the nearest point's
// divisions; false when that does not settle it. The bound holds because the
// nearest point lies in the box and the rounded root never falls as its
// argument grows; far points, whose distances DistSegmentToPt2D cannot hold
// in 32 bits, are never settled here.
bool SurelyAtLeast(const Point& a, const Point& b, const Point& p, int64_t n)
{
  constexpr int64_t kFar = int64_t(1) << 30;
  const int64_t ex = int64_t(b.x) - a.x, ey = int64_t(b.y) - a.y, px = int64_t(p.x) - a.x, py = int64_t(p.y) - a.y;
  if (std::llabs(ex) >= kFar || std::llabs(ey) >= kFar || std::llabs(px) >= kFar || std::llabs(py) >= kFar)
    return false;
  if (n <= 0)
    return true;
  const int64_t bx = std::max({int64_t(0), std::min<int64_t>(0, ex) - px, px - std::max<int64_t>(0, ex)});
  const int64_t by = std::max({int64_t(0), std::min<int64_t>(0, ey) - py, py - std::max<int64_t>(0, ey)});
  const int64_t d2 = bx * bx + by * by;
  if (n > 65536)
    return false;
  // Below 2^32 the root is exact; above it is at least 65536.
  return d2 >= (int64_t(1) << 32) || d2 >= n * n;
}

// DistSegmentToPt2D(a, b, p) < n without the root where it is exact.
bool PassesWithin(const Point& a, const Point& b, const Point& p, int64_t n)
{
  const int64_t d2 = Corvel::DistSegmentToPt2D2(a, b, p);
  if (uint64_t(d2) >> 32)
    return Corvel::DistSegmentToPt2D(a, b, p) < n;
  return n > 0 && (n >= 65536 || d2 < n * n);
}

} // namespace

namespace {

// Coordinates and steps below 2^28 keep the sums and squares of the agent
// pruning exact in 64 bits, with no wrapping in the moves' ends.
constexpr int64_t kPruneLimit = int64_t(1) << 28;

bool IsPrunable(const Point& p) { return std::llabs(p.x) < kPruneLimit && std::llabs(p.y) < kPruneLimit; }

// The score's overlap term comes from the closest walker only when that one
// overlaps (clearance below 0), as long as every pair's radii sum above -1:
// then the closest clearance of 0 or more adds nothing, and any walker
// surely that clear can be passed over. Negative radii keep every walker.
bool OverlapOnlyCounts(const NearbyAgent& self, const NearbyAgentTable& table)
{
  for (int32_t i = 0; i < table.nCount; ++i)
    if (int64_t(table.agents[i].nRadius) + self.nRadius + 1 <= 0)
      return false;
  return true;
}

// The candidate steps' extent: the least and greatest x and y among them.
struct StepBounds
{
  Point low, high;
};

// The walkers of the table that one of the candidate steps may bring within
// both radii, in the table's order; all of them when that is not surely
// told. A candidate's move against a walker runs from self's position to
// the step less the walker's own running move, and the measure's nearest
// point lies within that segment's box, so within the box of all the
// candidates' segments: a walker at least both radii from that box keeps a
// clearance of 0 or more from every candidate.
int32_t PickRelevant(const NearbyAgent& self, const StepBounds& steps, const NearbyAgent** ppOut)
{
  const NearbyAgentTable& table = GetNearbyAgents();
  const bool bPrune = IsPrunable(self.pos) && IsPrunable(steps.low) && IsPrunable(steps.high) &&
                      OverlapOnlyCounts(self, table);
  int32_t nCount = 0;
  for (int32_t i = 0; i < table.nCount; ++i) {
    const NearbyAgent& a = table.agents[i];
    if (bPrune && IsPrunable(a.pos) && IsPrunable(a.interpStep)) {
      const int64_t px = int64_t(a.pos.x) - self.pos.x, py = int64_t(a.pos.y) - self.pos.y;
      const int64_t x0 = std::min<int64_t>(0, int64_t(steps.low.x) - a.interpStep.x);
      const int64_t x1 = std::max<int64_t>(0, int64_t(steps.high.x) - a.interpStep.x);
      const int64_t y0 = std::min<int64_t>(0, int64_t(steps.low.y) - a.interpStep.y);
      const int64_t y1 = std::max<int64_t>(0, int64_t(steps.high.y) - a.interpStep.y);
      const int64_t bx = std::max({int64_t(0), x0 - px, px - x1}), by = std::max({int64_t(0), y0 - py, py - y1});
      const int64_t nRadii = int64_t(a.nRadius) + self.nRadius;
      if (nRadii <= 0 || (nRadii < kPruneLimit && bx * bx + by * by >= nRadii * nRadii))
        continue;
    }
    ppOut[nCount++] = &a;
  }
  return nCount;
}

// ScoreAvoidCandidate over the picked walkers (see PickRelevant).
int64_t ScoreOver(const NearbyAgent& self, const Point& step, const NearbyAgent* const* ppAgents, int32_t nAgents,
                  bool bOverlapOnly)
{
  int64_t nClosest = std::numeric_limits<int64_t>::max();
  int64_t nOverlap = 0;
  for (int32_t i = 0; i < nAgents; ++i) {
    const NearbyAgent& a = *ppAgents[i];
    Point end = self.pos + step - a.interpStep;
    // Only a closer walker changes the answer: one the box keeps as far
    // as the closest so far (or, when only overlaps count, as clear of
    // self) is passed over.
    const int64_t nRadii = int64_t(a.nRadius) + self.nRadius;
    const int64_t nBar = bOverlapOnly ? std::min<int64_t>(nClosest, 0) : nClosest;
    if ((i > 0 || bOverlapOnly) && SurelyAtLeast(self.pos, end, a.pos, nBar + nRadii))
      continue;
    int64_t c = int64_t(Corvel::DistSegmentToPt2D(self.pos, end, a.pos)) - a.nRadius - self.nRadius;
    if (c < nClosest) {
      nClosest = c;
      nOverlap = c * -4096 / (int64_t(a.nRadius) + self.nRadius + 1);
    }
  }
  int64_t nDesired = self.pathStep.Len2D();
  int64_t nDeviation = (self.pathStep - step).Len2D();
  int64_t r = nDesired > 0 ? nDeviation * 32768 / nDesired : 0;
  if (nOverlap <= 0)
    return r;
  return r + 8 * (16777216 / std::max<int64_t>(1, 4096 - nOverlap));
}

} // namespace

int64_t ScoreAvoidCandidate(const NearbyAgent& self, const Point& step)
{
  const NearbyAgent* agents[kMaxNearbyAgents];
  const int32_t nAgents = PickRelevant(self, StepBounds{step, step}, agents);
  return ScoreOver(self, step, agents, nAgents, OverlapOnlyCounts(self, GetNearbyAgents()));
}

namespace {

// Fills the nearby-walker table with the path obstacles near the walker's
// running move.
void CollectAgents(Realm& realm, GameObject& object, const NearbyAgent& self, int32_t T)
{
  GetNearbyAgents().nCount = 0;
  int64_t nReach = int64_t(self.interpStep.Len2D()) + self.nRadius +
                   realm.GetPathfindSettings()->GetProfile(GetPathProfile(object)).nMaxRadius + 600;
  GameObject* pSelf = &object;
  // The step reads the others' positions, radii and running moves only.
  EnumNearbyAgents visitor(T, &pSelf, false);
  realm.GetMap()->EnumObjects(self.pos, self.pos + self.interpStep, int32_t(std::clamp<int64_t>(nReach, 0, INT32_MAX)),
                              visitor);
}

// The running move passes closer to a collected walker than both radii.
bool MoveCollides(const NearbyAgent& self)
{
  const NearbyAgentTable& table = GetNearbyAgents();
  for (int32_t i = 0; i < table.nCount; ++i) {
    const NearbyAgent& a = table.agents[i];
    Point end = self.pos + self.interpStep - a.interpStep;
    const int64_t nRadii = int64_t(a.nRadius) + self.nRadius;
    // Most walkers of the table are told apart by the move's box alone.
    if (!SurelyAtLeast(self.pos, end, a.pos, nRadii) && PassesWithin(self.pos, end, a.pos, nRadii))
      return true;
  }
  return false;
}

// Every segment from the centre no longer than nReach passes: the cells
// around it, one cell of margin for the walks along cell edges, lie in
// passable blocks. Tested once for all sidesteps of a step.
bool IsAreaSurelyPassable(const Terrain& terrain, uint32_t uMask, const Point& centre, int64_t nReach)
{
  if (centre.x - nReach < 0 || centre.y - nReach < 0 || centre.x + nReach > INT32_MAX || centre.y + nReach > INT32_MAX)
    return false;
  const int64_t kCell = 75;
  return AreCellsSurelyPassable(terrain, int32_t((centre.x - nReach) / kCell - 1), int32_t((centre.y - nReach) / kCell - 1),
                                int32_t((centre.x + nReach) / kCell + 1), int32_t((centre.y + nReach) / kCell + 1), uMask);
}

// The best of 14 sidesteps (two lengths, seven turns each) whose pass cells
// are all open; false when none is. The walkers no sidestep can come near
// are set aside once for all 14.
bool BestSidestep(const Terrain& terrain, uint32_t uMask, const NearbyAgent& self, Point& best)
{
  constexpr int32_t kSteps = 14;
  Point steps[kSteps];
  StepBounds bounds;
  for (int32_t k = 2, n = 0; k <= 3; ++k) {
    Point base = self.pathStep * k / 3;
    int32_t s = k == 2 ? 3600 : 2700;
    for (int32_t j = -3; j <= 3; ++j, ++n) {
      Point::Rotate2D(steps[n], base, j * s / 3);
      const Point& p = steps[n];
      bounds.low = n ? Point(std::min(bounds.low.x, p.x), std::min(bounds.low.y, p.y), InvalidZ) : p;
      bounds.high = n ? Point(std::max(bounds.high.x, p.x), std::max(bounds.high.y, p.y), InvalidZ) : p;
    }
  }
  const NearbyAgent* agents[kMaxNearbyAgents];
  const int32_t nAgents = PickRelevant(self, bounds, agents);
  const bool bOverlapOnly = OverlapOnlyCounts(self, GetNearbyAgents());
  bool bFound = false;
  int64_t nBest = 0;
  const bool bOpen = IsAreaSurelyPassable(terrain, uMask, self.pos, int64_t(self.pathStep.Len2D()) + 2);
  for (const Point& step : steps) {
    if (!bOpen && !IsPassSegmentClear(terrain, self.pos, self.pos + step, uMask))
      continue;
    int64_t nScore = ScoreOver(self, step, agents, nAgents, bOverlapOnly);
    if (!bFound || nScore < nBest) {
      bFound = true;
      nBest = nScore;
      best = step;
    }
  }
  return bFound;
}

} // namespace

void AvoidNearbyAgents(GameObject& object)
{
  int32_t T = object.GetTimeToPosInterpolationEnd();
  Realm* pRealm = GetRealm();
  IPath* pPath = GetObjectPath(object);
  if (T <= 0 || !pRealm || !pRealm->GetMap() || !pRealm->GetTerrain() || !pPath || !object.GetEx())
    return;
  NearbyAgent self;
  FillNearbyAgent(&object, self, T);
  // Short moves and the last few units need no sidestep.
  if (self.pos.Dist2D2(pPath->GetEndPoint()) < 100 || self.pathStep.Len2D() < 20)
    return;
  CollectAgents(*pRealm, object, self, T);
  int32_t* pWords = Words(object);
  if (!MoveCollides(self)) {
    pWords[mvAvoidX] = pWords[mvAvoidY] = kNoAvoid;
    return;
  }
  Point best;
  if (!BestSidestep(*pRealm->GetTerrain(), GetProfilePassMask(GetPathProfile(object)), self, best))
    return;
  // The sidestep ends when the planned move would have.
  Point to(Corvel::WrapAdd(self.pos.x, best.x), Corvel::WrapAdd(self.pos.y, best.y), InvalidZ);
  StepMoveTo(object, to, T);
  pWords[mvAvoidX] = to.x;
  pWords[mvAvoidY] = to.y;
}

namespace {

// Still walking the segment of an earlier step (nothing changed since and
// nothing else moved it); only a sidestep that already stands at the path's
// next point goes on at once.
bool IsSleepingOut(const GameObject& object, const IPath& path, int32_t now, int32_t nEnd)
{
  const int32_t* pWords = Words(object);
  if ((pWords[mvFlags] & kMovementChanged) || nEnd != pWords[mvMoveEnd] || Corvel::WrapSub(nEnd, now) <= 0)
    return false;
  const Point& p = object.m_pos;
  return !(p.Equal2D(path.GetPoint(0)) && p.x == pWords[mvAvoidX] && p.y == pWords[mvAvoidY]);
}

// Ends the running move where the object is seen and starts the next one
// along the path; false with the status when the path ended the walk.
bool FullStep(GameObject& object, IPath& path, int32_t now, int32_t& nArrivalOrStatus)
{
  int32_t* pWords = Words(object);
  object.SetAxis(Point(0, 0, 4096), now, 0);
  pWords[mvFlags] &= ~kMovementChanged;
  Point seen = object.GetVisualTransform(now, false);
  if (!((pWords[mvFlags] & mfStraightLine) && object.m_pos.z != InvalidZ))
    seen.z = InvalidZ;
  object.SetPos(seen, now, 0);
  Point next(0, 0, InvalidZ);
  int32_t nStatus = path.Advance(object.m_pos, next);
  if (nStatus != paWalk) {
    if (!(object.GetEnumFlags() & efResting))
      object.SetEnumFlags(efResting);
    ClearObjectPath(object);
    nArrivalOrStatus = nStatus;
    return false;
  }
  object.ClearEnumFlags(efResting);
  nArrivalOrStatus = StepMoveTo(object, next, -1);
  if ((pWords[mvFlags] & mfAvoidMask) == mfAvoidOn && !(pWords[mvFlags] & mfStraightLine))
    AvoidNearbyAgents(object);
  return true;
}

// The walk animation at the walk's rate.
void Animate(GameObject& object)
{
  const int32_t* pWords = Words(object);
  int32_t nWalk = pWords[mvWalkAnim];
  if (nWalk != -1 && nWalk != object.m_state)
    object.SetState(nWalk, 0, 100, 0);
  uint32_t uPercent = uint32_t(pWords[mvAnimSpeed]) / 10;
  if (uPercent != object.Ex().m_animSpeedModifier)
    object.SetAnimSpeedModifier(int32_t(std::min<uint32_t>(uPercent, 255)));
}

} // namespace

StepAnswer FollowPath(GameObject& object)
{
  IPath* pPath = GetObjectPath(object);
  if (!pPath || !object.GetEx())
    return {false, paFailed};
  int32_t now = object.GetTime();
  int32_t nArrival = Corvel::WrapAdd(now, object.GetTimeToPosInterpolationEnd());
  if (!IsSleepingOut(object, *pPath, now, nArrival) && !FullStep(object, *pPath, now, nArrival))
    return {false, nArrival};
  Animate(object);
  // The time left, cut into equal waits no longer than the longest sleep.
  int64_t t = int64_t(Corvel::WrapSub(nArrival, now));
  int64_t nSleep = std::max(Words(object)[mvMaxSleep], 1);
  int64_t nWait = t / (t / nSleep + 1);
  return {true, int32_t(std::max<int64_t>(nWait, 1))};
}

int PushStepAnswer(lua_State* L, const StepAnswer& answer)
{
  if (answer.bWalking)
    return LuaPushInt(L, answer.nValue);
  LuaPushBool(L, false);
  LuaPushInt(L, answer.nValue);
  return 2;
}

bool PathEndsBlocked(const GameObject& object)
{
  const IPath* pPath = GetObjectPath(object);
  if (!pPath || pPath->GetPointCount() > 2)
    return false;
  const int32_t* pWords = Words(object);
  if (pWords[mvAvoidX] == kNoAvoid && pWords[mvAvoidY] == kNoAvoid)
    return false;
  return object.m_pos.Dist2D2(pPath->GetEndPoint()) <= 600 * 600;
}

} // namespace Pelgin
