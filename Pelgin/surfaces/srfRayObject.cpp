// Segments against one object's collision geometry.
#include "Pelgin/surfaces/srfRayObject.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::Mat4F;
using Corvel::Point;
using Corvel::Vec3F;

// Marks a point that was never found; the walk branch below compares best.x with it, so both must
// use the same value.
constexpr float kFar = 9999999.0f;

Vec3F RayVec(const Point& p) { return Vec3F{float(p.x), float(p.y), p.HasZ() ? float(p.z) : 0.0f}; }
// The squared distance avoids a root; compare it only with other squared distances.
float Dist2(const Vec3F& a, const Vec3F& b)
{
  Vec3F d = Corvel::Vec3Sub(a, b);
  return Corvel::Vec3Dot(d, d);
}

// The segment against an oriented box (centre and full edge vectors), in
// the box's frame; the entry point (or the exit when starting inside).
bool SegmentOrientedBox(const Vec3F& p0, const Vec3F& p1, const Entity::CollisionBox& box, Vec3F& hit)
{
  const Vec3F c = RayVec(box.centre);
  const Vec3F edges[3] = {RayVec(box.edgeA), RayVec(box.edgeB), RayVec(box.edgeC)};
  Vec3F o{}, d{}, half{};
  // Walking x, y and z by index relies on Vec3F keeping its three floats next to each other.
  float* po = &o.x;
  float* pd = &d.x;
  float* ph = &half.x;
  const Vec3F rel = Corvel::Vec3Sub(p0, c), dir = Corvel::Vec3Sub(p1, p0);
  for (int i = 0; i < 3; ++i) {
    float fLen = Corvel::Vec3Length(edges[i]);
    // An edge without length has no direction to project on, so a flat box is never hit.
    if (fLen == 0.0f)
      return false;
    Vec3F u = Corvel::Vec3Scale(edges[i], 1.0f / fLen);
    po[i] = Corvel::Vec3Dot(rel, u);
    pd[i] = Corvel::Vec3Dot(dir, u);
    ph[i] = fLen * 0.5f;
  }
  Vec3F local;
  if (Corvel::IntersectRayAABB(o, d, Vec3F{-half.x, -half.y, -half.z}, half, local) != 0)
    return false;
  // Back into the object frame along the segment's own parameter.
  const float fDen = Corvel::Vec3Dot(d, d);
  // Projecting the hit on the segment gives its share of the way. With start -10, direction 20 and
  // half size 5 on one axis, the entry is at -5 and t = 5 * 20 / 400 = 0.25. A segment of no
  // length gives 0.
  const float t = fDen > 0.0f ? Corvel::Vec3Dot(Corvel::Vec3Sub(local, o), d) / fDen : 0.0f;
  if (t < 0.0f || t > 1.0f)
    return false;
  hit = Corvel::Vec3Add(p0, Corvel::Vec3Scale(dir, t));
  return true;
}

// The object-frame box around a world box's corners, in floats so that a
// turned or scaled box is not widened by rounding.
void WorldBoxToObject(const Point& lo, const Point& hi, const Mat4F& inverse, Vec3F& outLo, Vec3F& outHi)
{
  for (int i = 0; i < 8; ++i) {
    const Vec3F c{float((i & 1) ? hi.x : lo.x), float((i & 2) ? hi.y : lo.y), float((i & 4) ? hi.z : lo.z)};
    const Vec3F l = Corvel::Vec3TransformCoord(c, inverse);
    outLo = i ? Vec3F{std::min(outLo.x, l.x), std::min(outLo.y, l.y), std::min(outLo.z, l.z)} : l;
    outHi = i ? Vec3F{std::max(outHi.x, l.x), std::max(outHi.y, l.y), std::max(outHi.z, l.z)} : l;
  }
}

} // namespace

// Works from coarse to fine: pick a bounding box, find how far the segment may reach, test the
// box, then the entity's own geometry, keeping the hit nearest to the start. The hit point is also
// written on some paths that return false, so callers must go by the result. A given terrain hit
// replaces the terrain search; without one, bTerrainHit is ignored.
bool IntersectRayObject(GameObject* pObject, const Point& start, const Point& end, Point& hit, bool bWalk,
                        const Point* pTerrainHit, bool bTerrainHit)
{
  if (!pObject)
    return false;
  Box box;
  bool bFromEntity = false;
  IRenderObj* pRender = pObject->GetRenderObj();
  Entity* pEntity = pObject->GetEntity();
  const int32_t nState = pObject->m_state;
  Point worldMin, worldMax;
  // The render box is in world space while the entity's box is in the object's frame; bRenderBox
  // decides later whether the box must be converted.
  const bool bRenderBox = pRender && pRender->GetBBox(&worldMin, &worldMax);
  if (!bRenderBox) {
    if (!pEntity)
      return false;
    pEntity->GetStateBBox(nState, box.min, box.max);
    Box surfaces;
    uint32_t uKinds = 0;
    pEntity->GetSurfacesBox(nState, surfaces, uKinds);
    box.Add(surfaces);
    // Negating y swaps the ends of its range: -10..40 becomes -40..10.
    if (pObject->m_gameFlags & gofMirrored)
      box = Box(Point(box.min.x, -box.max.y, box.min.z), Point(box.max.x, -box.min.y, box.max.z));
    bFromEntity = true;
  }

  const ObjectFrame frame = GetObjectFrame(*pObject);
  // Arc-minutes are cut to whole degrees and then turned into radians: 5459 / 60 gives 90 degrees,
  // about 1.571.
  const float fAngle = float(frame.nAngle / 60) * 0.017453292519943278f;
  const float fScale = float(frame.nScale) * 0.01f;
  Mat4F scale = Corvel::Mat4Identity();
  scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = fScale;
  // Scale, turn, then move, the same order as ObjectPointToWorld. Mirroring is not part of the
  // matrix, so the entity box above and the surface triangles below are mirrored separately.
  const Mat4F world = Corvel::Mat4Multiply(
      Corvel::Mat4Multiply(scale, Corvel::Mat4RotationAxis(RayVec(frame.axis), fAngle)),
      Corvel::Mat4Translation(float(frame.pos.x), float(frame.pos.y), frame.pos.HasZ() ? float(frame.pos.z) : 0.0f));
  Mat4F inverse;
  // A matrix without an inverse, as a scale of 0 gives, leaves no object frame to test in.
  if (!Corvel::Mat4Inverse(world, inverse))
    return false;

  const Vec3F s = RayVec(start), e = RayVec(end);
  Vec3F terrainHit{kFar, kFar, kFar};
  bool bTerrain = bTerrainHit;
  if (pTerrainHit) {
    terrainHit = RayVec(*pTerrainHit);
  } else if (const Terrain* pTerrain = GetTerrain(); pTerrain && pTerrain->IsInitialised()) {
    bTerrain = pTerrain->IntersectRayTerrain(terrainHit, s, Corvel::Vec3Sub(e, s), pTerrain->m_nMapWidth,
                                             pTerrain->m_nMapHeight);
  } else {
    bTerrain = false;
  }
  // The squared reach: up to the ground if the terrain was hit, otherwise the whole segment.
  // Ground met 300 units away gives 90000.
  const float fLimit = bTerrain ? Dist2(s, terrainHit) : Dist2(s, e);
  Vec3F lo = RayVec(box.min), hi = RayVec(box.max);
  if (bRenderBox)
    WorldBoxToObject(worldMin, worldMax, inverse, lo, hi);

  auto write = [&](const Vec3F& v) {
    hit = Point(Corvel::TruncToInt32(v.x), Corvel::TruncToInt32(v.y), Corvel::TruncToInt32(v.z));
  };
  // A decal has no body of its own here: it is hit where the segment meets the ground, if that
  // point lies in the box.
  if (pEntity && pEntity->IsTerrainDecal(nState)) {
    const Vec3F l = Corvel::Vec3TransformCoord(terrainHit, inverse);
    const bool bInside = l.x >= lo.x && l.x <= hi.x && l.y >= lo.y && l.y <= hi.y && l.z >= lo.z && l.z <= hi.z;
    write(terrainHit);
    return bTerrain && bInside;
  }

  // Moving the segment into the object's frame once spares transforming each sphere, box and
  // triangle into the world.
  const Vec3F ls = Corvel::Vec3TransformCoord(s, inverse), le = Corvel::Vec3TransformCoord(e, inverse);
  Vec3F entry;
  if (Corvel::IntersectRayAABB(ls, Corvel::Vec3Sub(le, ls), lo, hi, entry) != 0)
    return false;
  const Vec3F worldEntry = Corvel::Vec3TransformCoord(entry, world);
  write(worldEntry);
  // If even the box is entered beyond the reach, the geometry inside it need not be tested.
  if (Dist2(s, worldEntry) > fLimit)
    return false;
  // With a render box the box entry is the final answer; only a box taken from the entity leads on
  // to the finer tests.
  if (!bFromEntity || !pEntity)
    return true;

  const bool bMirrored = (pObject->m_gameFlags & gofMirrored) != 0;
  auto triangleHit = [&](const Entity::Surface& t, Vec3F& out) {
    Vec3F a = RayVec(t.m_Corners[0]), b = RayVec(t.m_Corners[1]), c = RayVec(t.m_Corners[2]);
    if (bMirrored) {
      a.y = -a.y, b.y = -b.y, c.y = -c.y;
      // Mirroring turns the winding over, and swapping two corners restores it.
      std::swap(b, c);
    }
    return Corvel::IntersectSegmentTriangle(ls, le, a, b, c, out);
  };
  Vec3F best{kFar, kFar, kFar};
  float fBest = 3.4e38f;
  bool bHit = false;
  auto keep = [&](const Vec3F& local) {
    Vec3F w = Corvel::Vec3TransformCoord(local, world);
    // Distances are compared in world space, the space of the start point and the limit. Of
    // equally near hits the first one stays.
    float d = Dist2(s, w);
    if (d < fBest) {
      fBest = d;
      best = w;
    }
  };

  if (bWalk) {
    const int32_t nWalk = pEntity->GetSurfaceCount(nState, stWalk);
    const Entity::Surface* pWalk = pEntity->GetSurfaceList(nState, stWalk);
    for (int32_t i = 0; pWalk && i < nWalk; ++i) {
      Vec3F local;
      if (!triangleHit(pWalk[i], local))
        continue;
      // Set before the limit is checked: a walk triangle met beyond the limit still makes the
      // result true, but it is not kept as the point.
      bHit = true;
      Vec3F w = Corvel::Vec3TransformCoord(local, world);
      if (Dist2(s, w) < fLimit)
        keep(local);
    }
    // When no triangle was kept, the box entry is given as the point instead of the far marker.
    write(best.x == kFar ? worldEntry : best);
    return bHit;
  }

  int32_t nSpheres = 0, nBoxes = 0;
  const Entity::CollisionSphere* pSpheres = pEntity->GetCollisionSpheres(nState, nSpheres);
  const Entity::CollisionBox* pBoxes = pEntity->GetCollisionBoxes(nState, nBoxes);
  const int32_t nSurfaces = pEntity->GetSurfaceCount(nState, stCollision);
  const Entity::Surface* pSurfaces = pEntity->GetSurfaceList(nState, stCollision);
  // An object without any such geometry is hit at its box, whose entry point was already written
  // above. Block-pass surfaces alone rule this out, although the loops below do not test them.
  if ((!pSpheres || nSpheres == 0) && (!pBoxes || nBoxes == 0) && nSurfaces == 0 &&
      pEntity->GetSurfaceCount(nState, stBlockPass) == 0)
    return true;
  for (int32_t i = 0; pSpheres && i < nSpheres; ++i) {
    float t = 0.0f;
    Vec3F local;
    if (Corvel::IntersectRaySphere(ls, Corvel::Vec3Sub(le, ls), RayVec(pSpheres[i].centre), float(pSpheres[i].nRadius),
                                   true, t, local)) {
      bHit = true;
      keep(local);
    }
  }
  for (int32_t i = 0; pBoxes && i < nBoxes; ++i) {
    Vec3F local;
    if (SegmentOrientedBox(ls, le, pBoxes[i], local)) {
      bHit = true;
      keep(local);
    }
  }
  for (int32_t i = 0; pSurfaces && i < nSurfaces; ++i) {
    Vec3F local;
    if (triangleHit(pSurfaces[i], local)) {
      bHit = true;
      keep(local);
    }
  }
  // Without a hit this writes the far marker, so the point counts only when the result is true.
  write(best);
  return bHit;
}

} // namespace Pelgin
