// How an object is seen turned: the visual orientation (the parent's, the
// spot's and its own for an attached object, cached per time), spot
// rotations and positions in the world, points and boxes of the object's
// frame, nearest spots, step and velocity vectors and the visual offset.
#include <algorithm>
#include <mutex>
#include <new>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::MakeOrientation;
using Corvel::Orientation;
using Corvel::Point;

// Scales by a percentage, multiplying in 64 bits so that the product can't overflow. The division
// truncates toward zero: 15 at 50 gives 7, and -15 gives -7.
int32_t ScaleCoord(int32_t v, int32_t nScale)
{
  return Corvel::TruncToInt32(static_cast<long double>(int64_t(v) * nScale / 100));
}

// p turned about the axis; a missing height turns as 0 and stays missing.
Point Turn(const Point& axis, int32_t nAngle, const Point& p)
{
  Point flat(p.x, p.y, p.z == InvalidZ ? 0 : p.z), out;
  Corvel::RotateAxisAngle(axis, nAngle, flat, out);
  if (p.z == InvalidZ)
    out.z = InvalidZ;
  return out;
}

} // namespace

// Scales, then turns, then shifts by the origin. With scale 50, no turn and origin (10, 20), the
// point (100, 0) lands on (60, 20). A missing height is kept out of the scaling so that Turn still
// recognises it.
Point LocalToWorld(int32_t nScale, const Point& p, const Point& origin, int32_t nAngle, const Point& axis)
{
  Point q(ScaleCoord(p.x, nScale), ScaleCoord(p.y, nScale), p.z == InvalidZ ? InvalidZ : ScaleCoord(p.z, nScale));
  return origin + Turn(axis, nAngle, q);
}

// An object without a parent, or with its orientation locked, shows its own angle. Otherwise the
// refresh and the read happen under one hold of the lock, so another thread's refresh can't come
// between them; the lock is recursive because the refresh takes it again.
int32_t GameObject::GetVisualAngle(int32_t t) const
{
  if (!m_pEx->m_pParent || (m_gameFlags & gofLockedOrientation))
    return GetAngleAtTime(t);
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  RefreshAttachOrientation(t, false);
  return m_pEx->m_cachedAttachOrient.angle;
}

Point GameObject::GetVisualAxis(int32_t t) const
{
  if (!m_pEx->m_pParent || (m_gameFlags & gofLockedOrientation))
    return GetAxisAtTime(t);
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  RefreshAttachOrientation(t, false);
  const Orientation& o = m_pEx->m_cachedAttachOrient;
  return Point(o.x, o.y, o.z);
}

// Rebuilds the cached orientation of an attached object. Without bForce, a time at or before the
// cached one keeps the cache, so a query for an earlier time gets the later result. Whoever
// changes an input without time moving on must pass bForce, as the offset setters do.
void GameObject::RefreshAttachOrientation(int32_t t, bool bForce) const
{
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  // An attached object always owns its record; the shared one is never written.
  GameObjectEx& ex = *m_pEx;
  const GameObject* pParent = ex.m_pParent;
  if (!pParent || (!bForce && t <= ex.m_cacheOrientationTime))
    return;
  int32_t nSpot = ex.m_idxAttachSpot;
  if (m_gameFlags & gofAttachedToBone) {
    if (!(m_gameFlags & gofLockedOrientation)) {
      Point axis;
      int32_t nAngle = 0;
      // For a bone attachment the parent's spot transform is the whole orientation; the object's
      // own axis and angle don't enter.
      pParent->GetSpotTransform(nSpot, axis, nAngle);
      ex.m_cachedAttachOrient = MakeOrientation(axis, nAngle);
    }
  } else {
    // The parent's getters refresh the parent's cache first, so this climbs the chain of
    // attachments with the lock held. The chain must not contain a cycle, or the climb would not
    // end.
    Orientation parent = MakeOrientation(pParent->GetVisualAxis(t), pParent->GetVisualAngle(t));
    Entity* pEntity = pParent->GetEntity();
    Orientation spot = pEntity ? MakeOrientation(pEntity->GetSpotAxis(nSpot), pEntity->GetSpotAngle(nSpot))
                               : Orientation{0, 0, 4096, 0};
    Orientation own = MakeOrientation(GetAxisAtTime(t), GetAngleAtTime(t));
    Orientation spotInWorld;
    // The order matters, as rotations don't commute: the spot is composed with the parent first,
    // and the object's own turn with that result.
    Corvel::ComposeOrientations(parent, spot, spotInWorld);
    Corvel::ComposeOrientations(spotInWorld, own, ex.m_cachedAttachOrient);
  }
  const ObjectOffsets* pOffsets = ex.m_pOffsets;
  // A zero axis means that no offset rotation is set, and the composed orientation stands.
  // SetOffsetAngle therefore supplies an axis when there is none.
  if (pOffsets && pOffsets->axis != Point(0, 0, 0)) {
    const Orientation& o = ex.m_cachedAttachOrient;
    Point axis;
    int32_t nAngle = 0;
    Corvel::ComposeRotations(pOffsets->axis, pOffsets->nAngle, Point(o.x, o.y, o.z), o.angle, axis, nAngle);
    ex.m_cachedAttachOrient = MakeOrientation(axis, nAngle);
  }
  // Stamped last, once the orientation for t is complete.
  ex.m_cacheOrientationTime = t;
}

// The render object's answer comes first; the rotation worked out from the entity's spot serves
// when there is no render object or it declines.
void GameObject::GetSpotTransform(int32_t nSpot, Point& axis, int32_t& nAngle) const
{
  IRenderObj* pRender = GetRenderObj();
  if (pRender && pRender->GetSpotRotation(nSpot, &axis, &nAngle, -1))
    return;
  GetSpotRotation(nSpot, nAngle, axis);
}

void GameObject::GetSpotRotation(int32_t nSpot, int32_t& nAngle, Point& axis) const
{
  Entity* pEntity = GetEntity();
  int32_t nOwn = GetAttachAngle();
  Point ownAxis = GetAxis();
  // Without an entity or a spot, the object's own rotation is the answer, and mirroring is not
  // applied to it.
  if (!pEntity || nSpot == -1) {
    nAngle = nOwn;
    axis = ownAxis;
    return;
  }
  int32_t nSpotAngle = pEntity->GetSpotAngle(nSpot);
  // Mirroring reverses the sense of a turn, so both angles change sign before they are composed:
  // own 10 and spot 30 go in as -10 and -30.
  if (m_gameFlags & gofMirrored) {
    nOwn = -nOwn;
    nSpotAngle = -nSpotAngle;
  }
  Corvel::ComposeRotations(pEntity->GetSpotAxis(nSpot), nSpotAngle, ownAxis, nOwn, axis, nAngle);
}

// Takes a point of the object's frame into the world: mirror, scale, turn, then shift by the
// visual position. One time is read at the start and used throughout, so position and rotation
// belong to the same moment. Unlike LocalToWorld, a missing height counts as 0 here.
Point GameObject::GetRelativePoint(const Point& local) const
{
  int32_t t = GetTime();
  int32_t nScale = GetScale();
  Point p = MirrorPoint(local);
  Point q(ScaleCoord(p.x, nScale), ScaleCoord(p.y, nScale), p.z == InvalidZ ? 0 : ScaleCoord(p.z, nScale));
  return GetVisualTransform(t, false) + Turn(GetVisualAxis(t), GetVisualAngle(t), q);
}

// Yields a half-open range, nEnd excluded. When the wanted type has no spots in the state, the
// origin type is tried instead; false means that this was empty too, or that there is no entity.
bool GameObject::GetSpotRangeOrDefault(int32_t nState, int32_t nSpotType, int32_t& nStart, int32_t& nEnd) const
{
  nStart = nEnd = -1;
  Entity* pEntity = GetEntity();
  if (!pEntity)
    return false;
  pEntity->GetSpotRange(nState, nSpotType, nStart, nEnd);
  int32_t nOrigin = GetOriginSpotType();
  if (nStart >= nEnd && nSpotType != nOrigin && nOrigin >= 0)
    pEntity->GetSpotRange(nState, nOrigin, nStart, nEnd);
  return nStart < nEnd;
}

int32_t GameObject::GetNearestSpot(int32_t nState, int32_t nSpotType, const Point& p) const
{
  int32_t nStart = 0, nEnd = 0;
  // Scale 0 has no local frame to measure in.
  if (m_scale == 0 || !GetSpotRangeOrDefault(nState, nSpotType, nStart, nEnd))
    return -1;
  Point local;
  // Undoes the object's transform rather than applying it to each spot: subtract the position,
  // turn back by the angle, divide by the scale. At scale 200 an offset of 50 becomes 25 in local
  // units. The comparison is flat, without heights.
  Point::Rotate2D(local, p - m_pos, Corvel::WrapNeg(GetAttachAngle()));
  local.x = int32_t(int64_t(local.x) * 100 / m_scale);
  local.y = int32_t(int64_t(local.y) * 100 / m_scale);
  Entity* pEntity = GetEntity();
  int32_t nBest = -1;
  uint64_t uBest = UINT64_MAX;
  for (int32_t i = nStart; i < nEnd; ++i) {
    // Mirroring was not undone on the point, so it is applied to each spot here.
    uint64_t d = MirrorPoint(pEntity->GetSpotPos(i)).Dist2D2(local);
    // The strict comparison lets the first of equally near spots win.
    if (d < uBest) {
      uBest = d;
      nBest = i;
    }
  }
  return nBest;
}

// The step is scaled but not turned; GetStepVector() adds the rotation.
Point GameObject::GetStateStepVector(int32_t nState) const
{
  Entity* pEntity = GetEntity();
  if (!pEntity)
    return Point(0, 0, 0);
  Point step = pEntity->GetStepVector(nState, 0, -1);
  return Point(ScaleCoord(step.x, m_scale), ScaleCoord(step.y, m_scale),
               step.z == InvalidZ ? InvalidZ : ScaleCoord(step.z, m_scale));
}

Point GameObject::GetStepVector() const
{
  return Turn(GetAxis(), GetAttachAngle(), GetStateStepVector(m_state));
}

// Gives the displacement over part of a state, turned by nAngle instead of the object's own angle.
// A length of 1000 with modifier 100 and channel speed 50 covers 500 of animation time; a negative
// length is passed on unscaled. The zero origin keeps the result a displacement rather than a
// position.
Point GameObject::GetStepVector(int32_t nState, int32_t nAngle, int32_t nStart, int32_t nLength) const
{
  Entity* pEntity = GetEntity();
  if (!pEntity)
    return Point(0, 0, 0);
  // A span is animation time: object time sped up by the speed modifier and
  // the base channel's speed, both percentages.
  if (nLength >= 0)
    nLength = int32_t(int64_t(nLength) * m_pEx->m_animSpeedModifier * GetAnimSpeed(0) / 10000);
  Point step = pEntity->GetStepVector(nState, nStart, nLength);
  return LocalToWorld(GetScale(), step, Point(0, 0, 0), nAngle, GetAxis());
}

Point GameObject::GetVelocityVector() const
{
  const GameObjectEx& ex = *m_pEx;
  // Without a previous position there is no move to measure, and a zero time span would be a
  // division by zero below.
  if (ex.m_ptPrevPos == InvalidPos || ex.m_timePosDelta == 0)
    return Point(0, 0, 0);
  Point from = ex.m_ptPrevPos, to = m_pos;
  if (from.z == InvalidZ)
    from.z = CalcGroundZ(from);
  if (to.z == InvalidZ)
    to.z = CalcGroundZ(to);
  int64_t d = ex.m_timePosDelta;
  // Distance per 1000 units of time: 30 covered in 200 gives 150.
  auto speed = [d](int32_t a, int32_t b) { return Corvel::TruncToInt32((int64_t(b) - a) * 1000 / d); };
  Point v(speed(from.x, to.x), speed(from.y, to.y), InvalidZ);
  if (from.z != InvalidZ && to.z != InvalidZ) {
    v.z = speed(from.z, to.z);
    if (ex.m_gravity != 0) {
      // The average speed of a move under constant gravity is its true speed at the midpoint, so
      // the height speed is corrected by the time left until then. With a span of 200 from 1000
      // and the time at 1050, 50 is left, and gravity 980 adds 49. Past the midpoint the
      // correction changes sign.
      float fLeft = float(d) * 0.5f + float(ex.m_timePos) - float(GetTime());
      v.z = Corvel::WrapAdd(v.z, Corvel::TruncToInt32(fLeft * float(ex.m_gravity) * 0.001f));
    }
  }
  return v;
}

// Creates the offsets on first use. Null means that either the extension record or the offsets
// could not be had, which the setters report as false.
ObjectOffsets* GameObject::MakeOffsets()
{
  if (!GetEx())
    return nullptr;
  if (!m_pEx->m_pOffsets)
    m_pEx->m_pOffsets = new (std::nothrow) ObjectOffsets();
  return m_pEx->m_pOffsets;
}

bool GameObject::SetOffsetPos(const Point& p)
{
  ObjectOffsets* pOffsets = MakeOffsets();
  if (pOffsets)
    pOffsets->pos = p;
  return pOffsets != nullptr;
}

bool GameObject::SetOffsetAxis(const Point& axis)
{
  ObjectOffsets* pOffsets = MakeOffsets();
  if (!pOffsets)
    return false;
  pOffsets->axis = axis;
  // Forced, because the cache may already carry the current time and would otherwise keep the old
  // offset.
  RefreshAttachOrientation(GetTime(), true);
  return true;
}

bool GameObject::SetOffsetAngle(int32_t nAngle)
{
  ObjectOffsets* pOffsets = MakeOffsets();
  if (!pOffsets)
    return false;
  ObjectOffsets& offsets = *pOffsets;
  // The remainder keeps its sign, so a negative angle stays negative but within one turn.
  offsets.nAngle = nAngle % Corvel::AngleFullTurn;
  if (offsets.axis == Point(0, 0, 0))
    offsets.axis = Point(0, 0, 4096);
  RefreshAttachOrientation(GetTime(), true);
  return true;
}

Point GameObject::GetSpotPos(int32_t nSpot) const
{
  Entity* pEntity = GetEntity();
  if (pEntity && nSpot != -1)
    return GetRelativePoint(pEntity->GetSpotPos(nSpot));
  return GetVisualTransform(GetTime(), false);
}

Point GameObject::GetSpotVisualPos(int32_t nSpot) const
{
  bool bAttached = m_pEx->m_pParent != nullptr;
  // Preset to a mark: a render object that answers true without writing
  // leaves the entity's spot in charge.
  Point p(0, 0, InvalidZ);
  IRenderObj* pRender = GetRenderObj();
  // An attached object's point is returned as the render object gives it; otherwise it is taken as
  // local and goes through GetRelativePoint.
  if (pRender && pRender->GetSpotPos(nSpot, &p, bAttached) && p.z != InvalidZ)
    return bAttached ? p : GetRelativePoint(p);
  return GetSpotPos(nSpot);
}

// A turned box no longer lines up with the axes, so its eight corners are transformed and the
// extremes of x and y taken. The bits of i pick the corner: 5 means max x, min y, max z. Corner 0
// is the starting value.
Corvel::Box GameObject::GetRelativeBox(const Corvel::Box& box) const
{
  Point first = GetRelativePoint(box.min), lo = first, hi = first;
  for (int i = 1; i < 8; ++i) {
    Point corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z);
    Point p = GetRelativePoint(corner);
    lo = Point(std::min(lo.x, p.x), std::min(lo.y, p.y), lo.z);
    hi = Point(std::max(hi.x, p.x), std::max(hi.y, p.y), hi.z);
  }
  // The result is flat, with the height of the first corner on both sides. A missing height is
  // restored from the input, since GetRelativePoint has replaced it by 0.
  int32_t z = box.min.z == InvalidZ ? InvalidZ : first.z;
  return Corvel::Box(Point(lo.x, lo.y, z), Point(hi.x, hi.y, z));
}

void GameObject::GetBSphere(Point& centre, int32_t& nRadius) const
{
  Entity* pEntity = GetEntity();
  if (!pEntity) {
    centre = GetVisualTransform(GetTime(), false);
    nRadius = 0;
    return;
  }
  Point local;
  pEntity->GetStateBSphere(m_state, local, nRadius);
  centre = GetRelativePoint(local);
  // Turning and shifting don't change a radius, so scaling is enough.
  nRadius = ScaleCoord(nRadius, GetScale());
}

} // namespace Pelgin
