// Object boxes, spheroid contacts and segment queries.
#include "Pelgin/collide/colObjectCollide.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/collide/colMapVisitors.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3F;

// Answers box, spheroid and segment queries against objects, given directly or found on the
// realm's map. Box queries turn the query point into the object's axes, where the collision box is
// upright, and go from cheap rejections to exact geometry. The map queries build an area around
// the input and pass it with a visitor to EnumObjects, then read the visitor's result. Segments
// meet the terrain first, and its hits sit in the result slots before the objects are visited.
constexpr int32_t kNoDistance = 0x7fffffff;
// Widens the map areas of both queries below: segments spanning x 0 to 1000 search from -30000 to
// 31000.
constexpr int32_t kObjectReach = 30000;

// p turned about the frame's axis by nAngle; a missing height turns as 0
// and stays missing.
Point Turn(const ObjectFrame& frame, int32_t nAngle, const Point& p)
{
  Point in(p.x, p.y, p.HasZ() ? p.z : 0), out = in;
  if (nAngle % Corvel::AngleFullTurn != 0)
    Corvel::RotateAxisAngle(frame.axis, nAngle, in, out);
  if (!p.HasZ())
    out.z = InvalidZ;
  return out;
}

Vec3F ObjectVec(const Point& p) { return Vec3F{float(p.x), float(p.y), p.HasZ() ? float(p.z) : 0.0f}; }

// The argument is 64 bits wide, so squares of map distances do not overflow as 32-bit products
// would.
int64_t Sq(int64_t v) { return v * v; }

// Where the object stands for a box query: the prediction, else its
// visual position; false for an unplaced object without prediction.
bool QueryFrame(GameObject* pObject, const Point* pPredicted, ObjectFrame& frame)
{
  frame = GetObjectFrame(*pObject);
  if (pPredicted) {
    // A prediction replaces the position only; turn and scale stay those of the object now.
    frame.pos = *pPredicted;
    return true;
  }
  return pObject->m_pos != InvalidPos && frame.pos != InvalidPos;
}

// Bit 0 of i picks the max x, bit 1 the max y and bit 2 the max z, so corner 5 is (max, min, max).
// The face loop of the spheroid test relies on this numbering.
Point Corner(const Box& b, int i)
{
  return Point(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
}

} // namespace

SpheroidBoxStats& GetSpheroidBoxStats()
{
  // Each thread counts for itself, so the counters need no lock, and the reference reaches the
  // calling thread's counts alone.
  thread_local SpheroidBoxStats s_Stats;
  return s_Stats;
}

Box GetObjectCollisionBox(GameObject* pObject, const Point* pGrowth)
{
  Box box;
  uint32_t uKinds = 0;
  GetObjectSurfacesBox(pObject, pObject->m_state, box, uKinds);
  // A surfaces box without extent falls back to the entity's box for the state.
  if (box.min == box.max) {
    if (Entity* pEntity = pObject->GetEntity())
      pEntity->GetStateBBox(pObject->m_state, box.min, box.max);
  }
  if (pObject->m_gameFlags & gofMirrored)
    box = Box(Point(box.min.x, Corvel::WrapNeg(box.max.y), box.min.z), Point(box.max.x, Corvel::WrapNeg(box.min.y), box.max.z));
  box = box.Scale(GetObjectFrame(*pObject).nScale).Divide(100);
  // Growth comes after scaling and is not scaled itself: a limit of 40 at 150 percent, grown by
  // 10, ends at 70.
  if (pGrowth)
    box.Inflate(*pGrowth);
  return box;
}

// Narrows down in steps: bounding sphere, box grown by the larger radius, a sure hit near the box,
// an axis test for tall spheroids, and last the exact distance to the box's faces. A motion
// enlarges both sphere and box.
bool SpheroidTouchesObjectBox(GameObject* pObject, const Point* pPredicted, const Point& centre, int32_t r, int32_t h,
                              const Point* pMotion)
{
  SpheroidBoxStats& stats = GetSpheroidBoxStats();
  ++stats.uCalls;
  if (!pObject || centre == kNoHit)
    return false;
  const int64_t R = std::max(r, h);
  Point S;
  int32_t nRs = 0;
  pObject->GetBSphere(S, nRs);
  int64_t Rs = nRs;
  if (pPredicted) {
    Point visual = pObject->GetVisualTransform(pObject->GetTime(), false);
    // The sphere is moved by the same offset that takes the object from its visual to its
    // predicted position.
    S += *pPredicted - visual;
  }
  if (pMotion)
    Rs += pMotion->Len();
  const Point d = centre - S;
  if (d.Len2() >= uint64_t(Sq(R + Rs)))
    return false;
  // Sideways the spheroid reaches only r, which is tighter for a tall one: with r 30, h 90 and Rs
  // 50, a level distance of 100 passes the limit of 140 above but fails 80 here.
  if (Sq(int64_t(d.x)) + Sq(int64_t(d.y)) >= Sq(Rs + r))
    return false;

  ObjectFrame frame;
  if (!QueryFrame(pObject, pPredicted, frame))
    return false;
  const Box B = GetObjectCollisionBox(pObject, pMotion);
  const Point Q = Turn(frame, -frame.nAngle, centre - frame.pos);
  Box outer = B;
  outer.InflateBy(int32_t(R));
  if (!outer.Point3DInside(Q))
    return false;
  // Growing by k on three axes moves a corner by k times the root of 3, which stays within the
  // smaller radius: 30 gives 17, about 29.4 away. A centre inside this box therefore touches.
  const int32_t k = int32_t(std::floor(double(std::min(r, h)) / std::sqrt(3.0)));
  Box inner = B;
  inner.InflateBy(k);
  if (inner.Point3DInside(Q))
    return true;
  if (h > r && centre.HasZ()) {
    // A tall spheroid fits inside a capsule of radius r around the line from U to L. If both ends
    // lie beyond the same side of the box grown by r, it cannot touch.
    const Point U = Turn(frame, -frame.nAngle, centre + Point(0, 0, h - r) - frame.pos);
    const Point L = Turn(frame, -frame.nAngle, centre - Point(0, 0, h - r) - frame.pos);
    Box Br = B;
    Br.InflateBy(r);
    const int32_t u[3] = {U.x, U.y, U.z}, l[3] = {L.x, L.y, L.z};
    const int32_t lo[3] = {Br.min.x, Br.min.y, Br.min.z}, hi[3] = {Br.max.x, Br.max.y, Br.max.z};
    for (int a = 0; a < 3; ++a) {
      if ((lo[a] > u[a] && lo[a] > l[a]) || (hi[a] <= u[a] && hi[a] <= l[a]))
        return false;
    }
  }
  // Exact: squeeze heights by r / h so that the spheroid becomes a sphere.
  ++stats.uExact;
  const float f = h ? float(r) / float(h) : 1.0f;
  Vec3F q = ObjectVec(centre - frame.pos);
  q.z *= f;
  const float r2 = float(r) * float(r);
  Vec3F corners[8];
  for (int i = 0; i < 8; ++i) {
    // Corners are turned to world axes before the squeeze because the spheroid stands upright in
    // the world. Like q, they are relative to the frame's position.
    corners[i] = ObjectVec(Turn(frame, frame.nAngle, Corner(B, i)));
    corners[i].z *= f;
  }
  const int32_t qa[3] = {Q.x, Q.y, Q.z};
  const int32_t lo[3] = {B.min.x, B.min.y, B.min.z}, hi[3] = {B.max.x, B.max.y, B.max.z};
  // The nearest box point lies on a face that has the centre on its outer side, so at most three
  // faces are tested and axes within range are skipped.
  for (int a = 0; a < 3; ++a) {
    int nBase;
    if (qa[a] < lo[a])
      nBase = 0;
    else if (qa[a] > hi[a])
      nBase = 1 << a;
    else
      continue;
    // Walks around the face and splits it along the diagonal c0 to c2: the max y face has corners
    // 2, 6, 7 and 3.
    const int b1 = 1 << ((a + 1) % 3), b2 = 1 << ((a + 2) % 3);
    const Vec3F& c0 = corners[nBase];
    const Vec3F& c1 = corners[nBase | b1];
    const Vec3F& c2 = corners[nBase | b1 | b2];
    const Vec3F& c3 = corners[nBase | b2];
    for (const Vec3F* tri : {&c1, &c3}) {
      Vec3F p = Corvel::ClosestPointOnTriangle(q, c0, *tri, c2);
      Vec3F dd{q.x - p.x, q.y - p.y, q.z - p.z};
      if (dd.x * dd.x + dd.y * dd.y + dd.z * dd.z < r2)
        return true;
    }
  }
  return false;
}

// Measures in the object's axes from the point to the box, 0 inside. kNoDistance stands for a null
// or unplaced object and for a distance too large to return.
int32_t DistanceToObjectBox(GameObject* pObject, const Point& point, const Point* pPredicted, const Point* pGrowth)
{
  if (!pObject)
    return kNoDistance;
  ObjectFrame frame;
  if (!QueryFrame(pObject, pPredicted, frame))
    return kNoDistance;
  const Box B = GetObjectCollisionBox(pObject, pGrowth);
  const Point Q = Turn(frame, -frame.nAngle, point - frame.pos);
  // The upper limit is exclusive: for 0 to 100, 99 gives 0, 100 gives 1 and -5 gives 5.
  auto gap = [](int32_t q, int32_t lo, int32_t hi) -> int64_t {
    if (q < lo)
      return int64_t(lo) - q;
    if (int64_t(q) > int64_t(hi) - 1)
      return int64_t(q) - (int64_t(hi) - 1);
    return 0;
  };
  const int64_t dx = gap(Q.x, B.min.x, B.max.x), dy = gap(Q.y, B.min.y, B.max.y);
  const int64_t dz = Q.HasZ() && B.min.HasZ() && B.max.HasZ() ? gap(Q.z, B.min.z, B.max.z) : 0;
  for (int64_t g : {dx, dy, dz}) {
    // Bounding each gap keeps its square within int64_t and the sum of three within uint64_t.
    if (g < -0x7ffffffe || g > 0x7ffffffe)
      return kNoDistance;
  }
  const uint64_t d = Corvel::ISqrt64(uint64_t(dx * dx) + uint64_t(dy * dy) + uint64_t(dz * dz));
  return d < uint64_t(kNoDistance) ? int32_t(d) : kNoDistance;
}

void CollideSphereWithObjects(const Point& centre, int32_t r, int32_t h, const Point& direction,
                              std::vector<GameObject*>& objects, Point& normal, bool bIncludeWalkable)
{
  // Set before the early return, so without a map the caller still gets a zero normal.
  normal = Point(0, 0, InvalidZ);
  IMap* pMap = GetRealmMap();
  if (!pMap || centre == kNoHit)
    return;
  CMapAreaCircle area(centre, std::max(r, h) + kObjectReach);
  EnumCollectCollisionNorm collision(centre, r, h, direction, 0, objects);
  pMap->EnumObjects(&area, collision);
  normal = collision.GetResult();
  if (bIncludeWalkable) {
    // The walk surfaces add to objects but not to normal. The list is not checked for duplicates,
    // so an object touched in both passes appears twice.
    EnumCollectCollisionNorm walkable(centre, r, h, direction, 2, objects);
    pMap->EnumObjects(&area, walkable);
  }
}

bool CollideSegments(const std::vector<Point>& points, int32_t nMode, int32_t& nCount, std::vector<Point>& results)
{
  nCount = 0;
  const size_t nSegments = points.size() / 2;
  // Filled before the size check, so even too few points leave the slots in a defined state.
  results.assign(nMode == csmAny ? 1 : nSegments, kNoHit);
  if (points.size() < 2)
    return false;
  bool bTerrain = false;
  if (const Terrain* pTerrain = GetTerrain(); pTerrain && pTerrain->IsInitialised()) {
    for (size_t i = 0; i < nSegments; ++i) {
      const Point& a = points[2 * i];
      const Point& b = points[2 * i + 1];
      // A segment without heights cannot meet the ground.
      if (!a.HasZ() || !b.HasZ())
        continue;
      Vec3F hit;
      Vec3F o = ObjectVec(a), v = ObjectVec(b - a);
      if (!pTerrain->IntersectRay(hit, o, v, pTerrain->m_nMapWidth, pTerrain->m_nMapHeight))
        continue;
      Point h(Corvel::TruncToInt32(hit.x), Corvel::TruncToInt32(hit.y), Corvel::TruncToInt32(hit.z));
      if (nMode == csmAny) {
        results[0] = h;
        return true;
      }
      // The visitor finds this slot taken: All passes over the segment, while Nearest and Camera
      // replace the point only with one closer to the start.
      results[i] = h;
      bTerrain = true;
    }
  }
  if (IMap* pMap = GetRealmMap()) {
    Box box(points[0], points[1]);
    // Sorted per axis, since a segment may run in either direction.
    box.min = Point::Min(points[0], points[1]);
    box.max = Point::Max(points[0], points[1]);
    for (const Point& p : points)
      box.AddPoint(p);
    box.Inflate(Point(kObjectReach, kObjectReach, kObjectReach));
    CMapAreaBox area(box);
    EnumCollectSegmentsCollision visitor(points, results, nMode);
    pMap->EnumObjects(&area, visitor);
    nCount = visitor.m_nCount;
  }
  if (bTerrain)
    return true;
  if (nMode == csmAll)
    return nCount == int32_t(results.size());
  return nCount != 0;
}

} // namespace Pelgin
