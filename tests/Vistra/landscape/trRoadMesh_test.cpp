// Road meshes on the flat test ground (height 10 m): cross-sections, the
// blend into crossroad corners, joints built in either order, crossroad
// grids, transition pieces and the packing of directions.
#include <gtest/gtest.h>

#include <cmath>

#include "Pelgin/entity/entRegistry.h"
#include "Vistra/landscape/trRoadMesh.h"
#include "common/testRoadWorld.h"

using Corvel::Point;

namespace {

// A vertex's world position in centimetres.
std::array<float, 3> World(const Vistra::RoadMesh& m, int i)
{
  std::array<float, 3> w;
  // The origin is in metres and the vertices are centimetre offsets from it, so only the origin is
  // scaled: 10.0 becomes 1000.
  for (int k = 0; k < 3; ++k)
    w[size_t(k)] = m.origin[k] * 100.0f + float(m.vertices[i].pos[k]);
  return w;
}

} // namespace

// Builds meshes straight from the road records that the base fixture's road system keeps. Tests
// lay roads, call Update where links and trims matter, may then overwrite a record by hand, and
// build last, since the mesh is made from the record as it stands.
class RoadMeshTest : public RoadWorldTest
{
protected:
  Vistra::RoadMesh Build(Pelgin::GameObject* pObj)
  {
    Vistra::RoadMesh mesh;
    // A helper that returns a value cannot use a fatal assertion, so after a failed build the test
    // goes on with whatever the mesh holds.
    EXPECT_TRUE(Vistra::BuildRoadMesh(*m_pRoads, pObj->Ex().m_nRoadSegment, mesh));
    return mesh;
  }
};

TEST_F(RoadMeshTest, StraightRoadAlongY)
{
  Pelgin::GameObject* pRoad = Straight(Point(4800, 2400), Point(4800, 7200));
  Vistra::RoadMesh m = Build(pRoad);
  // Twenty cross-sections of three vertices each, left edge, middle and right edge, so vertex 57
  // opens the last one.
  ASSERT_EQ(m.nVertices, 60);
  EXPECT_FLOAT_EQ(m.origin[2], 10.0f);
  EXPECT_FALSE(Seg(pRoad).uFlags & Vistra::kRoadMeshDirty);
  for (int r = 0; r < Vistra::kRoadSamples; ++r) {
    for (int c = 0; c < 3; ++c) {
      const Vistra::RoadVertex& v = m.vertices[3 * r + c];
      EXPECT_EQ(v.pos[0], (c - 1) * 600) << r;
      EXPECT_EQ(v.pos[2], 0);
      EXPECT_EQ(v.pos[3], 1);
      EXPECT_EQ(v.uv[1], 500 * c);
      EXPECT_EQ(v.color0, 0x7FFF7Fu);   // along +y
      EXPECT_EQ(v.color1, 0xFF7F7Fu);   // across +x
    }
  }
  // 4800 units of road tile every 1200: the along coordinate ends at 4000.
  EXPECT_NEAR(m.vertices[57].uv[0], 4000, 2);
  EXPECT_EQ(m.vertices[0].uv[0], 0);
  // Half the diagonal of the 12 m by 48 m road, 24.74, plus a margin of 3 m gives 27.74.
  EXPECT_NEAR(m.sphere[3], 0.5f * std::sqrt(12.0f * 12.0f + 48.0f * 48.0f) + 3.0f, 0.05f);
}

TEST_F(RoadMeshTest, SplineStartsOnTheCrossroadCorners)
{
  Pelgin::GameObject* x = Cross(kP);
  Pelgin::GameObject* east = Straight(kP, Point(7200, 4800));
  Straight(Point(4800, 7200), kP);
  m_pRoads->Update();
  // Corners wider than the road, so that the start must bend in.
  const Point corners[4] = {Point(5400, 5500), Point(5400, 4100), Point(4200, 4100), Point(4200, 5500)};
  // Written after Update, which sets the corners itself and would replace these.
  std::copy(corners, corners + 4, Seg(x).points);
  Vistra::RoadMesh m = Build(east);
  auto w0 = World(m, 0), w2 = World(m, 2);
  EXPECT_NEAR(w0[0], 5400, 1);
  EXPECT_NEAR(w0[1], 5500, 1);
  EXPECT_NEAR(w2[1], 4100, 1);
  // Vertex 12 is the left edge of cross-section 4. The corner lies 700 off the axis and the road
  // edge 600, so 100 must be blended away, and 20 of it is left here.
  EXPECT_NEAR(World(m, 12)[1], 4800 + 600 + 20, 2); // a fifth of the 100 still to go
  for (int r = 5; r < 8; ++r) {
    EXPECT_NEAR(World(m, 3 * r)[1], 5400, 1) << r;
    EXPECT_NEAR(World(m, 3 * r + 2)[1], 4200, 1) << r;
  }
}

TEST_F(RoadMeshTest, JointIsTheSameInEitherBuildOrder)
{
  // The two curves meet at kP with different directions, (800, 600) and (800, 800), so each mesh
  // on its own would cut the joint at another angle.
  const Point pa[4] = {Point(2400, 3000), Point(3400, 3600), Point(4000, 4200), kP};
  const Point pb[4] = {kP, Point(5600, 5600), Point(6400, 5200), Point(7200, 6000)};
  Pelgin::GameObject* a = RoadObject("RoadBase", pa[0]);
  Pelgin::GameObject* b = RoadObject("RoadBase", pb[0]);
  m_pRoads->SetShape(a, pa);
  m_pRoads->SetShape(b, pb);
  m_pRoads->Update();
  ASSERT_EQ(Linked(a, 1), b);
  for (bool bAFirst : {true, false}) {
    // End points left by the previous pass would decide this one, so both records start unset for
    // each build order.
    Seg(a).endPoints[0] = Seg(a).endPoints[1] = Vistra::kRoadUnsetPoint;
    Seg(b).endPoints[0] = Seg(b).endPoints[1] = Vistra::kRoadUnsetPoint;
    Vistra::RoadMesh ma, mb;
    if (bAFirst) {
      ma = Build(a), mb = Build(b);
    } else {
      mb = Build(b), ma = Build(a);
    }
    // The last cross-section of one road must match the first of the other; the 1 cm tolerance
    // covers rounding against two different origins.
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(World(ma, 57 + c)[size_t(k)], World(mb, c)[size_t(k)], 1.0f) << bAFirst << c << k;
  }
}

TEST_F(RoadMeshTest, CrossroadGrid)
{
  Pelgin::GameObject* x = Cross(kP);
  Straight(kP, Point(7200, 4800));
  Straight(Point(4800, 7200), kP);
  m_pRoads->Update();
  Vistra::RoadMesh m = Build(x);
  ASSERT_EQ(m.nVertices, 9);
  EXPECT_TRUE(m.bCrossroad);
  EXPECT_FLOAT_EQ(m.sphere[3], 7.0f);
  // Unlike a road, whose origin carries the ground height, a crossroad keeps its origin at zero
  // height and puts the height in the vertices.
  EXPECT_FLOAT_EQ(m.origin[2], 0.0f);
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) {
      const Vistra::RoadVertex& v = m.vertices[3 * k + c];
      EXPECT_EQ(v.uv[0], 500 * k);
      EXPECT_EQ(v.uv[1], 500 * c);
      EXPECT_EQ(v.pos[2], 1000); // absolute height in cm
    }
  // The middle vertex lies on the centre.
  EXPECT_EQ(m.vertices[4].pos[0], 0);
  EXPECT_EQ(m.vertices[4].pos[1], 0);
}

TEST_F(RoadMeshTest, TransitionPieceGrowsFromItsIdleNeighbour)
{
  auto& names = Pelgin::g_StateNames;
  // The state names are global, so those appended here are cut off again at the end, or later
  // tests would see them.
  const size_t nOld = names.size();
  for (const char* p : {"idle", "transition"})
    if (Pelgin::Entity::GetStateIdx(Corvel::StrID(p)) < 0)
      names.push_back(Corvel::StrID(p));
  Pelgin::GameObject* pIdle = Straight(Point(1200, 4800), Point(2400, 4800));
  Pelgin::GameObject* pPiece = Straight(Point(2400, 4800), Point(4800, 4800));
  pIdle->m_state = int16_t(Pelgin::Entity::GetStateIdx(Corvel::StrID("idle")));
  m_pRoads->Update();
  Vistra::RoadMesh plain = Build(pPiece);
  EXPECT_EQ(plain.vertices[0].uv[0], 0);
  EXPECT_NEAR(World(plain, 1)[0], 2400, 1);
  pPiece->m_state = int16_t(Pelgin::Entity::GetStateIdx(Corvel::StrID("transition")));
  Vistra::RoadMesh m = Build(pPiece);
  // Reversed: the first cross-section is the spline's end, where the along coordinate starts.
  EXPECT_NEAR(World(m, 1)[0], 4800, 1);
  EXPECT_EQ(m.vertices[0].uv[0], 0);
  // The 2400 units tile every 1200, 1000 per tile, so the coordinate reaches 2000 at the end
  // beside the idle neighbour.
  EXPECT_NEAR(m.vertices[57].uv[0], 2000, 2);
  names.resize(nOld);
}

TEST(RoadPacking, DirectionsClampAndPack)
{
  struct Case
  {
    float v[3];
    uint32_t packed;
  };
  // Each component maps from -1..1 to 0..255 with x in the highest byte; 0 falls on 127.5 and is
  // cut to 0x7F.
  const Case cases[] = {{{0, 1, 0}, 0x7FFF7F}, {{1, 0, 0}, 0xFF7F7F}, {{-1, -1, -1}, 0x000000},
                        {{2, -3, 0}, 0xFF007F}}; // out of range clamps instead of wrapping
  for (const Case& c : cases)
    EXPECT_EQ(Vistra::PackNormalRGB(c.v), c.packed);
  uint16_t road[Vistra::kRoadIndices], cross[Vistra::kCrossIndices];
  Vistra::FillRoadIndices(road);
  Vistra::FillCrossIndices(cross);
  // The first quad between two neighbouring cross-sections, as two triangles that share the edge
  // 1-3.
  const uint16_t first[6] = {0, 1, 3, 1, 4, 3};
  EXPECT_TRUE(std::equal(first, first + 6, road));
  EXPECT_TRUE(std::equal(first, first + 6, cross));
  // By the same pattern the last triangle names its highest vertex second, so this entry proves
  // that the indices reach the final vertex, 59 of 60.
  EXPECT_EQ(road[Vistra::kRoadIndices - 2], 59);
  EXPECT_EQ(cross[Vistra::kCrossIndices - 2], 8);
}
