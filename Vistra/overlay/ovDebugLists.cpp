// The delayed renderer's two lists and the three record lists.
#include "Vistra/overlay/ovDebugLists.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Corvel/os/osThread.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/overlay/ovDebugShapes.h"
#include "Vistra/overlay/ovGrSink.h"

namespace Vistra {

namespace {

// Collects debug shapes, vectors, splines and terrain rectangles and replays them through the
// overlay sink when the frame is drawn. The Queue functions pack a shape's arguments into a flat
// record for DelayedRenderer, whose two lists let other threads fill one while the render thread's
// list is the one drawn. Swap must run between frames, or shapes queued elsewhere stay undrawn.
// Vectors, splines and rectangles go into lists of their own, get missing heights from the ground
// as they are added, and stay until cleared. Each list holds its lock throughout its drawing, so
// an Add from another thread waits.
std::atomic<uint64_t> g_uDebugRenderThread{0};
std::atomic<DebugGroundFn> g_pfnDebugGround{nullptr};

// Until the render thread is known every caller counts as the render thread.
// Engine::SetRenderThread names it (DelayedRenderer::SetRenderThread).
bool OnRenderThread()
{
  // The id is loaded once, so the zero test and the comparison see the same value even if
  // SetRenderThread runs in between.
  const uint64_t uId = g_uDebugRenderThread.load(std::memory_order_acquire);
  return !uId || uId == Corvel::OS::GetCurrentThreadId();
}

int32_t GroundAt(int32_t x, int32_t y)
{
  // Loaded once as well: the null test and the call use the same pointer even if SetDebugGround
  // changes it meanwhile.
  if (DebugGroundFn pfn = g_pfnDebugGround.load(std::memory_order_acquire))
    return pfn(x, y);
  const Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  return pTerrain ? int32_t(pTerrain->GetHeight(Corvel::Point(x, y, 0))) : 0;
}

// Whether the record takes batch flags; planes and volumes begin and flush alone.
bool Batchable(uint32_t uKind)
{
  // The test goes by number, so a new batchable kind needs a change here as well as a case in
  // DrawRecord.
  return uKind <= 6;
}

// Unpacks params by the offsets the Queue functions packed them with: for a sphere, 0 to 2 hold
// the centre and 3 the radius. Both sides must change together. An unknown kind draws nothing.
void DrawRecord(const DebugShapeRecord& r, int32_t nFlags)
{
  const float* p = r.params;
  switch (r.uKind) {
  case 0: DebugDrawBox(p, p + 3, r.uColor, nFlags); break;
  case 1: DebugDrawSphere(p, p[3], r.uColor, nFlags); break;
  case 2: DebugDrawOrientedBox(p, p + 3, r.matrix, r.uColor, nFlags); break;
  case 3: DebugDrawSpotCone(p[0], p[1], r.matrix, r.uColor, nFlags); break;
  case 4: DebugDrawCross(p, p[3], r.uColor, nFlags); break;
  case 5: DebugDrawAxes(p[0], r.matrix, nFlags); break;
  case 6: DebugDrawArrow(p, p + 3, r.uColor, nFlags); break;
  case 7: DebugDrawPlane(p, p[3], p + 4, r.uColor); break;
  case 8:
    // The cast relies on std::array<float, 4> being laid out like float[4], so the vector's
    // storage reads as rows of four.
    DebugDrawConvexVolume(reinterpret_cast<const float(*)[4]>(r.planes.data()), int32_t(r.planes.size()),
                          uint8_t(r.uColor >> 24));
    break;
  default: break;
  }
}

DebugShapeRecord Record(uint32_t uKind, uint32_t uColor, bool bDepthTest)
{
  // uDepthWrite keeps its default of 0, so queued shapes may test depth but are drawn with depth
  // writing off.
  DebugShapeRecord r;
  r.uKind = uKind;
  r.uColor = uColor;
  r.uDepthTest = bDepthTest ? 1 : 0;
  return r;
}

} // namespace

DelayedRenderer& DelayedRenderer::Instance()
{
  static DelayedRenderer s_instance;
  return s_instance;
}

void DelayedRenderer::SetRenderThread(uint64_t uThreadId)
{
  g_uDebugRenderThread.store(uThreadId, std::memory_order_release);
}

void DelayedRenderer::Add(DebugShapeRecord record)
{
  const bool bRender = OnRenderThread();
  std::lock_guard<std::mutex> hold(m_Lock);
  // With list 0 current, the render thread adds to 0 and other threads to 0 ^ 1 = 1, which is
  // drawn after the next Swap.
  m_Lists[bRender ? m_uCurrent : m_uCurrent ^ 1].push_back(std::move(record));
}

void DelayedRenderer::Swap()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  // Clearing must precede the flip. With list 0 current, its drawn shapes go, then list 1 becomes
  // current with the shapes that waited there; the other order would discard those instead.
  m_Lists[m_uCurrent].clear();
  m_uCurrent ^= 1;
}

void DelayedRenderer::Clear()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  // Shapes waiting in the other list survive and still appear after the next Swap.
  m_Lists[m_uCurrent].clear();
}

size_t DelayedRenderer::CountCurrent()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_Lists[m_uCurrent].size();
}

void DelayedRenderer::Draw()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  IGrSink& gr = OvGr();
  gr.Reset();
  const DebugShapeRecord* pRunHead = nullptr;
  for (const DebugShapeRecord& r : m_Lists[m_uCurrent]) {
    // A record joins the run if kind and both depth states match its head. The vertex count is
    // read before the record is added: at 24 vertices a box, the 86th box still joins at 2040 and
    // the 87th opens a new run.
    const bool bContinue = pRunHead && Batchable(r.uKind) && r.uKind == pRunHead->uKind &&
                           r.uDepthTest == pRunHead->uDepthTest && r.uDepthWrite == pRunHead->uDepthWrite &&
                           gr.VertexCount() < kBatchVertices;
    if (bContinue) {
      DrawRecord(r, kShapeContinue | kShapeNoFlush);
      continue;
    }
    // The finished run goes out before the depth states change, so its vertices are drawn under
    // the states they were gathered with.
    if (pRunHead)
      gr.Flush();
    gr.SetDepthWrite(r.uDepthWrite != 0);
    gr.SetDepthTest(r.uDepthTest != 0);
    DrawRecord(r, kShapeNoFlush);
    // The pointer into the list stays valid because the lock keeps Add from growing the vector.
    // After a plane or volume it is null, as those have flushed themselves and leave no open batch
    // to continue.
    pRunHead = Batchable(r.uKind) ? &r : nullptr;
  }
  if (pRunHead)
    gr.Flush();
}

void QueueDebugBox(const float mn[3], const float mx[3], uint32_t uColor)
{
  // Boxes have no depth argument and are always depth-tested.
  DebugShapeRecord r = Record(0, uColor, true);
  std::copy(mn, mn + 3, r.params);
  std::copy(mx, mx + 3, r.params + 3);
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugSphere(const float c[3], float rad, uint32_t uColor, bool bDepthTest)
{
  DebugShapeRecord r = Record(1, uColor, bDepthTest);
  std::copy(c, c + 3, r.params);
  r.params[3] = rad;
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugOrientedBox(const float a[3], const float b[3], const float m[16], uint32_t uColor, bool bDepthTest)
{
  DebugShapeRecord r = Record(2, uColor, bDepthTest);
  std::copy(a, a + 3, r.params);
  std::copy(b, b + 3, r.params + 3);
  std::copy(m, m + 16, r.matrix);
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugSpotCone(float fRange, float fAngle, const float m[16], uint32_t uColor, bool bDepthTest)
{
  DebugShapeRecord r = Record(3, uColor, bDepthTest);
  r.params[0] = fRange;
  r.params[1] = fAngle;
  std::copy(m, m + 16, r.matrix);
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugCross(const float c[3], float h, uint32_t uColor, bool bDepthTest)
{
  DebugShapeRecord r = Record(4, uColor, bDepthTest);
  std::copy(c, c + 3, r.params);
  r.params[3] = h;
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugAxes(const float m[16], float fSize, bool bDepthTest)
{
  // The colour stays 0 because DebugDrawAxes picks its own three.
  DebugShapeRecord r = Record(5, 0, bDepthTest);
  r.params[0] = fSize;
  std::copy(m, m + 16, r.matrix);
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugArrow(const float p[3], const float v[3], uint32_t uColor, bool bDepthTest)
{
  DebugShapeRecord r = Record(6, uColor, bDepthTest);
  std::copy(p, p + 3, r.params);
  std::copy(v, v + 3, r.params + 3);
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugPlane(const float p[3], float fSize, const float plane[4], uint32_t uColor, bool bDepthTest)
{
  // Point, size and plane take 3 + 1 + 4 = 8 of the ten params.
  DebugShapeRecord r = Record(7, uColor, bDepthTest);
  std::copy(p, p + 3, r.params);
  r.params[3] = fSize;
  std::copy(plane, plane + 4, r.params + 4);
  DelayedRenderer::Instance().Add(std::move(r));
}

void QueueDebugConvexVolume(const float (*pPlanes)[4], int32_t nPlanes, uint8_t uAlpha, bool bDepthTest)
{
  // The alpha travels in the top byte: 0x80 is stored as 0x80000000, and DrawRecord shifts it back
  // down. The planes are copied, so the caller's array may go away after the call.
  DebugShapeRecord r = Record(8, uint32_t(uAlpha) << 24, bDepthTest);
  for (int32_t i = 0; i < nPlanes; ++i)
    r.planes.push_back({pPlanes[i][0], pPlanes[i][1], pPlanes[i][2], pPlanes[i][3]});
  DelayedRenderer::Instance().Add(std::move(r));
}

void ClearDebugShapes()
{
  DelayedRenderer::Instance().Clear();
}

int32_t DebugGroundAt(int32_t x, int32_t y)
{
  return GroundAt(x, y);
}

void SetDebugGround(DebugGroundFn pfn)
{
  // Null brings the terrain lookup back. The function must cope with calls from whichever threads
  // add records.
  g_pfnDebugGround.store(pfn, std::memory_order_release);
}

DbgVectorsRenderable& DbgVectorsRenderable::Instance()
{
  static DbgVectorsRenderable s_instance;
  return s_instance;
}

void DbgVectorsRenderable::Add(Corvel::Point start, Corvel::Point vec, uint32_t uColor)
{
  // The ground is looked up before Append takes the list lock, and once only: the stored height
  // does not follow later terrain changes.
  if (start.z == Corvel::InvalidZ)
    start.z = GroundAt(start.x, start.y);
  if (vec.z == Corvel::InvalidZ)
    vec.z = 0;
  Append({start, vec, uColor});
}

void DbgVectorsRenderable::Draw()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  IGrSink& gr = OvGr();
  gr.SetDepthWrite(true);
  gr.SetDepthTest(true);
  const size_t n = m_Records.size();
  for (size_t i = 0; i < n; ++i) {
    const DbgVector& r = m_Records[i];
    // World units become metres: 250 is drawn at 2.5.
    const float p[3] = {r.start.x * 0.01f, r.start.y * 0.01f, r.start.z * 0.01f};
    const float v[3] = {r.vec.x * 0.01f, r.vec.y * 0.01f, r.vec.z * 0.01f};
    // All arrows share one batch. With three, the flags are 2, 3 and 1: the first begins, the last
    // flushes. A single arrow gets 0 and does both.
    DebugDrawArrow(p, v, r.uColor, (i > 0 ? kShapeContinue : 0) | (i + 1 < n ? kShapeNoFlush : 0));
  }
}

DbgSplineVectorsRenderable& DbgSplineVectorsRenderable::Instance()
{
  static DbgSplineVectorsRenderable s_instance;
  return s_instance;
}

void DbgSplineVectorsRenderable::Add(const Corvel::Spline& spline, uint32_t uColor)
{
  // Heights are filled in on the copy; the caller's spline is left as it was.
  DbgSpline r{spline, uColor};
  for (Corvel::Point& p : r.spline.p)
    if (p.z == Corvel::InvalidZ)
      p.z = GroundAt(p.x, p.y);
  Append(r);
}

void DbgSplineVectorsRenderable::Draw()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  IGrSink& gr = OvGr();
  gr.SetDepthWrite(true);
  gr.SetDepthTest(true);
  for (const DbgSpline& r : m_Records) {
    // Skipping lengths of zero or less also keeps them out of the division below. A length of 1000
    // gives a step of 819200 / 1000 = 819 of the 4096 parameter units, about 200 world units. The
    // clamp's lower bound of 1 keeps the loop over t moving on very long splines.
    const int32_t nLength = Corvel::BS3_GetSplineLength(r.spline);
    if (nLength <= 0)
      continue;
    // A segment covers about 2 m of curve.
    const int32_t nStep = std::clamp(819200 / nLength, 1, 4096);
    Corvel::SplineCoefs coefs;
    Corvel::BS3_CalcCoefficients(r.spline, coefs);
    // A strip joins each vertex to the one before, so every spline needs its own batch.
    gr.Begin(2, 1, 0);
    gr.Color(r.uColor);
    for (int32_t t = 0; t < 4096; t += nStep) {
      const Corvel::Point q = Corvel::BS3_Eval(coefs, t);
      gr.Vertex(q.x * 0.01f, q.y * 0.01f, q.z * 0.01f);
    }
    gr.Flush();
    const Corvel::Point a = Corvel::BS3_Eval(coefs, 4096 - 4096 % nStep), b = Corvel::BS3_Eval(coefs, 4096);
    const float p[3] = {a.x * 0.01f, a.y * 0.01f, a.z * 0.01f};
    const float v[3] = {(b.x - a.x) * 0.01f, (b.y - a.y) * 0.01f, (b.z - a.z) * 0.01f};
    DebugDrawArrow(p, v, r.uColor, 0);
  }
}

DbgTerrainRectRenderable& DbgTerrainRectRenderable::Instance()
{
  static DbgTerrainRectRenderable s_instance;
  return s_instance;
}

void DbgTerrainRectRenderable::Add(const Corvel::Box& box, uint32_t uColor)
{
  // Corner heights of 100, 250, 180 and 90 give a rectangle at 250. Ground inside the box is not
  // sampled, so a hill there can rise above the outline.
  int32_t z = GroundAt(box.min.x, box.min.y);
  z = std::max(z, GroundAt(box.max.x, box.min.y));
  z = std::max(z, GroundAt(box.min.x, box.max.y));
  z = std::max(z, GroundAt(box.max.x, box.max.y));
  Append({Corvel::Point(box.min.x, box.min.y, z), Corvel::Point(box.max.x, box.max.y, z), uColor});
}

void DbgTerrainRectRenderable::Draw()
{
  std::lock_guard<std::mutex> hold(m_Lock);
  if (m_Records.empty())
    return;
  IGrSink& gr = OvGr();
  gr.SetDepthWrite(true);
  gr.SetDepthTest(true);
  gr.Begin(1, 1, 0);
  for (const DbgTerrainRect& r : m_Records) {
    gr.Color(r.uColor);
    const float z = r.min.z * 0.01f;
    const float xs[4] = {r.min.x * 0.01f, r.max.x * 0.01f, r.max.x * 0.01f, r.min.x * 0.01f};
    const float ys[4] = {r.min.y * 0.01f, r.min.y * 0.01f, r.max.y * 0.01f, r.max.y * 0.01f};
    // The index wraps at 4, so the last edge returns to the first corner; each rectangle adds
    // eight vertices.
    for (int32_t i = 0; i < 4; ++i) {
      gr.Vertex(xs[i], ys[i], z);
      gr.Vertex(xs[(i + 1) % 4], ys[(i + 1) % 4], z);
    }
  }
  gr.Flush();
}

void DebugAddVector(const Corvel::Point& p, const Corvel::Point& v, uint32_t uColor)
{
  DbgVectorsRenderable::Instance().Add(p, v, uColor);
}

void DebugAddCross(const Corvel::Point& p, int32_t s, uint32_t uColor)
{
  // These are offsets from p, not end points. Each is added under its own lock, so records from
  // other threads may land in between.
  const Corvel::Point kOffsets[6] = {{0, 0, -s}, {0, 0, s}, {0, -s, 0}, {0, s, 0}, {-s, 0, 0}, {s, 0, 0}};
  for (const Corvel::Point& d : kOffsets)
    DebugAddVector(p, d, uColor);
}

void DebugAddTerrainRect(const Corvel::Box& box, uint32_t uColor)
{
  DbgTerrainRectRenderable::Instance().Add(box, uColor);
}

void DebugAddSpline(const Corvel::Spline& spline, uint32_t uColor)
{
  DbgSplineVectorsRenderable::Instance().Add(spline, uColor);
}

void ClearDebugVectors()
{
  // One list lock at a time, never two.
  DbgVectorsRenderable::Instance().Clear();
  DbgSplineVectorsRenderable::Instance().Clear();
  DbgTerrainRectRenderable::Instance().Clear();
}

void DrawDebugLists()
{
  // The delayed shapes come first, and theirs is the one Draw here that resets the sink; the later
  // lists set just the depth states.
  DelayedRenderer::Instance().Draw();
  DbgVectorsRenderable::Instance().Draw();
  DbgSplineVectorsRenderable::Instance().Draw();
  DbgTerrainRectRenderable::Instance().Draw();
}

} // namespace Vistra
