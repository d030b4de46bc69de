// Ground-oriented placement of loose objects (on no map) over a terrain of
// 128 x 128 pass cells with walkable heights 0: footprints from spots or
// corners, settling, sliding onto passable land and passable offsets.
#include "Pelgin/collide/colGroundFit.h"

#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testObjectPools.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// The 2 is also the index at which Spots fills the state's range table; the two must change
// together.
constexpr int32_t kSpotType = Pelgin::kSpotTypeBase + 2;

// Each test builds its objects from one class and one entity, so a call of Spots changes the
// footprint of all objects made so far, not just of later ones. Without such a call the entity has
// no spots.
class GroundFit : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Pelgin::WalkableSurfaces::Release(); // walkable heights 0
    m_Pools.Create();
    ASSERT_TRUE(t.Init(33, 33));
    t.m_pLandPassMap->Fill(true);
    m_Entity.m_States.emplace_back();
    m_pClass = Pelgin::Test::ObjectPools::Class("Crate");
    m_pClass->m_pEntity = &m_Entity;
  }

  void TearDown() override
  {
    // The objects go back while their pools still exist; Destroy has to come last.
    for (Pelgin::GameObject* pObject : m_Objects)
      Pelgin::DestroyObjectRecord(pObject);
    m_Pools.Destroy();
  }

  // The state's spots of the test's type at these offsets from the object.
  void Spots(const std::vector<Point>& offsets)
  {
    m_Entity.m_Spots.resize(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
    {
      m_Entity.m_Spots[i].m_Name = Corvel::StrID("foot");
      m_Entity.m_Spots[i].m_Pos = offsets[i];
    }
    auto& state = m_Entity.m_States[0];
    // Three entries, so that index 2 exists; the ranges of the two types before it stay at their
    // default.
    state.m_SpotTypeRanges.assign(3, Pelgin::Entity::State::SpotRange());
    state.m_SpotTypeRanges[2] = {0, uint16_t(offsets.size())};
    state.m_uEndSpot = uint16_t(offsets.size());
  }

  Pelgin::GameObject* Object(const Point& pos)
  {
    Pelgin::GameObject* pObject = Pelgin::Test::ObjectPools::Make(m_pClass);
    pObject->m_pos = pos;
    // The footprint is looked up through the object's state, so it is set to the idle one.
    pObject->m_state = int16_t(Pelgin::g_nIdleState);
    // Kept so that TearDown can give the record back; tests never destroy an object themselves.
    m_Objects.push_back(pObject);
    return pObject;
  }

  // Takes pass cells, not units: a cell is 75 units wide, so cell 40 begins at 3000.
  void Block(int32_t x, int32_t y) { t.m_pLandPassMap->SetBit(uint32_t(x), uint32_t(y), false); }

  Pelgin::Test::ObjectPools m_Pools;
  Pelgin::Terrain t;
  Pelgin::Entity m_Entity;
  Pelgin::ClassRecord* m_pClass = nullptr;
  std::vector<Pelgin::GameObject*> m_Objects;
};

TEST_F(GroundFit, FootprintsFromSpotsOrCorners)
{
  Point pos, centroid, points[Pelgin::kMaxFootprintPoints];
  // Two spots are too few for a footprint, so the corners 40 out on both axes and the middle are
  // used: five points. Three spots are enough, as the clearance cases show.
  Spots({Point(10, 0, 0), Point(-10, 0, 0)});
  Pelgin::GameObject* pObject = Object(Point(3000, 3000, 100));
  ASSERT_EQ(Pelgin::GetGroundFootprint(pObject, kSpotType, nullptr, 0, pos, centroid, points), 5) << "two spots";
  const Point corners[5] = {Point(3040, 3040, 100), Point(2960, 3040, 100), Point(2960, 2960, 100),
                            Point(3040, 2960, 100), Point(3000, 3000, 100)};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(points[i], corners[i]) << i;
  EXPECT_EQ(centroid, Point(3000, 3000, 100));
  // Turned to a heading of 90 degrees the corners go round.
  Pelgin::GetGroundFootprint(pObject, kSpotType, nullptr, 5400, pos, centroid, points);
  // Angles count sixtieths of a degree, 90 x 60 = 5400. The first corner's offset (40, 40) turns
  // to (-40, 40).
  EXPECT_EQ(points[0], Point(2960, 3040, 100));

  std::vector<Point> twelve;
  for (int i = 0; i < 12; ++i)
    twelve.push_back(Point(10 * i, 5 * i, 0));
  Spots(twelve);
  // Twelve spots are cut to the first ten, and the centroid is the mean of those ten only: 45 in
  // x, and 22.5 in y, which is rounded down to 22.
  ASSERT_EQ(Pelgin::GetGroundFootprint(pObject, kSpotType, nullptr, 0, pos, centroid, points), 10);
  EXPECT_EQ(points[9], Point(3090, 3045, 100));
  EXPECT_EQ(centroid, Point(3045, 3022, 100));
  const Point target(5000, 6000, InvalidZ);
  Pelgin::GetGroundFootprint(pObject, kSpotType, &target, 0, pos, centroid, points);
  EXPECT_EQ(centroid, target);
  EXPECT_EQ(points[9], Point(5045, 6023, 100)) << "moved with the centroid, height kept";
  // The position moves by the same shift as the centroid: it was 45 and 22 below it, so 5000 - 45
  // = 4955 and 6000 - 22 = 5978.
  EXPECT_EQ(pos, Point(4955, 5978, 100));

  // Both a null object and one without a valid position answer with zero points.
  EXPECT_EQ(Pelgin::GetGroundFootprint(nullptr, kSpotType, nullptr, 0, pos, centroid, points), 0);
  EXPECT_EQ(Pelgin::GetGroundFootprint(Object(Pelgin::InvalidPos), kSpotType, nullptr, 0, pos, centroid, points), 0);
}

TEST_F(GroundFit, FlatGroundLowersByTheClearances)
{
  struct
  {
    std::vector<int32_t> heights; // of the spots over the object
    int32_t nZ;                   // where the object ends
  } cases[] = {
      // The object stands 100 over the ground.
      {{}, 0},                // corners at the object's own height
      {{0, 50, 100}, -20},    // spread over 100: the smallest + 20
      {{0, 15, 30}, -15},     // spread over 30: the smallest + 15
      {{-30, -30, -30}, 30},  // one common clearance
  };
  for (const auto& c : cases) {
    std::vector<Point> offsets;
    // Three spots that are not in one line. The case without heights makes no spots and so falls
    // back to the corners.
    const Point xy[3] = {Point(0, 0), Point(100, 0), Point(0, 100)};
    for (size_t i = 0; i < c.heights.size(); ++i)
      offsets.push_back(Point(xy[i].x, xy[i].y, c.heights[i]));
    Spots(offsets);
    Pelgin::GroundPlacement out;
    ASSERT_TRUE(Pelgin::FitToGround(t, Object(Point(3000, 3000, 100)), kSpotType, nullptr, false, out));
    // In the second case the lowest spot is 100 over the ground, so the object goes down 100 + 20,
    // from 100 to -20. In the last all spots are 70 over it, and it goes down just 70, to 30.
    EXPECT_EQ(out.pos, Point(3000, 3000, c.nZ));
    EXPECT_EQ(out.axis, Point(0, 0, 4096)) << "upright";
    EXPECT_EQ(out.nAngle, 0);
  }
  Pelgin::GameObject* pTurned = Object(Point(3000, 3000, 100));
  pTurned->m_angle = 5400;
  Pelgin::GroundPlacement out;
  ASSERT_TRUE(Pelgin::FitToGround(t, pTurned, kSpotType, nullptr, false, out));
  EXPECT_EQ(out.nAngle, 5400) << "the heading of the object";
  EXPECT_FALSE(Pelgin::FitToGround(t, nullptr, kSpotType, nullptr, false, out));
}

TEST_F(GroundFit, SlidingMovesTheFootprintOntoPassableLand)
{
  // The blocked square covers 3000 to 3224 in x and y. The object at its middle has corners 40
  // out, all of them inside it.
  for (int32_t x = 40; x <= 42; ++x)
    for (int32_t y = 40; y <= 42; ++y)
      Block(x, y);
  Pelgin::GroundPlacement out;
  Pelgin::GameObject* pObject = Object(Point(3112, 3112, 100));
  ASSERT_TRUE(Pelgin::FitToGround(t, pObject, kSpotType, nullptr, false, out));
  EXPECT_EQ(out.pos, Point(3112, 3112, 0)) << "without slide only the height changes";
  // The square begins at y 3000, so 2999 is the last passable line below it; the upper corners
  // reach 40 past the centre, which gives 2959.
  ASSERT_TRUE(Pelgin::FitToGround(t, pObject, kSpotType, nullptr, true, out));
  // The nearest passable point is below the block; the corners need 40 more.
  EXPECT_EQ(out.pos, Point(3112, 2959, 0));
  // Nothing passable anywhere: the footprint stays where it was.
  t.m_pLandPassMap->Fill(false);
  // Finding no passable land is not a failure: the call still succeeds and places the object.
  ASSERT_TRUE(Pelgin::FitToGround(t, pObject, kSpotType, nullptr, true, out));
  EXPECT_EQ(out.pos.x, 3112);
  EXPECT_EQ(out.pos.y, 3112);
}

TEST_F(GroundFit, PassableOffsetsGrowInStepsOf20)
{
  // The blocked strip covers x 2850 to 2999, and the point at 2945 stands in it, much nearer to
  // the east edge than to the west.
  for (int32_t y = 0; y < 128; ++y) {
    Block(38, y);
    Block(39, y);
  }
  const Point points[1] = {Point(2945, 3010)};
  struct
  {
    int32_t nMaxRadius;
    bool bFound;
  } cases[] = {{40, true}, {39, false}, {-1, false}};
  // An offset of 40 ends at 2985, still blocked, and 60 ends at 3005, which is free. The limit is
  // held against the step that failed, so 40 still allows the growth to 60 and 39 does not.
  for (const auto& c : cases) {
    // Starts from a value that is no valid answer, to show that a failed search also writes the
    // offset, as zeros.
    Point offset(1, 1, 1);
    EXPECT_EQ(Pelgin::FindPassableOffset(t, offset, points, 1, c.nMaxRadius), c.bFound) << c.nMaxRadius;
    EXPECT_EQ(offset, c.bFound ? Point(60, 0, 0) : Point(0, 0, 0)) << c.nMaxRadius;
  }
  const Point open[1] = {Point(3010, 3010)};
  Point offset(1, 1, 1);
  // Points that are already passable need no search, so even a limit of -1 succeeds.
  EXPECT_TRUE(Pelgin::FindPassableOffset(t, offset, open, 1, -1));
  EXPECT_EQ(offset, Point(0, 0, 0));
  // With a count of 0 the answer is yes and the point array may be null.
  EXPECT_TRUE(Pelgin::ArePointsPassable(t, nullptr, 0, Point(0, 0, 0)));
}

} // namespace
