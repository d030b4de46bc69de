// What lies under and around a footprint: terrain types, water within
// reach, surface outlines and the rings the walkable owners are found on.
#include "Pelgin/place/plSurfaceQueries.h"

#include <gtest/gtest.h>

#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/place/plTestWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
namespace TF = Pelgin::TerrainFlattening;

// The helpers write straight into the terrain's maps, so a query sees an edit at once, and edits
// add up within a test until the map is filled again.
class SurfaceQueryWorld : public PlaceWorldTest
{
protected:
  // Visible ground at 0 over the vertices of the world rectangle, with the
  // water at 500 everywhere: wet there, dry elsewhere.
  void Dig(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
  {
    // The bounds are divided down to vertices and both ends are included: y from 5300 to 5500 digs
    // rows 17 and 18, which lie at 5100 and 5400.
    Pelgin::Terrain& t = Terrain();
    std::fill_n(t.m_pWaterMap, t.m_nWaterMapWidth * t.m_nWaterMapHeight, uint16_t(500));
    for (int32_t j = y0 / 300; j <= y1 / 300; ++j)
      for (int32_t i = x0 / 300; i <= x1 / 300; ++i)
        V(i, j) = 0;
  }
  // Returns a reference into the row-major type map, so it can be assigned through. The indices
  // are not checked against the map's size.
  uint8_t& Type(int32_t i, int32_t j) { return Terrain().m_pTypeMap[j * Terrain().m_nTypeMapWidth + i]; }
};

TEST_F(SurfaceQueryWorld, TerrainTypesUnderTheBuildTrianglesWithinTolerance)
{
  // One thin triangle along row 10, columns 10 to 19.
  Pelgin::Entity::Surface s;
  // Placed at (4500, 3000), the triangle spans x from 3050 to 5950 and y from 3050 to 3060, hence
  // ten cells in a single row.
  s.m_Corners[0] = {-1450, 50, 0}, s.m_Corners[1] = {1450, 50, 0}, s.m_Corners[2] = {1450, 60, 0};
  Surfaces(Pelgin::stBuild, {s});
  Pelgin::GameObject* pObject = Place(Point(4500, 3000, 1000));
  std::fill_n(Terrain().m_pTypeMap, Terrain().m_nTypeMapWidth * Terrain().m_nTypeMapHeight, uint8_t(1));
  // This query has to come before the count below, because it leaves the cells it examined in the
  // shared area raster.
  ASSERT_TRUE(Pelgin::IsTerrainTypeUnder(pObject, {1}));
  int32_t nCells = 0;
  TF::GetAreaRaster().ForEachRow([&](const Pelgin::SpanRaster::Row& row) { nCells += row.nMax - row.nMin + 1; });
  ASSERT_EQ(10, nCells);
  // The cases that follow depend on this value: 40 % of foreign cells passes, and exactly 50 %
  // already fails.
  ASSERT_EQ(50, Pelgin::Var::const_::TerrainTypeCheckTolerance);
  for (int32_t i = 10; i < 14; ++i)
    Type(i, 10) = 3;
  EXPECT_TRUE(Pelgin::IsTerrainTypeUnder(pObject, {1})) << "4 of 10 other cells";
  Type(14, 10) = 7;
  EXPECT_FALSE(Pelgin::IsTerrainTypeUnder(pObject, {1})) << "5 of 10";
  // Cells of all listed types count together, in whatever order the list has them: one of type 7,
  // five of type 1 and four of type 3.
  EXPECT_TRUE(Pelgin::IsTerrainTypeUnder(pObject, {7, 1, 3}));
  EXPECT_FALSE(Pelgin::IsTerrainTypeUnder(pObject, {}));
  // Surfaces also resets the surface cache, so the next query can't work from the triangle above.
  Surfaces(Pelgin::stBuild, {});
  EXPECT_FALSE(Pelgin::IsTerrainTypeUnder(pObject, {1, 3, 7})) << "no build surfaces";
}

TEST_F(SurfaceQueryWorld, TypesAtTheMapsFarEdgeAreClipped)
{
  // Squares in the map's last tiles, the type map's last column and row.
  Surfaces(Pelgin::stBuild, Square(-600, -600, 0, 0, 0));
  // The footprint reaches from 8999 to 9599, tiles 29 to 31 of 32. With type 2 all over the map,
  // cells taken from beyond it could spoil the answer.
  Pelgin::GameObject* pObject = Place(Point(9599, 9599, 1000));
  std::fill_n(Terrain().m_pTypeMap, Terrain().m_nTypeMapWidth * Terrain().m_nTypeMapHeight, uint8_t(2));
  EXPECT_TRUE(Pelgin::IsTerrainTypeUnder(pObject, {2}));
}

TEST_F(SurfaceQueryWorld, WaterIsLookedForAlongDirectionsFromTheTopDown)
{
  Surfaces(Pelgin::stBuild, Square(-500, -500, 500, 500, 0));
  Pelgin::GameObject* pObject = Place(Point(4800, 4800, 1000));
  // The footprint's edges are 500 from the centre, at 4300 and 5300. The last rectangle begins at
  // 7800, which is 2500 from the nearest edge and past the reach of 1500.
  struct Case
  {
    const char* pWhere;
    Point a, b; // the wet rectangle
    // A step of 90 looks only along the axes. The spot dug at x 5700 to 6000 and y 5100 to 5400
    // lies between them, and a direction of 30 degrees crosses it.
    int32_t nAngleStep;
    bool bWater;
  } cases[] = {
      {"east", Point(6000, 4500), Point(6600, 5100), 90, true},
      {"north", Point(4500, 6000), Point(5100, 6600), 90, true},
      {"west", Point(3000, 4500), Point(3600, 5100), 90, true},
      {"south", Point(4500, 3000), Point(5100, 3600), 90, true},
      {"30 degrees", Point(5700, 5300), Point(6000, 5500), 90, false},
      {"30 degrees", Point(5700, 5300), Point(6000, 5500), 30, true},
      {"beyond reach", Point(7800, 4500), Point(8400, 5100), 90, false},
  };
  for (const Case& c : cases) {
    // Dig only lowers ground, so the hole of the previous case must be filled first or its water
    // would still be found.
    std::fill_n(Terrain().m_pVisHeightMap, Terrain().m_nHeightMapWidth * Terrain().m_nHeightMapHeight, uint16_t(1000));
    Dig(c.a.x, c.a.y, c.b.x, c.b.y);
    EXPECT_EQ(c.bWater, Pelgin::HasWaterAround(pObject, 1500, 100, c.nAngleStep)) << c.pWhere << " " << c.nAngleStep;
  }
  // A step of zero, in distance or in angle, makes the query answer false instead of searching
  // without advancing.
  EXPECT_FALSE(Pelgin::HasWaterAround(pObject, 1500, 0, 90));
  EXPECT_FALSE(Pelgin::HasWaterAround(pObject, 1500, 100, 0));
}

// Two "Facewater" spots narrow the directions to the arc between them, here
// across direction 0 (350 to 10 degrees) or around north (85 to 95).
TEST_F(SurfaceQueryWorld, FacewaterSpotsNarrowTheDirections)
{
  const Corvel::StrID faceWater("Facewater");
  // Asked before registering, since afterwards the type exists either way. The answer decides
  // whether the test removes it at the end.
  const bool bNewType = Pelgin::GetSpotTypeId(faceWater) < 0;
  const int32_t nType = Pelgin::RegisterSpotType(faceWater);
  Pelgin::Entity::State& state = m_Entity.m_States[0];
  // Ranges are indexed by spot type id, so the vector needs nType + 1 entries before this type's
  // range can be written.
  state.m_SpotTypeRanges.resize(size_t(nType) + 1);
  state.m_SpotTypeRanges[size_t(nType)] = {0, 2};
  m_Entity.m_Spots.resize(2);
  m_Entity.m_Spots[0].m_Name = m_Entity.m_Spots[1].m_Name = faceWater;
  Surfaces(Pelgin::stBuild, Square(-500, -500, 500, 500, 0));
  Pelgin::GameObject* pObject = Place(Point(4800, 4800, 1000));
  struct Case
  {
    // Relative to the object and 400 from it: (394, -69) is at about 350 degrees and (35, 398) at
    // about 85. The arc runs from the first spot to the second.
    Point spots[2];
    Point a, b; // the wet rectangle
    bool bWater;
  } cases[] = {
      {{Point(394, -69, 0), Point(394, 69, 0)}, Point(6000, 4500), Point(6600, 5100), true},
      {{Point(394, -69, 0), Point(394, 69, 0)}, Point(4500, 6000), Point(5100, 6600), false},
      {{Point(35, 398, 0), Point(-35, 398, 0)}, Point(4500, 6000), Point(5100, 6600), true},
      {{Point(35, 398, 0), Point(-35, 398, 0)}, Point(6000, 4500), Point(6600, 5100), false},
      {{Point(35, 398, 0), Point(35, 398, 0)}, Point(4500, 6000), Point(5100, 6600), false}, // no arc
  };
  for (const Case& c : cases) {
    m_Entity.m_Spots[0].m_Pos = c.spots[0];
    m_Entity.m_Spots[1].m_Pos = c.spots[1];
    std::fill_n(Terrain().m_pVisHeightMap, Terrain().m_nHeightMapWidth * Terrain().m_nHeightMapHeight, uint16_t(1000));
    Dig(c.a.x, c.a.y, c.b.x, c.b.y);
    // The last case has water to the north and both spots at 85 degrees. An arc without width
    // leaves no direction to search, rather than all of them.
    EXPECT_EQ(c.bWater, Pelgin::HasWaterAround(pObject, 1500, 100, 90)) << c.spots[0].x << " " << c.a.x;
  }
  // The spot type table is global and outlives the fixture. A type that was there before the test
  // has to stay.
  if (bNewType)
    Pelgin::g_SpotTypes.erase(faceWater);
}

TEST_F(SurfaceQueryWorld, SurfaceOutlinesFollowTheHighestKindOfTheMask)
{
  Surfaces(Pelgin::stBuild, Square(-500, -500, 500, 500, 0));
  Surfaces(Pelgin::stWalk, Square(-100, -100, 100, 100, 0));
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000));
  Pelgin::Polygon poly;
  ASSERT_TRUE(Pelgin::GetRelativeSurfacesPoly(pObject, 0x80, 0, poly));
  Corvel::Box b = Pelgin::PolygonBounds(poly);
  EXPECT_EQ(Point(2500, 2500, 1000), b.min);
  EXPECT_EQ(Point(3500, 3500, 1000), b.max);
  // 0xC4 holds the bits 0x80, 0x40 and 0x04, and the highest one decides. The Walk square would
  // have given 2900 as the minimum.
  ASSERT_TRUE(Pelgin::GetRelativeSurfacesPoly(pObject, 0xC4, 0, poly));
  EXPECT_EQ(Point(2500, 2500, 1000), Pelgin::PolygonBounds(poly).min) << "0xC4 asks for Build";
  // The third argument widens the outline: 100 + 100 = 200 on each side of 3000, with one unit
  // allowed for rounding. The polygon held the Build outline before, so these bounds also show
  // that a call replaces its content.
  ASSERT_TRUE(Pelgin::GetRelativeSurfacesPoly(pObject, 0x04, 100, poly));
  b = Pelgin::PolygonBounds(poly);
  EXPECT_TRUE(b.min.x <= 2801 && b.min.x >= 2799 && b.max.x >= 3199 && b.max.x <= 3201) << b.min.x << " " << b.max.x;
  EXPECT_FALSE(Pelgin::GetRelativeSurfacesPoly(pObject, 0x100, 0, poly)) << "no surfaces of that kind";
  EXPECT_FALSE(Pelgin::GetRelativeSurfacesPoly(pObject, 0, 0, poly));
  // As an int32_t this mask is negative, and the Build bit in it is not enough to get an outline.
  EXPECT_FALSE(Pelgin::GetRelativeSurfacesPoly(pObject, int32_t(0x80000080), 0, poly));
}

TEST_F(SurfaceQueryWorld, InnerRingsStepInwardWhileBothSidesSpan400)
{
  Surfaces(Pelgin::stBuild, Square(-500, -500, 500, 500, 40));
  Pelgin::GameObject* pObject = Place(Point(3000, 3000, 1000));
  Pelgin::Polygon outer, inner;
  Pelgin::GetWalkableRings(Pelgin::GetBuildPlaceDesc(pObject), &outer, &inner, 0);
  ASSERT_FALSE(outer.empty());
  const Corvel::Box o = Pelgin::PolygonBounds(outer);
  EXPECT_EQ(2505, o.min.x) << "grown by -5";
  EXPECT_EQ(3495, o.max.x);
  for (const Point& p : outer)
    ASSERT_EQ(1040, p.z);
  // 990 wide: inset (190 + 401) / 2 = 295 to 400 wide, inset 300 to 0: one ring.
  const Corvel::Box i = Pelgin::PolygonBounds(inner);
  // The inset is taken from the outer ring: 2505 + 295 = 2800 and 3495 - 295 = 3200, exactly the
  // 400 that a side must still span.
  EXPECT_EQ(2800, i.min.x);
  EXPECT_EQ(3200, i.max.x);
  // The outer ring is subdivided, so neighbouring points are at most 100 apart even along a
  // straight side of 990.
  for (size_t k = 1; k < outer.size(); ++k)
    EXPECT_LE(outer[k - 1].Dist2D(outer[k]), 100) << k;
  Pelgin::Polygon none;
  Surfaces(Pelgin::stBuild, Square(-500, -500, 500, 500, InvalidZ));
  // The build shape is kept for the class, and this class was already asked about with heights of
  // 40. Without the reset the new surfaces could go unnoticed.
  Pelgin::ResetClassBuildShapes();
  Pelgin::GetWalkableRings(Pelgin::GetBuildPlaceDesc(Place(Point(6000, 3000, InvalidZ))), &none, nullptr, 0);
  EXPECT_TRUE(none.empty()) << "no heights in the build polygon";
}

} // namespace
