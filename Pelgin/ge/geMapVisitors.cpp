// The nearby-walker table and its visitor, the clearance radius of an
// object, and the fade distances of a whole map anew.
#include "Pelgin/ge/geMapVisitors.h"

#include <algorithm>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// What is left of the object's running move, scaled to the span; nothing
// when the move ends within 30 ms.
Point InterpolationStep(const GameObject& object, const Point& pos, int32_t nSpan)
{
  int32_t t = object.GetTimeToPosInterpolationEnd();
  if (t <= 30)
    return Point(0, 0, InvalidZ);
  return (object.m_pos - pos) * nSpan / t;
}

} // namespace

int32_t GetClearanceRadius(const GameObject& object)
{
  return object.OwnsEx() ? object.Ex().m_movement[mvCollisionRadius] : object.GetRadius();
}

NearbyAgentTable& GetNearbyAgents()
{
  static NearbyAgentTable s_Table;
  return s_Table;
}

void FillNearbyAgent(GameObject* pObject, NearbyAgent& record, int32_t nSpan)
{
  record.pObject = pObject;
  record.pos = pObject->GetVisualTransform(pObject->GetTime(), false);
  record.nRadius = GetClearanceRadius(*pObject);
  record.interpStep = InterpolationStep(*pObject, record.pos, nSpan);
  const IObjectPath* pPath = pObject->Ex().m_pPath;
  Point next;
  if (pPath && pPath->GetWaypoint(0, next)) {
    record.pathStep = next - record.pos;
    record.pathStep.SetLen(Corvel::WrapMul(pObject->Ex().m_movement[mvSpeed], nSpan) / 1000);
  } else {
    record.pathStep = record.interpStep;
  }
}

namespace {

// Where the object is seen at t in x and y, as GetVisualTransform places it
// without extrapolation, but without the height of the ground under it.
Point VisualPos2D(const GameObject& object, int32_t t)
{
  const GameObjectEx& ex = *object.m_pEx;
  if (ex.m_pParent)
    return object.GetVisualTransform(t, false);
  const Point& a = ex.m_ptPrevPos;
  const Point& b = object.m_pos;
  int64_t d = ex.m_timePosDelta;
  int64_t dt = std::clamp<int64_t>(int64_t(t) - ex.m_timePos, 0, d);
  if (a == InvalidPos || d == 0 || a == b || b == InvalidPos || dt == d)
    return b == InvalidPos ? b : Point(b.x, b.y, InvalidZ);
  // A move that starts at t (as every walker's does that stepped in this
  // tick) is still at its start: no division needed for a zero share.
  if (dt == 0)
    return Point(a.x, a.y, InvalidZ);
  return Point(int32_t(a.x + (int64_t(b.x) - a.x) * dt / d), int32_t(a.y + (int64_t(b.y) - a.y) * dt / d), InvalidZ);
}

} // namespace

void FillNearbyObstacle(GameObject* pObject, NearbyAgent& record, int32_t nSpan)
{
  record.pObject = pObject;
  record.nRadius = GetClearanceRadius(*pObject);
  record.pathStep = Point(0, 0, InvalidZ);
  const GameObjectEx& ex = *pObject->m_pEx;
  if (ex.m_pParent) {
    record.pos = VisualPos2D(*pObject, pObject->GetTime());
    record.interpStep = InterpolationStep(*pObject, record.pos, nSpan);
    return;
  }
  // An object of its own: the place and the time left of its move from one
  // reading of its clock, as GetTimeToPosInterpolationEnd counts it.
  const int64_t nNow = pObject->GetTime();
  record.pos = VisualPos2D(*pObject, int32_t(nNow));
  const int64_t nEnd = int64_t(ex.m_timePos) + ex.m_timePosDelta;
  const int32_t nLeft = pObject->HasPrevPos() && ex.m_timePosDelta >= 1 && nEnd > nNow ? int32_t(nEnd - nNow) : 0;
  record.interpStep = nLeft <= 30 ? Point(0, 0, InvalidZ) : (pObject->m_pos - record.pos) * nSpan / nLeft;
}

int32_t EnumNearbyAgents::Visit(GameObject* pObject)
{
  if (pObject == *m_ppWalker)
    return kContinue;
  NearbyAgentTable& table = GetNearbyAgents();
  if (table.nCount >= kMaxNearbyAgents)
    return kStop;
  if (m_bFull)
    FillNearbyAgent(pObject, table.agents[table.nCount++], m_nSpan);
  else
    FillNearbyObstacle(pObject, table.agents[table.nCount++], m_nSpan);
  return table.nCount >= kMaxNearbyAgents ? kStop : kContinue;
}

int32_t CUpdateDistanceModifiers::Visit(GameObject* pObject)
{
  // Children follow their parents: UpdateFadeDistances walks them too.
  pObject->UpdateFadeDistances();
  return kContinue;
}

void UpdateMapFadeDistances(IMap& map)
{
  CUpdateDistanceModifiers visitor;
  map.EnumUnplacedObjects(visitor);
  map.EnumOutsideObjects(visitor);
  const Point size = map.GetSize();
  map.EnumObjects(Corvel::Box(Point(0, 0, InvalidZ), Point(size.x, size.y, size.z)), visitor);
}

} // namespace Pelgin
