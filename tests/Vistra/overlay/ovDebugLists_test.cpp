// The record lists: ground heights for missing z, flat terrain rectangles,
// splines and the one-batch vector draw.
#include <gtest/gtest.h>

#include "Vistra/overlay/ovDebugLists.h"
#include "common/testGrRecorder.h"

using namespace Vistra;

namespace {

// A slope rising 1 per unit of x and 2 per unit of y.
int32_t Slope(int32_t x, int32_t y)
{
  return x + 2 * y;
}

class DebugLists : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetDebugGround(&Slope);
    ClearDebugVectors();
  }
  void TearDown() override
  {
    ClearDebugVectors();
    SetDebugGround(nullptr);
  }
  TestGr::GrRecorder rec;
};

TEST_F(DebugLists, VectorsTakeGroundAndLevel)
{
  DebugAddVector(Corvel::Point(100, 200, Corvel::InvalidZ), Corvel::Point(300, 0, Corvel::InvalidZ), 0xFF123456u);
  DebugAddVector(Corvel::Point(0, 0, 700), Corvel::Point(0, 0, 100), 0xFF654321u);
  DbgVectorsRenderable::Instance().Draw();
  ASSERT_EQ(rec.prims.size(), 1u); // every vector in one primitive
  const auto& vs = rec.prims[0].vertices;
  ASSERT_EQ(vs.size(), 20u);
  EXPECT_FLOAT_EQ(vs[0].z, 5.0f); // ground at (100, 200) is 500
  EXPECT_FLOAT_EQ(vs[1].z, 5.0f); // drawn level
  EXPECT_FLOAT_EQ(vs[1].x, 4.0f);
  EXPECT_FLOAT_EQ(vs[10].z, 7.0f);
  EXPECT_EQ(vs[10].uColor, 0xFF654321u);

  ClearDebugVectors();
  DebugAddCross(Corvel::Point(0, 0, 0), 50, 1);
  const auto crosses = DbgVectorsRenderable::Instance().Snapshot();
  ASSERT_EQ(crosses.size(), 6u);
  EXPECT_EQ(crosses[0].vec, Corvel::Point(0, 0, -50));
  EXPECT_EQ(crosses[5].vec, Corvel::Point(50, 0, 0));
}

TEST_F(DebugLists, TerrainRectIsFlatAtItsHighestCorner)
{
  DebugAddTerrainRect(Corvel::Box(Corvel::Point(100, 100, 0), Corvel::Point(300, 200, 0)), 0xFF00FF00u);
  DbgTerrainRectRenderable::Instance().Draw();
  ASSERT_EQ(rec.prims.size(), 1u);
  const auto& vs = rec.prims[0].vertices;
  ASSERT_EQ(vs.size(), 8u);
  for (const TestGr::GrVertexRec& v : vs)
    EXPECT_FLOAT_EQ(v.z, 7.0f); // (300, 200): 300 + 400
  EXPECT_EQ(vs[0].uColor, 0xFF00FF00u);
  // Without records nothing is begun at all.
  ClearDebugVectors();
  rec.prims.clear();
  DbgTerrainRectRenderable::Instance().Draw();
  EXPECT_TRUE(rec.prims.empty());
}

TEST_F(DebugLists, SplinesStepAboutTwoMetres)
{
  Corvel::Spline none{{{500, 500, 10}, {500, 500, 10}, {500, 500, 10}, {500, 500, 10}}};
  DebugAddSpline(none, 1);
  DbgSplineVectorsRenderable::Instance().Draw();
  EXPECT_TRUE(rec.prims.empty()); // zero length draws nothing

  ClearDebugVectors();
  Corvel::Spline line{{{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}, {3000, 0, Corvel::InvalidZ}}};
  DebugAddSpline(line, 2);
  EXPECT_EQ(DbgSplineVectorsRenderable::Instance().Snapshot()[0].spline.p[3].z, 3000); // took the ground
  DbgSplineVectorsRenderable::Instance().Draw();
  ASSERT_EQ(rec.prims.size(), 2u); // the strip and the arrow at its end
  EXPECT_EQ(rec.prims[0].nKind, 2);
  const int32_t nStep = 819200 / Corvel::BS3_GetSplineLength(DbgSplineVectorsRenderable::Instance().Snapshot()[0].spline);
  EXPECT_EQ(rec.prims[0].vertices.size(), size_t((4096 + nStep - 1) / nStep));
  EXPECT_NEAR(rec.prims[0].vertices[1].x * 100, float(Corvel::BS3_GetSplinePos3D(line, nStep).x), 1.5f);
  EXPECT_EQ(rec.prims[1].vertices.size(), 10u);

  ClearDebugVectors();
  rec.prims.clear();
  Corvel::Spline tiny{{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}};
  DebugAddSpline(tiny, 3);
  DbgSplineVectorsRenderable::Instance().Draw();
  ASSERT_EQ(rec.prims.size(), 2u);
  EXPECT_EQ(rec.prims[0].vertices.size(), 1u); // step 4096: only t = 0
  EXPECT_NEAR(rec.prims[1].vertices[1].x, 0.3f, 1e-5f); // the arrow spans the whole curve
}

} // namespace
