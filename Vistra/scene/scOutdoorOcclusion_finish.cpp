// The outdoor culler's projection of segments onto the horizon, its shape
// tests, and the front-to-back walk that decides what is queued.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/scene/scOutdoorOcclusion.h"

namespace Vistra {

using Corvel::Vec3F;

// Projects world segments into a levelled camera and tests them against the horizon or writes them
// into it; spheres, boxes and rectangles are reduced to such segments along their upper outline.
// Finish sorts the keys and hands each command to Run, which tests at the near key and writes at
// the far one, so a thing meets only the occluders written before it. Commands change each other
// on the way: a hidden patch or node cancels others that are still to come. Visible objects gather
// in two lists, queued after the walk.
bool OutdoorOcclusionCuller::Segment(const Vec3F& p0, const Vec3F& p1, bool bWrite)
{
  // Lateral u, height h and depth w in the levelled camera.
  auto to = [this](const Vec3F& p, float& u, float& h, float& w) {
    float x = p.x - m_Eye.x, y = p.y - m_Eye.y;
    u = y * m_fCos - x * m_fSin;
    h = p.z - m_Eye.z;
    w = y * m_fSin + x * m_fCos;
  };
  float u0, h0, w0, u1, h1, w1;
  to(p0, u0, h0, w0);
  to(p1, u1, h1, w1);
  // Wholly before the near distance nothing can be projected: a test answers visible, a write
  // reports nothing raised.
  if (w0 < m_fNear && w1 < m_fNear)
    return !bWrite;
  bool bClipped = w0 < m_fNear || w1 < m_fNear;
  if (bClipped) {
    // Just one end is too near here, so the divisor is not zero. With depths -1 and 3 and a near
    // distance of 1, t is 0.5.
    float t = (m_fNear - w0) / (w1 - w0);
    float u = u0 + (u1 - u0) * t, h = h0 + (h1 - h0) * t;
    (w0 < m_fNear ? u0 : u1) = u, (w0 < m_fNear ? h0 : h1) = h, (w0 < m_fNear ? w0 : w1) = m_fNear;
  }
  float x0 = m_fLateralScale * u0 / w0, y0 = m_fHeightScale * h0 / w0;
  float x1 = m_fLateralScale * u1 / w1, y1 = m_fHeightScale * h1 / w1;
  if ((bClipped && x0 < -2.0f && x1 < -2.0f) || (x0 > 2.0f && x1 > 2.0f))
    return !bWrite;
  // A segment outside the columns answers 2 and so counts as not visible; the columns reach beyond
  // the screen's sides.
  return (bWrite ? m_Horizon.Write(x0, y0, x1, y1) : m_Horizon.Test(x0, y0, x1, y1)) == 1;
}

bool OutdoorOcclusionCuller::IsSphereVisible(const Vec3F& c, float r)
{
  float ex = m_Eye.x - c.x, ey = m_Eye.y - c.y;
  float dh = std::sqrt(ex * ex + ey * ey);
  // With the eye this close the outline below makes no sense, and for a positive radius the return
  // also keeps a zero distance out of the division.
  if (r > dh)
    return true;
  // Across the line of sight, as long as the radius.
  float px = -ey * r / dh, py = ex * r / dh;
  // Upper half of a hexagon drawn around the sphere's circle: a radius of 3 gives ends 3.46 to
  // each side at centre height and a top edge reaching 1.73 to each side, 3 higher.
  Vec3F h1{c.x + 1.1547f * px, c.y + 1.1547f * py, c.z}, h2{c.x + 0.57735f * px, c.y + 0.57735f * py, c.z + r};
  Vec3F h3{c.x - 0.57735f * px, c.y - 0.57735f * py, c.z + r}, h4{c.x - 1.1547f * px, c.y - 1.1547f * py, c.z};
  return Segment(h1, h2, false) || Segment(h2, h3, false) || Segment(h3, h4, false);
}

bool OutdoorOcclusionCuller::IsBoxVisible(const Vec3F& pos, const Vec3F& lo, const Vec3F& hi, int32_t nAngle)
{
  float s, c;
  Corvel::SinCosF(nAngle, s, c);
  float dx = m_Eye.x - pos.x, dy = m_Eye.y - pos.y;
  float lx = dx * c + dy * s, ly = -dx * s + dy * c; // the eye in the box's frame
  // An eye within the footprint has no outer side to look at, so the box counts as visible.
  if (lx >= lo.x && lx <= hi.x && ly >= lo.y && ly <= hi.y)
    return true;
  float top = pos.z + hi.z;
  bool bAbove = m_Eye.z > top;
  const float cx[4] = {lo.x, hi.x, hi.x, lo.x}, cy[4] = {lo.y, lo.y, hi.y, hi.y};
  for (int i = 0; i < 4; ++i) {
    int j = (i + 1) & 3;
    // The outer side of a counter-clockwise edge lies to its right.
    float ex = cx[j] - cx[i], ey = cy[j] - cy[i];
    // Positive when the eye is on the outer side: for a box from -1 to 1 and an eye at (0, -5) the
    // first edge gives 8. From above, the far edges are taken instead, as they stand highest on
    // the screen. The small margin drops edges seen end on.
    float fSide = (lx - cx[i]) * ey - (ly - cy[i]) * ex;
    if (bAbove ? fSide >= -0.001f : fSide <= 0.001f)
      continue;
    Vec3F a{pos.x + cx[i] * c - cy[i] * s, pos.y + cx[i] * s + cy[i] * c, top};
    Vec3F b{pos.x + cx[j] * c - cy[j] * s, pos.y + cx[j] * s + cy[j] * c, top};
    if (Segment(a, b, false))
      return true;
  }
  return false;
}

// The rectangle's edges at the height that face the eye (or, seen from
// above, the far ones): tested, or written.
bool OutdoorOcclusionCuller::RectEdges(const CullBox& box, float z, bool bWrite)
{
  bool bAbove = m_Eye.z > z;
  const float x0 = box.min[0], y0 = box.min[1], x1 = box.max[0], y1 = box.max[1];
  struct Edge
  {
    bool bFacing, bFar;
    Vec3F a, b;
  } edges[4] = {
      {m_Eye.x < x0, m_Eye.x > x0, {x0, y0, z}, {x0, y1, z}},
      {m_Eye.y < y0, m_Eye.y > y0, {x0, y0, z}, {x1, y0, z}},
      {m_Eye.x > x1, m_Eye.x < x1, {x1, y0, z}, {x1, y1, z}},
      {m_Eye.y > y1, m_Eye.y < y1, {x0, y1, z}, {x1, y1, z}},
  };
  bool bAny = false;
  for (const Edge& e : edges) {
    if (!(bAbove ? e.bFar : e.bFacing))
      continue;
    // Segment stands first so that a write runs for each chosen edge; with bAny first, the
    // remaining writes would be skipped after one success.
    bAny = Segment(e.a, e.b, bWrite) || bAny;
    if (bAny && !bWrite)
      return true;
  }
  return bAny;
}

bool OutdoorOcclusionCuller::IsRectVisible(const CullBox& box, float fTop, float fNear)
{
  float dx = std::max({box.min[0] - m_Eye.x, 0.0f, m_Eye.x - box.max[0]});
  float dy = std::max({box.min[1] - m_Eye.y, 0.0f, m_Eye.y - box.max[1]});
  // Over the rectangle both distances are 0, which passes even with fNear at 0. RectEdges needs
  // this, since from inside and below it finds no facing edge and would answer hidden.
  if (dx * dx + dy * dy <= fNear)
    return true;
  return RectEdges(box, fTop, false);
}

bool OutdoorOcclusionCuller::IsObjectVisible(const OccludeeShape& s)
{
  switch (s.kind) {
  case OccludeeShape::kSphere:
    return IsSphereVisible(s.centre, s.fRadius);
  case OccludeeShape::kRect:
    return IsRectVisible(s.rect, s.rect.max[2], 0.0f);
  case OccludeeShape::kBox: {
    float dx = m_Eye.x - s.pos.x, dy = m_Eye.y - s.pos.y;
    // Too near for the box's top edges to stand for it.
    if (dx * dx + dy * dy < 4.0f * s.fRadius * s.fRadius)
      return true;
    return IsBoxVisible(s.pos, s.localMin, s.localMax, s.nAngle);
  }
  default:
    return true;
  }
}

void OutdoorOcclusionCuller::Run(Command& c, int32_t nIndex, bool bPositive)
{
  switch (c.type) {
  case kObject:
  case kSphereCand:
  case kBoxCand: {
    // Without a positive key the nearest point is not in front of the eye, so the object is queued
    // untested.
    bool bHidden = bPositive && (c.type == kObject ? !IsObjectVisible(c.shape)
                                 : c.type == kSphereCand ? !IsSphereVisible(c.shape.centre, c.shape.fRadius)
                                                         : !IsBoxVisible(c.shape.pos, c.shape.localMin,
                                                                         c.shape.localMax, c.shape.nAngle));
    if (bHidden)
      ++m_nOccluded;
    else
      QueueNow(c.obj, c.type == kObject && c.bFull);
    break;
  }
  case kOccluderTest:
    if (bPositive && !IsObjectVisible(c.shape)) {
      ++m_nOccluded;
      // The far key still comes and must then find nothing to do; a visible occluder becomes a
      // write for that visit instead.
      c.type = kNone;
    } else {
      c.type = kOccluderWrite;
      QueueNow(c.obj, c.bFull);
    }
    break;
  case kOccluderWrite:
    if (!bPositive)
      break;
    m_Edges.clear();
    m_World.GetOccluderEdges(c.obj, m_Edges);
    // Points come in pairs, and the bound ignores an unpaired last one.
    for (size_t i = 0; i + 1 < m_Edges.size(); i += 2)
      Segment(m_Edges[i], m_Edges[i + 1], true);
    ++m_nOccluders;
    break;
  case kPatchTest: {
    TerrainPatchEntry& e = *c.pEntry;
    float s = float(e.nLodSize) * 48.0f;
    CullBox sq;
    sq.min[0] = float(e.nColumn) * 48.0f, sq.min[1] = float(e.nRow) * 48.0f;
    sq.max[0] = sq.min[0] + s, sq.max[1] = sq.min[1] + s;
    if (!IsRectVisible(sq, e.fMaxHeight - float(Pelgin::Var::vistra::MaxVisHeight), m_fNear)) {
      e.uFlags &= uint8_t(~TerrainPatchEntry::kVisible);
      // The patch's occluder has a later key, so emptying its entry here stops a hidden patch from
      // writing.
      if (size_t(nIndex) + 1 < m_Commands.size() && m_Commands[size_t(nIndex) + 1].type == kPatchOccluder)
        m_Commands[size_t(nIndex) + 1].pEntry = nullptr;
    }
    break;
  }
  case kPatchOccluder:
    if (c.pEntry && !m_bReflection && Pelgin::Var::vistra::OccludeByTerrain != 0) {
      const TerrainPatchEntry& e = *c.pEntry;
      float s = float(e.nLodSize) * 48.0f;
      CullBox sq;
      sq.min[0] = float(e.nColumn) * 48.0f, sq.min[1] = float(e.nRow) * 48.0f;
      sq.max[0] = sq.min[0] + s, sq.max[1] = sq.min[1] + s;
      // The lowest height is used because the ground reaches it everywhere in the patch; the
      // highest would hide things seen over its dips.
      RectEdges(sq, e.fMinHeight, true);
    }
    break;
  case kNode:
    // A hidden node switches off everything recorded inside it, nested nodes included. What the
    // walk has already queued stays queued.
    if (!IsRectVisible(c.shape.rect, c.shape.rect.max[2], m_fNear))
      for (int32_t i = c.nToken; i < nIndex; ++i)
        if (m_Commands[size_t(i)].type != kNone) {
          m_Commands[size_t(i)].type = kNone;
          ++m_nOccluded, ++m_nOccludedByHierarchy;
        }
    break;
  case kWall: {
    Vec3F a = c.a, b = c.b;
    // The largest float is capped when turned into a column height, so such a wall closes its
    // columns completely.
    if (Pelgin::Var::vistra::InfTallOC != 0)
      a.z = b.z = 3.4028235e38f;
    Segment(a, b, true);
    break;
  }
  default:
    break;
  }
}

void OutdoorOcclusionCuller::Finish()
{
  // Signed order puts depths behind the eye first; equal depth parts follow recording order.
  std::sort(m_Keys.begin(), m_Keys.end());
  for (int32_t nKey : m_Keys) {
    // The low 14 bits hold the index for negative keys as well.
    int32_t nIndex = nKey & 0x3FFF;
    Run(m_Commands[size_t(nIndex)], nIndex, nKey > 0);
  }
  for (const GatherObject& o : m_Tested) {
    int32_t nStart, nEnd;
    UnpackFadeWord(o.uFade, nStart, nEnd);
    // Objects that need no further clip test carry 0x40; those in the full list below go with 0.
    m_World.Queue(o, 0x40, nStart, nEnd);
  }
  for (const GatherObject& o : m_Full) {
    int32_t nStart, nEnd;
    UnpackFadeWord(o.uFade, nStart, nEnd);
    m_World.Queue(o, 0, nStart, nEnd);
  }
  m_Tested.clear();
  m_Full.clear();
}

} // namespace Vistra

