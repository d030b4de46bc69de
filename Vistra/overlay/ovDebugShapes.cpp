// The wire shapes: each is a handful of line-list segments in one colour.
#include "Vistra/overlay/ovDebugShapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovGrSink.h"

namespace Vistra {

namespace {

// Turns simple shapes into line or triangle vertices and sends them to the overlay sink, with
// small vector helpers doing the geometry. The batchable shapes open and close through their
// flags, so a caller can chain several into one line list: the first begins, the last flushes, and
// nothing else may begin a batch in between. Planes, volumes, circles and cylinders always run a
// batch of their own. A convex volume is built by laying a huge square on each plane and clipping
// it by the other planes.
Vec3f V(float x, float y, float z)
{
  return Vec3f{x, y, z};
}
Vec3f V(const float p[3])
{
  return Vec3f{p[0], p[1], p[2]};
}
Vec3f operator+(Vec3f a, Vec3f b)
{
  return V(a.x + b.x, a.y + b.y, a.z + b.z);
}
Vec3f operator-(Vec3f a, Vec3f b)
{
  return V(a.x - b.x, a.y - b.y, a.z - b.z);
}
Vec3f operator*(Vec3f a, float k)
{
  return V(a.x * k, a.y * k, a.z * k);
}
float Dot(Vec3f a, Vec3f b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3f Cross(Vec3f a, Vec3f b)
{
  return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Tiny vectors normalise to zero rather than to noise.
Vec3f Normalize(Vec3f a)
{
  // The limit applies to the squared length, so vectors shorter than about 0.00003 become zero.
  // Callers can pass a zero vector without dividing by zero.
  const float f = Dot(a, a);
  return f <= 1e-9f ? V(0, 0, 0) : a * (1.0f / std::sqrt(f));
}
Vec3f TransformPoint(Vec3f p, const float m[16])
{
  return V(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
           p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

void Emit(Vec3f p)
{
  OvGr().Vertex(p.x, p.y, p.z);
}
void Line(Vec3f a, Vec3f b)
{
  Emit(a);
  Emit(b);
}
void BeginShape(int32_t nFlags, uint32_t uColor)
{
  // The colour is set even when continuing, so shapes sharing a batch can differ in colour.
  if (!(nFlags & kShapeContinue))
    OvGr().Begin(1, 1, 0);
  OvGr().Color(uColor);
}
void EndShape(int32_t nFlags)
{
  if (!(nFlags & kShapeNoFlush))
    OvGr().Flush();
}

// The 12 edges of eight corners ordered by bits x (1), y (2), z (4): the
// face at low y, the face at high y, then the four edges joining them.
void BoxEdges(const Vec3f c[8])
{
  // These four corners have the y bit clear and go round the face in order; OR-ing in 2 gives the
  // matching corner at high y.
  static const int kFace[4] = {0, 1, 5, 4};
  for (int32_t y : {0, 2})
    for (int32_t i = 0; i < 4; ++i)
      Line(c[kFace[i] | y], c[kFace[(i + 1) % 4] | y]);
  for (int32_t i = 0; i < 4; ++i)
    Line(c[kFace[i]], c[kFace[i] | 2]);
}
void Corners(Vec3f a, Vec3f b, Vec3f c[8])
{
  // Corner 5 is binary 101, so it takes x and z from b and y from a. BoxEdges depends on this
  // numbering.
  for (int32_t i = 0; i < 8; ++i)
    c[i] = V(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
}

} // namespace

void DebugDrawBox(const float mn[3], const float mx[3], uint32_t uColor, int32_t nFlags)
{
  BeginShape(nFlags, uColor);
  Vec3f c[8];
  Corners(V(mn), V(mx), c);
  BoxEdges(c);
  EndShape(nFlags);
}

void DebugDrawOrientedBox(const float a[3], const float b[3], const float m[16], uint32_t uColor, int32_t nFlags)
{
  BeginShape(nFlags, uColor);
  Vec3f c[8];
  Corners(V(a), V(b), c);
  for (Vec3f& p : c)
    p = TransformPoint(p, m);
  BoxEdges(c);
  EndShape(nFlags);
}

void DebugDrawSphere(const float c[3], float r, uint32_t uColor, int32_t nFlags)
{
  BeginShape(nFlags, uColor);
  // The floor of 1 keeps the settings from causing a division or a remainder by zero below.
  const int32_t nV = std::max(1, int32_t(Pelgin::Var::vistra::BSphereVSeg));
  const int32_t nH = std::max(1, int32_t(Pelgin::Var::vistra::BSphereHSeg));
  const int32_t nVF = std::max(1, int32_t(Pelgin::Var::vistra::BSphereVSegFreq));
  const int32_t nHF = std::max(1, int32_t(Pelgin::Var::vistra::BSphereHSegFreq));
  const Vec3f centre = V(c);
  // i climbs from the equator to the pole, j goes round, and fSign picks the hemisphere. With nV =
  // 4 and nH = 8 the steps are 22.5 and 45 degrees.
  auto point = [&](int32_t i, int32_t j, float fSign) {
    const float e = float(i) * float(M_PI / 2) / float(nV), a = float(j) * float(2 * M_PI) / float(nH);
    return centre + V(std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), fSign * std::sin(e)) * r;
  };
  // j runs up to and including nH so that the last piece closes the ring. The Freq values thin out
  // the lines: at 1, each cell draws two ring pieces and two upright ones, so 4 by 8 segments make
  // 128 lines.
  for (int32_t i = 0; i < nV; ++i)
    for (int32_t j = 0; j <= nH; ++j) {
      if (j >= 1 && i % nVF == 0)
        for (float s : {1.0f, -1.0f})
          Line(point(i + 1, j - 1, s), point(i + 1, j, s));
      if (j >= 1 && j % nHF == 0)
        for (float s : {1.0f, -1.0f})
          Line(point(i, j, s), point(i + 1, j, s));
    }
  EndShape(nFlags);
}

void DebugDrawWhiteSphere(const float c[3], float r)
{
  DebugDrawSphere(c, r, 0xFFFFFFFFu, 0);
}

void DebugDrawSpotCone(float fRange, float fAngle, const float m[16], uint32_t uColor, int32_t nFlags)
{
  // The unit pattern: apex, cap centre, an inner ring of six, an outer of twelve.
  static const float kPattern[20][3] = {
      {0, 0, 0},        {0, 0, 1},         {0.666f, 0, 1},       {0.333f, 0.576756f, 1}, {-0.333f, 0.576756f, 1},
      {-0.666f, 0, 1},  {-0.333f, -0.576756f, 1}, {0.333f, -0.576756f, 1}, {1, 0, 1}, {0.866f, 0.5f, 1},
      {0.5f, 0.866f, 1}, {0, 1, 1},        {-0.5f, 0.866f, 1},   {-0.866f, 0.5f, 1},   {-1, 0, 1},
      {-0.866f, -0.5f, 1}, {-0.5f, -0.866f, 1}, {0, -1, 1},        {0.5f, -0.866f, 1},   {0.866f, -0.5f, 1}};
  // The first 24 triangles form the cap, the last 12 join the outer ring to the apex, point 0.
  static const uint8_t kTris[36][3] = {
      {2, 1, 3},   {3, 1, 4},   {4, 1, 5},   {5, 1, 6},   {6, 1, 7},   {7, 1, 2},   {8, 2, 9},   {9, 2, 3},
      {9, 3, 10},  {10, 3, 11}, {11, 3, 4},  {11, 4, 12}, {12, 4, 13}, {13, 4, 5},  {13, 5, 14}, {14, 5, 15},
      {15, 5, 6},  {15, 6, 16}, {16, 6, 17}, {17, 6, 7},  {17, 7, 18}, {18, 7, 19}, {19, 7, 2},  {19, 2, 8},
      {9, 0, 8},   {10, 0, 9},  {11, 0, 10}, {12, 0, 11}, {13, 0, 12}, {14, 0, 13}, {15, 0, 14}, {16, 0, 15},
      {17, 0, 16}, {18, 0, 17}, {19, 0, 18}, {8, 0, 19}};
  BeginShape(nFlags, uColor);
  const float s = std::sin(fAngle * 0.5f);
  Vec3f pts[20];
  for (int32_t i = 0; i < 20; ++i) {
    const float x = kPattern[i][0] * s, y = kPattern[i][1] * s;
    // The pattern's z of 1 puts a cap point on the unit sphere, so the cap is rounded and lies
    // fRange from the apex; the apex has 0 and stays at the origin. For a 60 degree angle s is
    // 0.5, and an outer point at range 10 lands at x = 5, z = 8.66. The max guards the root
    // against rounding below zero.
    const Vec3f local = V(x, y, std::sqrt(std::max(0.0f, kPattern[i][2] - x * x - y * y)));
    pts[i] = TransformPoint(local * fRange, m);
  }
  // Each triangle is outlined in full, so shared edges are drawn twice and a cone takes 36 * 6 =
  // 216 vertices.
  for (const auto& t : kTris) {
    Line(pts[t[0]], pts[t[1]]);
    Line(pts[t[1]], pts[t[2]]);
    Line(pts[t[2]], pts[t[0]]);
  }
  EndShape(nFlags);
}

void DebugDrawCross(const float c[3], float h, uint32_t uColor, int32_t nFlags)
{
  BeginShape(nFlags, uColor);
  const Vec3f p = V(c);
  // h is the half length; each bar is 2h long.
  Line(p - V(h, 0, 0), p + V(h, 0, 0));
  Line(p - V(0, h, 0), p + V(0, h, 0));
  Line(p - V(0, 0, h), p + V(0, 0, h));
  EndShape(nFlags);
}

void DebugDrawAxes(float fSize, const float m[16], int32_t nFlags)
{
  // BeginShape is not used because each axis sets its own colour.
  if (!(nFlags & kShapeContinue))
    OvGr().Begin(1, 1, 0);
  const Vec3f o = V(m[12], m[13], m[14]);
  static const uint32_t kColors[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int32_t i = 0; i < 3; ++i) {
    OvGr().Color(kColors[i]);
    // The matrix rows are not normalised, so scale shows: a row of length 3 with fSize 2 draws a 6
    // m axis.
    Line(o, o + V(m[i * 4], m[i * 4 + 1], m[i * 4 + 2]) * fSize);
  }
  EndShape(nFlags);
}

void DebugDrawArrow(const float p[3], const float v[3], uint32_t uColor, int32_t nFlags)
{
  BeginShape(nFlags, uColor);
  const Vec3f start = V(p), vec = V(v), tip = start + vec;
  Line(start, tip);
  // The helper axis is whichever of x and y the vector leans on less, so the cross product does
  // not vanish for a vector along x, y or z.
  const Vec3f k = std::fabs(vec.x) > std::fabs(vec.y) ? V(0, 1, 0) : V(1, 0, 0);
  const Vec3f s1 = Normalize(Cross(vec, k)), s2 = Normalize(Cross(vec, s1)), d = Normalize(vec);
  // Barbs grow with the arrow between limits. For v = (5, 0, 0) h is 0.25 and the first barb ends
  // 0.5 behind the tip and 0.25 to the side. A zero vector collapses into a single point.
  const float h = std::clamp(std::sqrt(Dot(vec, vec)) * 0.05f, 0.05f, 0.3f);
  Line(tip, tip + (s1 - d * 2) * h);
  Line(tip, tip + (s1 * -1 - d * 2) * h);
  Line(tip, tip + (s2 - d * 2) * h);
  Line(tip, tip + (s2 * -1 - d * 2) * h);
  EndShape(nFlags);
}

void DebugDrawPlane(const float p[3], float fSize, const float plane[4], uint32_t uColor)
{
  OvGr().Begin(1, 1, 0);
  OvGr().Color(uColor);
  Vec3f n = V(plane);
  // The plane need not be normalised, as d is divided by the same length. A zero normal falls back
  // to the plane z = 0.
  const float fLen = std::sqrt(Dot(n, n));
  const float d = fLen > 0 ? plane[3] / fLen : 0.0f;
  n = fLen > 0 ? n * (1.0f / fLen) : V(0, 0, 1);
  // Moves the point along the normal onto the plane, so the square is centred on its foot.
  const Vec3f q = V(p) - n * (Dot(n, V(p)) + d);
  const Vec3f k = n.x > 0.9999f ? V(0, 1, 0) : V(1, 0, 0);
  const Vec3f t1 = Normalize(Cross(k, n)), t2 = Normalize(Cross(n, t1));
  // This counts intervals: size 3 gives 5, so 6 lines each way, and size 12 gives 13 lines.
  const int32_t nLines = std::clamp(int32_t(fSize), 5, 20);
  for (float g : {-1.0f, 1.0f}) {
    Vec3f a = q + t1 * (g * fSize), b = q + t2 * fSize;
    // The square's corners lie at fSize along t1 and t2 both ways, so a side is fSize * sqrt(2).
    // Each pass slides a line from one side to the opposite one, and the second pass crosses the
    // first.
    const Vec3f step = Normalize((t1 * g + t2) * -1) * (fSize * std::sqrt(2.0f) / float(nLines));
    for (int32_t i = 0; i <= nLines; ++i) {
      Line(a, b);
      a = a + step;
      b = b + step;
    }
  }
  OvGr().Flush();
}

void MakePlaneQuad(const float plane[4], Vec3f out[4])
{
  // The foot point is right only for a unit normal: (0, 0, 1, -5) gives (0, 0, 5).
  const Vec3f n = V(plane), m = n * -plane[3];
  const Vec3f k = std::fabs(plane[1]) + std::fabs(plane[2]) < 0.001f ? V(0, 1, 0) : V(1, 0, 0);
  const Vec3f t1 = Normalize(Cross(n, k)), t2 = Normalize(Cross(n, t1));
  // The corners go round the square in order, which clipping needs.
  out[0] = m + (t1 + t2) * 9999.0f;
  out[1] = m + (t1 - t2) * 9999.0f;
  out[2] = m - (t1 + t2) * 9999.0f;
  out[3] = m - (t1 - t2) * 9999.0f;
}

int32_t ClipPolygonByPlane(const Vec3f* pIn, int32_t n, const float plane[4], Vec3f* pOut)
{
  if (n < 2)
    return 0;
  auto dist = [&](Vec3f q) { return plane[0] * q.x + plane[1] * q.y + plane[2] * q.z + plane[3]; };
  int32_t nOut = 0;
  Vec3f prev = pIn[n - 1];
  for (int32_t i = 0; i < n; ++i) {
    const Vec3f p = pIn[i];
    const float dp = dist(p), dq = dist(prev);
    // An edge is cut only if both ends are clearly off the plane, on opposite sides. With dp = 1
    // and dq = -3 the cut lies 1 / 4 of the way from p to prev.
    if (std::fabs(dp) > 0.01f && std::fabs(dq) > 0.01f && dp * dq < 0)
      pOut[nOut++] = p + (prev - p) * (dp / (dp - dq));
    // Points within 0.01 of the plane count as on it and are kept, so an edge touching the plane
    // yields no extra cut point. pOut must not be pIn, since output can run ahead of input.
    if (dp > -0.01f)
      pOut[nOut++] = p;
    prev = p;
  }
  return nOut;
}

uint32_t ColorByIndex(int32_t i, uint8_t uAlpha)
{
  static const uint32_t kRgb[6] = {0xFF0000u, 0xFFFF00u, 0xFF00FFu, 0x00FF00u, 0x00FFFFu, 0x0000FFu};
  // The second remainder brings negative indices into range: -1 becomes 5, blue.
  return (uint32_t(uAlpha) << 24) | kRgb[((i % 6) + 6) % 6];
}

void DebugDrawConvexVolume(const float (*pPlanes)[4], int32_t nPlanes, uint8_t uAlpha)
{
  OvGr().Begin(3, 1, 0);
  OvGr().Color(uint32_t(uAlpha) << 24);
  std::vector<Vec3f> a(4), b;
  for (int32_t i = 0; i < nPlanes; ++i) {
    a.resize(4);
    MakePlaneQuad(pPlanes[i], a.data());
    int32_t n = 4;
    for (int32_t j = 0; j < nPlanes && n >= 3; ++j)
      if (j != i) {
        // A clip emits at most two points for each one it reads.
        b.resize(size_t(n) * 2);
        // The positive side is kept, so plane normals must point into the volume. n, not the
        // vector's size, is the valid count after the swap.
        n = ClipPolygonByPlane(a.data(), n, pPlanes[j], b.data());
        a.swap(b);
      }
    if (n < 3)
      continue;
    // The colour follows the plane's index, so a plane that leaves no face does not shift the
    // others' colours.
    OvGr().Color(ColorByIndex(i, uAlpha));
    // A fan from the first point suffices because a clipped square stays convex; n points give n -
    // 2 triangles.
    for (int32_t k = 1; k + 1 < n; ++k) {
      Emit(a[0]);
      Emit(a[k]);
      Emit(a[k + 1]);
    }
  }
  OvGr().Flush();
}

void DebugDrawCircle(const float c[3], float r, uint32_t uColor)
{
  IGrSink& gr = OvGr();
  gr.Reset();
  gr.SetDepthWrite(true);
  gr.SetDepthTest(true);
  gr.Begin(2, 1, 0);
  gr.Color(uColor);
  gr.Vertex(c[0] + r, c[1], c[2]);
  // Steps of 11.25 degrees; the start point is then repeated exactly to close the strip.
  for (int32_t k = 1; k <= 31; ++k)
    gr.Vertex(c[0] + r * std::cos(float(k) * float(M_PI) / 16), c[1] + r * std::sin(float(k) * float(M_PI) / 16), c[2]);
  gr.Vertex(c[0] + r, c[1], c[2]);
  gr.Flush();
}

void DebugDrawCylinder(const float c[3], float r, float h, uint32_t uColor, const float* pMatrix)
{
  IGrSink& gr = OvGr();
  gr.Reset();
  gr.Begin(1, 1, 0);
  gr.Color(uColor);
  const Vec3f centre = V(c);
  Vec3f prevTop, prevBottom;
  // Steps of 36 degrees. k = 10 meets k = 0 again to close both rings, so it draws no second
  // upright there.
  for (int32_t k = 0; k <= 10; ++k) {
    const float a = float(k) * float(M_PI) / 5;
    Vec3f top = V(r * std::cos(a), r * std::sin(a), h), bottom = V(r * std::cos(a), r * std::sin(a), 0);
    if (pMatrix) {
      top = TransformPoint(top, pMatrix);
      bottom = TransformPoint(bottom, pMatrix);
    }
    // The centre is added after the matrix, so a rotation turns the cylinder about the middle of
    // its base, which is where c lies.
    top = top + centre;
    bottom = bottom + centre;
    if (k < 10)
      Line(top, bottom);
    if (k > 0) {
      Line(prevTop, top);
      Line(prevBottom, bottom);
    }
    prevTop = top;
    prevBottom = bottom;
  }
  gr.Flush();
}

} // namespace Vistra
