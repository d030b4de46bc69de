// Build shapes: octagon rings, polygons made non-degenerate and scaled,
// build boxes and border points under growth, grid stamping, and the
// shapes of classes and placed objects.
#include "Pelgin/place/plBuildShape.h"

#include <gtest/gtest.h>

#include <memory>

#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Octagon;
using Pelgin::Polygon;

// Checks how the ground an object builds on is worked out, from bare geometry up to placed
// objects. Octagons, polygon repair, scaling and growth are tested on literal points first; the
// fixture tests then give a class surfaces and ask for its local shape, and for the shape of an
// object after turn, mirror, scale and position are applied. Class shapes are cached by the first
// request, while an object's box follows each change of the object. Ring turns an octagon into a
// polygon so that its corners can be compared with a written list.
Polygon Ring(const Octagon& o)
{
  const auto v = o.GetVertices();
  return Polygon(v.begin(), v.end());
}

TEST(BuildShape, UnitRingsGrowFromTheOriginPoint)
{
  // The high sides lie one further out than the low ones, at 251 against -250, as if the origin
  // point filled one unit. Going from 250 to 251 moves each side out by one and leaves the 35 of
  // the cut corners as it was.
  EXPECT_EQ((Polygon{{-35, -250}, {36, -250}, {251, -35}, {251, 35}, {35, 251}, {-34, 251}, {-250, 35}, {-250, -35}}),
            Ring(Octagon::FromPointGrown(Point(0, 0, InvalidZ), 250)));
  EXPECT_EQ((Polygon{{-35, -251}, {36, -251}, {252, -35}, {252, 35}, {35, 252}, {-34, 252}, {-251, 35}, {-251, -35}}),
            Ring(Octagon::FromPointGrown(Point(0, 0, InvalidZ), 251)));
}

TEST(BuildShape, OctagonsOfSinglePointsAreEmptyOrInvalid)
{
  Octagon single = Octagon::FromPoints({Point(40, 70)});
  EXPECT_TRUE(single.axis.IsEmpty());
  EXPECT_TRUE(single.diagonal.IsEmpty());
  Octagon sum = Octagon::FromPoints({Point(0, 0), Point(100, 50)});
  const Octagon before = sum;
  // Adding an octagon without extent must change nothing, although its point (40, 70) lies outside
  // the sum.
  sum.Add(single);
  EXPECT_EQ(before.axis, sum.axis);
  EXPECT_EQ(before.diagonal, sum.diagonal);
  EXPECT_FALSE(Octagon::FromPoint(Point(5, 5)).IsValid());
  EXPECT_TRUE(Octagon::FromPointGrown(Point(5, 5), 100).IsValid());
}

TEST(BuildShape, DegeneratePolygonsBecomeThinTriangles)
{
  struct Case
  {
    Polygon in, out;
  } cases[] = {
      {{{0, 0}, {100, 10}}, {{0, 1}, {100, 11}, {50, 4}}},
      {{{0, 0}, {10, 100}}, {{1, 0}, {11, 100}, {4, 50}}},
      {{{0, 0, 10}, {100, 0, 30}}, {{0, 1, 10}, {100, 1, 30}, {50, -1, 20}}},
      {{{5, 5}, {5, 5}, {9, 9}, {5, 5}}, {{6, 5}, {10, 9}, {6, 7}}},
      {{{7, 8, 3}}, {{6, 7, 3}, {8, 7, 3}, {8, 9, 3}}},
      {{}, {{-1, -1}, {1, -1}, {1, 1}}},
  };
  for (Case& c : cases) {
    Pelgin::MakePolygonNonDegenerate(c.in);
    EXPECT_EQ(c.out, c.in);
  }
}

TEST(BuildShape, ScalingTruncatesAndLeavesHeightlessPointsWithoutHeight)
{
  Polygon poly{{-3, 5, 7}, {9, -9}};
  Pelgin::ScalePolygon(poly, 100);
  EXPECT_EQ((Polygon{{-3, 5, 7}, {9, -9}}), poly);
  Pelgin::ScalePolygon(poly, 50);
  // Division truncates toward zero: -3 * 50 / 100 gives -1, where rounding down would give -2. The
  // second point has no height and must not have one made up by scaling.
  EXPECT_EQ((Polygon{{-1, 2, 3}, {4, -4}}), poly);
}

TEST(BuildShape, BuildBoxesGrowAndCollapseToTheirCentre)
{
  const Polygon rect{{0, 0}, {0, 49}, {99, 49}, {99, 0}};
  struct Case
  {
    int32_t nGrow;
    Box box;
  } cases[] = {
      {0, Box(Point(0, 0, InvalidZ), Point(99, 49, InvalidZ))},
      {10, Box(Point(-10, -10, InvalidZ), Point(109, 59, InvalidZ))},
      {-60, Box(Point(49, 24, InvalidZ))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.box, Pelgin::GetPolygonBuildBox(rect, c.nGrow)) << c.nGrow;
  EXPECT_EQ(Box(), Pelgin::GetPolygonBuildBox({}, 0));
}

TEST(BuildShape, BorderPointsGrowOrCollapse)
{
  const Polygon rect{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  const auto plain = Pelgin::GetPolygonBorderPoints(rect, 0);
  EXPECT_EQ(Point(0, 0), plain[0]);
  // Entries 0 and 4 are opposite corners, so these two show growth in all four directions.
  EXPECT_EQ(Point(100, 100), plain[4]);
  const auto grown = Pelgin::GetPolygonBorderPoints(rect, 10);
  EXPECT_EQ(Point(-10, -10), grown[0]);
  EXPECT_EQ(Point(110, 110), grown[4]);
  // Shrinking by 80 makes the sides cross, at 80 and 20, so each border point has to land on the
  // centre; the one-unit spread allows for the high side lying one further out.
  for (const Point& p : Pelgin::GetPolygonBorderPoints(rect, -80))
    EXPECT_TRUE(p.Equal2D(Point(50, 50)) || p.Equal2D(Point(51, 50)) || p.Equal2D(Point(51, 51)) ||
                p.Equal2D(Point(50, 51)))
        << p.x << ", " << p.y;
}

TEST(BuildShape, StampingMarksTheCellsUnderThePolygonInsideTheGrid)
{
  std::unique_ptr<Pelgin::CXMGrid> pGrid(Pelgin::CreateClearedGrid(Corvel::Float32, 6));
  ASSERT_NE(pGrid, nullptr);
  Pelgin::StampPolygon({{0, 0}, {600, 0}, {600, 600}, {0, 600}}, 1.0f, *pGrid, 300, 0);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(x <= 2 && y <= 2 ? 1.0f : 0.0f, pGrid->Get(x, y)) << x << ", " << y;
  // Reaching past every edge of the grid writes only cells on it.
  Pelgin::StampPolygon({{-900, -900}, {9000, -900}, {9000, 9000}, {-900, 9000}}, 2.0f, *pGrid, 300, 100);
  EXPECT_EQ(2.0f, pGrid->Get(0, 0));
  EXPECT_EQ(2.0f, pGrid->Get(5, 5));
}

class ObjectBuildShape : public PlaceWorldTest
{
};

TEST_F(ObjectBuildShape, PlacementDescriptionsHoldAnglesInOneTurn)
{
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000));
  // A full turn is 21600, so -1 becomes 21599 and -21600 comes back as 0; callers never see a
  // negative angle.
  for (auto [nAngle, nExpected] : {std::pair{-1, 21599}, {0, 0}, {-21600, 0}, {5400, 5400}}) {
    pObject->m_angle = int16_t(nAngle);
    EXPECT_EQ(nExpected, Pelgin::GetBuildPlaceDesc(pObject).nAngle) << nAngle;
  }
}

TEST_F(ObjectBuildShape, ClassShapesComeFromTheIdleStatesSurfaces)
{
  Surfaces(Pelgin::stBuild, Square(-300, -200, 300, 200, 0));
  // Longer in x but narrower in y than the build surfaces, and 50 higher, so the octagon's bounds
  // have to take x and the top from here and y and the bottom from the build polygon.
  Surfaces(Pelgin::stWalk, Square(-400, -100, 400, 100, 50));
  const Pelgin::BuildShape shape = Pelgin::GetClassLocalBuildShape(m_pClass);
  EXPECT_EQ(Box(Point(-300, -200, 0), Point(300, 200, 0)), Pelgin::PolygonBounds(shape.build));
  EXPECT_EQ(Box(Point(-400, -100, 50), Point(400, 100, 50)), Pelgin::PolygonBounds(shape.walk));
  // The octagon bounds the build and walk polygons together.
  EXPECT_EQ(Point(-400, -200, 0), shape.octagon.axis.min);
  EXPECT_EQ(Point(400, 200, 50), shape.octagon.axis.max);
  EXPECT_EQ(Box(Point(-300, -200, 0), Point(300, 200, 0)), Pelgin::GetClassBuildBox(m_pClass->m_Name, 0));
  // The cache keeps the first answer.
  Surfaces(Pelgin::stBuild, Square(-900, -900, 900, 900, 0));
  EXPECT_EQ(Box(Point(-300, -200, 0), Point(300, 200, 0)), Pelgin::GetClassBuildBox(m_pClass->m_Name, 0));
  // Without surfaces the class stands on a unit square; without entity it has no shape.
  Pelgin::ClassRecord* pBare = Pelgin::Test::ObjectPools::Class("Bare");
  Pelgin::Entity bare;
  bare.m_States.emplace_back();
  pBare->m_pEntity = &bare;
  // The unit square has no height, unlike the boxes that come from surfaces.
  EXPECT_EQ(Box(Point(0, 0, InvalidZ), Point(1, 1, InvalidZ)), Pelgin::GetClassBuildBox(pBare->m_Name, 0));
  EXPECT_EQ(Box(), Pelgin::GetClassBuildBox(Corvel::StrID("NoSuchClass"), 0));
}

TEST_F(ObjectBuildShape, ObjectShapesAreTurnedMirroredScaledAndMoved)
{
  // The square starts at the origin instead of being centred on it, so that each turn or mirroring
  // moves the box to another side of the position.
  Surfaces(Pelgin::stBuild, Square(0, 0, 600, 300, 0));
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000));
  struct Case
  {
    int16_t nAngle;
    uint16_t uScale;
    bool bMirrored;
    Box box;
  } cases[] = {
      {0, 100, false, Box(Point(3000, 3000, 1000), Point(3600, 3300, 1000))},
      {5400, 100, false, Box(Point(2700, 3000, 1000), Point(3000, 3600, 1000))},
      {0, 50, false, Box(Point(3000, 3000, 1000), Point(3300, 3150, 1000))},
      {0, 100, true, Box(Point(2400, 2700, 1000), Point(3000, 3000, 1000))},
  };
  for (const Case& c : cases) {
    pObject->m_angle = c.nAngle;
    pObject->m_scale = c.uScale;
    pObject->m_gameFlags = c.bMirrored ? Pelgin::gofMirrored : 0;
    EXPECT_EQ(c.box, Pelgin::GetObjectBuildBox(pObject, 0)) << c.nAngle << " " << c.uScale << " " << c.bMirrored;
  }
  // The last case left the object mirrored; the centre below is that of the plain box, 3000 + 600
  // / 2 and 3000 + 300 / 2.
  pObject->m_angle = 0, pObject->m_scale = 100, pObject->m_gameFlags = 0;
  EXPECT_EQ(Point(3300, 3150, 1000), Pelgin::GetObjectBuildCenter(pObject));
  const Pelgin::BuildShape shape = Pelgin::GetObjectBuildShape(Pelgin::GetBuildPlaceDesc(pObject));
  EXPECT_EQ(1000, shape.zMin);
  EXPECT_EQ(1000, shape.zMax);
}

TEST_F(ObjectBuildShape, UnitsStandOnTheirRingAndClassesWithoutEntityOnTheirPosition)
{
  Pelgin::ClassRecord* pUnit = Pelgin::Test::ObjectPools::Class("Unit");
  pUnit->m_pEntity = &m_Entity;
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000), 0, pUnit);
  // The ring of 250 around the position, again one further on the high side: 2750 to 3251.
  EXPECT_EQ(Box(Point(2750, 2750, InvalidZ), Point(3251, 3251, InvalidZ)), Pelgin::GetObjectBuildBox(pObject, 0));
  pUnit->m_nRadius = 40;
  // A class radius of 40 moves the ring out by one, to 251; it does not shrink it to 40.
  EXPECT_EQ(Box(Point(2749, 2749, InvalidZ), Point(3252, 3252, InvalidZ)), Pelgin::GetObjectBuildBox(pObject, 0));

  Pelgin::ClassRecord* pNone = Pelgin::Test::ObjectPools::Class("NoEntity");
  Pelgin::GameObject* pPlain = Place(Point(1500, 2100, 1000), 0, pNone);
  EXPECT_EQ(Box(), Pelgin::GetObjectBuildBox(pPlain, 0));
  // With no box to take the middle of, the centre is the object's own position.
  EXPECT_EQ(Point(1500, 2100, 1000), Pelgin::GetObjectBuildCenter(pPlain));
  const Pelgin::BuildShape shape = Pelgin::GetObjectBuildShape(Pelgin::GetBuildPlaceDesc(pPlain));
  EXPECT_EQ(Octagon::FromPoint(Point(1500, 2100, 1000)).axis, shape.octagon.axis);
}

} // namespace
