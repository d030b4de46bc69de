// Building road meshes from road segments.
#include "Vistra/landscape/trRoadMesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Corvel/core/crSpline.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/landscape/trRoadSystem.h"

namespace Vistra {

namespace {

struct RoadV3
{
  float x = 0, y = 0, z = 0;
};
RoadV3 operator+(RoadV3 a, RoadV3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RoadV3 operator-(RoadV3 a, RoadV3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RoadV3 operator*(RoadV3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float RoadLen(RoadV3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Game points are whole centimetres, so 1200 becomes 12 m. z is scaled as it stands, so a point
// without a height needs one from the ground first, or its z replaced afterwards.
RoadV3 RoadMetres(const Corvel::Point& p) { return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f}; }

// x and y to a unit vector, z scaled by the same factor.
RoadV3 RoadHorizontalUnit(float x, float y, float z)
{
  float l = std::sqrt(x * x + y * y);
  // A vector with no horizontal length gives zero instead of a division by zero.
  return l > 0.0f ? RoadV3{x / l, y / l, z / l} : RoadV3{0.0f, 0.0f, 0.0f};
}

uint32_t PackRoadDir(RoadV3 v)
{
  const float a[3] = {v.x, v.y, v.z};
  return PackNormalRGB(a);
}

RoadVertex MakeRoadVertex(RoadV3 p, int16_t u, int16_t v, uint32_t c0, uint32_t c1)
{
  RoadVertex out;
  // Positions are cut towards zero to whole centimetres. An int16_t reaches 327.67 m, which is why
  // they are stored relative to the road's origin.
  out.pos[0] = int16_t(p.x * 100.0f);
  out.pos[1] = int16_t(p.y * 100.0f);
  out.pos[2] = int16_t(p.z * 100.0f);
  out.pos[3] = 1;
  out.uv[0] = u;
  out.uv[1] = v;
  out.color0 = c0;
  out.color1 = c1;
  return out;
}

// Everything the spline build needs besides the samples.
struct SplineBuild
{
  RoadSystem* pRoads = nullptr;
  RoadSegment* pSeg = nullptr;
  float fHalfWidth = 6.0f, fTile = 12.0f;
  RoadV3 origin;
  bool bCross[2] = {};   // the end joins a crossroad
  RoadV3 left[2], right[2];  // that crossroad's target corners, metres
  int32_t endLink[2] = {-1, -1};
  int endSlot[2] = {0, 1}; // the segment's end each built end stands on
};

// Missing terrain counts as height 0, so the InvalidZ marker never enters the height arithmetic.
int32_t RoadGround(RoadSystem& roads, int32_t x, int32_t y)
{
  int32_t h = roads.SampleHeight(x, y);
  return h == Corvel::InvalidZ ? 0 : h;
}

void AnalyseRoadEnds(SplineBuild& b)
{
  RoadSegment& seg = *b.pSeg;
  for (int e = 0; e < 2; ++e) {
    b.endLink[e] = seg.links[e].nSegment;
    RoadSegment* pNext = b.pRoads->Segment(b.endLink[e]);
    if (!pNext || !pNext->IsCrossroad())
      continue;
    // d points from the end into the road, so at end 1 it runs against the sample order. That is
    // why first and second trade places there: left stays the left side along the samples at both
    // ends.
    Corvel::Point d = e == 0 ? seg.points[1] - seg.points[0] : seg.points[2] - seg.points[3];
    Corvel::Point first, second;
    if (!RoadCornerPair(*pNext, d, first, second))
      continue;
    b.left[e] = RoadMetres(e == 0 ? first : second);
    b.right[e] = RoadMetres(e == 0 ? second : first);
    b.left[e].z = float(RoadGround(*b.pRoads, e == 0 ? first.x : second.x, e == 0 ? first.y : second.y)) * 0.01f;
    b.right[e].z = float(RoadGround(*b.pRoads, e == 0 ? second.x : first.x, e == 0 ? second.y : first.y)) * 0.01f;
    b.bCross[e] = true;
  }
}

bool RoadInState(Pelgin::GameObject* pObj, const char* pState)
{
  int32_t n = Pelgin::Entity::GetStateIdx(Corvel::StrID(pState));
  return pObj && n >= 0 && pObj->m_state == n;
}

// A transition piece grows from the end that meets the idle road.
void ReverseTransitionPiece(SplineBuild& b, std::vector<Corvel::Point>& samples)
{
  RoadSegment& seg = *b.pSeg;
  if (!RoadInState(seg.pObject, "transition"))
    return;
  RoadSegment* pStart = b.pRoads->Segment(seg.links[0].nSegment);
  RoadSegment* pEnd = b.pRoads->Segment(seg.links[1].nSegment);
  // With a start neighbour only its state decides, and idle means reverse; without one, an end
  // neighbour that is not idle does. After a reversal caused by an idle start, the along
  // coordinate counts up towards that idle road.
  bool bReverse = pStart ? RoadInState(pStart->pObject, "idle") : (pEnd && !RoadInState(pEnd->pObject, "idle"));
  if (!bReverse)
    return;
  std::reverse(samples.begin(), samples.end());
  std::swap(b.bCross[0], b.bCross[1]);
  // Walking the road backwards turns left into right, so corners swap ends and sides together. The
  // copies keep end 0's corners, which the next line overwrites.
  RoadV3 l0 = b.left[0], r0 = b.right[0];
  b.left[0] = b.right[1], b.right[0] = b.left[1];
  b.left[1] = r0, b.right[1] = l0;
  std::swap(b.endLink[0], b.endLink[1]);
  // The slots still name the segment's own ends: after a reversal sample 0 stores its tangent in
  // slot 1, where neighbours expect that end.
  std::swap(b.endSlot[0], b.endSlot[1]);
}

// The tangent a neighbour spline stored at this point, turned our way.
void JoinRoadTangent(SplineBuild& b, int e, const Corvel::Point& p, Corvel::Point& d)
{
  RoadSegment* pNext = b.pRoads->Segment(b.endLink[e]);
  if (pNext && !pNext->IsCrossroad()) {
    for (int k = 0; k < 2; ++k) {
      if (!pNext->endPoints[k].Equal2D(p) || IsRoadUnsetPoint(pNext->endPoints[k]))
        continue;
      Corvel::Point t = pNext->endTangents[k];
      // The product is taken in 64 bits because two steps of 100000 cm already give 10^10. A
      // tangent pointing against d is negated, but a missing height stays InvalidZ, as its
      // negative would pass for a real one.
      if (int64_t(t.x) * d.x + int64_t(t.y) * d.y <= 0)
        t = Corvel::Point(-t.x, -t.y, t.HasZ() ? -t.z : Corvel::InvalidZ);
      d = t;
      break;
    }
  }
  // Stored even when no neighbour matched: whichever road is built first sets the tangent, and the
  // one built later adopts it, so their edges meet.
  b.pSeg->endTangents[b.endSlot[e]] = d;
  b.pSeg->endPoints[b.endSlot[e]] = p;
}

// A quarter turn in the plane: n = (1, 0) gives (0, h). Subtracting the result instead of adding
// it gives the other edge.
RoadV3 RoadSide(RoadV3 n, float h) { return RoadV3{-n.y, n.x, 0.0f} * h; }

// An edge point put on the ground, relative to the origin.
RoadV3 RoadOnGround(RoadSystem& roads, RoadV3 p, RoadV3 origin)
{
  // The 0.1 cm keeps a value such as 122.99999 from being cut down to 122.
  int32_t x = int32_t(p.x * 100.0f + 0.1f), y = int32_t(p.y * 100.0f + 0.1f);
  RoadV3 q{float(x) * 0.01f, float(y) * 0.01f, float(RoadGround(roads, x, y)) * 0.01f};
  return q - origin;
}

void BuildSplineMesh(SplineBuild& b, RoadMesh& out)
{
  RoadSegment& seg = *b.pSeg;
  RoadSystem& roads = *b.pRoads;
  std::vector<Corvel::Point> s;
  Corvel::BS3_SampleSpline(Corvel::Spline{{seg.points[0], seg.points[1], seg.points[2], seg.points[3]}}, seg.T0(),
                           seg.T1(), s);
  // The code below indexes samples 0 to 19 unchecked, so a short list is padded with its last
  // point and an empty one with the first control point.
  s.resize(kRoadSamples, s.empty() ? seg.points[0] : s.back());
  for (Corvel::Point& p : s)
    p.z = RoadGround(roads, p.x, p.y);
  // The corners must be known before the reversal, which swaps them along with the samples.
  AnalyseRoadEnds(b);
  ReverseTransitionPiece(b, s);
  const float h = b.fHalfWidth;
  RoadV3 dL1, dR1, dL0, dR0;
  if (b.bCross[1]) {
    // Slices 15 to 18 need the gap to the corners before the loop reaches the end. This is also
    // slice 19's direction, since JoinRoadTangent leaves d alone at a crossroad, so slice 19 lands
    // on the corners.
    RoadV3 n = RoadHorizontalUnit(float(s[19].x - s[18].x), float(s[19].y - s[18].y), 0.0f);
    RoadV3 p19 = RoadMetres(s[19]);
    dL1 = b.left[1] - (p19 + RoadSide(n, h));
    dR1 = b.right[1] - (p19 - RoadSide(n, h));
  }
  float fAlong = 0.0f;
  RoadV3 prevMid, lo, hi;
  for (int i = 0; i < kRoadSamples; ++i) {
    Corvel::Point d = i == 0 ? s[1] - s[0] : s[size_t(i)] - s[size_t(i) - 1];
    if (i == 0 || i == kRoadSamples - 1)
      JoinRoadTangent(b, i == 0 ? 0 : 1, s[size_t(i)], d);
    RoadV3 n = RoadHorizontalUnit(float(d.x) * 0.01f, float(d.y) * 0.01f, d.HasZ() ? float(d.z) * 0.01f : 0.0f);
    RoadV3 q = RoadMetres(s[size_t(i)]);
    RoadV3 left = q + RoadSide(n, h), right = q - RoadSide(n, h);
    if (b.bCross[0] && i < 5) {
      if (i == 0) {
        dL0 = b.left[0] - left, dR0 = b.right[0] - right;
        left = b.left[0], right = b.right[0];
      } else {
        // The corner offset fades out over five slices: whole at slice 0, 0.8 at slice 1, 0.2 at
        // slice 4, gone at slice 5.
        left = left + dL0 * (1.0f - float(i) / 5.0f), right = right + dR0 * (1.0f - float(i) / 5.0f);
      }
    } else if (b.bCross[1] && 19 - i < 5) {
      // The mirror of the start: 0.2 at slice 15, rising to 1 at slice 19.
      float f = 1.0f - float(19 - i) / 5.0f;
      left = left + dL1 * f, right = right + dR1 * f;
    }
    left = RoadOnGround(roads, left, b.origin);
    right = RoadOnGround(roads, right, b.origin);
    if (i == 0)
      lo = hi = left;
    for (RoadV3 e : {left, right}) {
      lo = {std::min(lo.x, e.x), std::min(lo.y, e.y), std::min(lo.z, e.z)};
      hi = {std::max(hi.x, e.x), std::max(hi.y, e.y), std::max(hi.z, e.z)};
    }
    RoadV3 across = right - left;
    float fAcross = RoadLen(across);
    across = fAcross > 0.0f ? across * (1.0f / fAcross) : RoadV3{};
    RoadV3 mid = (left + right) * 0.5f;
    if (i > 0)
      fAlong += RoadLen(mid - prevMid) / b.fTile;
    prevMid = mid;
    // fAlong counts tiles, so 6 m along a 12 m tile gives u = 500. The int16_t holds up to 32.767
    // tiles.
    int16_t u = int16_t(int32_t(fAlong * 1000.0f));
    // Left edge, middle, right edge. Only the edges were put on the ground; the middle is their
    // average.
    for (int k = 0; k < 3; ++k)
      out.vertices[3 * i + k] =
          MakeRoadVertex(left + (right - left) * (0.5f * float(k)), u, int16_t(500 * k), PackRoadDir(n), PackRoadDir(across));
  }
  out.nVertices = kRoadVertices;
  const float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  std::copy(box, box + 6, out.box);
  out.sphere[3] = 0.5f * RoadLen(hi - lo) + 3.0f;
}

void BuildCrossMesh(RoadSystem& roads, RoadSegment& seg, RoadV3 origin, RoadMesh& out)
{
  Corvel::Point c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = Corvel::Point(seg.points[i].x, seg.points[i].y, RoadGround(roads, seg.points[i].x, seg.points[i].y));
  Corvel::Point e1 = c[1] - c[0], e3 = c[3] - c[0];
  uint32_t uT = PackRoadDir(RoadHorizontalUnit(float(e1.x) * 0.01f, float(e1.y) * 0.01f, float(e1.z) * 0.01f));
  uint32_t uB = PackRoadDir(RoadHorizontalUnit(float(e3.x) * 0.01f, float(e3.y) * 0.01f, float(e3.z) * 0.01f));
  for (int k = 0; k < 3; ++k) {
    // Multiplying before halving keeps the far corner exact: an edge of 601 cm gives 0, 300 and
    // 601, where halving first would end at 600.
    Corvel::Point rowStart = c[0] + (e1 * k) / 2, rowEnd = c[3] + ((c[2] - c[3]) * k) / 2;
    for (int m = 0; m < 3; ++m) {
      Corvel::Point p = rowStart + ((rowEnd - rowStart) * m) / 2;
      out.vertices[3 * k + m] = MakeRoadVertex(RoadMetres(p) - origin, int16_t(500 * k), int16_t(500 * m), uT, uB);
    }
  }
  out.nVertices = kCrossVertices;
  // A lower bound: RoadRenderObj::BuildMesh takes half the box's diagonal when that is larger.
  out.sphere[3] = 7.0f;
  // The box, for culling: the grid's own extent.
  for (int i = 0; i < kCrossVertices; ++i)
    for (int k = 0; k < 3; ++k) {
      // Read back from the packed vertices, so the box matches what is drawn. Vertex 0 starts both
      // minimum and maximum, otherwise the zeroed box would pull in the origin.
      float f = float(out.vertices[i].pos[k]) * 0.01f;
      out.box[k] = i ? std::min(out.box[k], f) : f;
      out.box[k + 3] = i ? std::max(out.box[k + 3], f) : f;
    }
}

RoadV3 RoadBuildOrigin(RoadSystem& roads, Pelgin::GameObject* pObj, bool bCrossroad)
{
  Corvel::Point p = pObj->GetVisualTransform(pObj->GetTime(), false);
  if (!p.HasZ())
    p.z = RoadGround(roads, p.x, p.y);
  RoadV3 o = RoadMetres(p);
  // The vertices then carry absolute heights, since BuildCrossMesh subtracts this origin from
  // them.
  if (bCrossroad)
    o.z = 0.0f;
  return o;
}

} // namespace

uint32_t PackNormalRGB(const float (&v)[3])
{
  uint32_t c[3];
  // -1, 0 and 1 become 0, 127 and 255. The clamp comes first because a negative float has no valid
  // conversion to unsigned.
  for (int i = 0; i < 3; ++i)
    c[i] = uint32_t((std::clamp(v[i], -1.0f, 1.0f) + 1.0f) * 127.5f);
  return (c[0] << 16) + (c[1] << 8) + c[2];
}

bool BuildRoadMesh(RoadSystem& roads, int32_t nSegment, RoadMesh& out)
{
  RoadSegment* pSeg = roads.Segment(nSegment);
  if (!pSeg || !pSeg->pObject || pSeg->pObject->Ex().m_nRoadSegment != nSegment)
    return false;
  Pelgin::GameObject* pObj = pSeg->pObject;
  out = RoadMesh{};
  out.bCrossroad = pSeg->IsCrossroad();
  RoadV3 origin = RoadBuildOrigin(roads, pObj, out.bCrossroad);
  out.origin[0] = origin.x, out.origin[1] = origin.y, out.origin[2] = origin.z;
  if (out.bCrossroad) {
    BuildCrossMesh(roads, *pSeg, origin, out);
  } else {
    int32_t nWidth = 0, nTile = 0;
    GetRoadSize(pObj, nWidth, nTile);
    SplineBuild b;
    b.pRoads = &roads;
    b.pSeg = pSeg;
    // Centimetres to metres and halved in one step: 1200 gives 6 m.
    b.fHalfWidth = float(nWidth) * 0.005f;
    b.fTile = float(nTile > 0 ? nTile : kRoadDefaultSize) * 0.01f; // a state without size tiles as 12 m
    b.origin = origin;
    BuildSplineMesh(b, out);
  }
  // Cleared only after a build; the early return above leaves it set, so RoadRenderObj::Update
  // tries again in a later frame.
  pSeg->uFlags &= ~kRoadMeshDirty;
  return true;
}

void FillRoadIndices(uint16_t (&out)[kRoadIndices])
{
  int n = 0;
  for (int r = 0; r < kRoadSamples - 1; ++r)
    for (int c = 0; c < 2; ++c) {
      uint16_t v = uint16_t(3 * r + c);
      // Two triangles with the same winding share the diagonal from v + 1 to v + 3: row 1, column
      // 0 gives 3, 4, 6 and 4, 7, 6. With 19 rows of 2 cells this fills all 228 indices.
      const uint16_t tri[6] = {v, uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 1), uint16_t(v + 4), uint16_t(v + 3)};
      std::copy(tri, tri + 6, out + n);
      n += 6;
    }
}

// The crossroad grid is also 3 vertices wide, so the cell pattern is the same: 2 x 2 cells of 6
// make 24.
void FillCrossIndices(uint16_t (&out)[kCrossIndices])
{
  int n = 0;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      uint16_t v = uint16_t(3 * r + c);
      const uint16_t tri[6] = {v, uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 1), uint16_t(v + 4), uint16_t(v + 3)};
      std::copy(tri, tri + 6, out + n);
      n += 6;
    }
}

} // namespace Vistra
