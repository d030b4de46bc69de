// Road segment records and the geometry the road code shares.
#include "Vistra/landscape/trRoadSegment.h"

#include "Corvel/core/crSpline.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Vistra {

namespace {

// Supplies the geometry that road pieces share and turns a piece into triangles to walk on.
// Callers hand in a segment record; the functions read its control points, links and trims and
// keep no state between calls. Walk surfaces take one of two paths: a crossroad is cut into strips
// along its four edges, while a spline road is sampled between its trims, offset to both sides and
// lifted by the height callback.
int64_t RoadDist2D2(const Corvel::Point& a, const Corvel::Point& b)
{
  // Widened before subtracting, as squares soon leave 32 bits: a difference of 50000 already gives
  // 2500000000.
  int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return dx * dx + dy * dy;
}

Corvel::Point RoadFlat(const Corvel::Point& p) { return Corvel::Point(p.x, p.y); }

// The walk strip of one pass over the crossroad's corners.
void AddCrossStrips(const Corvel::Point (&c)[4], const int (&i)[4], std::vector<Pelgin::Entity::Surface>& out)
{
  // Each pass covers two opposite edges, i0-i3 and i1-i2, with a strip 150 wide. a and b run along
  // the two other edges, so adding them to one edge or taking them from the other moves inwards.
  Corvel::Point a = c[i[1]] - c[i[0]], b = c[i[2]] - c[i[3]];
  a.SetLen(150);
  b.SetLen(150);
  const Corvel::Point tris[4][3] = {{c[i[0]], c[i[0]] + a, c[i[3]] + b},
                                    {c[i[0]], c[i[3]] + b, c[i[3]]},
                                    {c[i[1]], c[i[2]], c[i[2]] - b},
                                    {c[i[1]], c[i[2]] - b, c[i[1]] - a}};
  for (const auto& t : tris) {
    Pelgin::Entity::Surface s;
    for (int k = 0; k < 3; ++k)
      s.m_Corners[k] = t[k];
    out.push_back(s);
  }
}

// Two offset lines of the sampled spline, each lifted onto the ground + 50.
void OffsetLifted(const std::vector<Corvel::Point>& centre, int32_t nOffset, RoadHeightFn pfnHeight,
                  std::vector<Corvel::Point>& out)
{
  out.clear();
  Corvel::OffsetPolyline(centre.data(), int32_t(centre.size()), nOffset < 0 ? -nOffset : nOffset, nOffset >= 0,
                         out);
  for (Corvel::Point& p : out) {
    int32_t h = pfnHeight(p.x, p.y);
    // The marker for no height must stay as it is; adding 50 would turn it into an ordinary
    // looking height.
    p.z = h == Corvel::InvalidZ ? Corvel::InvalidZ : h + 50;
  }
}

void AddSplineStrips(const RoadSegment& seg, RoadHeightFn pfnHeight, std::vector<Pelgin::Entity::Surface>& out)
{
  int32_t nWidth = 0, nTile = 0;
  GetRoadSize(seg.pObject, nWidth, nTile);
  // The strips start 50 inside the road's edge: a width of 1200 gives h = 550, so they span 550 to
  // 400 on one side and -400 to -550 on the other.
  int32_t h = nWidth / 2 - 50;
  Corvel::Spline s{{RoadFlat(seg.points[0]), RoadFlat(seg.points[1]), RoadFlat(seg.points[2]), RoadFlat(seg.points[3])}};
  std::vector<Corvel::Point> centre;
  // Nine samples make 8 steps; with two triangles a step and two sides that is the 32 triangles of
  // a spline road.
  Corvel::BS3_SampleSplineN(s, 9, seg.T0(), seg.T1(), centre);
  for (Corvel::Point& p : centre)
    p.z = Corvel::InvalidZ;
  const int32_t kSides[2][2] = {{h, h - 150}, {-(h - 150), -h}};
  std::vector<Corvel::Point> A, B;
  for (const auto& side : kSides) {
    OffsetLifted(centre, side[0], pfnHeight, A);
    OffsetLifted(centre, side[1], pfnHeight, B);
    for (size_t i = 0; i + 1 < A.size(); ++i) {
      Pelgin::Entity::Surface s1, s2;
      s1.m_Corners[0] = A[i], s1.m_Corners[1] = B[i + 1], s1.m_Corners[2] = A[i + 1];
      s2.m_Corners[0] = A[i], s2.m_Corners[1] = B[i], s2.m_Corners[2] = B[i + 1];
      out.push_back(s1);
      out.push_back(s2);
    }
  }
}

} // namespace

void RoadSegment::Init()
{
  pObject = nullptr;
  pRenderObj = nullptr;
  nLinkCount = 0;
  for (RoadLink& l : links)
    l = RoadLink{};
  // A fresh spline road runs over the whole parameter range; with both trims at 0 it would have no
  // extent.
  links[1].t = kRoadParamEnd;
  for (uint32_t& w : renderData)
    w = 0;
  nLength = 0;
  // Assigned, not or-ed, so the crossroad bit is lost too and has to be set again after Init.
  uFlags = kRoadLinksDirty;
  endPoints[0] = endPoints[1] = kRoadUnsetPoint;
}

bool IsRoadUnsetPoint(const Corvel::Point& p)
{
  return p.x == kRoadUnsetPoint.x && p.y == kRoadUnsetPoint.y && p.z == kRoadUnsetPoint.z;
}

Corvel::Point RoadEndTangent(const RoadSegment& seg, const Corvel::Point& p)
{
  if (p.Equal2D(seg.points[0]))
    return seg.points[1] - seg.points[0];
  return seg.points[2] - seg.points[3];
}

Corvel::Point RoadNearestEndTangent(const Corvel::Point (&points)[4], const Corvel::Point& p)
{
  if (p.Equal2D(points[0]))
    return points[1] - points[0];
  if (p.Equal2D(points[3]))
    return points[2] - points[3];
  if (RoadDist2D2(p, points[0]) < RoadDist2D2(p, points[3]))
    return points[1] - points[0];
  return points[2] - points[3];
}

int32_t RoadLinkSlot(const RoadSegment& seg, int32_t nSegment)
{
  if (!seg.IsCrossroad()) {
    // The start is tested first, so a segment linked at both ends reports slot 0.
    if (seg.links[0].nSegment == nSegment)
      return 0;
    return seg.links[1].nSegment == nSegment ? 1 : -1;
  }
  for (int32_t i = 0; i < seg.nLinkCount && i < 4; ++i)
    if (seg.links[i].nSegment == nSegment)
      return i;
  return -1;
}

void GetRoadSize(Pelgin::GameObject* pObject, int32_t& nWidth, int32_t& nTile)
{
  Pelgin::Entity* pEntity = pObject ? pObject->GetEntity() : nullptr;
  if (!pEntity) {
    nWidth = nTile = kRoadDefaultSize;
    return;
  }
  pEntity->GetStateSize(pObject->m_state, nWidth, nTile);
}

bool RoadCornerPair(const RoadSegment& cross, const Corvel::Point& d, Corvel::Point& first, Corvel::Point& second)
{
  int32_t nWidth = 0, nTile = 0;
  GetRoadSize(cross.pObject, nWidth, nTile);
  const Corvel::Point o = cross.pObject ? cross.pObject->m_pos : Corvel::Point(0, 0);
  Corvel::Point dir = RoadFlat(d);
  dir.SetLen(nWidth / 2);
  // e lies half a width from the centre along d, and the two corners nearest to it are the pair.
  // With the centre at (0, 0), corners at (±600, ±600), width 1200 and d = (100, 0), e is (600, 0)
  // and the corners with x = 600 win.
  Corvel::Point e(o.x + dir.x, o.y + dir.y);
  // Also the reach: a corner more than about 31622 units from e is never taken.
  int64_t best[2] = {999999999, 999999999};
  int nBest[2] = {-1, -1};
  for (int i = 0; i < 4; ++i) {
    int64_t q = RoadDist2D2(cross.points[i], e);
    if (q < best[0]) {
      best[1] = best[0], nBest[1] = nBest[0];
      best[0] = q, nBest[0] = i;
    } else if (q < best[1]) {
      best[1] = q, nBest[1] = i;
    }
  }
  if (nBest[1] < 0)
    return false;
  first = cross.points[nBest[0]];
  second = cross.points[nBest[1]];
  // Wrapping 32-bit products, as the stored crossroads were laid out with them.
  int32_t side = int32_t(uint32_t(d.x) * uint32_t(first.y - o.y) - uint32_t(d.y) * uint32_t(first.x - o.x));
  if (side <= 0)
    std::swap(first, second);
  return true;
}

int32_t RoadGroundHeight(int32_t x, int32_t y)
{
  Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  return pTerrain ? int32_t(pTerrain->GetHeight(Corvel::Point(x, y))) : Corvel::InvalidZ;
}

void BuildRoadWalkSurfaces(const RoadSegment& seg, std::vector<Pelgin::Entity::Surface>& out, RoadHeightFn pfnHeight)
{
  if (seg.IsCrossroad()) {
    // The second pass shifts the corners by one, so the two passes together cover all four edges.
    AddCrossStrips(seg.points, {0, 1, 2, 3}, out);
    AddCrossStrips(seg.points, {1, 2, 3, 0}, out);
    return;
  }
  AddSplineStrips(seg, pfnHeight, out);
}

} // namespace Vistra
