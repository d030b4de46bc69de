// The gizmos' geometry in float metres: axes, handle meshes built as
// triangle strips and fans, and the ray tests that pick them. Meshes are
// kept relative to the gizmo's centre and offset by it when tested. Pure
// functions; any thread.
#pragma once

#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
class GameObject;
}

namespace EDIT {

constexpr float kGizmoPi = 3.14159265358979f;
// A missed handle's distance.
constexpr float kGizmoFar = 3.4e38f;

using Corvel::Vec3F;
using PointList = std::vector<Vec3F>;
using StripList = std::vector<PointList>;

// A point in world units to metres, and back: trunc(v x 100 + 0.1) per component.
Vec3F ToGizmoSpace(const Corvel::Point& p);
Corvel::Point ToWorldUnits(const Vec3F& v);

// The gizmos' fixed world frame; its second axis runs along negative y.
void GetWorldAxes(Vec3F& x, Vec3F& y, Vec3F& z);
// The unit axes of the object turned by its axis and its angle in whole
// degrees (an attached object's cached attach orientation).
void GetObjectAxes(const Pelgin::GameObject& object, Vec3F& x, Vec3F& y, Vec3F& z);
// A unit vector at right angles to the unit normal m, found in the plane
// through p; out keeps its value when m is (almost) zero.
void MakePerpendicular(const Vec3F& p, const Vec3F& m, Vec3F& out);
void RotateAroundAxis(const Vec3F& axis, float fRadians, Vec3F& v);
void TranslatePoints(PointList& points, const Vec3F& offset);

// Ray against a sphere: 1 origin inside, 0 hit ahead, 2 touch, -1 miss.
using Corvel::ClassifyRaySphere;
// The handle's bounding sphere (offset from the centre) is met (results 0, 1, 2).
bool RayHitsSphere(const Vec3F& eye, const Vec3F& dir, const Vec3F& centre, const Vec3F& boundCentre,
                   float fBoundRadius);
// The triangle scaled about its centroid, against the ray (t unbounded ahead).
bool RayHitsScaledTriangle(const Vec3F& eye, const Vec3F& dir, const Vec3F& a, const Vec3F& b, const Vec3F& c,
                           float fScale, Vec3F* pHit = nullptr);
// Enlarged: triangles 1.4 times their size. The first triangle hit ends the test.
bool RayHitsStrip(const Vec3F& eye, const Vec3F& dir, const Vec3F& centre, const PointList& strip, bool bEnlarged,
                  Vec3F* pHit = nullptr);
bool RayHitsFan(const Vec3F& eye, const Vec3F& dir, const Vec3F& centre, const PointList& fan, bool bEnlarged,
                Vec3F* pHit = nullptr);

// Closed strip round the side from a (radius ra) to b (radius rb): 2N + 2
// points for an even N.
void BuildTruncatedCone(const Vec3F& a, const Vec3F& b, float ra, float rb, int nSlices, PointList& out);
// Fan of the tip, then N + 1 rim points (the first repeated): N + 2 points.
void BuildCone(const Vec3F& base, const Vec3F& tip, float fRadius, int nSlices, PointList& out);
// N bands along x, each a truncated cone.
void BuildSphereBands(const Vec3F& centre, float fRadius, int nBands, int nSlices, StripList& out);
// One closed strip per segment of a ring about normalise(second - centre).
void BuildTorus(const Vec3F& centre, const Vec3F& second, float fRingRadius, float fTubeRadius, int nSides,
                int nSegments, StripList& out);
// The scale gizmo's pyramid of side a: base p0, p1, p2 and apex p3.
void BuildPyramid(float a, Vec3F (&out)[4]);

} // namespace EDIT
