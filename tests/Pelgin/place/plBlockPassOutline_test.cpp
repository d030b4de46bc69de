// Block-pass outlines: the above-ground part of a roof hulled once per
// object, nothing for surfaces on the ground, a full store, a new terrain
// emptying the store, and the build shape of 3D block-pass classes.
#include "Pelgin/place/plBlockPassOutline.h"

#include <gtest/gtest.h>

#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

// Asks for the outlines of block-pass roofs and watches the shared point store behind them. Roof
// gives the test class its surfaces and places an object; Get asks for the outline and copies it
// out. An object refers to its outline by m_blockPassOutline, where 0 means that none is kept, and
// a change of the terrain's serial makes the next request empty the store.
class Outline : public PlaceWorldTest
{
protected:
  // A roof of block-pass surfaces z above the object's feet over -600..600.
  Pelgin::GameObject* Roof(const Point& p, int32_t z)
  {
    Surfaces(Pelgin::stBlockPass, Square(-600, -600, 600, 600, z));
    return Place(p);
  }
  bool Get(Pelgin::GameObject* pObject, std::vector<Point>& out)
  {
    const Point* pFirst = nullptr;
    const Point* pEnd = nullptr;
    if (!Pelgin::GetBlockPassOutline(Terrain(), pObject, pFirst, pEnd))
      return false;
    // The range points into the shared store, which later requests may grow or empty, so the
    // points are copied at once.
    out.assign(pFirst, pEnd);
    return true;
  }
};

TEST_F(Outline, ARoofAboveTheGroundKeepsItsBorder)
{
  Pelgin::GameObject* pObject = Roof(Point(4800, 4800, 1000), 500);
  std::vector<Point> outline;
  ASSERT_TRUE(Get(pObject, outline));
  ASSERT_GE(outline.size(), 4u);
  Box bounds;
  for (const Point& p : outline)
    bounds.AddPoint(p);
  // The roof reaches 600 each way from 4800, so the low side is 4200; the high side is expected at
  // 5401, one past 5400. The box has no height.
  EXPECT_EQ(Box(Point(4200, 4200, InvalidZ), Point(5401, 5401, InvalidZ)), bounds);
  const size_t uStored = Pelgin::GetBlockPassOutlineStore().size();
  ASSERT_TRUE(Get(pObject, outline));
  EXPECT_EQ(uStored, Pelgin::GetBlockPassOutlineStore().size()) << "computed once";
}

TEST_F(Outline, SurfacesOnTheGroundKeepNothing)
{
  Pelgin::GameObject* pObject = Roof(Point(4800, 4800, 1000), 0);
  // The water at 1400 stands above both the ground and the surfaces at 1000; still no outline may
  // come out.
  std::fill_n(Terrain().m_pWaterMap, Terrain().m_nWaterMapWidth * Terrain().m_nWaterMapHeight, uint16_t(1400));
  std::vector<Point> outline;
  EXPECT_FALSE(Get(pObject, outline));
  EXPECT_EQ(0u, pObject->m_blockPassOutline);
}

TEST_F(Outline, AnOutlineThatDoesNotFitIsNotKept)
{
  std::vector<Point> outline;
  // The first request ties the store to this terrain, so that the filling below is not emptied as
  // left over from another one.
  ASSERT_TRUE(Get(Roof(Point(3000, 3000, 1000), 500), outline));
  auto& store = Pelgin::GetBlockPassOutlineStore();
  // Leaves room for two points, fewer than a roof's outline needs. The request must fail whole: no
  // points added and no outline noted on the object.
  store.resize(size_t(Pelgin::kMaxOutlinePoints) - 2, Point(0, 0));
  Pelgin::GameObject* pLast = Place(Point(6000, 6000, 1000));
  EXPECT_FALSE(Get(pLast, outline));
  EXPECT_EQ(0u, pLast->m_blockPassOutline);
  EXPECT_EQ(size_t(Pelgin::kMaxOutlinePoints) - 2, store.size());
}

TEST_F(Outline, ANewTerrainEmptiesTheStoreAndForgetsEveryOutline)
{
  Pelgin::GameObject* pFirst = Roof(Point(3000, 3000, 1000), 500);
  std::vector<Point> outline;
  ASSERT_TRUE(Get(pFirst, outline));
  ASSERT_NE(0u, pFirst->m_blockPassOutline);
  // A different serial is what marks a terrain as new, so the same terrain can play both parts.
  Terrain().m_nSerial += 1000;
  Pelgin::GameObject* pSecond = Place(Point(6000, 6000, 1000));
  ASSERT_TRUE(Get(pSecond, outline));
  EXPECT_EQ(0u, pFirst->m_blockPassOutline);
  // The store holds exactly the second outline, with nothing left of the first.
  EXPECT_EQ(outline.size(), Pelgin::GetBlockPassOutlineStore().size());
}

TEST_F(Outline, ThreeDimensionalBlockPassClassesBuildOnTheirOutline)
{
  Surfaces(Pelgin::stBuild, Square(-300, -300, 300, 300, 0));
  Pelgin::GameObject* pObject = Roof(Point(4800, 4800, 1000), 500);
  EXPECT_EQ(Box(Point(4500, 4500, 1000), Point(5100, 5100, 1000)), Pelgin::GetObjectBuildBox(pObject, 0));
  // The flag is read on each request: the same object moves from its build surfaces, 300 each way,
  // to its roof's outline, 600 each way and without height.
  m_pClass->m_uClassFlags |= Pelgin::cf3DBlockPass;
  EXPECT_EQ(Box(Point(4200, 4200, InvalidZ), Point(5400, 5400, InvalidZ)), Pelgin::GetObjectBuildBox(pObject, 0));
}

} // namespace
