// Brush discs, ground lines and height-field wireframes on a recorder of
// the immediate-mode calls.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Pelgin/editor/edDraw.h"
#include "common/testFlatWorld.h"
#include "common/testGrRecorder.h"

using Corvel::Point;

namespace {

TEST(EditDraw, DiscMarkerSizes)
{
  struct Case
  {
    int64_t d2;
    int32_t R, r;
    uint32_t size;
  } cases[] = {
      {450 * 450, 600, 300, 131},  // fading ring
      {300 * 300, 600, 300, 300},  // inside the inner radius
      {600 * 600, 600, 300, 0},    // on the rim
      {90 * 90, 100, 0, 300},      // no fading up to R = 100
  };
  for (const Case& c : cases)
    EXPECT_EQ(EDIT::DiscMarkerSize(c.d2, c.R, c.r), c.size) << c.d2 << " " << c.R << " " << c.r;
}

class EditDrawTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
  }
  TestGr::GrRecorder m_Gr;
};

TEST_F(EditDrawTest, VerticalLineWalksUpFromLowerEnd)
{
  EDIT::DrawTerrainLine(Terrain(), Point(1000, 500), Point(1000, 100), 0xFF123456);
  ASSERT_EQ(m_Gr.prims.size(), 1u);
  const TestGr::GrPrim& strip = m_Gr.prims[0];
  EXPECT_EQ(strip.nKind, 2);
  ASSERT_GE(strip.vertices.size(), 2u);
  EXPECT_FLOAT_EQ(strip.vertices.front().y, 1.0f);
  EXPECT_FLOAT_EQ(strip.vertices.back().y, 5.0f);
  for (const TestGr::GrVertexRec& v : strip.vertices) {
    EXPECT_FLOAT_EQ(v.x, 10.0f);
    EXPECT_FLOAT_EQ(v.z, 10.01f);  // ground 1000 + 1
    EXPECT_EQ(v.uColor, 0xFF123456u);
  }
}

// An end far off the map (a point of the sky) draws a bounded line, not
// one vertex every 2 m out to it.
TEST_F(EditDrawTest, ALineToAFarPointTakesAFewThousandVerticesAtMost)
{
  EDIT::DrawTerrainLine(Terrain(), Point(1000, 2600), Point(0x7fffffff, 2600), 0xFFFFFFFF);
  EDIT::DrawTerrainLine(Terrain(), Point(-0x7fffffff, 0), Point(0x7fffffff, 10), 0xFFFFFFFF);
  ASSERT_EQ(m_Gr.prims.size(), 2u);
  for (const TestGr::GrPrim& strip : m_Gr.prims) {
    EXPECT_LE(strip.vertices.size(), 4098u);
    EXPECT_FLOAT_EQ(strip.vertices.back().x, float(0x7fffffff) * 0.01f) << "it still reaches its end";
  }
}

TEST_F(EditDrawTest, ZeroLengthLineIsTwoEqualVertices)
{
  EDIT::DrawTerrainLine(Terrain(), Point(700, 700), Point(700, 700), 0xFFFFFFFF);
  ASSERT_EQ(m_Gr.prims.size(), 1u);
  ASSERT_EQ(m_Gr.prims[0].vertices.size(), 2u);
  EXPECT_FLOAT_EQ(m_Gr.prims[0].vertices[0].x, m_Gr.prims[0].vertices[1].x);
}

TEST_F(EditDrawTest, HeightFieldLookBySize)
{
  struct Case
  {
    int32_t w, h;
    uint32_t color;
    bool bDepthTest;
    int32_t nStep;
  } cases[] = {{199, 150, 0x909090, false, 1}, {200, 150, 0xFFFFFF, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    m_Gr.prims.clear();
    std::vector<uint16_t> heights(size_t(c.w) * c.h, 0);
    EDIT::DrawHeightField(Terrain(), Point(4800, 4800), 0.0f, 1.0f, c.w, c.h, heights.data(), 0);
    ASSERT_EQ(m_Gr.prims.size(), 1u);
    const TestGr::GrPrim& list = m_Gr.prims[0];
    EXPECT_EQ(list.nKind, 1);
    EXPECT_EQ(list.bDepthTest, c.bDepthTest);
    EXPECT_FALSE(list.bDepthWrite);
    std::set<float> xs;
    for (const TestGr::GrVertexRec& v : list.vertices) {
      EXPECT_EQ(v.uColor, c.color);
      xs.insert(v.x);
    }
    // One grid line every nStep vertices across the width.
    EXPECT_EQ(int32_t(xs.size()), (c.w - 1) / c.nStep + 1);
    if (c.nStep == 1) {
      EXPECT_EQ(list.vertices.size(), size_t(2 * ((c.w - 1) * c.h + c.w * (c.h - 1))));
    }
  }
}

TEST_F(EditDrawTest, DiscMarkersFollowGround)
{
  EDIT::MarkerStyle style{0xFF00FF00, true, false, 1.0f, 0.0f, 1.0f};
  EDIT::DrawBrushDisc(Terrain(), Point(3000, 3000), 600, 300, 300, style);
  ASSERT_EQ(m_Gr.prims.size(), 1u);
  const auto& v = m_Gr.prims[0].vertices;
  ASSERT_FALSE(v.empty());
  // Vertical sticks: pairs from the ground up by the marker size.
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    EXPECT_FLOAT_EQ(v[i].z, 10.0f);
    EXPECT_LE(v[i + 1].z, 13.0f);
  }
  // Rows and columns stop short of c + R: offsets -600..300, 11 of them within 600.
  EXPECT_EQ(v.size(), 2u * 11u);
}

} // namespace
