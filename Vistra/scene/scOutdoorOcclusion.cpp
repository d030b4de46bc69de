// The outdoor occlusion culler: horizon buffer, commands keyed by depth,
// and the front-to-back walk of Finish.
#include "Vistra/scene/scOutdoorOcclusion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/render/reOcclusionSurfaces.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;
using Corvel::Vec3F;

namespace {

// Collects a pass's objects, terrain patches, tree nodes and walls as commands, each with one or
// two integer keys that hold depth above the command's index. Sorting the keys therefore orders
// the work front to back without moving the commands. BeginFrame must come first, since it sets
// the camera values that the depths are computed from and empties the lists. The horizon keeps one
// height per column, which writes can only raise and tests compare against.
constexpr float kKeyScale = 85.25008130081301f;
constexpr uint32_t kGofOccludes = 0x10;

int64_t SaturatedHeight(float y)
{
  // Heights are kept in ten-thousandths. The negated comparison also sends a NaN to the minimum,
  // which lies below an empty column and so raises nothing.
  double v = double(y) * 10000.0;
  if (!(v > -2147483648.0))
    return std::numeric_limits<int32_t>::min();
  return v < 2147483647.0 ? int64_t(v) : std::numeric_limits<int32_t>::max();
}

// The depth part of a key, saturated so that far or huge depths never wrap
// into the index bits or the sign.
int32_t DepthKey(float fDepth)
{
  double v = double(fDepth) * double(kKeyScale);
  // These bounds are the range of a signed 18-bit number, which fills a 32-bit key together with
  // the 14 index bits.
  v = std::clamp(v, -131072.0, 131071.0);
  return int32_t(v);
}

// Script-placed walls reach the culler as occluder segments.
struct WallFeed final : IOcclusionSink
{
  explicit WallFeed(OcclusionCuller& c) : culler(c) {}
  void AddOcclusionSurface(const float a[3], const float b[3]) override
  {
    culler.AddOccluderSegment(Vec3F{a[0], a[1], a[2]}, Vec3F{b[0], b[1], b[2]});
  }
  OcclusionCuller& culler;
};

Vec3F Lerp(const Vec3F& a, const Vec3F& b, float t)
{
  return Vec3F{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

} // namespace

void OcclusionHorizon::Reset(int32_t nColumns)
{
  // At least one column is kept, so the index range in Span is never empty.
  m_Columns.assign(size_t(std::max(1, nColumns)), kClear);
  m_nRead = m_nWritten = m_nTouched = 0;
}

int32_t OcclusionHorizon::Span(float x0, float y0, float x1, float y1, int32_t& c0, int32_t& c1, int64_t& h0,
                               int64_t& nStep)
{
  ++m_nRead;
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t n = int64_t(m_Columns.size());
  const float f = 0.33333334f;
  double fc0 = (double(x0) * f + 0.5) * double(n), fc1 = (double(x1) * f + 0.5) * double(n);
  if (fc1 < 0.0 || fc0 >= double(n))
    return 2;
  // The cap at a billion keeps the products below within 64 bits, as two heights differ by less
  // than 2^32.
  int64_t k0 = fc0 < -1.0e9 ? -1000000000 : int64_t(fc0), k1 = fc1 > 1.0e9 ? 1000000000 : int64_t(fc1);
  if (k1 < 0 || k0 >= n)
    return 2;
  int64_t H0 = SaturatedHeight(y0), H1 = SaturatedHeight(y1);
  if (k0 < 0) {
    // Moves the start along the line to column 0. From column -10 at height 0 to column 30 at
    // 4000, the height becomes 1000.
    H0 = (H1 - H0) * k0 / (k0 - k1) + H0;
    k0 = 0;
  }
  if (k1 >= n) {
    H1 = (k1 - n) * (H0 - H1) / (k1 - k0) + H1;
    k1 = n - 1;
  }
  m_nTouched += int32_t(k1 - k0);
  // A segment within one column has no slope, and the check avoids dividing by zero.
  nStep = k1 == k0 ? 0 : (H1 - H0) / (k1 - k0);
  c0 = int32_t(k0), c1 = int32_t(k1), h0 = H0;
  return 1;
}

int32_t OcclusionHorizon::Test(float x0, float y0, float x1, float y1)
{
  int32_t c0, c1;
  int64_t h, nStep;
  if (Span(x0, y0, x1, y1, c0, c1, h, nStep) == 2)
    return 2;
  // One column lower than the segment is enough to show it; an equal height counts as hidden.
  for (int32_t c = c0; c <= c1; ++c, h += nStep)
    if (m_Columns[size_t(c)] < h)
      return 1;
  return 0;
}

int32_t OcclusionHorizon::Write(float x0, float y0, float x1, float y1)
{
  int32_t c0, c1;
  int64_t h, nStep;
  if (Span(x0, y0, x1, y1, c0, c1, h, nStep) == 2)
    return 2;
  ++m_nWritten;
  int32_t nRaised = 0;
  // Goes through the whole range even after a raise, since each column keeps its own maximum.
  for (int32_t c = c0; c <= c1; ++c, h += nStep)
    if (m_Columns[size_t(c)] < h) {
      m_Columns[size_t(c)] = int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
      nRaised = 1;
    }
  return nRaised;
}

OutdoorOcclusionCuller::OutdoorOcclusionCuller(IOcclusionWorld& world, int32_t nColumns)
    : m_World(world), m_nColumns(std::max(1, nColumns))
{
  m_Horizon.Reset(m_nColumns);
}

void OutdoorOcclusionCuller::BeginFrame(const OcclusionSetup& setup, uint32_t, uint32_t)
{
  m_fEdgeLength = float(Var::OutdoorOcclusionEdgeLength) * 0.01f;
  m_Horizon.Reset(m_nColumns);
  m_Eye = setup.eye;
  m_Dir = setup.forward;
  m_bReflection = setup.bReflection;
  // With a unit forward axis this is the squared cosine of the pitch, so the limit of 0.5 lies at
  // 45 degrees.
  float fFlat = setup.forward.x * setup.forward.x + setup.forward.y * setup.forward.y;
  // A camera looking (nearly) straight up or down has no horizon to keep.
  m_bActive = fFlat >= 0.5f;
  if (m_bActive) {
    float fLen = std::sqrt(fFlat);
    m_fCos = setup.forward.x / fLen, m_fSin = setup.forward.y / fLen;
  }
  m_fLateralScale = 0.6f * setup.proj.m[0][0];
  m_fHeightScale = setup.proj.m[1][1];
  // Depth zero of the projection lies where z * m[2][2] + m[3][2] vanishes, which gives the near
  // distance.
  m_fNear = setup.proj.m[2][2] != 0.0f ? -setup.proj.m[3][2] / setup.proj.m[2][2] : 0.1f;
  m_Commands.clear();
  m_Keys.clear();
  m_Tested.clear();
  m_Full.clear();
  m_nOccluders = m_nOccluded = m_nOccludedByHierarchy = 0;
  // Walls are recorded at once, so the lists must be empty and the eye, direction, edge length and
  // active state already set.
  WallFeed feed(*this);
  GetOcclusionSurfaces().Visit(feed);
}

float OutdoorOcclusionCuller::Depth(const Vec3F& p) const
{
  // The flat part of the axis is not brought to unit length: at 30 degrees of pitch a point 10
  // metres ahead gets 8.66. Every point shrinks alike, so the order holds.
  return (p.x - m_Eye.x) * m_Dir.x + (p.y - m_Eye.y) * m_Dir.y;
}

bool OutdoorOcclusionCuller::Record(Command&& c, float fKeyDepth, float fSecondDepth)
{
  if (m_Commands.size() >= kMaxCommands)
    return false;
  int32_t nIndex = int32_t(m_Commands.size());
  m_Commands.push_back(std::move(c));
  // The index fits in 14 bits because of kMaxCommands. A depth of 10 metres gives 852, shifted
  // above the index; the shift is done unsigned because the depth may be negative.
  m_Keys.push_back(int32_t(uint32_t(DepthKey(fKeyDepth)) << 14) | nIndex);
  // A second key visits the same command again, later in the walk. Should both depths saturate to
  // one key, the two visits still follow each other.
  if (fSecondDepth > -1.0e29f)
    m_Keys.push_back(int32_t(uint32_t(DepthKey(fSecondDepth)) << 14) | nIndex);
  return true;
}

void OutdoorOcclusionCuller::QueueNow(const GatherObject& o, bool bFull)
{
  (bFull ? m_Full : m_Tested).push_back(o);
}

// Occluders in front of the near distance are plain candidates: they would
// be written across the whole screen.
void OutdoorOcclusionCuller::Offer(GatherObject o, OccludeeShape&& s, Type type, bool bFull)
{
  // Read before the shape is moved into the command.
  float d = Depth(s.centre), r = s.fRadius;
  Command c;
  c.obj = o;
  c.bFull = bFull;
  c.shape = std::move(s);
  bool bOccluder = (c.shape.uGameFlags & kGofOccludes) && d > m_fNear + r;
  c.type = bOccluder ? kOccluderTest : type;
  // Past the command limit an object counts as visible.
  if (!Record(std::move(c), d - r, bOccluder ? d + r : -1.0e30f))
    QueueNow(o, bFull);
}

void OutdoorOcclusionCuller::AddSphereCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Vec3F& centre,
                                                float fRadius)
{
  GatherObject o;
  o.pObject = pObject, o.uFade = uFade;
  OccludeeShape s;
  m_World.Describe(o, s);
  // Set after Describe so that the record's own sphere replaces whatever shape it filled in; the
  // game flags stay. An occluder is later tested by this kind, not by the type passed to Offer.
  s.kind = OccludeeShape::kSphere, s.centre = centre, s.fRadius = fRadius;
  Offer(o, std::move(s), kSphereCand, false);
}

void OutdoorOcclusionCuller::AddBoxCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Vec3F& pos,
                                             const Vec3F& lo, const Vec3F& hi, int32_t nAngle)
{
  GatherObject o;
  o.pObject = pObject, o.uFade = uFade;
  OccludeeShape s;
  m_World.Describe(o, s);
  // The box need not be centred on its position, so the farther side counts on each axis: x from
  // -1 to 3 and y from -4 to 2 give a radius of 5, valid at any angle.
  float fx = std::max(std::fabs(lo.x), std::fabs(hi.x)), fy = std::max(std::fabs(lo.y), std::fabs(hi.y));
  s.kind = OccludeeShape::kBox, s.pos = s.centre = pos, s.localMin = lo, s.localMax = hi, s.nAngle = nAngle;
  s.fRadius = std::sqrt(fx * fx + fy * fy);
  Offer(o, std::move(s), kBoxCand, false);
}

void OutdoorOcclusionCuller::AddObject(const GatherObject& o)
{
  // A shape left at its default radius gets a key far behind the eye, so it is queued without a
  // test.
  OccludeeShape s;
  m_World.Describe(o, s);
  Offer(o, std::move(s), kObject, m_bFullTest);
}

bool OutdoorOcclusionCuller::AddTerrainPatch(TerrainPatchEntry& e)
{
  // A patch this close gets no commands: it keeps its visible flag and writes nothing.
  if (!m_bActive || e.fDistSq <= 0.5f)
    return true;
  float s = float(e.nLodSize) * 48.0f;
  float dc = Depth(Vec3F{float(e.nColumn) * 48.0f + 0.5f * s, float(e.nRow) * 48.0f + 0.5f * s, 0.0f});
  Command test;
  test.type = kPatchTest, test.pEntry = &e;
  Command occ = test;
  occ.type = kPatchOccluder;
  // The occluder must directly follow its test, because a failed test cancels the command at the
  // next index. The offsets are half the square's diagonal, 33.9 metres for a side of 48. The
  // entry is held by pointer and must outlive Finish.
  if (Record(std::move(test), dc - 0.70710677f * s))
    Record(std::move(occ), dc + 0.70710677f * s);
  return true;
}

void OutdoorOcclusionCuller::EndNode(const CullBox& box, int32_t nToken)
{
  if (std::trunc(box.max[0] - box.min[0]) > float(Var::OcclusionHierarchicalMaxSize))
    return;
  // The corner nearest along the view, at the top, so the node tends to be decided before its
  // contents.
  Vec3F corner{m_Dir.x < 0.0f ? box.max[0] : box.min[0], m_Dir.y < 0.0f ? box.max[1] : box.min[1], box.max[2]};
  float d = Depth(corner);
  if (d <= 2.0f * m_fNear)
    return;
  Command c;
  // The token is the command count at BeginNode, so the node covers the commands from there up to
  // its own index.
  c.type = kNode, c.nToken = nToken;
  c.shape.rect = box;
  Record(std::move(c), d);
}

void OutdoorOcclusionCuller::AddOccluderSegment(const Vec3F& p0, const Vec3F& p1)
{
  if (!m_bActive)
    return;
  float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
  float fLen = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The step is a fraction of the wall: 25 metres with an edge length of 10 gives 0.4, hence three
  // pieces ending at 0.4, 0.8 and 1.
  float fStep = fLen > 0.0f ? std::min(1.0f, m_fEdgeLength / fLen) : 1.0f;
  // Whole pieces by count, so that rounding never leaves a sliver at the end.
  int32_t nPieces = std::max(1, int32_t(std::ceil(1.0f / fStep - 1.0e-4f)));
  Vec3F prev = p0;
  for (int32_t i = 1; i <= nPieces; ++i) {
    Vec3F next = i == nPieces ? p1 : Lerp(p0, p1, float(i) * fStep);
    Command c;
    c.type = kWall, c.a = prev, c.b = next;
    // The farther end is the key, so a piece is written only after nearer things were tested.
    // Short pieces keep that delay small on walls running away from the eye.
    Record(std::move(c), std::max(Depth(prev), Depth(next)));
    prev = next;
  }
}

int OutdoorOcclusionCuller::FormatStats(char* pOut, size_t uSize) const
{
  return std::snprintf(pOut, uSize,
                       "Outdoor OC: %d occluders, %d occluded, %d traps R, %d traps W, %d fillrate, %d oc by h\n",
                       m_nOccluders, m_nOccluded, m_Horizon.m_nRead, m_Horizon.m_nWritten, m_Horizon.m_nTouched,
                       m_nOccludedByHierarchy);
}

} // namespace Vistra
