// Debug shapes over the recording sink: geometry counts, the arrow's head,
// the plane's hatching, the axes' colours, batching of queued shapes and
// the frame a queued shape shows in.
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/overlay/ovDebugRenderables.h"
#include "Vistra/overlay/ovDebugShapes.h"
#include "Vistra/overlay/ovPicking.h"
#include "common/testGrRecorder.h"

using namespace Vistra;

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class DebugShapes : public ::testing::Test
{
protected:
  void SetUp() override
  {
    DelayedRenderer::SetRenderThread(Corvel::OS::GetCurrentThreadId());
    DelayedRenderer::Instance().Swap();
    DelayedRenderer::Instance().Swap(); // both lists empty
  }
  void TearDown() override { DelayedRenderer::SetRenderThread(0); }
  size_t Vertices() const
  {
    size_t n = 0;
    for (const TestGr::GrPrim& p : rec.prims)
      n += p.vertices.size();
    return n;
  }
  TestGr::GrRecorder rec;
};

TEST_F(DebugShapes, VertexCountsOfEachShape)
{
  const float c[3] = {1, 2, 3}, mx[3] = {2, 3, 4};
  const struct
  {
    const char* pName;
    void (*pfnDraw)(const float*, const float*);
    size_t uVertices;
  } kCases[] = {
      {"box", [](const float* a, const float* b) { DebugDrawBox(a, b, 1, 0); }, 24},
      {"sphere", [](const float* a, const float*) { DebugDrawSphere(a, 1, 1, 0); }, 896},
      {"cone", [](const float*, const float*) { DebugDrawSpotCone(5, 1, kIdentity, 1, 0); }, 216},
      {"cross", [](const float* a, const float*) { DebugDrawCross(a, 1, 1, 0); }, 6},
      {"axes", [](const float*, const float*) { DebugDrawAxes(1, kIdentity, 0); }, 6},
      {"arrow", [](const float* a, const float* b) { DebugDrawArrow(a, b, 1, 0); }, 10},
      {"circle", [](const float* a, const float*) { DebugDrawCircle(a, 1, 1); }, 33},
      {"cylinder", [](const float* a, const float*) { DebugDrawCylinder(a, 1, 2, 1); }, 60},
  };
  for (const auto& k : kCases) {
    rec.prims.clear();
    k.pfnDraw(c, mx);
    ASSERT_EQ(rec.prims.size(), 1u) << k.pName;
    EXPECT_EQ(rec.prims[0].vertices.size(), k.uVertices) << k.pName;
  }
  // The sphere's points all lie on it.
  rec.prims.clear();
  DebugDrawSphere(c, 2, 1, 0);
  for (const TestGr::GrVertexRec& v : rec.prims[0].vertices)
    EXPECT_NEAR(std::hypot(v.x - 1, v.y - 2, v.z - 3), 2.0f, 1e-4f);
}

// The head size is 5 % of the length within [0.05, 0.3]; along x the head's
// first side ends at tip + h (-2, 0, 1).
TEST_F(DebugShapes, ArrowHeadSize)
{
  const struct
  {
    float fLength, fHead;
  } kCases[] = {{100, 0.3f}, {2, 0.1f}, {0.5f, 0.05f}};
  for (const auto& k : kCases) {
    rec.prims.clear();
    const float p[3] = {0, 0, 0}, v[3] = {k.fLength, 0, 0};
    DebugDrawArrow(p, v, 0xFF00FF00u, 0);
    const auto& vs = rec.prims.at(0).vertices;
    ASSERT_EQ(vs.size(), 10u);
    EXPECT_FLOAT_EQ(vs[1].x, k.fLength);
    EXPECT_NEAR(vs[3].z, k.fHead, 1e-6f) << k.fLength;
    EXPECT_NEAR(vs[3].x, k.fLength - 2 * k.fHead, 1e-5f) << k.fLength;
  }
  // A zero vector: the shaft is a point pair and the head has no sides.
  rec.prims.clear();
  const float p[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
  DebugDrawArrow(p, zero, 1, 0);
  for (const TestGr::GrVertexRec& v : rec.prims.at(0).vertices)
    EXPECT_TRUE(v.x == 1 && v.y == 1 && v.z == 1);
}

TEST_F(DebugShapes, PlaneHatchingAndAxesColours)
{
  const float p[3] = {0, 0, 5}, plane[4] = {0, 0, 2, -2}; // z = 1 after normalising
  for (auto [fSize, nLines] : {std::pair{3.0f, 6}, {50.0f, 21}, {12.7f, 13}}) {
    rec.prims.clear();
    DebugDrawPlane(p, fSize, plane, 1);
    ASSERT_EQ(rec.prims.size(), 1u);
    EXPECT_EQ(rec.prims[0].vertices.size(), size_t(2 * nLines * 2)) << fSize;
    for (const TestGr::GrVertexRec& v : rec.prims[0].vertices)
      EXPECT_NEAR(v.z, 1.0f, 1e-5f); // the point was projected onto the plane
  }
  rec.prims.clear();
  DebugDrawAxes(2, kIdentity, 0);
  const auto& vs = rec.prims.at(0).vertices;
  const uint32_t kRgb[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(vs[i * 2 + 1].uColor, kRgb[i]);
  EXPECT_FLOAT_EQ(vs[5].z, 2.0f);
}

TEST_F(DebugShapes, ConvexVolumeFacesAndEmptyVolume)
{
  const float kCube[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
  DebugDrawConvexVolume(kCube, 6, 0x80);
  ASSERT_EQ(rec.prims.size(), 1u);
  EXPECT_EQ(rec.prims[0].nKind, 3);
  EXPECT_EQ(rec.prims[0].vertices.size(), 36u); // six squares, two triangles each
  EXPECT_EQ(rec.prims[0].vertices[0].uColor, 0x80FF0000u);
  EXPECT_EQ(rec.prims[0].vertices[35].uColor, 0x800000FFu);
  const float kNone[2][4] = {{1, 0, 0, -5}, {-1, 0, 0, -5}}; // x >= 5 and x <= -5
  rec.prims.clear();
  DebugDrawConvexVolume(kNone, 2, 0xFF);
  ASSERT_EQ(rec.prims.size(), 1u); // still flushed, empty
  EXPECT_TRUE(rec.prims[0].vertices.empty());
}

TEST_F(DebugShapes, TrailNeedsTwoPositions)
{
  PositionDebugRenderable trail(4);
  trail.Push(1, 0, 0);
  trail.Draw();
  EXPECT_TRUE(rec.prims.empty());
  for (float x : {2.0f, 3.0f, 4.0f, 5.0f})
    trail.Push(x, 0, 0);
  trail.Draw();
  ASSERT_EQ(rec.prims.size(), 1u);
  const auto& vs = rec.prims[0].vertices;
  ASSERT_EQ(vs.size(), 4u); // the ring dropped the oldest
  EXPECT_EQ(vs.front().x, 5.0f);
  EXPECT_EQ(vs.back().x, 2.0f);
}

// Shapes of one kind and depth switches share a primitive; a plane breaks
// the run and stands alone; a long run splits past 2048 vertices.
TEST_F(DebugShapes, QueuedShapesBatch)
{
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, plane[4] = {0, 0, 1, 0};
  QueueDebugBox(a, b, 1);
  QueueDebugBox(a, b, 2);
  QueueDebugPlane(a, 5, plane, 3, true);
  QueueDebugBox(a, b, 4);
  QueueDebugSphere(a, 1, 5, false);
  DelayedRenderer::Instance().Draw();
  ASSERT_EQ(rec.prims.size(), 4u);
  EXPECT_EQ(rec.prims[0].vertices.size(), 48u);
  EXPECT_EQ(rec.prims[1].vertices.size(), 24u); // the plane
  EXPECT_EQ(rec.prims[2].vertices.size(), 24u);
  EXPECT_FALSE(rec.prims[3].bDepthTest);
  EXPECT_FALSE(rec.prims[3].bDepthWrite);

  ClearDebugShapes();
  rec.prims.clear();
  for (int i = 0; i < 100; ++i)
    QueueDebugBox(a, b, 1);
  DelayedRenderer::Instance().Draw();
  ASSERT_EQ(rec.prims.size(), 2u);
  EXPECT_EQ(rec.prims[0].vertices.size(), 86u * 24); // the box that passed 2048 ends the first
  EXPECT_EQ(rec.prims[1].vertices.size(), 14u * 24);
}

TEST_F(DebugShapes, ScriptThreadShapesDrawOneFrameLater)
{
  const float a[3] = {0, 0, 0};
  std::thread script([&] { QueueDebugCross(a, 1, 0xFFu, true); });
  script.join();
  QueueDebugSphere(a, 1, 0xAAu, true);
  DelayedRenderer& d = DelayedRenderer::Instance();
  d.Draw();
  ASSERT_EQ(rec.prims.size(), 1u);
  EXPECT_EQ(rec.prims[0].vertices[0].uColor, 0xAAu);
  d.Swap();
  rec.prims.clear();
  d.Draw();
  ASSERT_EQ(rec.prims.size(), 1u);
  EXPECT_EQ(rec.prims[0].vertices[0].uColor, 0xFFu);
  d.Swap();
  rec.prims.clear();
  d.Draw();
  EXPECT_TRUE(rec.prims.empty()); // only in that one frame
}

// The picked object's mark: a red sphere round its render object's drawn
// box (world units to metres); a render object that can't tell draws nothing.
struct BoxedRender final : Corvel::CRefCounted, Pelgin::IRenderObj
{
  bool bKnown = true;
  bool GetBBox(Corvel::Point* pMin, Corvel::Point* pMax) override
  {
    *pMin = Corvel::Point(100, 200, 300);
    *pMax = Corvel::Point(300, 400, 400); // centre (2, 3, 3.5) m, half diagonal 1.5 m
    return bKnown;
  }
};

TEST_F(DebugShapes, PickedObjectSphereSurroundsTheDrawnBox)
{
  BoxedRender render;
  ASSERT_TRUE(DrawPickedObjectSphere(&render));
  ASSERT_EQ(rec.prims.size(), 1u);
  for (const TestGr::GrVertexRec& v : rec.prims[0].vertices) {
    EXPECT_NEAR(std::hypot(v.x - 2, v.y - 3, v.z - 3.5f), 1.5f, 1e-4f);
    EXPECT_EQ(v.uColor, 0xFFFF0000u);
  }
  rec.prims.clear();
  render.bKnown = false;
  EXPECT_FALSE(DrawPickedObjectSphere(&render));
  EXPECT_FALSE(DrawPickedObjectSphere(nullptr));
  EXPECT_TRUE(rec.prims.empty());
}

} // namespace
