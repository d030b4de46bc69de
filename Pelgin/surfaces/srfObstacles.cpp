// Obstacle triangles from collision surfaces clipped to a band above the
// terrain.
#include "Pelgin/surfaces/srfObstacles.h"

#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectOps.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3F;

Vec3F ObstacleVec(const Point& p) { return Vec3F{float(p.x), float(p.y), p.z == InvalidZ ? 0.0f : float(p.z)}; }

// The fraction is cut towards zero, so clipped corners land on whole units.
Point ObstaclePoint(const Vec3F& v) { return Point(int32_t(v.x), int32_t(v.y), int32_t(v.z)); }

Point Midpoint(const Point& a, const Point& b) { return (a + b) / 2; }

} // namespace

int32_t EnumCollectObstacles::Visit(GameObject* pObject)
{
  if (!pObject->GetEntity())
    return kContinue;
  if (m_pArea) {
    Corvel::Box box;
    if (!GetObjectWorldSurfacesBox(pObject, box) || m_pArea->ClassifyBox(box) == IMapArea::kApart)
      return kContinue;
  }
  // One list serves all kinds, since each GetObjectSurfaces call replaces its content.
  SurfaceList surfaces;
  GetObjectSurfaces(pObject, stCollision, surfaces);
  for (const Entity::Surface& s : surfaces)
    ClipTriangle(pObject, s.m_Corners, kBandLow, kBandHigh, 0);
  for (int32_t nKind : m_BridgeKinds) {
    GetObjectSurfaces(pObject, nKind, surfaces);
    for (const Entity::Surface& s : surfaces)
      AddBridgeTriangle(pObject, s.m_Corners);
  }
  return kContinue;
}

// The plane equation gives a signed value whose sign tells the side, so the corner order matters;
// BuildObjectSurfaces restores that order for mirrored objects. Unlike collision triangles, these
// are emitted whole and not clipped to the band.
void EnumCollectObstacles::AddBridgeTriangle(GameObject* pObject, const Point (&tri)[3])
{
  if (!tri[0].HasZ() || !tri[1].HasZ() || !tri[2].HasZ())
    return;
  const Corvel::PlaneF plane = Corvel::PlaneFromPoints(ObstacleVec(tri[0]), ObstacleVec(tri[1]), ObstacleVec(tri[2]));
  auto at = [&](float z) {
    return plane.a * float(m_Query.x) + plane.b * float(m_Query.y) + plane.c * z + plane.d;
  };
  const float fGround = float(m_Terrain.GetHeight(m_Query));
  if (Corvel::TruncToInt32(at(fGround)) > 0)
    return;
  // A walker without height is taken to stand on the ground, so both tests then use the same z.
  const float fZ = m_Query.HasZ() ? float(m_Query.z) : fGround;
  if (std::abs(Corvel::TruncToInt32(at(fZ))) > Var::const_::BridgeHeightTreshold)
    Emit(tri[0], tri[1], tri[2], pObject);
}

// A corner without height stands on the ground.
float EnumCollectObstacles::HeightAboveGround(const Point& p) const
{
  // Without a height map each corner counts as height 0, which lies inside the band Visit uses, so
  // its triangles pass unclipped.
  if (p.z == InvalidZ || !m_Terrain.m_pHeightMap)
    return 0.0f;
  uint16_t uGround = m_Terrain.SampleHeight(p, m_Terrain.m_pHeightMap, m_Terrain.m_nHeightMapWidth,
                                            m_Terrain.m_nHeightMapHeight, Terrain::kHeightTile);
  return float(p.z) - float(uGround);
}

// Heights are measured at the corners only, so long edges are halved first to let the band follow
// the ground between them. An edge of 400 is cut to 200 and then 100, below kSplitEdge. The depth
// limit ends the recursion and allows at most 64 pieces for one triangle.
void EnumCollectObstacles::ClipTriangle(GameObject* pObject, const Point (&tri)[3], float lo, float hi, int32_t nDepth)
{
  const float h[3] = {HeightAboveGround(tri[0]), HeightAboveGround(tri[1]), HeightAboveGround(tri[2])};
  if ((h[0] > hi && h[1] > hi && h[2] > hi) || (h[0] < lo && h[1] < lo && h[2] < lo))
    return;
  const int32_t e01 = tri[0].Dist2D(tri[1]), e02 = tri[0].Dist2D(tri[2]), e12 = tri[1].Dist2D(tri[2]);
  const int32_t nLongest = std::max({e01, e02, e12});
  if (nLongest > kSplitEdge && nDepth < kMaxDepth) {
    // The two halves keep the corner across from the split edge first.
    int a = e01 == nLongest ? 0 : e02 == nLongest ? 0 : 1;
    int b = e01 == nLongest ? 1 : 2;
    int c = 3 - a - b;
    Point m = Midpoint(tri[a], tri[b]);
    // The two halves wind in opposite directions, so the winding of emitted triangles carries no
    // meaning.
    const Point first[3] = {tri[c], m, tri[a]}, second[3] = {tri[c], m, tri[b]};
    ClipTriangle(pObject, first, lo, hi, nDepth + 1);
    ClipTriangle(pObject, second, lo, hi, nDepth + 1);
    return;
  }
  if (std::all_of(h, h + 3, [&](float f) { return f >= lo && f <= hi; })) {
    Emit(tri[0], tri[1], tri[2], pObject);
    return;
  }
  std::vector<Vec3F> poly;
  const Vec3F v[3] = {ObstacleVec(tri[0]), ObstacleVec(tri[1]), ObstacleVec(tri[2])};
  // Each call takes a corner, the one before it and the one after it. Going through the corners in
  // order keeps the outline in ring order, which the fan below needs.
  ClipVertexToHeightBand(v[0], h[0], v[2], h[2], v[1], h[1], lo, hi, poly);
  ClipVertexToHeightBand(v[1], h[1], v[0], h[0], v[2], h[2], lo, hi, poly);
  ClipVertexToHeightBand(v[2], h[2], v[1], h[1], v[0], h[0], lo, hi, poly);
  // The outline is cut into a fan around its first point: five points give three triangles, and
  // fewer than three give none.
  for (size_t i = 2; i < poly.size(); ++i)
    Emit(ObstaclePoint(poly[0]), ObstaclePoint(poly[i - 1]), ObstaclePoint(poly[i]), pObject);
}

void EnumCollectObstacles::Emit(const Point& a, const Point& b, const Point& c, GameObject* pObject)
{
  ObstacleTriangle t;
  const Point* corners[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    // Units become tenths, so x = 123 is stored as 1230; z is dropped here.
    t.fCorners[2 * i] = float(corners[i]->x) * 10.0f;
    t.fCorners[2 * i + 1] = float(corners[i]->y) * 10.0f;
  }
  t.pObject = pObject;
  m_Out.push_back(t);
}

} // namespace Pelgin
