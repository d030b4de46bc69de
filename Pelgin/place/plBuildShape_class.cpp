// Build shapes of classes and objects: the class cache in entity
// coordinates, units' rings, block-pass outlines, and the move into the world.
#include <algorithm>
#include <map>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plBlockPassOutline.h"
#include "Pelgin/place/plBuildShape.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::StrID;

// 360 degrees of 60 arc-minutes each.
constexpr int32_t kFullTurn = 21600;

std::map<StrID, BuildShape>& ClassShapes()
{
  static std::map<StrID, BuildShape> s_Shapes;
  return s_Shapes;
}

// The convex hull of the points, made non-degenerate; empty for none.
Polygon HullOf(const Polygon& points)
{
  Polygon hull;
  // Without this test MakePolygonNonDegenerate would turn a missing surface kind into a triangle
  // at the origin.
  if (points.empty())
    return hull;
  Corvel::ConvexHull2D(points.data(), int32_t(points.size()), hull);
  MakePolygonNonDegenerate(hull);
  return hull;
}

// The corners of the idle state's placement surfaces, kind by kind.
void CollectSurfacePoints(Entity& entity, Polygon (&points)[stCount])
{
  const Entity::State* pState = entity.GetState(g_nIdleState, true);
  if (!pState || !pState->m_pSurfaces)
    return;
  // Corners of all surfaces of a kind go into one list, so separate surfaces later share a single
  // hull that also covers the gaps between them.
  for (int32_t nKind : {stCollision, stWalk, stBlockPass, stTerrain, stBuild})
    for (const Entity::Surface& s : pState->m_pSurfaces->m_Lists[nKind])
      points[nKind].insert(points[nKind].end(), std::begin(s.m_Corners), std::end(s.m_Corners));
}

Polygon BuildPolygonOf(const Polygon (&points)[stCount])
{
  // The first kind that has any corners is used alone; the kinds are not mixed. Collision surfaces
  // count only when there are neither build nor block-pass surfaces.
  const Polygon& source = !points[stBuild].empty()       ? points[stBuild]
                          : !points[stBlockPass].empty() ? points[stBlockPass]
                                                         : points[stCollision];
  Polygon build;
  if (source.empty())
    return build;
  Corvel::ConvexHull2D(source.data(), int32_t(source.size()), build);
  if (const int32_t d = Var::const_::PlaceBorder / 2) {
    // The offset reads its input while it writes build, so the hull is copied first. A border of 1
    // halves to 0 and skips the offset.
    Polygon hull = build;
    Corvel::OffsetConvexPoly2D(hull.data(), int32_t(hull.size()), d, build);
  }
  MakePolygonNonDegenerate(build);
  return build;
}

// The boxes of every state the entity answers for, with their surfaces' boxes.
Box StatesBounds(Entity& entity)
{
  Box bounds;
  // The index -1 both starts the walk over the states and marks its end.
  for (int32_t i = entity.GetNextStateIdx(-1); i != -1; i = entity.GetNextStateIdx(i)) {
    const Entity::State* pState = entity.GetState(i, false);
    bounds.Add(pState ? Box(pState->m_BoxMin, pState->m_BoxMax) : Box(Point(0, 0, 0), Point(0, 0, 0)));
    const Entity::State* pVisual = entity.GetState(i, true);
    if (pVisual && pVisual->m_pSurfaces)
      bounds.Add(pVisual->m_pSurfaces->m_Box);
  }
  return bounds;
}

// The outline of a 3D block-pass object as its build polygon, the other
// polygons moved into the world; false when it has no outline.
bool TakeBlockPassOutline(const BuildPlaceDesc& desc, BuildShape& shape)
{
  Terrain* pTerrain = GetTerrain();
  const Point* pFirst = nullptr;
  const Point* pEnd = nullptr;
  // On failure the shape has not been touched yet, so the caller can still move it with
  // TransformBuildShape.
  if (!pTerrain || !desc.pObject || !GetBlockPassOutline(*pTerrain, desc.pObject, pFirst, pEnd))
    return false;
  Polygon outline(pFirst, pEnd);
  // One or two points are filled up to three entries by repeating the first; an empty outline
  // stays empty.
  while (!outline.empty() && outline.size() < 3)
    outline.push_back(outline[0]);
  // The outline is already in world coordinates. With build empty, TransformBuildShape skips it
  // and moves only the other polygons; storing the outline before that call would move it twice.
  shape.build.clear();
  TransformBuildShape(shape, desc.pos, desc.nAngle, desc.axis, desc.nScale, desc.bMirrored);
  shape.build = std::move(outline);
  return true;
}

} // namespace

StrID GetPlacementClassName(GameObject* pObject)
{
  StrID cls = pObject->m_pClass ? pObject->m_pClass->m_Name : StrID();
  // A shapeshifter without the script member falls through to its own class name.
  if (IsKindOf(cls, StrID("ShapeshifterClass")))
    if (const char* pCurrent = pObject->GetLuaString("current_class"))
      return StrID(pCurrent);
  return cls;
}

BuildPlaceDesc GetBuildPlaceDesc(GameObject* pObject)
{
  BuildPlaceDesc desc;
  desc.pObject = pObject;
  desc.cls = GetPlacementClassName(pObject);
  desc.pos = pObject->GetVisualTransform(pObject->GetTime(), false);
  // The % operator keeps the sign of its left side, so one step is not enough for negative angles:
  // -90 stays -90, then becomes 21510 after the full turn is added. The last % brings 0..21599
  // plus a turn back into range.
  desc.nAngle = (pObject->GetAttachAngle() % kFullTurn + kFullTurn) % kFullTurn;
  desc.axis = pObject->GetAxis();
  desc.nScale = pObject->m_scale;
  desc.bMirrored = (pObject->GetGameFlags() & gofMirrored) != 0;
  return desc;
}

void ComputeClassBuildShape(ClassRecord* pClass, BuildShape& out)
{
  out = BuildShape();
  if (Entity* pEntity = pClass->m_pEntity) {
    Polygon points[stCount];
    CollectSurfacePoints(*pEntity, points);
    out.build = BuildPolygonOf(points);
    out.walk = HullOf(points[stWalk]);
    // The walk hull stands in when no surface gave a build polygon. It is taken as it is, without
    // the border offset that BuildPolygonOf applies.
    if (out.build.empty())
      out.build = out.walk;
    out.terrain = HullOf(points[stTerrain]);
    const Box bounds = StatesBounds(*pEntity);
    // BoxToPolygon returns a triangle even for an empty box, so empty bounds are left out here.
    if (!bounds.IsEmpty())
      out.bounds = BoxToPolygon(bounds);
  }
  out.octagon = GetBuildShapeOctagon(out, true, true);
  // With no usable surface the class gets a one-unit square. This also matters for the cache:
  // GetClassLocalBuildShape takes an empty axis box to mean "not computed yet" and would compute
  // such a class again on every call.
  if (out.octagon.axis.IsEmpty()) {
    out.build = BoxToPolygon(Box(Point(0, 0, InvalidZ), Point(1, 1, InvalidZ)));
    out.octagon = GetBuildShapeOctagon(out, true, true);
  }
}

// Map entries keep their address when others are inserted, so the reference stays usable until
// ResetClassBuildShapes clears the map.
BuildShape& GetClassBuildShape(StrID name) { return ClassShapes()[name]; }

void ResetClassBuildShapes() { ClassShapes().clear(); }

BuildShape GetClassLocalBuildShape(ClassRecord* pClass)
{
  if (!pClass || !pClass->m_pEntity)
    return BuildShape();
  BuildShape& entry = GetClassBuildShape(pClass->m_Name);
  if (entry.octagon.axis.IsEmpty())
    ComputeClassBuildShape(pClass, entry);
  // The entry is copied on return, so a caller can transform its shape without changing the cached
  // one.
  return entry;
}

BuildShape GetObjectBuildShape(const BuildPlaceDesc& desc)
{
  BuildShape shape;
  ClassRecord* pClass = GetClassByName(desc.cls);
  if (pClass && pClass->m_pEntity) {
    if (IsKindOf(desc.cls, StrID("Unit"))) {
      const int32_t n = Var::const_::UnitsPlaceBorder + std::min(pClass->m_nRadius, 1);
      // The ring is laid around the origin because TransformBuildShape scales and turns about it
      // before moving. A unit has no walk, terrain or bounds polygon and does not use the class
      // cache.
      const auto ring = Octagon::FromPointGrown(Point(0, 0, InvalidZ), n).GetVertices();
      shape.build.assign(ring.begin(), ring.end());
      TransformBuildShape(shape, desc.pos, desc.nAngle, desc.axis, desc.nScale, desc.bMirrored);
    } else {
      shape = GetClassLocalBuildShape(pClass);
      // TakeBlockPassOutline does its own transform when it succeeds, so each path through this
      // branch moves the shape exactly once.
      if (!(pClass->m_uClassFlags & cf3DBlockPass) || !TakeBlockPassOutline(desc, shape))
        TransformBuildShape(shape, desc.pos, desc.nAngle, desc.axis, desc.nScale, desc.bMirrored);
    }
  }
  // The octagon copied from the class is still in entity coordinates, so it is computed again from
  // the moved polygons.
  shape.octagon = GetBuildShapeOctagon(shape, true, true);
  // Both ends must be unset here so that the build polygon seeds the range and the walk polygon
  // widens it. Terrain and bounds polygons have no part in it.
  shape.zMin = shape.zMax = InvalidZ;
  PolygonHeightRange(shape.build, shape.zMin, shape.zMax);
  PolygonHeightRange(shape.walk, shape.zMin, shape.zMax);
  // An object whose class or entity is missing gets a one-unit octagon at its visual position,
  // while its build polygon stays empty.
  if (shape.octagon.axis.IsEmpty()) {
    shape.octagon = Octagon::FromPoint(desc.pos);
    shape.zMin = shape.zMax = desc.pos.z;
  }
  return shape;
}

Octagon GetBuildShapeOctagon(const BuildShape& shape, bool bWalk, bool bTerrain)
{
  Octagon o;
  o.Add(Octagon::FromPoints(shape.build));
  if (bWalk)
    o.Add(Octagon::FromPoints(shape.walk));
  if (bTerrain)
    o.Add(Octagon::FromPoints(shape.terrain));
  return o;
}

void TransformBuildShape(BuildShape& shape, const Point& pos, int32_t nAngle, const Point& axis, int32_t nScale,
                         bool bMirrored)
{
  // Scaling, mirroring and rotation work about the origin, so they must come before the move. At
  // 50 percent, mirrored, with no rotation and the object at x = 1000, a point at x = 100 goes to
  // 50, then -50, then 950.
  for (Polygon* pPoly : {&shape.build, &shape.walk, &shape.terrain, &shape.bounds}) {
    if (pPoly->empty())
      continue;
    ScalePolygon(*pPoly, nScale);
    if (bMirrored)
      MirrorPolygon(*pPoly);
    RotatePolygon(*pPoly, nAngle, axis);
    TranslatePolygon(*pPoly, pos);
    // Scaling can make points coincide: at 10 percent both (0, 0) and (5, 0) land on (0, 0).
    if (pPoly != &shape.bounds)
      MakePolygonNonDegenerate(*pPoly);
  }
}

} // namespace Pelgin
