// Linking road ends: which roads meet at a point, spline ends trimmed at
// their crossroads, the crossroads' order of roads and their corners.
#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crSpline.h"
#include "Corvel/core/crStaticStrIDs.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/landscape/trRoadSystem.h"

namespace Vistra {

namespace {

constexpr uint32_t kRoadNetworkFlag = 4; // game flag: the second road network

Corvel::Spline RoadSpline(const RoadSegment& seg)
{
  return Corvel::Spline{{seg.points[0], seg.points[1], seg.points[2], seg.points[3]}};
}

Corvel::Spline RoadFlatSpline(const RoadSegment& seg)
{
  Corvel::Spline s;
  for (int i = 0; i < 4; ++i)
    s.p[i] = Corvel::Point(seg.points[i].x, seg.points[i].y);
  return s;
}

// The clockwise turn from a to b in whole degrees, 0..359.
int32_t RoadTurnAngle(const Corvel::Point& a, const Corvel::Point& b)
{
  // The sign of the difference gives the side: -30 becomes 30, 30 becomes 330 and 0 stays 0.
  int32_t d = Corvel::AngleDiff2D(a, b);
  return d <= 0 ? -d : 360 - d;
}

// Five samples of the road from its end at the crossroad to arc length w,
// moved w / 2 to the left or right of the outward direction.
void RoadOutline(const RoadSegment& road, bool bAtStart, int32_t nWidth, bool bLeft, std::vector<Corvel::Point>& out)
{
  Corvel::Spline s = RoadFlatSpline(road);
  int32_t tEnd = bAtStart ? 0 : kRoadParamEnd;
  // The length is measured from the crossroad's end in either case, so the samples run outward
  // whether the road starts or ends here, and left and right keep their meaning.
  int32_t tFar = Corvel::BS3_GetSplineCoefForLength(s, nWidth, bAtStart);
  std::vector<Corvel::Point> samples;
  Corvel::BS3_SampleSplineN(s, 5, tEnd, tFar, samples);
  // Marks the heights as unset, so RefineCorners takes the ground height for a corner that comes
  // from an outline.
  for (Corvel::Point& p : samples)
    p.z = Corvel::InvalidZ;
  out.clear();
  Corvel::OffsetPolyline(samples.data(), int32_t(samples.size()), nWidth / 2, bLeft, out);
}

bool RoadFirstCrossing(const std::vector<Corvel::Point>& a, const std::vector<Corvel::Point>& b, Corvel::Point& out)
{
  for (size_t i = 0; i + 1 < a.size(); ++i)
    for (size_t j = 0; j + 1 < b.size(); ++j)
      if (Corvel::IntersectSegmentWithSegment2D(a[i], a[i + 1], b[j], b[j + 1], out))
        return true;
  return false;
}

} // namespace

bool RoadSystem::Qualifies(Pelgin::GameObject* pObj, Pelgin::GameObject* pExcluded, uint32_t uRequired,
                           uint32_t uForbidden) const
{
  // uRequired asks for all of its bits, uForbidden rejects on any one of them, and 0 in either
  // switches that test off.
  if (!pObj || pObj == pExcluded || pObj->m_pos == Pelgin::InvalidPos)
    return false;
  uint32_t uFlags = pObj->GetGameFlags();
  if ((uFlags & Pelgin::gofWaitingGC) || (uRequired && (uFlags & uRequired) != uRequired) || (uFlags & uForbidden))
    return false;
  return pObj->m_pClass && Pelgin::IsKindOf(pObj->m_pClass->m_Name, Corvel::g_sid_RoadBase);
}

// A spline counts at p when one end, not both, lies on p in x and y.
void RoadSystem::FindRoadsAt(const Corvel::Point& p, FoundRoads& out, Pelgin::GameObject* pExcluded,
                             uint32_t uRequired, uint32_t uForbidden) const
{
  out.nCross = -1;
  out.splines.clear();
  // The place is tested first: the class test behind Qualifies is the dear part.
  for (size_t i = 1; i < m_Segments.size(); ++i) {
    const RoadSegment& seg = m_Segments[i];
    if (!seg.pObject)
      continue;
    if (seg.IsCrossroad()) {
      if (seg.pObject->m_pos.Equal2D(p) && Qualifies(seg.pObject, pExcluded, uRequired, uForbidden))
        out.nCross = int32_t(i);
    } else if (seg.points[0].Equal2D(p) != seg.points[3].Equal2D(p) &&
               Qualifies(seg.pObject, pExcluded, uRequired, uForbidden)) {
      out.splines.push_back(int32_t(i));
    }
  }
}

// Fills links[0] for the start and links[1] for the end, while nLinkCount stays 0 for a spline.
// The trim is copied from the crossroad's own link, so that crossroad has to be rebuilt first, as
// Update does.
void RoadSystem::ConnectSpline(int32_t nSeg)
{
  RoadSegment& seg = m_Segments[size_t(nSeg)];
  bool bSecond = (seg.pObject->GetGameFlags() & kRoadNetworkFlag) != 0;
  // A road with bit 4 requires it in its neighbours and a road without it forbids it, so the two
  // networks are not linked here even where their ends share a point.
  uint32_t uRequired = bSecond ? kRoadNetworkFlag : 0, uForbidden = bSecond ? 0 : kRoadNetworkFlag;
  seg.nLinkCount = 0;
  seg.nLength = Corvel::BS3_GetSplineLength(RoadSpline(seg));
  if (seg.nLength <= 0)
    return;
  FoundRoads found;
  for (int end = 0; end < 2; ++end) {
    RoadLink& link = seg.links[end];
    // An end that meets no crossroad, or one that does not list this road, keeps its full reach: 0
    // at the start, kRoadParamEnd at the end.
    link.t = end ? kRoadParamEnd : 0;
    link.nSegment = -1;
    FindRoadsAt(seg.points[end ? 3 : 0], found, seg.pObject, uRequired, uForbidden);
    if (found.nCross >= 0) {
      link.nSegment = found.nCross;
      const RoadSegment& cross = m_Segments[size_t(found.nCross)];
      int32_t nSlot = RoadLinkSlot(cross, nSeg);
      if (nSlot >= 0)
        link.t = cross.links[nSlot].t;
    } else if (found.splines.size() == 1) {
      // With two or more other road ends here and no crossroad, none can be preferred and the link
      // stays -1.
      link.nSegment = found.splines[0];
    }
  }
}

// The road's direction at its end on the crossroad, pointing into the road.
Corvel::Point RoadSystem::RoadDirAtCross(const RoadSegment& road, const Corvel::Point& cross) const
{
  Corvel::Point d = RoadEndTangent(road, cross);
  if (d.x == 0 && d.y == 0) // a control point on the end: the chord instead
    d = road.points[0].Equal2D(cross) ? road.points[3] - road.points[0] : road.points[0] - road.points[3];
  return Corvel::Point(d.x, d.y, 0);
}

// Roads in the order of smallest clockwise turns, starting after the widest
// gap; roads with the direction of the one before them are dropped.
void RoadSystem::OrderCrossroadRoads(const Corvel::Point& centre, std::vector<int32_t>& roads)
{
  // Needs at least one road, as roads[0] starts the chain; RebuildCrossroad calls it from two up.
  // Each round then appends the road that the last one reaches by the smallest clockwise turn.
  std::vector<int32_t> rest(roads.begin() + 1, roads.end()), order{roads[0]};
  auto dir = [&](int32_t n) { return RoadDirAtCross(m_Segments[size_t(n)], centre); };
  while (!rest.empty()) {
    Corvel::Point cur = dir(order.back());
    size_t nBest = 0;
    for (size_t i = 1; i < rest.size(); ++i)
      if (RoadTurnAngle(cur, dir(rest[i])) < RoadTurnAngle(cur, dir(rest[nBest])))
        nBest = i;
    order.push_back(rest[nBest]);
    rest.erase(rest.begin() + ptrdiff_t(nBest));
  }
  size_t n = order.size();
  std::vector<int32_t> gaps(n);
  // The last gap wraps round to order[0]. A T with roads turned 0, 90 and 180 degrees has gaps of
  // 90, 90 and 180.
  for (size_t i = 0; i < n; ++i)
    gaps[i] = RoadTurnAngle(dir(order[i]), dir(order[(i + 1) % n]));
  size_t nWidest = 0;
  // Among equal gaps the later one wins, except that the closing gap has to be strictly wider.
  // Four gaps of 90 give nWidest = 2, so the result starts with order[3].
  for (size_t i = 1; i < n; ++i)
    if (i + 1 < n ? gaps[i] >= gaps[nWidest] : gaps[i] > gaps[nWidest])
      nWidest = i;
  roads.clear();
  for (size_t k = 0; k < n; ++k) {
    // Starting behind the widest gap puts the open side after the last road, where the unused link
    // slots are; RefineCorners relies on this when it pairs road k with road k + 1.
    size_t i = (nWidest + 1 + k) % n;
    if (k == 0 || gaps[i] != 0)
      roads.push_back(order[i]);
  }
}

void RoadSystem::RebuildCrossroad(int32_t nSeg)
{
  RoadSegment& cross = m_Segments[size_t(nSeg)];
  Pelgin::GameObject* pObj = cross.pObject;
  int32_t nWidth = kRoadDefaultSize, nDepth = kRoadDefaultSize;
  if (Pelgin::Entity* pEntity = pObj->GetEntity())
    pEntity->GetStateSize(pObj->m_state, nWidth, nDepth);
  FoundRoads found;
  // Like the spline ends, a crossroad keeps to its own network both ways: a
  // crossroad without flag 4 listing a road with it would link one way only.
  uint32_t uNetwork = pObj->GetGameFlags() & kRoadNetworkFlag;
  // The exclusive or picks the opposite test: a network of 4 gives required 4 and forbidden 0, a
  // network of 0 gives required 0 and forbidden 4.
  FindRoadsAt(pObj->m_pos, found, pObj, uNetwork, uNetwork ^ kRoadNetworkFlag);
  // Corners are paired with four roads at most, so a fifth road leaves the crossroad with no links
  // and its corners as they were.
  if (found.splines.size() > 4) {
    cross.nLinkCount = 0;
    return;
  }
  if (found.splines.size() >= 2)
    OrderCrossroadRoads(pObj->m_pos, found.splines);
  cross.nLinkCount = int32_t(found.splines.size());
  for (int32_t i = 0; i < cross.nLinkCount; ++i) {
    const RoadSegment& road = m_Segments[size_t(found.splines[size_t(i)])];
    bool bAtStart = road.points[0].Equal2D(pObj->m_pos);
    cross.links[i].nSegment = found.splines[size_t(i)];
    // With a width of 400 the road is cut 200 units along from its end here; ConnectSpline later
    // copies this t into the road's own link.
    cross.links[i].t = Corvel::BS3_GetSplineCoefForLength(RoadSpline(road), nWidth / 2, bAtStart);
  }
  SetCrossCorners(nSeg, nWidth, nDepth);
}

void RoadSystem::SetCrossCorners(int32_t nSeg, int32_t nWidth, int32_t nDepth)
{
  RoadSegment& cross = m_Segments[size_t(nSeg)];
  Pelgin::GameObject* pObj = cross.pObject;
  Corvel::Point c = pObj->GetVisualTransform(pObj->GetTime(), false);
  auto linkDir = [&](int32_t i) { return RoadDirAtCross(m_Segments[size_t(cross.links[i].nSegment)], pObj->m_pos); };
  // a and b point away from roads 0 and 1, so corner 0, c - a - b, lies between those two and
  // matches slot 0 in RefineCorners. Without roads, width 400 and depth 200 around (0, 0) give a =
  // (200, 0), b = (0, -100) and corner 0 at (-200, 100).
  Corvel::Point a = cross.nLinkCount > 0 ? -linkDir(0) : Corvel::Point(1, 0, 0);
  a.z = 0;
  a.SetLen(nWidth / 2);
  Corvel::Point b = cross.nLinkCount >= 2 ? -linkDir(1) : Corvel::Point(a.y, -a.x, 0);
  b.z = 0;
  b.SetLen(nDepth / 2);
  Corvel::Point corners[4] = {c - a - b, c + a - b, c + a + b, c - a + b};
  RefineCorners(cross, nWidth, corners);
  // Moves the last corner to the front, so 0, 1, 2, 3 become 3, 0, 1, 2. This has to follow the
  // refining, which counts corners by link slot.
  if (pObj->m_pClass && pObj->m_pClass->m_Name == Corvel::StrID("Road_T") && cross.nLinkCount < 3)
    std::rotate(corners, corners + 3, corners + 4);
  for (int i = 0; i < 4; ++i)
    cross.points[i] = corners[i];
}

// Corner k where the right edge of road k meets the left edge of road k + 1 (the
// roads go round clockwise), each edge seen leaving the crossroad.
void RoadSystem::RefineCorners(RoadSegment& cross, int32_t nWidth, Corvel::Point (&corners)[4])
{
  const Corvel::Point& centre = cross.pObject->m_pos;
  // Refined points are gathered apart because a failed crossing returns early, and then all four
  // estimates in corners must stay as passed in.
  Corvel::Point refined[4];
  bool bRefined[4] = {};
  std::vector<Corvel::Point> A, B;
  for (int32_t k = 0; k < 4; ++k) {
    // With three roads, corners 0 and 1 have two roads each, corner 2 has only road 2 and corner 3
    // only road 0. With one road, corners 1 and 2 have none and keep the estimate.
    int32_t k1 = (k + 1) % 4;
    bool bA = k < cross.nLinkCount, bB = k1 < cross.nLinkCount;
    const RoadSegment* pA = bA ? &m_Segments[size_t(cross.links[k].nSegment)] : nullptr;
    const RoadSegment* pB = bB ? &m_Segments[size_t(cross.links[k1].nSegment)] : nullptr;
    // Roads 150 degrees or more apart run nearly straight through, so their edges may not meet;
    // dropping the second takes the corner from the first road's edge alone.
    if (bA && bB)
      bB = std::abs(Corvel::AngleDiff2D(RoadDirAtCross(*pA, centre), RoadDirAtCross(*pB, centre))) < 150;
    if (bA)
      RoadOutline(*pA, pA->points[0].Equal2D(centre), nWidth, false, A);
    if (bB)
      RoadOutline(*pB, pB->points[0].Equal2D(centre), nWidth, true, B);
    if (!bA && !bB)
      continue;
    if (bA != bB) {
      refined[k] = bA ? A[2] : B[2];
    } else if (!RoadFirstCrossing(A, B, refined[k])) {
      return;
    }
    if (!refined[k].HasZ())
      refined[k].z = m_pfnHeight(refined[k].x, refined[k].y);
    bRefined[k] = true;
  }
  for (int k = 0; k < 4; ++k)
    if (bRefined[k] && refined[k].x != 0 && refined[k].y != 0)
      corners[k] = refined[k];
}

void RoadSystem::RebuildElement(int32_t nSeg)
{
  RoadSegment& seg = m_Segments[size_t(nSeg)];
  // An element off the map returns before its flags are cleared, so later updates try it again.
  if (!seg.pObject || seg.pObject->m_pos == Pelgin::InvalidPos)
    return;
  if (seg.IsCrossroad())
    RebuildCrossroad(nSeg);
  else
    ConnectSpline(nSeg);
  m_Segments[size_t(nSeg)].uFlags = (m_Segments[size_t(nSeg)].uFlags & ~(kRoadLinksDirty | kRoadShapeDirty)) |
                                    kRoadMeshDirty;
}

// The order of the passes matters: reshape the dirty roads, mark what touches their ends, rebuild
// the crossroads, then rebuild the rest. Splines come last because they copy their trim from the
// crossroads' links.
void RoadSystem::Update()
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  const size_t n = m_Segments.size();
  for (size_t i = 1; i < n; ++i)
    if (m_Segments[i].pObject && (m_Segments[i].uFlags & kRoadLinksDirty))
      UpdateShape(m_Segments[i].pObject);
  FoundRoads found;
  for (size_t i = 1; i < n; ++i) {
    const RoadSegment& seg = m_Segments[i];
    if (!seg.pObject || seg.IsCrossroad() || !(seg.uFlags & kRoadLinksDirty))
      continue;
    for (int end : {0, 3}) {
      FindRoadsAt(seg.points[end], found, nullptr, 0, 0);
      if (found.nCross >= 0)
        m_Segments[size_t(found.nCross)].uFlags |= kRoadShapeDirty;
      for (int32_t s : found.splines)
        m_Segments[size_t(s)].uFlags |= kRoadShapeDirty;
    }
  }
  for (size_t i = 1; i < n; ++i) {
    RoadSegment& seg = m_Segments[i];
    if (!seg.pObject || !seg.IsCrossroad() || !(seg.uFlags & (kRoadLinksDirty | kRoadShapeDirty)))
      continue;
    RebuildElement(int32_t(i));
    // A rebuilt crossroad may trim its roads elsewhere, so they join the last pass even if nothing
    // else touched them.
    for (int32_t k = 0; k < seg.nLinkCount && k < 4; ++k)
      if (seg.links[k].nSegment > 0)
        m_Segments[size_t(seg.links[k].nSegment)].uFlags |= kRoadShapeDirty;
  }
  for (size_t i = 1; i < n; ++i)
    if (m_Segments[i].pObject && (m_Segments[i].uFlags & (kRoadLinksDirty | kRoadShapeDirty)))
      RebuildElement(int32_t(i));
  if (this == GetCurrentRoadSystem()) {
    const std::string stats = GetRoadStatsText(); // empty unless "vistra.StatsRoads" is on
    if (!stats.empty())
      CR_PRINT(Corvel::g_chVistra, "%s", stats.c_str());
  }
}

} // namespace Vistra
