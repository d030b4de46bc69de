// Terrain flattening: the first triangle to reach a vertex decides it,
// blocked vertices stay, the margins blend without touching the map's edge,
// "visible" and "restore" undo each other, polygons re-flood the water, and
// passability keeps reading the editing heights.
#include "Pelgin/place/plFlatten.h"

#include <gtest/gtest.h>

#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::Point;
namespace TF = Pelgin::TerrainFlattening;

// Flattens parts of a level terrain at height 1000 and compares the two height maps afterwards, H
// for the editing heights and V for the visible ones. Vertices are 300 apart, so world 1500 is
// index 5. A flattening writes its area, blends the margin around it into the terrain and blocks
// the area's vertices, and the blocked grid is what keeps a later flattening from moving them.
// Modes given by name change only part of this, and a polygon also floods the water again.
class Flatten : public PlaceWorldTest
{
protected:
  // The square (x0, y0)-(x1, y1) at height z, flattened as a polygon.
  void FlattenSquare(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z)
  {
    const char* pError = nullptr;
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(Pelgin::TerrainFlattenPolygon({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, &pError));
    EXPECT_EQ(nullptr, pError);
  }
};

TEST_F(Flatten, TheFirstTriangleToReachAVertexDecidesItAndBlocksIt)
{
  // The operation is run directly here, so the grid and the raster have to be made ready by hand
  // first.
  TF::UpdateBlockedGrid(Terrain());
  TF::GetAreaRaster().Clear();
  const std::vector<Point> triangles{{1200, 1200, 500}, {1800, 1200, 500}, {1500, 1800, 500},
                                     {1200, 1200, 700}, {1800, 1200, 700}, {1500, 1800, 700}};
  // Both triangles cover the same ground, which leaves their order to decide between 500 and 700.
  TF::FlattenTerrainOperation<1>(&triangles, nullptr, 2, 0, 0).Apply();
  EXPECT_EQ(500, H(5, 5));
  EXPECT_EQ(500, V(5, 5));
  EXPECT_TRUE(TF::IsVertexBlocked(5, 5));
  EXPECT_FALSE(TF::IsVertexBlocked(8, 5));
}

TEST_F(Flatten, ASecondFlatteningLeavesTheFirstOnesVerticesAlone)
{
  FlattenSquare(2700, 2700, 3900, 3900, 1500);
  for (int32_t j = 9; j <= 13; ++j)
    for (int32_t i = 9; i <= 13; ++i)
      ASSERT_EQ(1500, H(i, j)) << i << ", " << j;
  // Column 7 lies two vertices outside the square, in the margin, and so ends between the old 1000
  // and the new 1500.
  EXPECT_GT(H(7, 11), 1000);
  EXPECT_LT(H(7, 11), 1500);
  EXPECT_EQ(H(7, 11), V(7, 11));
  // All 25 vertices are blocked from the first call, so the new height 2000 reaches none of them.
  FlattenSquare(2700, 2700, 3900, 3900, 2000);
  for (int32_t j = 9; j <= 13; ++j)
    for (int32_t i = 9; i <= 13; ++i)
      EXPECT_EQ(1500, H(i, j)) << i << ", " << j;
}

TEST_F(Flatten, TheMapsEdgeColumnIsNeverSmoothed)
{
  FlattenSquare(0, 2700, 900, 3900, 1500);
  EXPECT_EQ(1500, H(0, 11)) << "flattened, as it lies in the area";
  EXPECT_EQ(1000, H(0, 8));
  EXPECT_EQ(1000, V(0, 8));
  // One row above the area: 1500 * 3/5 + 1000 * 2/5 = 900 + 400.
  EXPECT_EQ(1300, H(2, 8)) << "3/5 of the flattened vertex below, 2/5 of the terrain above";
}

TEST_F(Flatten, VisibleThenRestoreLeavesTheVisibleHeightsAsTheEditingOnes)
{
  Surfaces(Pelgin::stBuild, Square(-600, -600, 600, 600, 4000));
  Pelgin::GameObject* pObject = Place(Point(4800, 4800, 1000));
  const char* pError = nullptr;
  // Mode names are matched without regard to case; other tests use "restore", "ClearBlocked" and
  // "setblocked".
  ASSERT_TRUE(Pelgin::TerrainFlatten(pObject, "VISIBLE", &pError));
  // The surfaces lie 4000 above an object standing at 1000.
  EXPECT_EQ(5000, V(16, 16));
  EXPECT_EQ(1000, H(16, 16));
  EXPECT_FALSE(TF::IsVertexBlocked(16, 16)) << "the visible variant blocks nothing";
  // The pass layers follow the editing heights: the raised visible block
  // and its steep margins close nothing.
  Terrain().UpdatePassability(Terrain().GetMapBox());
  for (int32_t y = 3600; y <= 6000; y += 75)
    for (int32_t x = 3600; x <= 6000; x += 75)
      ASSERT_TRUE(Terrain().IsPassable(Point(x, y), 1)) << x << ", " << y;
  ASSERT_TRUE(Pelgin::TerrainFlatten(pObject, "restore", &pError));
  for (int32_t j = 0; j < Terrain().m_nHeightMapHeight; ++j)
    for (int32_t i = 0; i < Terrain().m_nHeightMapWidth; ++i)
      ASSERT_EQ(H(i, j), V(i, j)) << i << ", " << j;
}

TEST_F(Flatten, PlainFlatteningWritesBothMapsAndBlockedModesSetAndClear)
{
  Surfaces(Pelgin::stBuild, Square(-600, -600, 600, 600, 500));
  Pelgin::GameObject* pObject = Place(Point(4800, 4800, 1000));
  const char* pError = nullptr;
  ASSERT_TRUE(Pelgin::TerrainFlatten(pObject, "", &pError));
  EXPECT_EQ(1500, H(16, 16));
  EXPECT_EQ(1500, V(16, 16));
  EXPECT_TRUE(TF::IsVertexBlocked(16, 16));
  ASSERT_TRUE(Pelgin::TerrainFlatten(pObject, "ClearBlocked", &pError));
  EXPECT_FALSE(TF::IsVertexBlocked(16, 16));
  ASSERT_TRUE(Pelgin::TerrainFlatten(pObject, "setblocked", &pError));
  // The build square covers 4200..5400, vertices 14 to 18, so (14, 18) is its corner, while column
  // 12 lies outside.
  EXPECT_TRUE(TF::IsVertexBlocked(14, 18));
  EXPECT_FALSE(TF::IsVertexBlocked(12, 16));
  // Without minheight or build surfaces there is nothing to flatten.
  Surfaces(Pelgin::stBuild, {});
  EXPECT_FALSE(Pelgin::TerrainFlatten(pObject, "", &pError));
  // False with no error named means there was nothing to do; a real failure names its cause.
  EXPECT_EQ(nullptr, pError);
}

TEST_F(Flatten, APolygonOfTwoPointsOnlyFloodsTheWaterAgain)
{
  Pelgin::Terrain& t = Terrain();
  t.m_pWaterMap[2 * t.m_nWaterMapWidth + 2] = 1500;
  const char* pError = nullptr;
  // Two points make no triangle, so their height 3000 goes nowhere, yet the call succeeds.
  ASSERT_TRUE(Pelgin::TerrainFlattenPolygon({{600, 600, 3000}, {900, 900, 3000}}, &pError));
  for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i)
    ASSERT_EQ(1000, t.m_pHeightMap[i]);
  EXPECT_EQ(1500, t.m_pWaterMap[t.m_nWaterMapWidth + 1]) << "flooded from the surveyed tile";
}

TEST_F(Flatten, WithoutRealmOrTerrainTheErrorIsNamed)
{
  Pelgin::SetCurrentRealm(nullptr);
  const char* pError = nullptr;
  EXPECT_FALSE(Pelgin::TerrainFlattenPolygon({{0, 0, 0}, {600, 0, 0}, {0, 600, 0}}, &pError));
  EXPECT_STREQ("pRealm", pError);
}

TEST(FlattenMargins, MarginsStopShortOfTheMapsOutermostVertices)
{
  struct Case
  {
    Corvel::Box bounds;
    int32_t n;
    int32_t nLeft, nTop, nRight, nBottom;
    int64_t nWidth, nHeight;
  } cases[] = {
      {Corvel::Box(Point(10, 10), Point(12, 14)), 4, 4, 4, 4, 4, 10, 12},
      {Corvel::Box(Point(0, 2), Point(3, 30)), 4, -1, 1, 4, 2, 6, 31},
      {Corvel::Box(Point(INT32_MAX, INT32_MAX), Point(INT32_MIN, INT32_MIN)), 4, 0, 0, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    const TF::Margins m = TF::ClampMargins(c.bounds, c.n, 33, 33);
    EXPECT_EQ(c.nLeft, m.nLeft);
    EXPECT_EQ(c.nTop, m.nTop);
    EXPECT_EQ(c.nRight, m.nRight);
    EXPECT_EQ(c.nBottom, m.nBottom);
    EXPECT_EQ(c.nWidth, m.nWidth);
    EXPECT_EQ(c.nHeight, m.nHeight);
  }
}

} // namespace
