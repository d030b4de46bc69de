// Wire shapes for marking things in the 3D view, drawn at once through the
// overlay sink (render thread). Coordinates are render units (metres), z up.
// Matrices are row-vector 4x4 with the translation in the fourth row.
// The last argument of the batchable shapes:
//   bit 0: continue the open line list instead of beginning one;
//   bit 1: do not flush at the end (more shapes follow).
#pragma once

#include <cstdint>

namespace Vistra {

struct Vec3f
{
  float x = 0, y = 0, z = 0;
};

constexpr int32_t kShapeContinue = 1, kShapeNoFlush = 2;

void DebugDrawBox(const float mn[3], const float mx[3], uint32_t uColor, int32_t nFlags);
void DebugDrawSphere(const float c[3], float r, uint32_t uColor, int32_t nFlags);
void DebugDrawWhiteSphere(const float c[3], float r);
void DebugDrawOrientedBox(const float a[3], const float b[3], const float m[16], uint32_t uColor, int32_t nFlags);
// A cone from the local origin along +z of the full angle (radians), capped.
void DebugDrawSpotCone(float fRange, float fAngle, const float m[16], uint32_t uColor, int32_t nFlags);
void DebugDrawCross(const float c[3], float h, uint32_t uColor, int32_t nFlags);
// Red, green and blue axes of the matrix, whatever colour a caller has.
void DebugDrawAxes(float fSize, const float m[16], int32_t nFlags);
void DebugDrawArrow(const float p[3], const float v[3], uint32_t uColor, int32_t nFlags);
// A hatched square on the plane (a, b, c, d) around the point; begins and
// flushes by itself.
void DebugDrawPlane(const float p[3], float fSize, const float plane[4], uint32_t uColor);
// The faces of the convex volume of planes as filled triangles.
void DebugDrawConvexVolume(const float (*pPlanes)[4], int32_t nPlanes, uint8_t uAlpha);
void DebugDrawCircle(const float c[3], float r, uint32_t uColor);
void DebugDrawCylinder(const float c[3], float r, float h, uint32_t uColor, const float* pMatrix = nullptr);

// A square of half-size 9999 on the plane around its foot point.
void MakePlaneQuad(const float plane[4], Vec3f out[4]);
// The polygon's part on the positive side of the plane; pOut has room
// for 2n points. The new count.
int32_t ClipPolygonByPlane(const Vec3f* pIn, int32_t n, const float plane[4], Vec3f* pOut);
// The current colour by index: red, yellow, magenta, green, cyan, blue.
uint32_t ColorByIndex(int32_t i, uint8_t uAlpha);

} // namespace Vistra
