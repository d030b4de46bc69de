// The collision visitors of the object map.
#include "Pelgin/collide/colMapVisitors.h"

#include <algorithm>
#include <cmath>

#include "lua.hpp"
#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/collide/colObjectCollide.h"
#include "Pelgin/collide/colSweep.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3F;

// Tests map objects one at a time against a query shape and gathers the answer in the visitor or
// in vectors its caller owns, to be read once the enumeration is over. The point and spheroid
// visitors reject far objects by bounding sphere, then by local box, before fetching triangles for
// the exact test; an object attached to a parent skips those rejections. The segment visitor uses
// sphere tests alone and can stop the enumeration early, while the others run on through the
// remaining objects. The obstacle visitor leaves triangles to its base class and adds circles for
// units that pass a class check and an optional script filter.
Vec3F ToVec(const Point& p) { return Vec3F{float(p.x), float(p.y), p.z == InvalidZ ? 0.0f : float(p.z)}; }
Vec3F Sub(const Vec3F& a, const Vec3F& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3F Cross(const Vec3F& a, const Vec3F& b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
void AddTo(Vec3F& sum, const Vec3F& v) { sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z}; }

bool IsAttached(const GameObject& o) { return o.Ex().m_pParent != nullptr; }

// The bounding sphere; false when its radius is not positive.
bool GetSphere(const GameObject& o, Point& centre, int32_t& nRadius)
{
  o.GetBSphere(centre, nRadius);
  return nRadius > 0;
}

// Local surfaces box of the current state, mirrored and scaled; false without one.
bool ScaledSurfacesBox(GameObject* pObject, Box& box)
{
  uint32_t uKinds = 0;
  if (!GetObjectSurfacesBox(pObject, pObject->m_state, box, uKinds))
    return false;
  // Mirroring negates y, so the two limits also change places to keep min below max: a y range of
  // 10 to 40 becomes -40 to -10.
  if (pObject->m_gameFlags & gofMirrored)
    box = Box(Point(box.min.x, Corvel::WrapNeg(box.max.y), box.min.z), Point(box.max.x, Corvel::WrapNeg(box.min.y), box.max.z));
  // The scale is a percentage, so the division follows the multiplication: at 150 a limit of 40
  // becomes 60.
  box = box.Scale(GetObjectFrame(*pObject).nScale).Divide(100);
  return true;
}

// The world offset d in the object's frame (turned by -angle); a missing
// height turns as 0 and stays missing.
Point ToObjectFrame(const ObjectFrame& frame, const Point& d)
{
  Point in(d.x, d.y, d.HasZ() ? d.z : 0), out = in;
  // Whole turns leave the point as it is, so the rotation is skipped and out keeps its copy of in.
  if (frame.nAngle % Corvel::AngleFullTurn != 0)
    Corvel::RotateAxisAngle(frame.axis, -frame.nAngle, in, out);
  if (!d.HasZ())
    out.z = InvalidZ;
  return out;
}

} // namespace

// Compares centre distances first and needs the squeezed test only for a spheroid taller than it
// is wide: with H <= R the two limits below are equal and one of them decides.
bool SphereTouchesSpheroid(const Point& centre, int32_t R, int32_t H, const Point& c, int32_t r)
{
  Point d = centre - c;
  double D2 = double(d.Len2());
  double maxR = double(std::max(R, H)) + r;
  if (D2 >= maxR * maxR)
    return false;
  if (D2 < (double(R) + r) * (double(R) + r))
    return true;
  double len = std::sqrt(D2);
  // Moves from the sphere's centre towards the spheroid's by r, then squeezes the height by R / H
  // and compares with R. With R 30, H 60, r 10 and the sphere 65 straight above, the point lies at
  // 55, squeezes to 27.5 and touches; 45 to the side it lies at 35 and does not.
  double k = 1.0 - double(r) / len;
  double px = d.x * k, py = d.y * k, pz = d.HasZ() ? d.z * k * (H ? double(R) / H : 1.0) : 0.0;
  return px * px + py * py + pz * pz < double(R) * R;
}

// ---- nearest collision to a point

EnumGetNearsetCollisionToPoint::EnumGetNearsetCollisionToPoint(const Point& p, int32_t nRadius)
    : m_Point(p), m_fPoint(ToVec(p)), m_fBest2(float(nRadius) * float(nRadius)), m_nRadius(nRadius)
{
}

// Keeps the closest triangle point over the whole enumeration. m_fBest2 starts at the squared
// query radius, so a surface exactly at that radius does not count, and it shrinks with each
// improvement.
int32_t EnumGetNearsetCollisionToPoint::Visit(GameObject* pObject)
{
  Point centre;
  int32_t nSphere = 0;
  if (!GetSphere(*pObject, centre, nSphere))
    return kContinue;
  if (!IsAttached(*pObject)) {
    // The sum is widened before it is squared, since a 32-bit square overflows from 46341 upwards.
    if (int64_t((centre - m_Point).Len2()) >= (int64_t(m_nRadius) + nSphere) * (int64_t(m_nRadius) + nSphere))
      return kContinue;
    Box box;
    if (!ScaledSurfacesBox(pObject, box))
      return kContinue;
    const ObjectFrame frame = GetObjectFrame(*pObject);
    // The box is in the object's own axes, so the query point is brought there instead of turning
    // the box.
    Point q = ToObjectFrame(frame, m_Point - frame.pos);
    box.InflateBy(m_nRadius);
    // Without a height on either side the test falls back to x and y alone.
    if (q.HasZ() && box.min.HasZ() ? !box.Point3DInside(q) : !box.Point2DInside(q))
      return kContinue;
  }
  SurfaceList surfaces;
  GetObjectSurfaces(pObject, stCollision, surfaces);
  for (const Entity::Surface& s : surfaces) {
    Vec3F a = ToVec(s.m_Corners[0]), b = ToVec(s.m_Corners[1]), c = ToVec(s.m_Corners[2]);
    Vec3F q = Corvel::ClosestPointOnTriangle(m_fPoint, a, b, c);
    Vec3F d = Sub(m_fPoint, q);
    float d2 = Dot(d, d);
    // The comparison is strict, so the first triangle visited wins a tie.
    if (d2 < m_fBest2) {
      m_fBest2 = d2;
      m_Nearest = q;
      // The cross product is not normalised: its length is twice the triangle's area. It is then
      // flipped if needed to face the query point, whatever the corner order.
      m_Normal = Cross(Sub(b, a), Sub(c, a));
      if (Dot(d, m_Normal) < 0.0f)
        m_Normal = {-m_Normal.x, -m_Normal.y, -m_Normal.z};
    }
  }
  return kContinue;
}

// ---- segments

EnumCollectSegmentsCollision::EnumCollectSegmentsCollision(const std::vector<Point>& points,
                                                           std::vector<Point>& results, int32_t nMode)
    : m_Points(points), m_Results(results), m_nMode(nMode)
{
  m_Bounds.reserve(points.size() / 2);
  // Points come in pairs, and bounds i belongs to points 2i and 2i + 1. An odd last point forms no
  // segment.
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
    m_Bounds.emplace_back(Point(std::min(a.x, b.x), std::min(a.y, b.y)), Point(std::max(a.x, b.x), std::max(a.y, b.y)));
  }
}

// Tests every still open segment against one object. What a hit does depends on the mode: Any ends
// the query, All settles that segment, and the other modes keep the hit closest to the segment's
// start.
int32_t EnumCollectSegmentsCollision::Visit(GameObject* pObject)
{
  if (m_bDone)
    return kStop;
  // For the camera, a class flagged cfDontMoveCamera is passed through unless the object itself
  // carries gofOccludes.
  if (m_nMode == csmCamera && pObject->m_pClass && (pObject->m_pClass->m_uClassFlags & cfDontMoveCamera) &&
      !(pObject->m_gameFlags & gofOccludes))
    return kContinue;
  Point centre;
  int32_t nSphere = 0;
  if (!IsAttached(*pObject) && !GetSphere(*pObject, centre, nSphere))
    return kContinue;
  // The check above short-circuits for attached objects and leaves the sphere unfilled, so it is
  // fetched here; the distance tests below need it.
  if (IsAttached(*pObject))
    pObject->GetBSphere(centre, nSphere);
  // Each thread keeps its own lists: the camera runs this on the frame thread.
  thread_local SurfaceList s_Triangles, s_Fetch;
  // Triangles are gathered when the first segment comes near the object and reused for its other
  // segments. The lists outlive the call, so they must be cleared before each build.
  bool bBuilt = false;
  const size_t nSegments = m_Points.size() / 2;
  for (size_t i = 0; i < nSegments && !m_bDone; ++i) {
    // In All mode one hit settles a segment, including a hit placed in the results before the
    // enumeration began.
    if (m_nMode == csmAll && m_Results[i] != kNoHit)
      continue;
    const Point& a = m_Points[2 * i];
    const Point& b = m_Points[2 * i + 1];
    const Box& bounds = m_Bounds[i];
    if (int64_t(centre.x) + nSphere < bounds.min.x || int64_t(centre.x) - nSphere > bounds.max.x ||
        int64_t(centre.y) + nSphere < bounds.min.y || int64_t(centre.y) - nSphere > bounds.max.y)
      continue;
    if (Corvel::DistSegmentToPt(a, b, centre) > nSphere)
      continue;
    if (!bBuilt) {
      bBuilt = true;
      s_Triangles.clear();
      if (pObject->GetEnumFlags() & efWalkable) {
        GetObjectSurfaces(pObject, stWalk, s_Fetch);
        for (const Entity::Surface& s : s_Fetch) {
          s_Triangles.push_back(s);
          // Side walls down from each edge close the floor into a slab.
          for (int e = 0; e < 3; ++e) {
            // Each edge gives a wall of two triangles reaching 3000 down, so one walk triangle
            // becomes seven: a floor at height 500 gets walls to -2500. Corners without a height
            // are not lowered.
            Point p = s.m_Corners[e], q = s.m_Corners[(e + 1) % 3];
            Point pl = p.HasZ() ? Point(p.x, p.y, p.z - 3000) : p, ql = q.HasZ() ? Point(q.x, q.y, q.z - 3000) : q;
            Entity::Surface w1, w2;
            w1.m_Corners[0] = p, w1.m_Corners[1] = q, w1.m_Corners[2] = ql;
            w2.m_Corners[0] = p, w2.m_Corners[1] = ql, w2.m_Corners[2] = pl;
            s_Triangles.push_back(w1);
            s_Triangles.push_back(w2);
          }
        }
      }
      if (pObject->GetEnumFlags() & efCollision) {
        GetObjectSurfaces(pObject, stCollision, s_Fetch);
        s_Triangles.insert(s_Triangles.end(), s_Fetch.begin(), s_Fetch.end());
      }
    }
    const Vec3F fa = ToVec(a), fb = ToVec(b);
    for (const Entity::Surface& s : s_Triangles) {
      Vec3F hit;
      if (!Corvel::IntersectSegmentTriangle(fa, fb, ToVec(s.m_Corners[0]), ToVec(s.m_Corners[1]),
                                            ToVec(s.m_Corners[2]), hit))
        continue;
      Point h(Corvel::TruncToInt32(hit.x), Corvel::TruncToInt32(hit.y), Corvel::TruncToInt32(hit.z));
      if (m_nMode == csmAny) {
        // Any has a single result slot, so the hit goes to index 0 whichever segment made it.
        m_Results[0] = h;
        m_nCount = 1;
        m_bDone = true;
        break;
      }
      if (m_nMode == csmAll) {
        // This is the first triangle found to be hit, not necessarily the nearest one.
        m_Results[i] = h;
        ++m_nCount;
        break;
      }
      // A segment is counted when its empty slot is first filled; later hits may replace the point
      // but do not raise the count.
      if (m_Results[i] == kNoHit) {
        m_Results[i] = h;
        ++m_nCount;
      } else if ((h - a).Len2() < (m_Results[i] - a).Len2()) {
        m_Results[i] = h;
      }
    }
  }
  return m_bDone ? kStop : kContinue;
}

// ---- spheroid contacts

EnumCollectCollisionNorm::EnumCollectCollisionNorm(const Point& centre, int32_t r, int32_t h, const Point& motion,
                                                   int32_t nMode, std::vector<GameObject*>& objects)
    : m_Centre(centre), m_Motion(motion.x, motion.y, motion.HasZ() ? motion.z : 0), m_R(r), m_H(h),
      m_nMaxRH(std::max(r, h)), m_fRatio(h ? float(r) / float(h) : 1.0f), m_fR2(float(r) * float(r)),
      m_nKind(nMode == 0 ? stCollision : stWalk), m_Objects(objects)
{
  m_fCentre = ToVec(centre);
  // Heights are squeezed by r / h, which turns the spheroid into a sphere of radius r: with r 30
  // and h 60 a centre at height 200 moves to 100.
  m_fCentre.z *= m_fRatio;
}

// Lists the object once however many of its spheres and triangles touch, and adds their push
// directions to the two sums that GetResult reads after the enumeration.
int32_t EnumCollectCollisionNorm::Visit(GameObject* pObject)
{
  if (!IsAttached(*pObject)) {
    Point c;
    int32_t nSphere = 0;
    if (!GetSphere(*pObject, c, nSphere) || !SphereTouchesSpheroid(m_Centre, m_R, m_H, c, nSphere))
      return kContinue;
    // Passing the larger radius as the height keeps this early test from using a height below r.
    if (!SpheroidTouchesObjectBox(pObject, nullptr, m_Centre, m_R, m_nMaxRH, nullptr))
      return kContinue;
  }
  bool bHit = false;
  const ObjectFrame frame = GetObjectFrame(*pObject);
  if (Entity* pEntity = pObject->GetEntity()) {
    int32_t nCount = 0;
    const Entity::CollisionSphere* pSpheres = pEntity->GetCollisionSpheres(pObject->m_state, nCount);
    // Collision spheres are placed with mirroring switched off, even on a mirrored object.
    ObjectFrame unmirrored = frame;
    unmirrored.bMirrored = false;
    for (int32_t i = 0; pSpheres && i < nCount; ++i) {
      Point c = ObjectPointToWorld(unmirrored, pSpheres[i].centre);
      int32_t r = int32_t(int64_t(pSpheres[i].nRadius) * frame.nScale / 100);
      if (!SphereTouchesSpheroid(m_Centre, m_R, m_H, c, r))
        continue;
      Point d = m_Centre - c;
      Vec3F v{float(d.x), float(d.y), d.HasZ() ? float(d.z) : 0.0f};
      // The push runs from the sphere's centre to the spheroid's, weighted by their distance, and
      // enters both sums whatever the motion.
      AddTo(m_ContactSum, v);
      AddTo(m_MotionSum, v);
      bHit = true;
    }
  }
  SurfaceList surfaces;
  GetObjectSurfaces(pObject, m_nKind, surfaces);
  const Vec3F fc = ToVec(m_Centre), fm = ToVec(m_Motion);
  bool bBehindAll = true;
  for (const Entity::Surface& s : surfaces) {
    Vec3F a = ToVec(s.m_Corners[0]), b = ToVec(s.m_Corners[1]), c = ToVec(s.m_Corners[2]);
    // Taken before the squeeze, so it is the true face normal; its length, twice the area, makes
    // large triangles weigh more.
    Vec3F n = Cross(Sub(b, a), Sub(c, a));
    float fSide = Dot(n, Sub(fc, a));
    if (fSide > 0.0f)
      bBehindAll = false;
    a.z *= m_fRatio, b.z *= m_fRatio, c.z *= m_fRatio;
    Vec3F d = Sub(m_fCentre, Corvel::ClosestPointOnTriangle(m_fCentre, a, b, c));
    if (Dot(d, d) < m_fR2) {
      AddTo(m_ContactSum, n);
      bHit = true;
      // A touched face joins the motion sum only if there is horizontal motion and the centre is
      // in front of it or the motion runs against its normal. Motion (10, 0) against normal (-200,
      // 0) gives -2000 and counts.
      if ((m_Motion.x != 0 || m_Motion.y != 0) && (fSide > 0.0f || Dot(fm, n) < 0.0f))
        AddTo(m_MotionSum, n);
    }
  }
  if (!bHit && bBehindAll && surfaces.size() >= 2) {
    // Behind every face of a closed shape wider than the spheroid: inside it.
    Box box;
    if (ScaledSurfacesBox(pObject, box)) {
      // A box 100 wide with radius 30 keeps 40 after shrinking and counts as a hit; one 50 wide
      // keeps nothing. Such a hit lists the object but adds no normal.
      box.InflateBy(-m_R);
      bHit = box.min.x < box.max.x && box.min.y < box.max.y && (!box.min.HasZ() || box.min.z < box.max.z);
    }
  }
  if (bHit)
    m_Objects.push_back(pObject);
  return kContinue;
}

Point EnumCollectCollisionNorm::GetResult() const
{
  Vec3F v = (m_MotionSum.x != 0.0f || m_MotionSum.y != 0.0f) ? m_MotionSum : m_ContactSum;
  Corvel::Vec2F n = Corvel::Vec2Normalize({v.x, v.y});
  // A sum of (3, 4) has the direction (0.6, 0.8) and yields (2457, 3276), as fractions are cut
  // off.
  return Point(Corvel::TruncToInt32(n.x * 4096.0f), Corvel::TruncToInt32(n.y * 4096.0f), InvalidZ);
}

// ---- unit obstacles

EnumCollectUnitObstacles::EnumCollectUnitObstacles(const Terrain& terrain, const IMapArea* pArea, const Point& query,
                                                   std::vector<ObstacleTriangle>& triangles,
                                                   std::vector<ObstacleCircle>& circles, Corvel::StrID unitClass,
                                                   lua_State* L)
    : EnumCollectObstacles(terrain, triangles), m_Circles(circles), m_UnitClass(unitClass), m_L(L)
{
  // Set in the body because these members belong to the base class, whose constructor does not
  // take them.
  m_pArea = pArea;
  m_Query = query;
  m_BridgeKinds.push_back(stWalk);
}

// Runs the base visitor first, so the object's triangles are handled even when its class or the
// script filter rules out a circle.
int32_t EnumCollectUnitObstacles::Visit(GameObject* pObject)
{
  EnumCollectObstacles::Visit(pObject);
  if (m_UnitClass.IsEmpty() || !pObject->m_pClass || !IsKindOf(pObject->m_pClass->m_Name, m_UnitClass))
    return kContinue;
  if (m_L) {
    if (!(pObject->m_pClass->m_uClassFlags & cfLuaObject))
      return kContinue;
    // The call consumes the function it runs, so a copy is pushed and the filter stays on top for
    // the next object. Every path below must pop exactly what the call left.
    lua_pushvalue(m_L, -1);
    LuaPushGameObjectValue(m_L, pObject);
    // A failing filter is reported and counts as a refusal; the enumeration goes on.
    if (lua_pcall(m_L, 1, 1, 0) != 0) {
      LuaReportFuncError(m_L, "Pelgin::EnumCollectObstacles", lua_tostring(m_L, -1));
      lua_pop(m_L, 1);
      return kContinue;
    }
    bool bAccept = lua_toboolean(m_L, -1) != 0;
    lua_pop(m_L, 1);
    if (!bAccept)
      return kContinue;
  }
  // A unit standing exactly on the query point gets no circle.
  if (pObject->GetVisualTransform(pObject->GetTime(), false) == m_Query)
    return kContinue;
  ObstacleCircle circle = MakeUnitObstacleCircle(pObject);
  const int32_t r = GetClearanceRadius(*pObject);
  const Point v = pObject->GetVisualTransform(pObject->GetTime(), false);
  // With an area set, a unit whose clearance square lies wholly apart from it is dropped; a null
  // area keeps all.
  if (m_pArea && m_pArea->ClassifyBox(Box(Point(v.x - r, v.y - r), Point(v.x + r, v.y + r))) == IMapArea::kApart)
    return kContinue;
  m_Circles.push_back(circle);
  return kContinue;
}

} // namespace Pelgin
