// Planar and spatial geometry for scripts: polygons, segments, lines, rays
// and circles in integer world units, and the pure ray, cylinder, box and
// rotation questions, and the questions of the current world's ground,
// walkable surfaces and objects. The engine lists register them as globals.
// Script thread, under g_GameLock; none of them changes engine state.
//
// Arithmetic the bindings do themselves is carried in 64 bits or wider and
// every number handed back saturates to the 32-bit script range.
#pragma once

struct lua_State;

namespace Pelgin {

// Polygons (an array of points, or an object list where stated).
int l_IsPointInsidePoly2D(lua_State* L);
int l_IntersectPolyWithPoly2D(lua_State* L);
int l_IntersectPolyWithCircle2D(lua_State* L);
int l_Poly2DBoundingBox(lua_State* L);
int l_Poly2DBoundingCircle(lua_State* L);
int l_Poly2DGetCenter(lua_State* L);
int l_Poly2DCenter(lua_State* L);
int l_Poly2DTransform(lua_State* L);
int l_ConvexHull2D(lua_State* L);
int l_OffsetConvexPoly2D(lua_State* L);

// Segments, lines, rays and circles.
int l_DistSegmentToSegment2D(lua_State* L);
int l_DistSegmentToPt2D(lua_State* L);
int l_DistSegmentToPt2D2(lua_State* L);
int l_DistSegmentToPt(lua_State* L);
int l_IntersectLineWithLine2D(lua_State* L);
int l_IntersectSegmentWithSegment2D(lua_State* L);
int l_IntersectRayWithSegment2D(lua_State* L);
int l_IntersectLineWithCircle2D(lua_State* L);
int l_IntersectSegmentWithCircle2D(lua_State* L);
int l_ClosestPtPointSegment(lua_State* L);
int l_ClosestPtPointRay(lua_State* L);

// Rays, cylinders, boxes and rotations.
int l_IntersectRayWithBox(lua_State* L);
int l_IntersectSegmentCylinder(lua_State* L);
int l_BoundSegmentInBox(lua_State* L);
int l_ComposeRotation(lua_State* L);

// Questions of the current world (nothing without one): what a ray hits
// first, where it meets a scaffold, the walkable height and what carries a
// walker, and the surface triangles of the objects near a box.
int l_IntersectRayWithObstacles(lua_State* L);
int l_IntersectRayWithScafHeight(lua_State* L);
int l_GetWalkableZ(lua_State* L);
int l_GetWalkableObject(lua_State* L);
int l_GetWalkableZInRadius(lua_State* L);
int l_GetSurfaces(lua_State* L);

} // namespace Pelgin
