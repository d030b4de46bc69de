// Ground-oriented placement: footprints, passable offsets and the fit of an
// object's orientation and height to the walkable ground.
#include "Pelgin/collide/colGroundFit.h"

#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/collide/colNearestPassable.h"
#include "Pelgin/collide/colPassMove.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

const Point kUp(0, 0, 4096);
constexpr int32_t kOffsetStep = 20;     // units between tried radii, and of each shrink
constexpr int32_t kSlideMaxAngle = 4200; // arc-minutes
constexpr int32_t kCornerOffset = 40;    // units from the position to the corners of a small footprint
constexpr int32_t kMaxSettleSpread = 20; // units of sinking for uneven ground

struct Footprint
{
  Point points[kMaxFootprintPoints];
  int32_t nCount = 0;
  Point centroid;

  void MoveBy(const Point& d, Point& pos)
  {
    for (int32_t i = 0; i < nCount; ++i)
      points[i] += d;
    centroid += d;
    pos += d;
  }
};

// p turned by the angle about a vertical axis through the pivot; z kept.
Point TurnFlatAbout(const Point& p, const Point& pivot, int32_t nAngle)
{
  Point turned;
  Point::Rotate2D(turned, Point(p.x - pivot.x, p.y - pivot.y, p.z), nAngle);
  return Point(pivot.x + turned.x, pivot.y + turned.y, p.z);
}

// p turned about an axis through the pivot; a point without height turns flat.
Point TurnAbout(const Point& p, const Point& pivot, const Point& axis, int32_t nAngle)
{
  bool b3D = p.HasZ() && pivot.HasZ();
  Point turned;
  Corvel::RotateAxisAngle(axis, nAngle, Point(p.x - pivot.x, p.y - pivot.y, b3D ? p.z - pivot.z : 0), turned);
  return Point(pivot.x + turned.x, pivot.y + turned.y, b3D ? pivot.z + turned.z : p.z);
}

// The spots of the type in the object's state, at most kMaxFootprintPoints.
int32_t FootprintSpots(const GameObject& object, int32_t nSpotType, int32_t& nFirst)
{
  Entity* pEntity = object.GetEntity();
  int32_t nEnd = 0;
  nFirst = 0;
  if (pEntity)
    pEntity->GetSpotRange(object.m_state, nSpotType, nFirst, nEnd);
  if (!pEntity || nFirst < 0 || nEnd <= nFirst)
    return 0;
  return std::min(nEnd - nFirst, kMaxFootprintPoints);
}

// The spots, seen upright and turned to the heading about the position.
void SpotFootprint(const GameObject& object, int32_t nFirst, int32_t nHeading, const Point& pos, Footprint& fp)
{
  for (int32_t k = 0; k < fp.nCount; ++k)
    fp.points[k] = object.GetSpotPos(nFirst + k);
  Point axis;
  int32_t nAngle = 0;
  Corvel::ComposeRotations(object.GetAxis(), -object.GetAttachAngle(), kUp, nHeading, axis, nAngle);
  if (nAngle != 0)
    for (int32_t k = 0; k < fp.nCount; ++k)
      fp.points[k] = TurnAbout(fp.points[k], pos, axis, nAngle);
}

// Four corners round the position turned to the heading, and the position.
void CornerFootprint(int32_t nHeading, const Point& pos, Footprint& fp)
{
  const int32_t c = kCornerOffset;
  const Point corners[4] = {Point(c, c, 0), Point(-c, c, 0), Point(-c, -c, 0), Point(c, -c, 0)};
  for (int32_t k = 0; k < 4; ++k) {
    Point turned;
    Point::Rotate2D(turned, corners[k], nHeading);
    fp.points[k] = pos + turned;
  }
  fp.points[4] = pos;
  fp.nCount = 5;
}

Point Centroid(const Point* pPoints, int32_t nCount)
{
  float x = 0.0f, y = 0.0f, z = 0.0f;
  bool bHeights = true;
  for (int32_t i = 0; i < nCount; ++i) {
    x += float(pPoints[i].x);
    y += float(pPoints[i].y);
    z += float(pPoints[i].z);
    bHeights = bHeights && pPoints[i].HasZ();
  }
  float n = float(nCount);
  return Point(Corvel::TruncToInt32(x / n), Corvel::TruncToInt32(y / n),
               bHeights ? Corvel::TruncToInt32(z / n) : InvalidZ);
}

// The footprint as the object will stand when its running animation ends:
// the position moves on by the rest of the step, the points go back by what
// was already walked.
void ApplyAnimation(const GameObject& object, int32_t nHeading, Point& pos, Footprint& fp)
{
  int32_t nDuration = object.GetAnimDuration(object.m_state, true);
  int32_t nLeft = object.TimeToAnimEnd(0);
  int32_t nDone = Corvel::WrapSub(nDuration, nLeft);
  pos += object.GetStepVector(object.m_state, nHeading, nDone, nLeft);
  Point back = object.GetStepVector(object.m_state, nHeading, 0, nDone);
  for (int32_t k = 0; k < fp.nCount; ++k)
    fp.points[k] -= back;
}

int32_t MakeFootprint(const GameObject* pObject, int32_t nSpotType, const Point* pTarget, int32_t nHeading,
                      Point& pos, Footprint& fp)
{
  fp.nCount = 0;
  if (!pObject || pObject->m_pos == InvalidPos)
    return 0;
  pos = pObject->GetVisualTransform(pObject->GetTime(), false);
  int32_t nFirst = 0;
  fp.nCount = FootprintSpots(*pObject, nSpotType, nFirst);
  if (fp.nCount >= 3)
    SpotFootprint(*pObject, nFirst, nHeading, pos, fp);
  else
    CornerFootprint(nHeading, pos, fp);
  ApplyAnimation(*pObject, nHeading, pos, fp);
  fp.centroid = Centroid(fp.points, fp.nCount);
  if (pTarget) {
    Point d = *pTarget - fp.centroid;
    for (int32_t k = 0; k < fp.nCount; ++k)
      fp.points[k] += d;
    pos += d;
    fp.centroid = *pTarget;
  }
  return fp.nCount;
}

// Slides the footprint from the object's visual position toward passable
// land, turns it with the slide, sets it on the nearest passable point and
// shrinks it until it fits there.
void SlideOntoPassable(const Terrain& terrain, const Point& visual, Footprint& fp, GroundPlacement& out)
{
  Point reached = Slide(terrain, visual, fp.centroid - visual, kSlideMaxAngle, ObstacleCircles{});
  if (reached.NotEqual2D(fp.centroid)) {
    int32_t nTurn = Corvel::AngleDiff2D(fp.centroid - out.pos, reached - out.pos) * 60;
    if (nTurn != 0) {
      Corvel::ComposeRotations(out.axis, out.nAngle, kUp, nTurn, out.axis, out.nAngle);
      for (int32_t k = 0; k < fp.nCount; ++k)
        fp.points[k] = TurnFlatAbout(fp.points[k], out.pos, nTurn);
      fp.centroid = TurnFlatAbout(fp.centroid, out.pos, nTurn);
    }
  }
  // Nothing passable on the whole map leaves the footprint where it is.
  Point nearest = FindNearestPassable(terrain, reached, 0);
  if (nearest.x >= 0 && nearest.NotEqual2D(fp.centroid))
    fp.MoveBy(nearest - fp.centroid, out.pos);
  Point offset;
  ShrinkToPassable(terrain, offset, fp.points, fp.nCount, fp.centroid);
  if (offset.x != 0 || offset.y != 0)
    fp.MoveBy(offset, out.pos);
}

// The unit normal of the walkable ground under the footprint: the sum of the
// upward cross products of its fans; zero when the points lie on one line.
Corvel::Vec3F GroundNormal(const Footprint& fp)
{
  Corvel::Vec3F ground[kMaxFootprintPoints];
  for (int32_t k = 0; k < fp.nCount; ++k)
    ground[k] = {float(fp.points[k].x), float(fp.points[k].y), float(WalkableSurfaces::GetWalkableZ(fp.points[k]))};
  Corvel::Vec3F sum;
  for (int32_t a = 0; a + 2 < fp.nCount; ++a)
    for (int32_t j = a + 2; j < fp.nCount; ++j) {
      Corvel::Vec3F c = Corvel::Vec3Cross(Corvel::Vec3Sub(ground[j - 1], ground[a]),
                                          Corvel::Vec3Sub(ground[j], ground[a]));
      sum = Corvel::Vec3Add(sum, c.z < 0.0f ? Corvel::Vec3Scale(c, -1.0f) : c);
    }
  return Corvel::Vec3Normalize(sum);
}

// Tilts the orientation, the footprint and the position to the ground;
// false when there is nothing to tilt.
bool TiltToGround(Footprint& fp, GroundPlacement& out)
{
  Corvel::Vec3F n = GroundNormal(fp);
  Point up;
  Corvel::RotateAxisAngle(out.axis, out.nAngle, kUp, up);
  Corvel::Vec3F u{float(up.x), float(up.y), float(up.z)};
  int32_t nTilt = Corvel::AngleRight - Corvel::ASin(Corvel::TruncToInt32(Corvel::Vec3Dot(n, u)));
  if (nTilt == 0)
    return false;
  Corvel::Vec3F a = Corvel::Vec3Cross(u, n);
  Point axis(Corvel::TruncToInt32(a.x), Corvel::TruncToInt32(a.y), Corvel::TruncToInt32(a.z));
  if (axis.x == 0 && axis.y == 0 && axis.z == 0)
    return false;
  Corvel::ComposeRotations(out.axis, out.nAngle, axis, nTilt, out.axis, out.nAngle);
  for (int32_t k = 0; k < fp.nCount; ++k)
    fp.points[k] = TurnAbout(fp.points[k], fp.centroid, axis, nTilt);
  out.pos = TurnAbout(out.pos, fp.centroid, axis, nTilt);
  return true;
}

// Lowers the position by the smallest clearance of the footprint over the
// ground, and by up to 20 more where the ground is uneven.
void Settle(const Footprint& fp, Point& pos)
{
  int64_t nLow = INT64_MAX, nHigh = INT64_MIN;
  for (int32_t k = 0; k < fp.nCount; ++k) {
    int64_t c = int64_t(fp.points[k].z) - WalkableSurfaces::GetWalkableZ(fp.points[k]);
    nLow = std::min(nLow, c);
    nHigh = std::max(nHigh, c);
  }
  int64_t nDrop = nLow + std::min<int64_t>((nHigh - nLow) / 2, kMaxSettleSpread);
  pos.z = Corvel::TruncToInt32(int64_t(pos.z) - nDrop);
}

} // namespace

int32_t GetGroundFootprint(const GameObject* pObject, int32_t nSpotType, const Point* pTarget, int32_t nHeading,
                           Point& outPos, Point& outCentroid, Point (&points)[kMaxFootprintPoints])
{
  Footprint fp;
  int32_t n = MakeFootprint(pObject, nSpotType, pTarget, nHeading, outPos, fp);
  std::copy_n(fp.points, n, points);
  outCentroid = fp.centroid;
  return n;
}

bool ArePointsPassable(const Terrain& terrain, const Point* pPoints, int32_t nCount, const Point& offset)
{
  const uint32_t uMask = GetProfilePassMask(0);
  for (int32_t i = 0; i < nCount; ++i) {
    Point p(Corvel::WrapAdd(pPoints[i].x, offset.x), Corvel::WrapAdd(pPoints[i].y, offset.y));
    if (!terrain.IsPassable(p, uMask))
      return false;
  }
  return true;
}

bool FindPassableOffset(const Terrain& terrain, Point& outOffset, const Point* pPoints, int32_t nCount,
                        int32_t nMaxRadius)
{
  outOffset = Point(0, 0, 0);
  if (ArePointsPassable(terrain, pPoints, nCount, outOffset))
    return true;
  if (nMaxRadius < 0)
    return false;
  for (int32_t r = kOffsetStep;; r += kOffsetStep) {
    for (int32_t a = 0; a < Corvel::AngleFullTurn; a += 2700) {
      Point offset;
      Point::Rotate2D(offset, Point(r, 0, 0), a);
      if (ArePointsPassable(terrain, pPoints, nCount, offset)) {
        outOffset = offset;
        return true;
      }
    }
    if (r > nMaxRadius || r > INT32_MAX - kOffsetStep)
      return false;
  }
}

void ShrinkToPassable(const Terrain& terrain, Point& outOffset, Point* pPoints, int32_t nCount, const Point& centre)
{
  int64_t nReach = 0;
  for (int32_t i = 0; i < nCount; ++i)
    nReach = std::max<int64_t>(nReach, int64_t(Corvel::ISqrt64(pPoints[i].Dist2D2(centre))));
  if (FindPassableOffset(terrain, outOffset, pPoints, nCount, Corvel::TruncToInt32(nReach * 150 / 100)))
    return;
  for (;;) {
    int32_t nFarthest = 0;
    for (int32_t i = 0; i < nCount; ++i) {
      Point& p = pPoints[i];
      const bool b3D = p.HasZ() && centre.HasZ();
      Point v = p - centre;
      int32_t d = v.Len();
      if (d <= kOffsetStep) {
        p = Point(centre.x, centre.y, b3D ? centre.z : p.z);
        continue;
      }
      v.SetLen(d - kOffsetStep);
      p = Point(centre.x + v.x, centre.y + v.y, b3D ? centre.z + v.z : p.z);
      nFarthest = std::max(nFarthest, d - kOffsetStep);
    }
    if (nFarthest == 0) {
      outOffset = Point(0, 0, 0);
      return;
    }
    if (FindPassableOffset(terrain, outOffset, pPoints, nCount, Corvel::TruncToInt32(int64_t(nFarthest) * 150 / 100)))
      return;
  }
}

bool FitToGround(const Terrain& terrain, const GameObject* pObject, int32_t nSpotType, const Point* pTarget,
                 bool bSlide, GroundPlacement& out)
{
  if (!pObject)
    return false;
  out.axis = kUp;
  Point forward;
  Corvel::RotateAxisAngle(pObject->GetAxis(), pObject->GetAttachAngle(), Point(1000, 0, 0), forward);
  out.nAngle = Corvel::ATan2(forward.y, forward.x);
  if (out.nAngle < 0)
    out.nAngle += Corvel::AngleFullTurn;
  Footprint fp;
  if (MakeFootprint(pObject, nSpotType, pTarget, out.nAngle, out.pos, fp) == 0)
    return false;
  const Point visual = pObject->GetVisualTransform(pObject->GetTime(), false);
  for (int32_t nPass = 0; nPass < 2; ++nPass) {
    if (bSlide)
      SlideOntoPassable(terrain, visual, fp, out);
    if (!TiltToGround(fp, out))
      break;
  }
  Settle(fp, out.pos);
  return true;
}

} // namespace Pelgin
