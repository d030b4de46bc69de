// Road and crossroad smoothing on a 9600-unit world: modes, the checks that
// refuse a road, the cross profile with blocked vertices, and crossroad
// planes. Roads come from a fake road system.
#include "Pelgin/place/plRoadSmooth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
namespace TF = Pelgin::TerrainFlattening;

class RoadWorld : public PlaceWorldTest
{
protected:
  void SetUp() override
  {
    PlaceWorldTest::SetUp();
    Pelgin::SetRoadSystem(&m_Roads);
    m_Entity.m_States[0].m_nBoxWidth = 600;
  }

  // Road pieces are left out of the grid's rebuild (no efRoad), so that a
  // test decides what is blocked.
  Pelgin::GameObject* Road(const std::array<Point, 4>& points, bool bCrossroad = false)
  {
    return m_Roads.Add(Place(points[0]), points, bCrossroad);
  }
  // Along x at y = 4800, from x0 to x1.
  Pelgin::GameObject* StraightRoad(int32_t x0 = 1500, int32_t x1 = 7500, int32_t y = 4800)
  {
    const int32_t d = (x1 - x0) / 3;
    return Road({Point(x0, y), Point(x0 + d, y), Point(x0 + 2 * d, y), Point(x1, y)});
  }

  // Both maps from a height per vertex.
  template <class F>
  void Shape(F&& height)
  {
    for (int32_t j = 0; j < Terrain().m_nHeightMapHeight; ++j)
      for (int32_t i = 0; i < Terrain().m_nHeightMapWidth; ++i)
        H(i, j) = V(i, j) = uint16_t(height(i, j));
  }
  std::vector<uint16_t> Heights() const
  {
    const Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    return std::vector<uint16_t>(t.m_pHeightMap, t.m_pHeightMap + t.m_nHeightMapWidth * t.m_nHeightMapHeight);
  }

  // The script's answer as text: "none", "true" or the result string; the
  // error as "false: <message>".
  std::string Smooth(Pelgin::GameObject* pRoad, const char* pMode)
  {
    const char* pError = nullptr;
    int32_t nResult = 0;
    bool bBlocked = false;
    if (!Pelgin::RoadSmoothTerrain(pRoad, pMode, &pError, nResult, bBlocked))
      return std::string("false: ") + pError;
    if (bBlocked)
      return "true";
    const char* pText = Pelgin::RoadResultText(nResult);
    return pText ? pText : "none";
  }

  Pelgin::Test::FakeRoads m_Roads;
};

TEST_F(RoadWorld, TestModeRefusesSteepSidesAndTiltsAndChangesNothing)
{
  struct Case
  {
    const char* pTerrain;
    int32_t nAlong, nAcross; // height steps per vertex along x and across y
    const char* pResult;
  } cases[] = {
      {"flat", 0, 0, "none"},
      {"gentle slope along", 100, 0, "none"},        // 18 degrees, the curves about 23
      {"steep slope along", 210, 0, "SteepTerrain"}, // 35 degrees
      {"gentle tilt across", 0, 60, "none"},
      {"steep tilt across", 0, 300, "SteepTerrain"},
  };
  Pelgin::GameObject* pRoad = StraightRoad();
  for (const Case& c : cases) {
    Shape([&](int32_t i, int32_t j) { return 1000 + c.nAlong * i + c.nAcross * j; });
    const std::vector<uint16_t> before = Heights();
    EXPECT_EQ(c.pResult, Smooth(pRoad, "test")) << c.pTerrain;
    EXPECT_EQ(before, Heights()) << c.pTerrain;
    EXPECT_FALSE(TF::IsVertexBlocked(12, 16)) << c.pTerrain;
  }
}

TEST_F(RoadWorld, ModesCompareWithCase)
{
  Pelgin::GameObject* pRoad = StraightRoad();
  auto terrain = [](int32_t, int32_t j) { return j >= 16 ? 1600 : 1000; };
  Shape(terrain);
  EXPECT_EQ("none", Smooth(pRoad, "Test")) << "an unknown mode smooths";
  EXPECT_NE(1600, H(12, 16));
  EXPECT_TRUE(TF::IsVertexBlocked(12, 16));
  EXPECT_EQ("true", Smooth(pRoad, "clearblocked"));
  EXPECT_FALSE(TF::IsVertexBlocked(12, 16));
  EXPECT_EQ("true", Smooth(pRoad, "setblocked"));
  EXPECT_TRUE(TF::IsVertexBlocked(12, 16));
  EXPECT_EQ("true", Smooth(pRoad, "clearblocked"));

  // "dull" shapes exactly as "stitch" does, both differ from plain smoothing.
  std::vector<uint16_t> results[3];
  const char* modes[3] = {"stitch", "dull", nullptr};
  for (int k = 0; k < 3; ++k) {
    TF::ResetBlockedGrid();
    Shape(terrain);
    EXPECT_EQ("none", Smooth(pRoad, modes[k]));
    results[k] = Heights();
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], results[2]);
}

// Rows 16 and 17 (the spline's row and the left side) stand at 1600, row 15
// (the right side) at 1000: the spline's row takes the mean of both curves.
TEST_F(RoadWorld, AnAlreadyBlockedVertexTakesTheMeanOfOldAndProfileHeight)
{
  Pelgin::GameObject* pRoad = StraightRoad();
  auto terrain = [](int32_t, int32_t j) { return j >= 16 ? 1600 : 1000; };
  Shape(terrain);
  ASSERT_EQ("none", Smooth(pRoad, ""));
  const int32_t nProfile = H(12, 16);
  EXPECT_NEAR(1300, nProfile, 3);
  EXPECT_NEAR(1600, H(12, 17), 3);
  EXPECT_NEAR(1000, H(12, 15), 3);
  EXPECT_EQ(H(12, 16), V(12, 16));
  EXPECT_EQ(1600, H(1, 16)) << "before the road's start";

  TF::ResetBlockedGrid();
  Shape(terrain);
  TF::UpdateBlockedGrid(Terrain());
  TF::GetBlockedGrid()->SetBit(12, 16, true);
  ASSERT_EQ("none", Smooth(pRoad, nullptr)) << "no mode smooths plainly";
  EXPECT_EQ((1600 + nProfile) / 2, H(12, 16));
  EXPECT_EQ(H(13, 16), nProfile) << "its neighbours are shaped as before";
}

TEST_F(RoadWorld, RoadsThatCannotBeLaidChangeNothing)
{
  struct Case
  {
    const char* pWhere;
    int32_t y;
    bool bWater;
    const char* pResult;
  } cases[] = {
      {"near the edge", 900, false, "OutsideMap"},
      {"under water", 4800, true, "Underwater"},
  };
  for (const Case& c : cases) {
    Pelgin::GameObject* pRoad = StraightRoad(1500, 7500, c.y);
    Shape([](int32_t i, int32_t) { return 1000 + 20 * i; });
    std::fill_n(Terrain().m_pWaterMap, Terrain().m_nWaterMapWidth * Terrain().m_nWaterMapHeight,
                uint16_t(c.bWater ? 3000 : 0));
    const std::vector<uint16_t> before = Heights();
    EXPECT_EQ(c.pResult, Smooth(pRoad, "")) << c.pWhere;
    const std::vector<uint16_t> after = Heights();
    for (size_t k = 0; k < after.size(); ++k)
      ASSERT_EQ(before[k], after[k]) << c.pWhere << " vertex " << k % 33 << "," << k / 33;
  }
  // Shorter than the trimmed ends: no segment, nothing changes.
  std::fill_n(Terrain().m_pWaterMap, Terrain().m_nWaterMapWidth * Terrain().m_nWaterMapHeight, uint16_t(0));
  const std::vector<uint16_t> before = Heights();
  EXPECT_EQ("none", Smooth(StraightRoad(4800, 4890), ""));
  EXPECT_EQ(before, Heights());
  // Not a road piece: refused before anything is read.
  Pelgin::GameObject* pHouse = Place(Point(3000, 3000, 1000));
  EXPECT_EQ("false: road object expected", Smooth(pHouse, "setblocked"));
  EXPECT_EQ(before, Heights());
}

TEST_F(RoadWorld, ACrossroadOfThreeRoadsKeepsItsCornersOnTwoPlanes)
{
  const std::array<Point, 4> corners = {Point(3000, 3000, 1200), Point(4200, 3000, 1500), Point(4200, 4200, 1800),
                                        Point(3000, 4200, 1300)};
  Pelgin::GameObject* pCrossroad = Road(corners, true);
  m_Roads.m_Connected[pCrossroad] = {StraightRoad(), StraightRoad(), StraightRoad()};
  TF::UpdateBlockedGrid(Terrain());
  TF::GetBlockedGrid()->SetBit(10, 10, true);
  const char* pError = nullptr;
  ASSERT_TRUE(Pelgin::CrossroadSmoothTerrain(pCrossroad, "", &pError));
  for (const Point& c : corners) {
    EXPECT_NEAR(c.z, H(c.x / 300, c.y / 300), 1) << c.x << "," << c.y;
    EXPECT_TRUE(TF::IsVertexBlocked(c.x / 300, c.y / 300));
  }
  EXPECT_EQ(H(12, 12), V(12, 12));
  EXPECT_TRUE(TF::IsVertexBlocked(12, 12));
  // (3000, 4200) - (4200, 3000) splits the square: each half on its own plane.
  EXPECT_NEAR((1200 + 1500 + 1300) / 3 + 0, H(11, 11), 60);
  EXPECT_NE(1000, H(8, 12)) << "the margin is blended";
  EXPECT_EQ(1000, H(2, 2));

  Pelgin::GameObject* pRoad = StraightRoad();
  EXPECT_FALSE(Pelgin::CrossroadSmoothTerrain(pRoad, "", &pError));
  EXPECT_STREQ("crossroad object expected", pError);
  EXPECT_TRUE(Pelgin::CrossroadSmoothTerrain(pCrossroad, "clearblocked", &pError));
  EXPECT_FALSE(TF::IsVertexBlocked(12, 12));
}

// Two roads, from the west and from the south: the corner farthest from
// their ends (north-east) is lifted or lowered onto the other three's plane.
TEST_F(RoadWorld, BetweenTwoRoadsTheFarthestCornerJoinsThePlane)
{
  Pelgin::GameObject* pCrossroad = Road({Point(3000, 3000, 1000), Point(4200, 3000, 1000), Point(4200, 4200, 2000),
                                         Point(3000, 4200, 1000)}, true);
  m_Roads.m_Connected[pCrossroad] = {
      Road({Point(600, 3600, 1000), Point(1400, 3600, 1000), Point(2200, 3600, 1000), Point(3000, 3600, 1000)}),
      Road({Point(3600, 600, 1000), Point(3600, 1400, 1000), Point(3600, 2200, 1000), Point(3600, 3000, 1000)})};
  const char* pError = nullptr;
  ASSERT_TRUE(Pelgin::CrossroadSmoothTerrain(pCrossroad, "", &pError));
  for (const auto& [i, j] : {std::pair(10, 10), std::pair(14, 10), std::pair(14, 14), std::pair(10, 14), std::pair(12, 12)})
    EXPECT_NEAR(1000, H(i, j), 1) << i << "," << j;
}

// One road: the joining edge keeps its heights and the plane continues the
// road's slope (the ground's, 1/6); far corners more than 200 above the
// ground are brought down to it and the plane is fitted again through them.
TEST_F(RoadWorld, ADeadEndIsHeldNearTheGround)
{
  Shape([](int32_t i, int32_t) { return 1000 + 50 * i; });
  Pelgin::GameObject* pRoad = Road({Point(1500, 4800, 1250), Point(2500, 4800, 1416), Point(3500, 4800, 1583),
                                   Point(4500, 4800, 1750)});
  auto deadEnd = [&](int32_t z) {
    Pelgin::GameObject* pEnd = Road({Point(4500, 4200, z), Point(5700, 4200, 0), Point(5700, 5400, 0),
                                     Point(4500, 5400, z)}, true);
    m_Roads.m_Connected[pEnd] = {pRoad};
    return pEnd;
  };
  const char* pError = nullptr;
  ASSERT_TRUE(Pelgin::CrossroadSmoothTerrain(deadEnd(1750), "", &pError));
  EXPECT_NEAR(1750, H(15, 16), 2);
  EXPECT_NEAR(1950, H(19, 16), 3) << "1750 + 1200 / 6, the ground there";
  TF::ResetBlockedGrid();
  Shape([](int32_t i, int32_t) { return 1000 + 50 * i; });
  ASSERT_TRUE(Pelgin::CrossroadSmoothTerrain(deadEnd(2500), "", &pError));
  EXPECT_NEAR(2500, H(15, 16), 2);
  EXPECT_NEAR(2150, H(19, 16), 3) << "2700 on the road's slope, held to 200 above the ground (1950)";
}

} // namespace
