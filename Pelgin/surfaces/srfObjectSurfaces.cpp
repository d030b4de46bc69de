// Building an object's world-space surfaces, their boxes, and telling the
// realm when they change.
#include "Pelgin/surfaces/srfObjectSurfaces.h"

#include "Corvel/core/crMath.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plRoads.h"

namespace Pelgin {

namespace {

// The product is formed in 64 bits because a coordinate times a percentage can pass 32 bits. The
// division drops the fraction towards zero: -7 at 50 percent gives -3, just as 7 gives 3.
int32_t ScaleCoord(int32_t v, int32_t nScale)
{
  return int32_t(int64_t(v) * nScale / 100);
}

bool IsRoad(const GameObject& object)
{
  return object.m_renderKind == rkRoad;
}

// A missing entity, state record or surface set all end as null, so callers need one test. The set
// stays owned by the state.
const Entity::State::Surfaces* StateSurfaces(const GameObject& object, int32_t nState)
{
  Entity* pEntity = object.GetEntity();
  const Entity::State* pState = pEntity ? pEntity->GetState(nState, true) : nullptr;
  return pState ? pState->m_pSurfaces.get() : nullptr;
}

} // namespace

ObjectFrame GetObjectFrame(const GameObject& object)
{
  ObjectFrame frame;
  // The time is read once so that position, angle and axis belong to the same moment.
  int32_t t = object.GetTime();
  frame.pos = object.GetVisualTransform(t, false);
  frame.bMirrored = (object.m_gameFlags & gofMirrored) != 0;
  if (object.Ex().m_pParent) {
    // Attached: the orientation and scale the attachment keeps for it.
    frame.nAngle = object.GetAttachAngle();
    frame.axis = object.GetAxis();
    frame.nScale = object.GetScale();
    return frame;
  }
  frame.nAngle = object.GetAngleAtTime(t);
  frame.axis = object.GetAxisAtTime(t);
  frame.nScale = object.m_scale;
  return frame;
}

// The order matters: mirror, scale, turn, then move. With a mirrored frame at 200 percent, no turn
// and position (1000, 1000) without height, the local point (100, 50, 0) becomes (200, -100, 0)
// and then (1200, 900) with z InvalidZ.
Corvel::Point ObjectPointToWorld(const ObjectFrame& frame, const Corvel::Point& local)
{
  int32_t y = frame.bMirrored ? Corvel::WrapNeg(local.y) : local.y;
  Corvel::Point scaled(ScaleCoord(local.x, frame.nScale), ScaleCoord(y, frame.nScale),
                       local.z == Corvel::InvalidZ ? 0 : ScaleCoord(local.z, frame.nScale));
  Corvel::Point turned = scaled;
  // Whole turns change nothing, so the rotation is skipped and the scaled point stays exact.
  if (frame.nAngle % Corvel::AngleFullTurn != 0)
    Corvel::RotateAxisAngle(frame.axis, frame.nAngle, scaled, turned);
  int32_t z = frame.pos.z == Corvel::InvalidZ ? Corvel::InvalidZ : int32_t(int64_t(frame.pos.z) + turned.z);
  return Corvel::Point(int32_t(int64_t(frame.pos.x) + turned.x), int32_t(int64_t(frame.pos.y) + turned.y), z);
}

// Bits 0, 1 and 2 of the corner index pick the maximum of x, y and z, so corner 5 is max x, min y,
// max z. The corners must be transformed before taking bounds, because a turn or mirroring can
// make a local minimum the world maximum.
Corvel::Box ObjectBoxToWorld(const ObjectFrame& frame, const Corvel::Box& local)
{
  // The corners' bounds; the local maximum stays the exclusive end.
  bool bZ = local.min.z != Corvel::InvalidZ && local.max.z != Corvel::InvalidZ;
  Corvel::Box world;
  for (int i = 0; i < (bZ ? 8 : 4); ++i) {
    Corvel::Point corner((i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                         bZ ? ((i & 4) ? local.max.z : local.min.z) : 0);
    Corvel::Point p = ObjectPointToWorld(frame, corner);
    // A box without height takes the frame's own z, InvalidZ included, whatever a tilted axis did
    // to the corner.
    if (!bZ)
      p.z = frame.pos.z;
    world.min = i ? Corvel::Point::Min(world.min, p) : p;
    world.max = i ? Corvel::Point::Max(world.max, p) : p;
  }
  return world;
}

void BuildObjectSurfaces(GameObject* pObject, int32_t nKind, SurfaceList& out)
{
  if (IsRoad(*pObject)) {
    // Roads get their surfaces, already in the world, from the road system.
    if (IRoadSystem* pRoads = GetRoadSystem()) {
      SurfaceList road;
      // Fetched into a list of its own and then appended, so entries already in out are kept.
      pRoads->GetSurfaces(pObject, nKind, road);
      out.insert(out.end(), road.begin(), road.end());
    }
    return;
  }
  if (nKind < 0 || nKind >= kSurfaceKinds)
    return;
  const Entity::State::Surfaces* pSurfaces = StateSurfaces(*pObject, pObject->m_state);
  if (!pSurfaces || pSurfaces->m_Lists[nKind].empty())
    return;
  const SurfaceList& local = pSurfaces->m_Lists[nKind];
  ObjectFrame frame = GetObjectFrame(*pObject);
  // New entries start behind those already there, since this method appends.
  size_t uFirst = out.size();
  out.resize(uFirst + local.size());
  for (size_t i = 0; i < local.size(); ++i) {
    Entity::Surface& s = out[uFirst + i];
    s.m_uKind = local[i].m_uKind;
    for (int k = 0; k < 3; ++k)
      s.m_Corners[k] = ObjectPointToWorld(frame, local[i].m_Corners[k]);
    // Mirroring turns the winding over; swapping two corners turns it back.
    if (frame.bMirrored)
      std::swap(s.m_Corners[1], s.m_Corners[2]);
  }
}

// With const.ObjSurfaceCache at 0 the cache is neither read nor filled. Otherwise a miss builds
// the list and offers it to the cache; if that is refused, the caller still gets the list just
// built.
void GetObjectSurfaces(GameObject* pObject, int32_t nKind, SurfaceList& out)
{
  if (Var::const_::ObjSurfaceCache != 0 && SurfacesCache::Lookup(pObject, nKind, out))
    return;
  // Must be read before building: a removal during the build then changes the count, and the list
  // made from the old state is not stored.
  uint64_t uRemovals = SurfacesCache::GetRemovals();
  out.clear();
  BuildObjectSurfaces(pObject, nKind, out);
  if (Var::const_::ObjSurfaceCache != 0)
    SurfacesCache::StoreUnlessRemoved(pObject, nKind, out, uRemovals);
}

bool GetObjectSurfacesBox(GameObject* pObject, int32_t nState, Corvel::Box& box, uint32_t& uKinds)
{
  // A road's box comes from the road system, around its position; its walk strips are of the road kind.
  if (IsRoad(*pObject)) {
    uint32_t uFlags = 0;
    IRoadSystem* pRoads = GetRoadSystem();
    // The road system is asked only about the object's current state; a query for another state
    // gets no box.
    if (!pRoads || nState != pObject->m_state || !pRoads->GetBox(pObject, box, uFlags))
      return false;
    uKinds = 1u << stRoad;
    return true;
  }
  const Entity::State::Surfaces* pSurfaces = StateSurfaces(*pObject, nState);
  if (!pSurfaces)
    return false;
  box = pSurfaces->m_Box;
  uKinds = pSurfaces->m_uTypeMask;
  return true;
}

bool GetObjectWorldSurfacesBox(GameObject* pObject, Corvel::Box& out)
{
  Corvel::Box local(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ));
  uint32_t uKinds = 0;
  // An empty kind mask counts as having no surfaces, even when the state has a record with a box.
  // The out box is written only on success.
  if (pObject->m_pos == InvalidPos || !GetObjectSurfacesBox(pObject, pObject->m_state, local, uKinds) ||
      uKinds == 0)
    return false;
  out = ObjectBoxToWorld(GetObjectFrame(*pObject), local);
  return true;
}

// The entry is dropped before the realm is told, so a surface query made in answer to the report
// does not find the old list.
void InvalidateObjectSurfaces(GameObject* pObject, const Corvel::Point* pMargin, uint32_t uMask)
{
  // A moved object must not answer with triangles at its old place.
  SurfacesCache::Remove(pObject);
  ReportObjectSurfacesBox(pObject, pMargin, uMask);
}

void ReportObjectSurfacesBox(GameObject* pObject, const Corvel::Point* pMargin, uint32_t uMask)
{
  Realm* pRealm = GetRealm();
  if (!pRealm || uMask == 0 || !(pObject->m_enumFlags & efSurfaces) || pObject->m_pos == InvalidPos)
    return;
  Corvel::Box local(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ));
  uint32_t uKinds = 0;
  // The result can be ignored: on failure uKinds stays 0 and the test below ends the method.
  GetObjectSurfacesBox(pObject, pObject->m_state, local, uKinds);
  // Block-pass is added before the mask is applied, so a mask of esBlockPass alone still reports
  // an object that only has walk surfaces.
  if (uKinds & (esCollision | esWalk))
    uKinds |= esBlockPass;
  uKinds &= uMask;
  if (uKinds == 0)
    return;
  // The margin is added before the frame is applied, so it scales and turns with the object: 100
  // units at 200 percent reach 200 units in the world. A box without height gets no z margin, as
  // that would turn InvalidZ into an ordinary number.
  if (pMargin) {
    bool bZ = local.min.z != Corvel::InvalidZ && local.max.z != Corvel::InvalidZ;
    local.Inflate(Corvel::Point(pMargin->x, pMargin->y, bZ ? pMargin->z : 0));
  }
  pRealm->OnBoxChanged(ObjectBoxToWorld(GetObjectFrame(*pObject), local), uKinds);
}

} // namespace Pelgin
