// The indoor occlusion culler: nearest-wall columns, shape tests against
// them, and the end-of-pass decision.
#include "Vistra/scene/scIndoorOcclusion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reOcclusionSurfaces.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;
using Corvel::Vec3F;

namespace {

// Keeps, for each screen column of a camera levelled to the ground, the depth of the nearest wall,
// and collects objects to judge against it. BeginFrame must set up the projection and empty the
// columns before the stored surfaces are fed in. Write and Test share Walk, so walls and objects
// map to columns and depths the same way. AddObject only files its object, since a wall added
// later may still hide it.
struct SurfaceFeed final : IOcclusionSink
{
  explicit SurfaceFeed(OcclusionCuller& c) : culler(c) {}
  void AddOcclusionSurface(const float a[3], const float b[3]) override
  {
    culler.AddOccluderSegment(Vec3F{a[0], a[1], a[2]}, Vec3F{b[0], b[1], b[2]});
  }
  OcclusionCuller& culler;
};

} // namespace

void OcclusionDepthColumns::Setup(const OcclusionSetup& s, int32_t nColumns)
{
  n = std::max(1, nColumns);
  eye = s.eye;
  float fFlat = std::sqrt(s.forward.x * s.forward.x + s.forward.y * s.forward.y);
  // A camera looking straight up or down has no ground direction, so it takes +x.
  fCos = fFlat > 1.0e-6f ? s.forward.x / fFlat : 1.0f;
  fSin = fFlat > 1.0e-6f ? s.forward.y / fFlat : 0.0f;
  float m22 = s.proj.m[2][2], m32 = s.proj.m[3][2];
  fNear = m22 != 0.0f ? -m32 / m22 : 0.1f;
  fFar = m22 != 1.0f ? -m32 / (m22 - 1.0f) : 1.0e30f;
  float tx = s.proj.m[0][0] != 0.0f ? 1.0f / s.proj.m[0][0] : 1.0f;
  float ty = s.proj.m[1][1] != 0.0f ? 1.0f / s.proj.m[1][1] : 1.0f;
  fNearHalfWidth = tx * fNear;
  // A pitched camera sees wider on the levelled plane: widen to its frustum's corners.
  Vec3F f = s.forward, r{-fSin, fCos, 0.0f};
  Vec3F u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
  float fRatio = tx;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f}) {
      Vec3F d{f.x + sx * tx * r.x + sy * ty * u.x, f.y + sx * tx * r.y + sy * ty * u.y, f.z + sy * ty * u.z};
      float fLen = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // The floor of a tenth of the ray's length caps a corner's ratio at 10 when a steep pitch
      // turns its ray vertical or backwards.
      float fDepth = std::max(d.x * fCos + d.y * fSin, 0.1f * fLen);
      fRatio = std::max(fRatio, std::fabs(d.y * fCos - d.x * fSin) / fDepth);
    }
  fHalfWidth = fRatio * fNear;
  // The real screen takes the middle share k of the widened columns: with n 100 and k 0.5, nFirst
  // is 25 and nLast 75.
  float k = fNearHalfWidth / fHalfWidth;
  nFirst = std::clamp(int32_t(((1.0f - k) * float(n) + 1.0f) * 0.5f), 0, n - 1);
  nLast = std::clamp(int32_t(((k + 1.0f) * float(n) + 1.0f) * 0.5f), 0, n - 1);
  depth.assign(size_t(n), fFar);
}

void OcclusionDepthColumns::ToView(const Vec3F& p, float& x, float& z) const
{
  float dx = p.x - eye.x, dy = p.y - eye.y;
  x = dy * fCos - dx * fSin;
  z = dy * fSin + dx * fCos;
}

int32_t OcclusionDepthColumns::Column(float x, float z) const
{
  // With n 100, x 0 falls in column 50. Points off the sides land outside 0..n-1, which Walk cuts;
  // the clamp keeps the cast defined for huge values.
  double v = ((double(fNear / z * x) / double(fHalfWidth) + 1.0) * double(n) + 1.0) * 0.5;
  return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

// Calls visit(column, depth) over the columns the segment covers; false when
// it covers none (bClipped tells whether it crossed the near plane).
template <class F>
bool OcclusionDepthColumns::Walk(const Vec3F& p0, const Vec3F& p1, float fBias, bool& bClipped, F&& visit) const
{
  float x0, z0, x1, z1;
  ToView(p0, x0, z0);
  ToView(p1, x1, z1);
  bClipped = z0 < fNear || z1 < fNear;
  if (bClipped) {
    // Write and Test turn away segments with both ends before the near plane, so here the ends lie
    // on either side and z1 - z0 is not zero.
    float t = (fNear - z0) / (z1 - z0);
    float x = x0 + (x1 - x0) * t;
    (z0 < fNear ? x0 : x1) = x, (z0 < fNear ? z0 : z1) = fNear;
  }
  z0 += fBias, z1 += fBias;
  // Columns come from the unbiased z, so the bias shifts a wall's depth but not its place on the
  // screen.
  int32_t c0 = Column(x0, z0 - fBias), c1 = Column(x1, z1 - fBias);
  // 1/z, not z, runs linearly across the screen: halfway between depths 2 and 6 the depth is 3,
  // not 4.
  float i0 = 1.0f / z0, i1 = 1.0f / z1;
  if (c0 > c1) {
    std::swap(c0, c1);
    std::swap(i0, i1);
  }
  // Only the loop is cut to the screen; t still runs over the uncut c0 to c1, which keeps the
  // depths of the remaining part right.
  int32_t a = std::max(c0, 0), b = std::min(c1, n - 1);
  if (a > b)
    return false;
  for (int32_t c = a; c <= b; ++c) {
    float t = c1 == c0 ? 0.0f : float(c - c0) / float(c1 - c0);
    if (visit(c, 1.0f / (i0 + (i1 - i0) * t)))
      break;
  }
  return true;
}

bool OcclusionDepthColumns::Write(const Vec3F& p0, const Vec3F& p1, float fBias)
{
  float x, z0, z1;
  ToView(p0, x, z0);
  ToView(p1, x, z1);
  if ((z0 < fNear && z1 < fNear) || (z0 > fFar && z1 > fFar))
    return false;
  bool bClipped, bChanged = false;
  Walk(p0, p1, fBias, bClipped, [&](int32_t c, float d) {
    if (d < depth[size_t(c)]) {
      depth[size_t(c)] = d;
      bChanged = true;
    }
    return false;
  });
  return bChanged;
}

bool OcclusionDepthColumns::Test(const Vec3F& p0, const Vec3F& p1) const
{
  float x, z0, z1;
  ToView(p0, x, z0);
  ToView(p1, x, z1);
  if (z0 < fNear && z1 < fNear)
    return true;
  if (z0 > fFar && z1 > fFar)
    return false;
  bool bClipped, bVisible = false;
  // Equal depth counts as hidden. When no column is covered, a segment that crossed the near plane
  // is taken as visible, any other as hidden.
  if (!Walk(p0, p1, 0.0f, bClipped, [&](int32_t c, float d) { return bVisible = depth[size_t(c)] > d; }))
    return bClipped;
  return bVisible;
}

IndoorOcclusionCuller::IndoorOcclusionCuller(IOcclusionWorld& world, int32_t nColumns) : m_World(world)
{
  m_Columns.n = std::max(1, nColumns);
  m_Columns.depth.assign(size_t(m_Columns.n), 1.0e30f);
}

void IndoorOcclusionCuller::BeginFrame(const OcclusionSetup& setup, uint32_t, uint32_t)
{
  m_Columns.Setup(setup, m_Columns.n);
  m_fDepthBias = float(Var::ZBiasOC) * 0.01f;
  m_fNodeDistance = 1.5f * m_Columns.fNear;
  m_Tested.clear(), m_Full.clear(), m_TestedShapes.clear(), m_FullShapes.clear();
  m_nOccluders = m_nOccluded = 0;
  SurfaceFeed feed(*this);
  GetOcclusionSurfaces().Visit(feed);
}

// Object and shape go to the same index of twin lists, which Finish relies on. An occluder is
// filed too, so other walls can hide it.
void IndoorOcclusionCuller::AddObject(const GatherObject& o)
{
  OccludeeShape s;
  m_World.Describe(o, s);
  if (s.uGameFlags & 0x10) {
    ++m_nOccluders;
    m_Edges.clear();
    m_World.GetOccluderEdges(o, m_Edges);
    // The bias keeps an object standing at a wall in front of the wall's own face.
    for (size_t i = 0; i + 1 < m_Edges.size(); i += 2)
      m_Columns.Write(m_Edges[i], m_Edges[i + 1], m_fDepthBias);
  }
  (m_bFullTest ? m_Full : m_Tested).push_back(o);
  (m_bFullTest ? m_FullShapes : m_TestedShapes).push_back(std::move(s));
}

void IndoorOcclusionCuller::AddBoxCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Vec3F&, const Vec3F&,
                                            const Vec3F&, int32_t)
{
  GatherObject o;
  o.pObject = pObject, o.uFade = uFade;
  AddObject(o);
}

void IndoorOcclusionCuller::AddSphereCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Vec3F&, float)
{
  GatherObject o;
  o.pObject = pObject, o.uFade = uFade;
  AddObject(o);
}

void IndoorOcclusionCuller::AddOccluderSegment(const Vec3F& p0, const Vec3F& p1)
{
  m_Columns.Write(p0, p1, float(Var::IndoorSurfaceBias));
}

float IndoorOcclusionCuller::GetMaxDepth() const
{
  float fMax = 0.0f;
  // A single on-screen column without a wall still holds fFar and so decides the result.
  for (int32_t c = m_Columns.nFirst; c <= m_Columns.nLast; ++c)
    fMax = std::max(fMax, m_Columns.depth[size_t(c)]);
  return fMax;
}

int IndoorOcclusionCuller::FormatStats(char* pOut, size_t uSize) const
{
  if (Var::Occlusion != 2) {
    if (uSize)
      pOut[0] = '\0';
    return 0;
  }
  // snprintf answers the full length even when it cut the text, so the result can exceed uSize.
  return std::snprintf(pOut, uSize, "Indoor OC: %d occluders, %d occluded\n", m_nOccluders, m_nOccluded);
}

} // namespace Vistra
