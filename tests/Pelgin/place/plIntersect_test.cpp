// Footprint overlaps: the height and box tests of two shapes, objects
// against objects, composite shapes, points, polygon distances and splines.
#include "Pelgin/place/plIntersect.h"

#include <gtest/gtest.h>

#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::BuildShape;
using Pelgin::Polygon;

// The corners run round from (x0, y0), and the edge from (x0, y1) back to it is never listed, so
// the side at x0 is the closing edge of each rectangle here.
Polygon Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z = InvalidZ)
{
  return {Point(x0, y0, z), Point(x1, y0, z), Point(x1, y1, z), Point(x0, y1, z)};
}

// The octagon is derived from the build polygon, and bounds keeps its default. Tests that need the
// two to disagree overwrite octagon or bounds afterwards.
BuildShape Shape(const Polygon& build, int32_t zMin, int32_t zMax)
{
  BuildShape s;
  s.build = build;
  s.octagon = Pelgin::Octagon::FromPoints(build);
  s.zMin = zMin;
  s.zMax = zMax;
  return s;
}

// Ranges 0..100 and 90..200 share exactly 10 units and do not meet, while 89..200 shares 11 and
// does. An InvalidZ low end still leaves the known top to decide: 100 against 95 shares only 5.
TEST(ShapesIntersect, HeightRangesMustOverlapByMoreThanTenUnits)
{
  struct Case
  {
    int32_t a0, a1, b0, b1;
    bool bMeet;
  } cases[] = {
      {0, 100, 90, 200, false},        {0, 100, 89, 200, true},        {90, 200, 0, 100, false},
      {0, 100, InvalidZ, InvalidZ, true}, {InvalidZ, 100, 95, 200, false}, {0, 100, 200, 300, false},
  };
  for (const Case& c : cases) {
    // The footprints share 500..1000 both ways, so the heights alone decide the first expectation
    // and cannot matter in the second.
    const BuildShape a = Shape(Rect(0, 0, 1000, 1000), c.a0, c.a1), b = Shape(Rect(500, 500, 1500, 1500), c.b0, c.b1);
    EXPECT_EQ(c.bMeet, Pelgin::ShapesIntersect(a, b, true, false)) << c.a0 << ".." << c.a1 << " " << c.b0 << ".." << c.b1;
    EXPECT_TRUE(Pelgin::ShapesIntersect(a, b, false, false)) << "heights are asked only with the height test";
  }
}

TEST(ShapesIntersect, BoxesOverlapStrictlyAndTheFullTestTriesTheOtherPolygons)
{
  const BuildShape a = Shape(Rect(0, 0, 1000, 1000), InvalidZ, InvalidZ);
  // A shared edge at x = 1000 is no overlap even in the full test. Starting at 999 gives one unit,
  // which is enough without it.
  EXPECT_FALSE(Pelgin::ShapesIntersect(a, Shape(Rect(1000, 0, 2000, 1000), InvalidZ, InvalidZ), false, true));
  EXPECT_TRUE(Pelgin::ShapesIntersect(a, Shape(Rect(999, 0, 2000, 1000), InvalidZ, InvalidZ), false, false));
  // Octagons overlap where the corner triangle of one build polygon misses the other.
  BuildShape tri = Shape({Point(0, 0), Point(1000, 0), Point(0, 1000)}, InvalidZ, InvalidZ);
  // The nearest corner (700, 700) has a coordinate sum of 1400, beyond the triangle's long side
  // where x + y = 1000, so the two build polygons stay apart.
  BuildShape corner = Shape(Rect(700, 700, 1200, 1200), InvalidZ, InvalidZ);
  // The octagon is taken from the whole square instead of the triangle, so it covers 700..1000 of
  // the other shape. Without this the pair could be refused before the polygons are compared.
  tri.octagon = Pelgin::Octagon::FromPoints(Rect(0, 0, 1000, 1000));
  EXPECT_FALSE(Pelgin::ShapesIntersect(tri, corner, false, true));
  // These bounds cover most of the triangle and would give a hit if they were tried, so the false
  // below shows that they are not.
  corner.bounds = Rect(-100, -100, 800, 800);
  EXPECT_FALSE(Pelgin::ShapesIntersect(tri, corner, false, true)) << "only the first shape's bounds are tried";
  // Reaching to 800, these bounds overlap the other's build polygon by 100 both ways. Only the
  // full test may use them, hence the two different answers below.
  tri.bounds = Rect(0, 0, 800, 800);
  EXPECT_FALSE(Pelgin::ShapesIntersect(tri, corner, false, false));
  EXPECT_TRUE(Pelgin::ShapesIntersect(tri, corner, false, true)) << "its bounds meet the other's build polygon";
}

// An empty polygon gives the largest int32_t and a closest point without height. A point inside
// gives distance 0 and itself, its z of 7 included; outside, the closest point lies on an edge.
TEST(PolygonPointDistance, EdgesAndTheClosingEdgeAreMeasured)
{
  struct Case
  {
    Polygon poly;
    Point p;
    int32_t nDist;
    Point closest;
  } cases[] = {
      {{}, Point(5, 5), 0x7fffffff, Point(0, 0, InvalidZ)},
      {{Point(100, 100)}, Point(100, 400), 300, Point(100, 100)},
      {Rect(0, 0, 1000, 1000), Point(300, 400, 7), 0, Point(300, 400, 7)},
      {Rect(0, 0, 1000, 1000), Point(1500, 500), 500, Point(1000, 500)},
      {Rect(0, 0, 1000, 1000), Point(-200, 500), 200, Point(0, 500)}, // the closing edge
  };
  for (const Case& c : cases) {
    Point closest;
    EXPECT_EQ(c.nDist, Pelgin::PolygonPointDistance(c.poly, c.p, closest)) << c.poly.size();
    // The heights are compared separately because Equal2D leaves z out, and the expected z differs
    // between the cases.
    EXPECT_TRUE(c.closest.Equal2D(closest) && c.closest.z == closest.z) << closest.x << "," << closest.y;
  }
}

class IntersectWorld : public PlaceWorldTest
{
protected:
  void SetUp() override
  {
    PlaceWorldTest::SetUp();
    // The square is relative to the object, so one placed at (3000, 3000) covers 2500..3500 both
    // ways. The numbers in the tests below follow from this.
    Surfaces(Pelgin::stBuild, Square(-500, -500, 500, 500, 0));
    // Half the diagonal is 500 * 1.4142, about 707, so 710 takes in the corners. A smaller extent
    // would reject objects whose corners are still within reach.
    m_Entity.m_States[0].m_pSurfaces->m_nExtent = 710; // the square's corners
  }
};

TEST_F(IntersectWorld, NeighboursTouchingAlongAnEdgeDoNotIntersect)
{
  Pelgin::GameObject* pA = Place(Point(3000, 3000, 1000));
  Pelgin::GameObject* pTouch = Place(Point(4000, 3000, 1000));
  // This footprint starts at (3499, 3499) and the first ends at (3500, 3500). The touching
  // neighbour starts at x = 3500 and shares only the edge.
  Pelgin::GameObject* pOverlap = Place(Point(3999, 3999, 1000));
  Pelgin::GameObject* pFlat = Place(Point(3500, 3000, 1000));
  // It covers half of the first footprint, so only its scale can keep it out of the hits.
  pFlat->m_scale = 0;
  EXPECT_FALSE(Pelgin::IsIntersect(pA, pTouch));
  EXPECT_TRUE(Pelgin::IsIntersect(pA, pOverlap)) << "the corners overlap by one unit";
  // The null entry is skipped, and the hits keep the order of the list passed in.
  const auto hits = Pelgin::GetIntersections(pA, {pTouch, nullptr, pA, pOverlap, pFlat}, false);
  EXPECT_EQ((std::vector<Pelgin::GameObject*>{pA, pOverlap}), hits) << "itself included, scale 0 left out";
}

TEST_F(IntersectWorld, CompositeShapesAreHullsOfTheirParts)
{
  // The parts cover x from 1500 to 2500 and from 4500 to 5500. The hull also fills the gap, where
  // the object between them stands at 3000..4000 without touching either part.
  Pelgin::GameObject* pLeft = Place(Point(2000, 3000, 1000));
  Pelgin::GameObject* pRight = Place(Point(5000, 3000, 1300));
  Pelgin::GameObject* pBetween = Place(Point(3500, 3000, 1000));
  // Its footprint starts at y = 3600, 100 beyond the hull's edge at 3500, so it is hit only once
  // the hull is grown by 200.
  Pelgin::GameObject* pAbove = Place(Point(3500, 4100, 1000));
  BuildShape one;
  ASSERT_TRUE(Pelgin::ComposeBuildShape({pLeft}, one, 0));
  EXPECT_EQ(Pelgin::GetObjectShape(pLeft).build, one.build);
  BuildShape both;
  ASSERT_TRUE(Pelgin::ComposeBuildShape({nullptr, pLeft, pRight}, both, 0));
  EXPECT_EQ(1000, both.zMin) << "the height range is the first part's";
  EXPECT_EQ(1000, both.zMax);
  // The two squares have eight corners, but the inner four lie on the hull's long sides and drop
  // out.
  EXPECT_EQ(4, int(both.build.size()));
  EXPECT_EQ((std::vector<Pelgin::GameObject*>{pBetween}),
            Pelgin::GetCompositeIntersections({pLeft, pRight}, {pBetween, pAbove}, 0, false, false));
  EXPECT_EQ((std::vector<Pelgin::GameObject*>{pBetween, pAbove}),
            Pelgin::GetCompositeIntersections({pLeft, pRight}, {pBetween, pAbove}, 200, false, false));
  // A part without a valid position adds nothing, and with no other part left the composition
  // fails.
  pLeft->m_pos = Pelgin::InvalidPos;
  EXPECT_FALSE(Pelgin::ComposeBuildShape({pLeft}, one, 0));
  EXPECT_TRUE(Pelgin::GetCompositeIntersections({}, {pBetween}, 0, false, false).empty());
}

// The footprint spans 2500..3500 in x. Growing by 200 moves the far edge to 3700, so 3600 is
// inside; growing by -100 moves it in to 3400, which still leaves the centre inside.
TEST_F(IntersectWorld, PointsOnTheMaximumEdgeAreOutside)
{
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000));
  struct Case
  {
    Point p;
    int32_t nGrow;
    bool bInside;
  } cases[] = {
      {Point(3499, 3000), 0, true}, {Point(3500, 3000), 0, false}, {Point(2501, 3000), 0, true},
      {Point(3600, 3000), 200, true}, {Point(3500, 3000), -100, false}, {Point(3000, 3000), -100, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.bInside, Pelgin::IsPointInsideObject(pObject, c.p, c.nGrow, false)) << c.p.x << " grow " << c.nGrow;
  Point closest;
  // A point over the footprint is at distance 0 and is its own closest point. From y = 3900 it is
  // 400 down to the edge at 3500.
  EXPECT_EQ(0, Pelgin::GetBuildingSurfacesDist(Point(3100, 3200), pObject, closest));
  EXPECT_EQ(Point(3100, 3200), closest);
  EXPECT_EQ(400, Pelgin::GetBuildingSurfacesDist(Point(3000, 3900), pObject, closest));
  EXPECT_TRUE(closest.Equal2D(Point(3000, 3500)));
}

TEST_F(IntersectWorld, SplinesNearTheFootprint)
{
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000));
  // Evenly spaced control points on one line make the curve a straight line along x, so its
  // distance from the footprint is plain arithmetic in y.
  auto line = [](int32_t y) {
    return std::array<Point, 4>{Point(0, y), Point(3000, y), Point(6000, y), Point(9000, y)};
  };
  // The lines at 3800 and 2200 both run 300 from the footprint's edges at 3500 and 2500. A
  // distance of 301 reaches them and 300 does not, so the comparison is strict.
  struct Case
  {
    int32_t y, nDistance;
    bool bNear;
  } cases[] = {{3000, 1, true}, {3800, 301, true}, {3800, 300, false}, {2200, 301, true}, {5000, 1000, false}};
  for (const Case& c : cases) {
    const auto s = line(c.y);
    const Point spline[4] = {s[0], s[1], s[2], s[3]};
    EXPECT_EQ(c.bNear, Pelgin::IntersectObjectWithSpline(pObject, spline, c.nDistance)) << c.y << " " << c.nDistance;
  }
}

// A tree skips the corner tests and measures from the spline point nearest
// to the running midpoint of its footprint's corners.
TEST_F(IntersectWorld, TreesMeasureFromTheirFootprintsMidpoint)
{
  Pelgin::ClassRecord* pTree = Pelgin::Test::ObjectPools::Class("Tree");
  // Both objects share the entity and the position, so the class is the only difference that can
  // change the answer.
  pTree->m_pEntity = &m_Entity;
  Pelgin::GameObject* pTreeObject = Place(Point(3000, 3000, 1000), 0, pTree);
  Pelgin::GameObject* pHouse = Place(Point(3000, 3000, 1000));
  // Away from the corner (3500, 3500) at 45 degrees: the corner is 70 from
  // its start, the midpoint's nearest point (3612, 3488) 112 from the footprint.
  const Point spline[4] = {Point(3550, 3550), Point(4366, 2734), Point(5183, 1917), Point(6000, 1100)};
  // 100 lies between the two measures, 70 for the corner and 112 for the midpoint, so the house is
  // near and the tree is not. Raising it to 120 takes in the tree as well.
  EXPECT_TRUE(Pelgin::IntersectObjectWithSpline(pHouse, spline, 100));
  EXPECT_FALSE(Pelgin::IntersectObjectWithSpline(pTreeObject, spline, 100));
  EXPECT_TRUE(Pelgin::IntersectObjectWithSpline(pTreeObject, spline, 120));
}

// A crossroad is measured by its corners from the road system, its entity
// and footprint aside.
TEST_F(IntersectWorld, CrossroadsMeasureTheirCorners)
{
  Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class("RoadCrossroad");
  pClass->m_pEntity = &m_Entity;
  Pelgin::GameObject* pCrossroad = Place(Point(3000, 3000, 1000), 0, pClass);
  const Point spline[4] = {Point(0, 6300), Point(3000, 6300), Point(6000, 6300), Point(9000, 6300)};
  EXPECT_FALSE(Pelgin::IntersectObjectWithSpline(pCrossroad, spline, 1000)) << "no road system";
  Pelgin::Test::FakeRoads roads;
  Pelgin::SetRoadSystem(&roads);
  // The object's own footprint ends at y = 3500, 2800 from the spline, so a hit at 301 can only
  // come from these corners, whose far side is at y = 6000.
  roads.Add(pCrossroad, {Point(5000, 5000), Point(6000, 5000), Point(6000, 6000), Point(5000, 6000)}, true);
  EXPECT_TRUE(Pelgin::IntersectObjectWithSpline(pCrossroad, spline, 301));
  EXPECT_FALSE(Pelgin::IntersectObjectWithSpline(pCrossroad, spline, 300)) << "the corners lie 300 off the spline";
}

TEST_F(IntersectWorld, ObjectsOutOfReachAreRejectedByTheirExtent)
{
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000));
  const Point spline[4] = {Point(0, 3800), Point(3000, 3800), Point(6000, 3800), Point(9000, 3800)};
  EXPECT_TRUE(Pelgin::IntersectObjectWithSpline(pObject, spline, 301));
  // The spline runs 800 from the centre. An extent of 710 plus the distance 301 gives 1011 and
  // reaches it; 400 plus 301 gives 701 and does not, although the footprint itself is unchanged.
  m_Entity.m_States[0].m_pSurfaces->m_nExtent = 400;
  EXPECT_FALSE(Pelgin::IntersectObjectWithSpline(pObject, spline, 301)) << "800 from its centre, 400 of reach";
}

} // namespace
