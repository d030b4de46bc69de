// Object collision queries: spheroids against object boxes, distances to
// the boxes, spheroid contacts with their normal, segments against terrain
// and surfaces, and the obstacle visitor's bridge triangles.
#include "Pelgin/collide/colObjectCollide.h"

#include <gtest/gtest.h>

#include "Pelgin/collide/colMapVisitors.h"
#include "Pelgin/collide/colSweep.h"
#include "common/testCollideWorld.h"

using Corvel::InvalidZ;
using Corvel::Point;

namespace {

constexpr int32_t kNone = 0x7fffffff;

// A 200 x 200 x 200 box standing at (4800, 4800) on the ground at 1000.
class ObjectCollide : public CollideWorldTest
{
protected:
  void SetUp() override
  {
    CollideWorldTest::SetUp();
    AddBox(Pelgin::stCollision, Point(-100, -100, 0), Point(100, 100, 200));
    m_pBox = Place("box", Point(4800, 4800, 1000), Pelgin::efCollision);
  }
  Pelgin::GameObject* m_pBox = nullptr;
};

} // namespace

TEST_F(ObjectCollide, SpheroidAgainstTheBoxRejectsOnTheSphereThenTestsTheFaces)
{
  struct Case
  {
    Point local; // centre relative to the object's position
    int32_t r, h;
    bool bTouches;
  };
  const Case cases[] = {
      {{0, 0, 100}, 10, 10, true},     // inside: the quick accept
      {{130, 130, 100}, 50, 50, true}, // 42 from the vertical edge
      {{140, 140, 100}, 50, 50, false},// 57 from it: only the outer box passes
      {{149, 0, 100}, 50, 50, true},
      {{0, 0, 245}, 50, 50, true},     // above the top face
      {{0, 0, 251}, 50, 50, false},
      {{0, 0, 290}, 20, 100, true},    // a tall spheroid reaching down
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pelgin::SpheroidTouchesObjectBox(m_pBox, nullptr, Point(4800, 4800, 1000) + c.local, c.r, c.h, nullptr),
              c.bTouches)
        << c.local.x << " " << c.local.y << " " << c.local.z;
  }
  EXPECT_FALSE(Pelgin::SpheroidTouchesObjectBox(m_pBox, nullptr, Pelgin::kNoHit, 50, 50, nullptr));
}

TEST_F(ObjectCollide, ACentreExactlyOnTheBoundingDistanceDoesNotTouch)
{
  // A sphere smaller than the box: the rejection alone decides.
  SetSphere(Point(0, 0, 100), 50);
  Pelgin::SurfacesCache::Reset();
  EXPECT_FALSE(Pelgin::SpheroidTouchesObjectBox(m_pBox, nullptr, Point(4900, 4800, 1100), 50, 50, nullptr));
  EXPECT_TRUE(Pelgin::SpheroidTouchesObjectBox(m_pBox, nullptr, Point(4899, 4800, 1100), 50, 50, nullptr));
  // A motion widens the sphere, a prediction moves the object.
  const Point motion(30, 0, 0);
  EXPECT_TRUE(Pelgin::SpheroidTouchesObjectBox(m_pBox, nullptr, Point(4900, 4800, 1100), 50, 50, &motion));
  const Point predicted(4830, 4800, 1000);
  EXPECT_TRUE(Pelgin::SpheroidTouchesObjectBox(m_pBox, &predicted, Point(4900, 4800, 1100), 50, 50, nullptr));
}

TEST_F(ObjectCollide, DistancesCountTheMaximumAsOutsideAndFollowMirrorAndGrowth)
{
  struct Case
  {
    Point local;
    int32_t nDistance;
  };
  // The surfaces box runs from -100 to 101 (exclusive) in x and y, 0 to 201 in z.
  const Case cases[] = {{{0, 0, 100}, 0}, {{100, 0, 100}, 0}, {{101, 0, 100}, 1}, {{-100, 0, 100}, 0},
                        {{-103, -104, 100}, 5}, {{0, 0, -30}, 30}, {{0, 0, 230}, 30}};
  for (const Case& c : cases)
    EXPECT_EQ(Pelgin::DistanceToObjectBox(m_pBox, Point(4800, 4800, 1000) + c.local, nullptr, nullptr), c.nDistance)
        << c.local.x << " " << c.local.y << " " << c.local.z;
  const Point shrink(-10, 0, 0);
  EXPECT_EQ(Pelgin::DistanceToObjectBox(m_pBox, Point(4895, 4800, 1100), nullptr, &shrink), 5);
  const Point predicted(5800, 4800, 1000);
  EXPECT_EQ(Pelgin::DistanceToObjectBox(m_pBox, Point(5800, 4800, 1100), &predicted, nullptr), 0);
  // Unplaced objects have no distance; a point without height measures in 2D.
  Pelgin::GameObject* pLoose = Pelgin::Test::ObjectPools::Make(m_pClass, Pelgin::efSurfaces | 1);
  EXPECT_EQ(Pelgin::DistanceToObjectBox(pLoose, Point(0, 0, 0), nullptr, nullptr), kNone);
  EXPECT_EQ(Pelgin::DistanceToObjectBox(m_pBox, Point(5000, 4800), nullptr, nullptr), 100);
}

TEST_F(ObjectCollide, AMirroredObjectsBoxIsMirroredInY)
{
  m_Entity.m_States[0].m_pSurfaces.reset();
  AddBox(Pelgin::stCollision, Point(-100, 0, 0), Point(100, 200, 200));
  Pelgin::SurfacesCache::Reset();
  const Point p(4800, 4700, 1100);
  EXPECT_EQ(Pelgin::DistanceToObjectBox(m_pBox, p, nullptr, nullptr), 100);
  m_pBox->SetMirrored(true);
  EXPECT_EQ(Pelgin::DistanceToObjectBox(m_pBox, p, nullptr, nullptr), 0);
}

TEST_F(ObjectCollide, SpheroidContactsGiveTheObjectsAndAPushOutNormal)
{
  std::vector<Pelgin::GameObject*> objects;
  Point normal;
  Pelgin::CollideSphereWithObjects(Point(4940, 4800, 1100), 50, 50, Point(0, 0, InvalidZ), objects, normal, false);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(normal, Point(4096, 0, InvalidZ));
  // Inside the closed box with no face within reach: still a contact.
  objects.clear();
  Pelgin::CollideSphereWithObjects(Point(4800, 4800, 1100), 20, 20, Point(0, 0, InvalidZ), objects, normal, false);
  EXPECT_EQ(objects.size(), 1u);
  objects.clear();
  Pelgin::CollideSphereWithObjects(Point(5100, 4800, 1100), 50, 50, Point(0, 0, InvalidZ), objects, normal, false);
  EXPECT_TRUE(objects.empty());
  EXPECT_EQ(normal, Point(0, 0, InvalidZ));
}

TEST_F(ObjectCollide, SegmentModesKeepTheirHits)
{
  // From the +x side through the box: the -x face comes first in the list.
  const std::vector<Point> through = {Point(5100, 4830, 1080), Point(4500, 4830, 1080)};
  struct Case
  {
    int32_t nMode;
    Point hit;
  };
  const Case cases[] = {{Pelgin::csmAll, Point(4700, 4830, 1080)},
                        {Pelgin::csmNearest, Point(4900, 4830, 1080)},
                        {Pelgin::csmCamera, Point(4900, 4830, 1080)},
                        {Pelgin::csmAny, Point(4700, 4830, 1080)}};
  for (const Case& c : cases) {
    int32_t nCount = -1;
    std::vector<Point> results;
    EXPECT_TRUE(Pelgin::CollideSegments(through, c.nMode, nCount, results)) << c.nMode;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], c.hit) << c.nMode;
    EXPECT_EQ(nCount, 1);
  }
  // Camera mode looks through classes that do not move the camera.
  m_pClass->m_uClassFlags |= Pelgin::cfDontMoveCamera;
  int32_t nCount = -1;
  std::vector<Point> results;
  EXPECT_FALSE(Pelgin::CollideSegments(through, Pelgin::csmCamera, nCount, results));
  m_pBox->SetFlags(Pelgin::gofOccludes);
  EXPECT_TRUE(Pelgin::CollideSegments(through, Pelgin::csmCamera, nCount, results));
}

TEST_F(ObjectCollide, TerrainHitsEndModeAnyAndCountForNothing)
{
  // Segment 0 goes into the ground, segment 1 through the box; the odd
  // last point joins no segment.
  const std::vector<Point> points = {Point(1000, 1000, 1500), Point(1000, 1000, 500), Point(5100, 4830, 1080),
                                     Point(4500, 4830, 1080), Point(0, 0, 0)};
  int32_t nCount = -1;
  std::vector<Point> results;
  EXPECT_TRUE(Pelgin::CollideSegments(points, Pelgin::csmAny, nCount, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], Point(1000, 1000, 1000));
  EXPECT_EQ(nCount, 0);
  EXPECT_TRUE(Pelgin::CollideSegments(points, Pelgin::csmAll, nCount, results));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], Point(1000, 1000, 1000));
  EXPECT_EQ(results[1], Point(4700, 4830, 1080));
  EXPECT_EQ(nCount, 1) << "the terrain hit is not counted";
  const std::vector<Point> miss = {Point(1000, 1000, 1500), Point(2000, 1000, 1500)};
  EXPECT_FALSE(Pelgin::CollideSegments(miss, Pelgin::csmNearest, nCount, results));
  EXPECT_EQ(results[0], Pelgin::kNoHit);
}

TEST_F(ObjectCollide, BridgeTrianglesBlockWalkersMoreThanTheThresholdAwayFromThem)
{
  struct Case
  {
    int32_t nBridgeZ, nWalkerZ;
    size_t nObstacles;
  };
  // The walker at (4800, 4800); ground at 1000.
  const Case cases[] = {{1150, 1000, 1}, {1100, 1000, 0}, {1150, 1050, 0}, {1150, InvalidZ, 1},
                        {1150, 1251, 1}, {900, 1000, 0}};
  for (const Case& c : cases) {
    m_Entity.m_States[0].m_pSurfaces.reset();
    const int32_t z = c.nBridgeZ - 1000;
    AddSurfaces(Pelgin::stWalk, {Triangle(Point(-300, -300, z), Point(300, -300, z), Point(300, 300, z))});
    Pelgin::SurfacesCache::Reset();
    std::vector<Pelgin::ObstacleTriangle> triangles;
    std::vector<Pelgin::ObstacleCircle> circles;
    Pelgin::EnumCollectUnitObstacles visitor(Terrain(), nullptr, Point(4800, 4800, c.nWalkerZ), triangles, circles,
                                             Corvel::StrID(""), nullptr);
    visitor.Visit(m_pBox);
    EXPECT_EQ(triangles.size(), c.nObstacles) << c.nBridgeZ << " " << c.nWalkerZ;
  }
}

TEST_F(ObjectCollide, ACollisionSphereAloneGivesTheDirectionFromItsCentre)
{
  // No triangles: one collision sphere of radius 50 at the box's middle.
  auto pSurfaces = std::make_unique<Pelgin::Entity::State::Surfaces>();
  pSurfaces->m_Spheres.push_back({Point(0, 0, 100), 50});
  pSurfaces->m_Box = Corvel::Box(Point(-50, -50, 50), Point(51, 51, 151));
  m_Entity.m_States[0].m_pSurfaces = std::move(pSurfaces);
  Pelgin::SurfacesCache::Reset();
  std::vector<Pelgin::GameObject*> objects;
  Point normal;
  Pelgin::CollideSphereWithObjects(Point(4860, 4860, 1100), 50, 50, Point(0, 0, InvalidZ), objects, normal, false);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(normal, Point(2896, 2896, InvalidZ));
  objects.clear();
  Pelgin::CollideSphereWithObjects(Point(4875, 4875, 1100), 50, 50, Point(0, 0, InvalidZ), objects, normal, false);
  EXPECT_TRUE(objects.empty()) << "106 from the sphere's centre";
}
