// Block-pass and collision surfaces close land cells: a cell is blocked when
// a triangle passes near the height units stand at there, or, for a closed
// collision shape, when that point lies behind every face.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Corvel::Vec3F;

namespace {

constexpr int32_t kReach = 25;        // how near a face blocks, x and y
constexpr int32_t kHeightReach = 500; // and in height
constexpr int32_t kCollisionLift = 510;
// Brings the height reach to the sideways one: 500 * 0.05 = 25, so a single radius serves both.
constexpr float kFlatten = 0.05f;     // z scale of the distance test

// The object's surfaces box in its local frame, where cells are tested
// against it: the outer box (grown by 501) and, for closed shapes, the
// inner box (shrunk by 25) whose points may lie behind every face.
struct LocalFrame
{
  ObjectFrame frame;
  Box outer, inner;
  bool bInner = false;
};

// Half-open on each axis. Heights are compared only when the box and the point both have them;
// otherwise x and y decide.
bool Contains(const Box& b, const Point& p)
{
  bool bZ = b.min.z != InvalidZ && b.max.z != InvalidZ && p.z != InvalidZ;
  return p.x >= b.min.x && p.x < b.max.x && p.y >= b.min.y && p.y < b.max.y &&
         (!bZ || (p.z >= b.min.z && p.z < b.max.z));
}

void Grow(Box& b, int32_t d)
{
  b.min.x -= d;
  b.min.y -= d;
  b.max.x += d;
  b.max.y += d;
  // InvalidZ is a marker, and shifting it would turn it into an ordinary height.
  if (b.min.z != InvalidZ && b.max.z != InvalidZ) {
    b.min.z -= d;
    b.max.z += d;
  }
}

LocalFrame MakeLocalFrame(GameObject* pObject, int32_t nTriangles)
{
  LocalFrame lf;
  lf.frame = GetObjectFrame(*pObject);
  uint32_t uKinds = 0;
  Box b(Point(0, 0, InvalidZ), Point(0, 0, InvalidZ));
  GetObjectSurfacesBox(pObject, pObject->m_state, b, uKinds);
  // Mirroring negates y, which also swaps the ends: 10 to 40 becomes -40 to -10. Without the swap
  // min would exceed max and Contains would reject everything.
  if (lf.frame.bMirrored) {
    int32_t nMinY = b.min.y;
    b.min.y = -b.max.y;
    b.max.y = -nMinY;
  }
  bool bZ = b.min.z != InvalidZ && b.max.z != InvalidZ;
  // The scale is a percentage: 200 at scale 150 gives 300. The product is taken in 64 bits, and
  // absent heights are left alone.
  for (int32_t* pV : {&b.min.x, &b.min.y, &b.max.x, &b.max.y, &b.min.z, &b.max.z})
    if (bZ || (pV != &b.min.z && pV != &b.max.z))
      *pV = int32_t(int64_t(*pV) * lf.frame.nScale / 100);
  int32_t nSmallest = std::max(0, std::min(b.max.x - b.min.x, b.max.y - b.min.y));
  if (bZ)
    nSmallest = std::min(nSmallest, std::max(0, b.max.z - b.min.z));
  // One triangle encloses nothing. A side of 50 shrinks by 25 at both ends to zero width, the
  // least that does not turn the inner box inside out.
  lf.bInner = nTriangles > 1 && nSmallest >= 50;
  lf.inner = b;
  Grow(lf.inner, -kReach);
  lf.outer = b;
  // A face blocks from at most 500 units away, mostly in height, but a tilted frame can turn
  // height into x or y. All sides therefore grow by just over 500.
  Grow(lf.outer, 501);
  return lf;
}

// Undoes only position and rotation. Scale and mirroring are already in the boxes of
// MakeLocalFrame, so the point must not be corrected for them again.
Point ToLocal(const ObjectFrame& frame, const Point& world)
{
  bool bZ = world.z != InvalidZ && frame.pos.z != InvalidZ;
  // Without a height the point is rotated as if level with the object, and InvalidZ is put back
  // afterwards so that Contains ignores z.
  Point d(world.x - frame.pos.x, world.y - frame.pos.y, bZ ? world.z - frame.pos.z : 0);
  Point out;
  Corvel::RotateAxisAngle(frame.axis, -frame.nAngle, d, out);
  if (!bZ)
    out.z = InvalidZ;
  return out;
}

Vec3F Flat(const Point& p)
{
  return {float(p.x), float(p.y), float(p.z) * kFlatten};
}

bool NearAFace(const Point* pV, int32_t n, const Point& p)
{
  for (int32_t i = 0; i < n; ++i) {
    const Point* t = pV + 3 * i;
    // A cheap box test ahead of the exact distance, in 64 bits so that adding the reach cannot
    // overflow.
    auto outside = [&](int32_t v, int32_t a, int32_t b, int32_t c, int32_t r) {
      return int64_t(v) < int64_t(std::min({a, b, c})) - r || int64_t(v) > int64_t(std::max({a, b, c})) + r;
    };
    if (outside(p.x, t[0].x, t[1].x, t[2].x, kReach) || outside(p.y, t[0].y, t[1].y, t[2].y, kReach) ||
        outside(p.z, t[0].z, t[1].z, t[2].z, kHeightReach))
      continue;
    Vec3F q = Flat(p), c = Corvel::ClosestPointOnTriangle(q, Flat(t[0]), Flat(t[1]), Flat(t[2]));
    float dx = q.x - c.x, dy = q.y - c.y, dz = q.z - c.z;
    // With heights flattened, a face 300 units above counts as 15 away, which leaves less than 20
    // sideways: 15² + 20² = 625 is already too far.
    if (dx * dx + dy * dy + dz * dz < float(kReach * kReach))
      return true;
  }
  return false;
}

// Behind every face: inside a closed shape whose faces look outward.
bool BehindEveryFace(const Point* pV, int32_t n, const Point& p)
{
  for (int32_t i = 0; i < n; ++i) {
    const Point* t = pV + 3 * i;
    float ax = float(t[1].x - t[0].x), ay = float(t[1].y - t[0].y), az = float(t[1].z - t[0].z);
    float bx = float(t[2].x - t[0].x), by = float(t[2].y - t[0].y), bz = float(t[2].z - t[0].z);
    float px = float(p.x - t[0].x), py = float(p.y - t[0].y), pz = float(p.z - t[0].z);
    // The face's normal dotted with the offset from its first corner; positive means in front. A
    // point in the plane counts as behind, and a triangle without area has a zero normal and
    // rejects nothing.
    if ((ay * bz - az * by) * px + (az * bx - ax * bz) * py + (ax * by - ay * bx) * pz > 0.0f)
      return false;
  }
  return true;
}

int32_t WalkZ(const Terrain& t, const Point& p, GameObject** ppObject)
{
  *ppObject = nullptr;
  if (auto pfnZ = GetWalkableQueries().pfnGetWalkableZ)
    return pfnZ(p, ppObject);
  // No object is reported here, so on plain terrain heights the own-object exception for
  // block-pass does not apply.
  return t.GetHeight(p);
}

} // namespace

void ApplyBlockingSurfaces(GameObject* pObject, const Point* pV, int32_t n, uint32_t uKind)
{
  Realm* pRealm = GetRealm();
  Terrain* pT = pRealm ? pRealm->GetTerrain() : nullptr;
  if (!pT || !pT->HasPassLayers() || n < 1)
    return;
  Box b(pV[0], pV[0]);
  for (int32_t i = 1; i < 3 * n; ++i)
    b.AddPoint(pV[i]);
  const int32_t c = Terrain::kPassTile;
  // Only cells whose centre may come within reach: the last column satisfies x * c <= max - 12, so
  // its centre, 37 further, lies at most 25 past the box. Both ends are held to the map.
  int32_t x0 = std::max((b.min.x + 11) / c, 0), x1 = std::min((b.max.x - 12) / c, pT->m_nMapWidth / c - 1);
  int32_t y0 = std::max((b.min.y + 11) / c, 0), y1 = std::min((b.max.y - 12) / c, pT->m_nMapHeight / c - 1);
  const int64_t nLow = int64_t(b.min.z) - kHeightReach, nHigh = int64_t(b.max.z) + kHeightReach;
  const bool bBlockPass = uKind == esBlockPass;
  LocalFrame lf;
  bool bFrame = false;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      // This loop only closes cells, so one already closed needs no work.
      if (!pT->m_pLandPassMap->GetBit(uint32_t(x), uint32_t(y)))
        continue;
      Point centre(x * c + 37, y * c + 37);
      GameObject* pUnder;
      int64_t h = int64_t(WalkZ(*pT, centre, &pUnder)) + (bBlockPass ? 0 : kCollisionLift);
      // The lifted height must lie near the triangles' height range. Block-pass also spares cells
      // where the walk height comes from the object itself, or its own floor would close.
      if (h < nLow || h >= nHigh || (bBlockPass && pUnder == pObject))
        continue;
      // The frame is built once, for the first cell that gets past the cheaper tests; often none
      // does.
      if (!bFrame) {
        lf = MakeLocalFrame(pObject, n);
        bFrame = true;
      }
      centre.z = int32_t(h);
      Point local = ToLocal(lf.frame, centre);
      if (!Contains(lf.outer, local))
        continue;
      // Nearness to a face catches the shell of a shape; the inner test catches cells deep inside
      // a large closed one, too far from its faces.
      bool bBlocked = NearAFace(pV, n, centre) ||
                      (!bBlockPass && lf.bInner && Contains(lf.inner, local) && BehindEveryFace(pV, n, centre));
      if (bBlocked)
        pT->m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false);
    }
}

} // namespace Pelgin
