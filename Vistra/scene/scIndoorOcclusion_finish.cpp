// The indoor culler's shape tests against the nearest-wall columns, and the
// end of a pass.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Vistra/scene/scIndoorOcclusion.h"

namespace Vistra {

using Corvel::Vec3F;

// Decides which filed objects can be seen past the walls and queues those for drawing. Each shape
// is reduced to its ground outline, and only the edges facing the eye are tested; one visible edge
// is enough. An eye inside the outline skips the columns and answers visible. Finish must run
// after all walls of the pass are written, because an earlier answer could miss a wall.
bool IndoorOcclusionCuller::IsSphereVisible(const Vec3F& c, float r) const
{
  const Vec3F& e = m_Columns.eye;
  float ex = e.x - c.x, ey = e.y - c.y;
  float dh = std::sqrt(ex * ex + ey * ey);
  if (dh < r)
    return true;
  // The three edges of the hexagon round the circle that face the eye.
  float qx = ex * r / dh, qy = ey * r / dh, px = -qy, py = qx;
  // q points at the eye and p across it, both of length r; 1.1547 and 0.57735 are the hexagon's
  // corner distance and half side for radius 1. With c at the origin, r 1 and the eye on +x, the
  // corners are (0, 1.15), (1, 0.58), (1, -0.58) and (0, -1.15).
  Vec3F a{c.x + 1.1547f * px, c.y + 1.1547f * py, c.z};
  Vec3F b{c.x + qx + 0.57735f * px, c.y + qy + 0.57735f * py, c.z};
  Vec3F d{c.x + qx - 0.57735f * px, c.y + qy - 0.57735f * py, c.z};
  Vec3F f{c.x - 1.1547f * px, c.y - 1.1547f * py, c.z};
  return m_Columns.Test(a, b) || m_Columns.Test(b, d) || m_Columns.Test(d, f);
}

bool IndoorOcclusionCuller::IsFootprintVisible(const Vec3F& pos, const Vec3F& lo, const Vec3F& hi,
                                               int32_t nAngle) const
{
  float s, c;
  Corvel::SinCosF(nAngle, s, c);
  float dx = m_Columns.eye.x - pos.x, dy = m_Columns.eye.y - pos.y;
  // The eye is turned into the box's own axes, so the inside test and the facing test need no
  // rotated corners.
  float lx = dx * c + dy * s, ly = -dx * s + dy * c;
  if (lx >= lo.x && lx <= hi.x && ly >= lo.y && ly <= hi.y)
    return true;
  const float cx[4] = {lo.x, hi.x, hi.x, lo.x}, cy[4] = {lo.y, lo.y, hi.y, hi.y};
  for (int i = 0; i < 4; ++i) {
    int j = (i + 1) & 3;
    float ex = cx[j] - cx[i], ey = cy[j] - cy[i];
    // Positive only when the eye is outside this edge. For a box from -1 to 1 and a local eye at
    // (0, -3), the first edge gives 4 and is tested; the second gives -2 and is skipped.
    if ((lx - cx[i]) * ey - (ly - cy[i]) * ex <= 0.001f)
      continue;
    Vec3F a{pos.x + cx[i] * c - cy[i] * s, pos.y + cx[i] * s + cy[i] * c, pos.z};
    Vec3F b{pos.x + cx[j] * c - cy[j] * s, pos.y + cx[j] * s + cy[j] * c, pos.z};
    if (m_Columns.Test(a, b))
      return true;
  }
  return false;
}

bool IndoorOcclusionCuller::IsRectVisible(const CullBox& box, float fThreshold) const
{
  const Vec3F& e = m_Columns.eye;
  float dx = std::max({box.min[0] - e.x, 0.0f, e.x - box.max[0]});
  float dy = std::max({box.min[1] - e.y, 0.0f, e.y - box.max[1]});
  // The distance is squared but fThreshold is not: 0.15 admits an eye up to about 0.39 away, and 0
  // only one within the rectangle or on its border.
  if (dx * dx + dy * dy <= fThreshold)
    return true;
  const float x0 = box.min[0], y0 = box.min[1], x1 = box.max[0], y1 = box.max[1], z = box.max[2];
  return (e.x < x0 && m_Columns.Test(Vec3F{x0, y0, z}, Vec3F{x0, y1, z})) ||
         (e.y < y0 && m_Columns.Test(Vec3F{x0, y0, z}, Vec3F{x1, y0, z})) ||
         (e.x > x1 && m_Columns.Test(Vec3F{x1, y0, z}, Vec3F{x1, y1, z})) ||
         (e.y > y1 && m_Columns.Test(Vec3F{x0, y1, z}, Vec3F{x1, y1, z}));
}

bool IndoorOcclusionCuller::IsObjectVisible(const OccludeeShape& s) const
{
  switch (s.kind) {
  case OccludeeShape::kSphere:
    return IsSphereVisible(s.centre, s.fRadius);
  case OccludeeShape::kRect:
    return IsRectVisible(s.rect, 0.0f);
  case OccludeeShape::kBox: {
    float dx = m_Columns.eye.x - s.pos.x, dy = m_Columns.eye.y - s.pos.y;
    if (dx * dx + dy * dy < 4.0f * s.fRadius * s.fRadius)
      return true;
    return IsFootprintVisible(s.pos, s.localMin, s.localMax, s.nAngle);
  }
  // A shape of unknown kind is kept, as there is no outline to prove it hidden.
  default:
    return true;
  }
}

void IndoorOcclusionCuller::Finish()
{
  for (size_t i = 0; i < m_Tested.size(); ++i) {
    if (!IsObjectVisible(m_TestedShapes[i])) {
      ++m_nOccluded;
      continue;
    }
    int32_t nStart, nEnd;
    UnpackFadeWord(m_Tested[i].uFade, nStart, nEnd);
    m_World.Queue(m_Tested[i], 0x40, nStart, nEnd);
  }
  for (size_t i = 0; i < m_Full.size(); ++i) {
    if (!IsObjectVisible(m_FullShapes[i])) {
      ++m_nOccluded;
      continue;
    }
    int32_t nStart, nEnd;
    UnpackFadeWord(m_Full[i].uFade, nStart, nEnd);
    m_World.Queue(m_Full[i], 0, nStart, nEnd);
  }
  // Emptying the lists keeps a second Finish from queuing the same objects again.
  m_Tested.clear(), m_Full.clear(), m_TestedShapes.clear(), m_FullShapes.clear();
}

} // namespace Vistra
