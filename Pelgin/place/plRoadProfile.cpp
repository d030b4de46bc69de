// The cross profile under a road. The cells, sorted along the spline, are
// grouped into segments with one height per side; a smooth curve runs along
// each side from segment to segment, and every cell takes the height between
// the two curves that its distance from the spline gives it.
#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plRoadSmooth.h"
#include "Pelgin/place/plRoadSmoothInternal.h"
#include "Pelgin/place/plRoads.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin::TerrainFlattening {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kProfileTile = Terrain::kHeightTile;
constexpr int32_t kRightAngle = 5400;

enum Side { sLeft, sRight };

// What one side of a segment has gathered.
struct SideSum
{
  int64_t nSum = 0;
  int32_t nCount = 0;
  bool bBlocked = false; // the side met a blocked vertex
};

struct Segment
{
  int32_t nFirst = 0, nLast = 0; // indices into the cell list
  Point start[2], end[2];        // by side, with the side's height
};

// The road being shaped.
struct Road
{
  explicit Road(Terrain& terrain) : t(terrain) {}

  Terrain& t;
  Corvel::Spline spline;
  Corvel::SplineCoefs coefs;
  int32_t nWidth = 0, nLen = 0, nStep = 0;
  int32_t nMaxDist = 1;
  std::vector<RoadCell*> cells;
  std::vector<Segment> segments;

  size_t Index(int32_t x, int32_t y) const
  {
    const int32_t i = std::clamp(x / kProfileTile, 0, t.m_nHeightMapWidth - 1);
    const int32_t j = std::clamp(y / kProfileTile, 0, t.m_nHeightMapHeight - 1);
    return size_t(j) * size_t(t.m_nHeightMapWidth) + size_t(i);
  }
  int32_t H(const Point& p) const { return t.m_pHeightMap[Index(p.x, p.y)]; }
  int32_t V(const Point& p) const { return t.GetHeight(p); }
};

bool IsBlocked(const RoadCell& c)
{
  return !GetBlockedGrid() || IsVertexBlocked(c.x / kProfileTile, c.y / kProfileTile);
}

// Blocked vertices replace what the unblocked ones of a side gave; where
// both sides are blocked the lower height wins unless the other side is lower.
void Accumulate(SideSum& s, const SideSum& o, int32_t H, bool bBlocked)
{
  if (!bBlocked) {
    if (!s.bBlocked)
      s.nSum += H, s.nCount += 1;
  } else if (!s.bBlocked) {
    s.nSum = H, s.nCount = 1, s.bBlocked = true;
  } else if (!o.bBlocked) {
    s.nSum += H, s.nCount += 1;
  } else {
    if (s.nCount != 1)
      s.nSum /= s.nCount, s.nCount = 1;
    const int64_t m = std::min<int64_t>(s.nSum, H);
    s.nSum = o.nSum > m ? m : std::max<int64_t>(s.nSum, H);
  }
}

Point SideOffset(const Road& r, int32_t t)
{
  Point d = Corvel::BS3_GetSplineDir(r.spline, t);
  d.z = InvalidZ;
  d.SetLen(r.nWidth / 2);
  return d;
}

// Codes the group's cells by side and distance and sums each side's heights.
void CodeCells(Road& r, int32_t g, int32_t i, SideSum (&sums)[2])
{
  for (int32_t k = g; k <= i; ++k) {
    RoadCell& c = *r.cells[size_t(k)];
    const Point P = Corvel::BS3_Eval2D(r.coefs, c.nParam);
    const Point D = Corvel::BS3_GetSplineDir(r.spline, c.nParam);
    const int64_t dx = int64_t(c.x) - P.x, dy = int64_t(c.y) - P.y;
    const bool bLeft = dy * D.x - dx * D.y >= 0;
    const int32_t d = int32_t(Corvel::ISqrt64(uint64_t(dx * dx + dy * dy)));
    r.nMaxDist = std::max(r.nMaxDist, d);
    c.nCode = bLeft ? 2 * d + 1 : 2 * d;
    const Side s = bLeft ? sLeft : sRight;
    Accumulate(sums[s], sums[1 - s], r.H(Point(c.x, c.y)), IsBlocked(c));
  }
}

// The group's cells keep their parameter in the high bits and their
// fraction of the way from tA to tB (0..4096) in the low 15.
void EncodeFractions(Road& r, int32_t g, int32_t i, int32_t tA, int32_t tB)
{
  for (int32_t k = g; k <= i; ++k) {
    RoadCell& c = *r.cells[size_t(k)];
    const int32_t t = c.nParam;
    c.nParam = tB > tA ? (t << 15) + ((t - tA) << 12) / (tB - tA) : t << 15;
  }
}

// Codes the cells of one group and appends its segment; rrSteepTerrain
// for a first segment with a side that has no cell.
int32_t AddSegment(Road& r, int32_t g, int32_t i)
{
  SideSum sums[2];
  CodeCells(r, g, i, sums);
  int32_t h[2];
  for (int32_t s = 0; s < 2; ++s) {
    if (sums[s].nCount > 0)
      h[s] = int32_t(sums[s].nSum / sums[s].nCount);
    else if (!r.segments.empty())
      h[s] = r.segments.back().start[s].z;
    else
      return rrSteepTerrain;
  }
  const int32_t tA = r.cells[size_t(g)]->nParam, tB = r.cells[size_t(i)]->nParam;
  const Point PA = Corvel::BS3_Eval2D(r.coefs, tA), PB = Corvel::BS3_Eval2D(r.coefs, tB);
  const Point dA = SideOffset(r, tA), dB = SideOffset(r, tB);
  const Point L0(PA.x - dA.y, PA.y + dA.x, h[sLeft]), R0(PA.x + dA.y, PA.y - dA.x, h[sRight]);
  const Point L1(PB.x - dB.y, PB.y + dB.x, h[sLeft]), R1(PB.x + dB.y, PB.y - dB.x, h[sRight]);
  r.segments.push_back(Segment{g, i, {L0, R0}, {L1, R1}});
  EncodeFractions(r, g, i, tA, tB);
  return rrDone;
}

// Groups the sorted cells into segments of about one step along the road.
int32_t GroupCells(Road& r, bool bTest, bool bStitch)
{
  int32_t tStart = 0, tEnd = 4096;
  if (!bTest && !bStitch) {
    tStart = Corvel::BS3_GetSplineCoefForLength(r.spline, r.nWidth / 2 - 50, true);
    tEnd = Corvel::BS3_GetSplineCoefForLength(r.spline, r.nWidth / 2 - 50, false);
    // Shorter than its trimmed start: every cell lies before it.
    if (tStart >= 4096)
      return rrDone;
  }
  int64_t nBoundary = bStitch ? r.nLen : r.nStep;
  const int32_t n = int32_t(r.cells.size());
  for (int32_t i = 0, g = 0; i < n; ++i) {
    const int32_t t = r.cells[size_t(i)]->nParam;
    if (t < tStart) {
      g = i + 1;
      continue;
    }
    const bool bLast = i == n - 1 || t > tEnd;
    const int64_t pos = int64_t(t) * r.nLen / 4096;
    if (!((pos >= nBoundary && nBoundary != r.nLen) || bLast))
      continue;
    if (const int32_t nCode = AddSegment(r, g, i))
      return nCode;
    nBoundary += r.nStep;
    if (r.nLen - nBoundary > 0 && r.nLen - nBoundary < r.nStep / 2)
      nBoundary = r.nLen;
    g = i + 1;
    if (bLast)
      break;
  }
  return rrDone;
}

// The list ends with the ground height found at the road's last point.
void CloseSegments(Road& r)
{
  const Segment& last = r.segments.back();
  Segment close = last;
  for (int32_t s = 0; s < 2; ++s) {
    close.start[s] = last.end[s];
    close.start[s].z = r.H(last.end[s]);
    close.end[s] = close.start[s];
  }
  r.segments.push_back(close);
}

Point Scaled(Point v, int32_t nLen)
{
  v.SetLen(nLen);
  return v;
}

Point Flat(const Point& a, const Point& b) { return Point(b.x - a.x, b.y - a.y); }

// The side curve of segment k from its start to the next segment's start.
Corvel::Spline SideCurve(const Road& r, size_t k, int32_t s, Point& T1)
{
  const int32_t s3 = r.nStep / 3;
  const Point S = r.segments[k].start[s], E = r.segments[k + 1].start[s];
  if (k == 0) {
    const Point Q = S + Scaled(Flat(E, S), s3);
    T1 = Scaled(Flat(S, E), s3);
    T1.z = r.V(S) - r.V(Q);
  }
  Point T2;
  if (k + 2 < r.segments.size()) {
    T2 = Scaled(r.segments[k + 1].end[s] - S, s3);
  } else {
    const Point d = Scaled(Flat(S, E), s3);
    T2 = d;
    T2.z = r.V(Point(E.x + d.x, E.y + d.y)) - r.V(E);
  }
  const Corvel::Spline curve{{S, S + T1, E - T2, E}};
  T1 = T2;
  return curve;
}

// The cross tilt between the two curves' points, arc-minutes; 0 where the
// curves meet or lie above one another.
int32_t CrossTilt(const Point& A, const Point& B)
{
  const int64_t ax = int64_t(A.x) - B.x, ay = int64_t(A.y) - B.y, az = int64_t(A.z) - B.z;
  const int64_t b2 = ax * ax + ay * ay;
  const int64_t nA = int64_t(Corvel::ISqrt64(uint64_t(b2 + az * az))), nB = int64_t(Corvel::ISqrt64(uint64_t(b2)));
  const int64_t nDiv = nA * nB;
  if (nDiv == 0)
    return 0;
  const int64_t nNum = b2 * 4096;
  const int64_t q = nNum / nDiv + (2 * (nNum % nDiv)) / nDiv;
  int32_t nTilt = std::abs(kRightAngle - Corvel::ASin(int32_t(std::min<int64_t>(q, 4096))));
  if (nTilt > kRightAngle)
    nTilt -= 2 * kRightAngle;
  return std::abs(nTilt);
}

void WriteCell(Road& r, const RoadCell& c, const Point& A, const Point& B)
{
  const int32_t d = c.nCode >> 1, m = r.nMaxDist;
  const int64_t k = (c.nCode & 1) ? std::max(m - d, 0) : std::min(d + m, 2 * m);
  int64_t h = A.z + (int64_t(B.z) - A.z) * k / (2 * int64_t(m));
  const size_t n = r.Index(c.x, c.y);
  if (IsBlocked(c))
    h = (r.t.m_pHeightMap[n] + h) / 2;
  const uint16_t u = uint16_t(std::clamp<int64_t>(h, 0, 65535));
  r.t.m_pHeightMap[n] = u;
  r.t.m_pVisHeightMap[n] = u;
  if (BlockedGrid* pGrid = GetBlockedGrid())
    pGrid->SetBit(uint32_t(c.x / kProfileTile), uint32_t(c.y / kProfileTile), true);
}

// Both side curves of every segment, then the cells between them.
int32_t ShapeSegments(Road& r, bool bTest)
{
  Point T1[2];
  for (size_t k = 0; k + 1 < r.segments.size(); ++k) {
    Corvel::SplineCoefs curves[2];
    for (int32_t s = 0; s < 2; ++s) {
      const Corvel::Spline curve = SideCurve(r, k, s, T1[s]);
      Point fit;
      Corvel::BS3_GetSplineTurnAndSlope(curve, fit);
      if (bTest && fit.HasZ() && fit.z > Var::const_::RoadMaxSlopeAngle)
        return rrSteepTerrain;
      Corvel::BS3_CalcCoefficients(curve, curves[s]);
    }
    for (int32_t i = r.segments[k].nFirst; i <= r.segments[k].nLast; ++i) {
      RoadCell& c = *r.cells[size_t(i)];
      const int32_t f = c.nParam & 0x7fff;
      c.nParam >>= 15;
      const Point A = Corvel::BS3_Eval(curves[sLeft], f), B = Corvel::BS3_Eval(curves[sRight], f);
      if (!bTest)
        WriteCell(r, c, A, B);
      else if (CrossTilt(A, B) > Var::const_::RoadMaxTiltAngle)
        return rrSteepTerrain;
    }
  }
  return rrDone;
}

} // namespace

int32_t ShapeRoadProfile(GameObject* pRoad, bool bTest, bool bStitch, bool* pbShaped)
{
  if (pbShaped)
    *pbShaped = false;
  Terrain* pTerrain = GetBlockedTerrain();
  RoadCellMap& map = GetRoadCells();
  if (!GetRoadSystem() || !pTerrain || map.empty())
    return rrDone;
  Road r(*pTerrain);
  if (!GetRoadSpline(pRoad, r.spline, r.nWidth))
    return rrDone;
  r.nLen = Corvel::BS3_GetSplineLength(r.spline);
  if (r.nLen <= 0)
    return rrDone;
  Corvel::BS3_CalcCoefficients(r.spline, r.coefs);
  for (auto& [key, cell] : map)
    r.cells.push_back(&cell);
  std::stable_sort(r.cells.begin(), r.cells.end(),
                   [](const RoadCell* a, const RoadCell* b) { return a->nParam < b->nParam; });
  r.nStep = Var::const_::RoadSmoothStep;
  if (r.nLen < 2 * int64_t(r.nStep))
    r.nStep = r.nLen / 2;
  r.nStep = std::max(r.nStep, 1);
  if (const int32_t nCode = GroupCells(r, bTest, bStitch))
    return nCode;
  if (r.segments.empty())
    return rrDone;
  if (pbShaped)
    *pbShaped = true;
  CloseSegments(r);
  return ShapeSegments(r, bTest);
}

} // namespace Pelgin::TerrainFlattening
