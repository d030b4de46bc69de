// What scripts do with a placed object's surfaces (pass grids, the realm's
// box change, painted terrain types) and the water passability tests,
// called as scripts call them.
#include "Pelgin/ge/geEntitySurfacesLua.h"

#include <gtest/gtest.h>

#include "Pelgin/surfaces/srfSurfacesGrids.h"
#include "common/testSurfaceWorld.h"

using Corvel::Box;
using Corvel::Point;

namespace {

constexpr int32_t kCell = Pelgin::Terrain::kPassTile;

// Tests share one object named pad whose surfaces are set first and which is then placed, as the
// scripts address it by that name.
class ObjectSurfaceFunctions : public SurfaceWorldTest
{
protected:
  // A square of terrain surface, 1200 wide, at the object's feet.
  void TerrainSquare()
  {
    // Two triangles meeting along the diagonal fill the square.
    AddSurfaces(Pelgin::stTerrain, {Triangle({-600, -600, 0}, {600, -600, 0}, {600, 600, 0}),
                                    Triangle({-600, -600, 0}, {600, 600, 0}, {-600, 600, 0})});
  }
  uint8_t PaintedType(int32_t x, int32_t y)
  {
    Pelgin::Terrain& t = Terrain();
    // Reads the visible type map, stored row by row in tiles 300 wide. The base types stay in
    // m_pTypeMap, which painting is checked against.
    return t.m_pVisTypeMap[(y / 300) * t.m_nTypeMapWidth + x / 300];
  }
  bool Land(int32_t x, int32_t y) { return Terrain().IsPassable(Point(x, y), 1); }
};

} // namespace

TEST_F(ObjectSurfaceFunctions, SharedFunctionsAreMethodsTooAndObjectOnesOnlyMethods)
{
  // Equality here means the global and the method are the same function value; Eval joins several
  // results with a bar.
  EXPECT_EQ(Eval("g_CObjectFuncs.IsPassableOnWater == IsPassableOnWater, "
                 "g_CObjectFuncs.GetSurfacesRadius == GetSurfacesRadius"),
            "true|true");
  EXPECT_EQ(Eval("type(g_CObjectFuncs.ApplySurfaces), type(g_CObjectFuncs.RestoreTerrainTexture), ApplySurfaces"),
            "function|function|nil");
}

TEST_F(ObjectSurfaceFunctions, WaterLinesSkipTheirFirstCellAndStopAtTheFirstDryOne)
{
  // Row 10: water in cells 10..20, cell 21 forced passable, land elsewhere.
  Pelgin::Terrain& t = Terrain();
  for (uint32_t x = 10; x <= 20; ++x)
    t.m_pWaterPassMap->SetBit(x, 10, true);
  // Forced passable counts as passable on water even though the cell has no water bit.
  t.m_pForcePassMap->SetBit(21, 10, true);
  // Cells are 75 wide, so y 760 lies in row 10 (750 to 824) and x lies 5 past the cell's left
  // edge.
  auto at = [](int32_t nCell) { return "point(" + std::to_string(nCell * kCell + 5) + ", 760)"; };
  struct Case
  {
    // A blocked line also returns the centre of the cell that stopped it. From 15 to 25 the water
    // ends at 20, 21 is forced, and 22 stops the line: 22 * 75 + 37 = 1687. From 30 to (2260, 800)
    // the line never leaves its dry first cell, so it passes. Going down column 12, row 11 stops
    // it at (937, 862).
    std::string call, expected;
  } cases[] = {
      {"IsPassableOnWater(" + at(12) + ")", "true"},
      {"IsPassableOnWater(" + at(21) + ")", "true"},
      {"IsPassableOnWater(" + at(30) + ")", "false"},
      {"IsPassableOnWater(point(-5000, 760))", "false"},
      {"LinePassableOnWater(" + at(9) + ", " + at(21) + ")", "true"},
      {"LinePassableOnWater(" + at(15) + ", " + at(25) + ")", "false|(1687, 787)"},
      {"LinePassableOnWater(" + at(30) + ", point(2260, 800))", "true"},
      {"LinePassableOnWater(" + at(12) + ", point(900, 2000))", "false|(937, 862)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.call), c.expected) << c.call;
  EXPECT_EQ(ConsoleText(), "");
  // With no current realm both functions answer false and report to the console, where the point
  // off the map above gave false silently.
  Pelgin::SetCurrentRealm(nullptr);
  EXPECT_EQ(Eval("IsPassableOnWater(" + at(12) + "), LinePassableOnWater(" + at(12) + ", " + at(13) + ")"),
            "false|false");
  std::string report = ConsoleText();
  EXPECT_NE(report.find("Pelgin::l_IsPassableOnWater: "), std::string::npos);
  EXPECT_NE(report.find("Pelgin::l_LinePassableOnWater: "), std::string::npos);
}

TEST_F(ObjectSurfaceFunctions, TerrainTypesArePaintedUnderSurfacesAndRestored)
{
  TerrainSquare();
  Place("pad", Point(4800, 4800, 1000));
  uint8_t uBase = Terrain().m_pTypeMap[16 * Terrain().m_nTypeMapWidth + 16];
  // Makes the visible type equal the base type first, so uBase is a known value both before
  // painting and after restoring.
  Terrain().m_pVisTypeMap[16 * Terrain().m_nTypeMapWidth + 16] = uBase;
  EXPECT_EQ(Eval("g_CObjectFuncs.SetSurfacesTerrainType(pad, 0, 7)"), "");
  EXPECT_EQ(PaintedType(4900, 4900), uBase) << "mask 0 paints nothing";
  EXPECT_EQ(Eval("g_CObjectFuncs.SetSurfacesTerrainType(pad, EntitySurfaces.Terrain, 7)"), "");
  EXPECT_EQ(PaintedType(4900, 4900), 7);
  // The pad covers 4200 to 5400 on both axes, so y 3000 is well outside.
  EXPECT_EQ(PaintedType(4900, 3000), uBase) << "beyond the square";
  EXPECT_EQ(Eval("g_CObjectFuncs.RestoreTerrainTexture(pad)"), "");
  EXPECT_EQ(PaintedType(4900, 4900), uBase);
  // A first argument that is no object yields nil and a console report.
  EXPECT_EQ(Eval("g_CObjectFuncs.SetSurfacesTerrainType(false, 64, 7), g_CObjectFuncs.RestoreTerrainTexture(7)"),
            "nil|nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_RestoreTerrainTexture: "), std::string::npos);
}

TEST_F(ObjectSurfaceFunctions, TheTerrainBoxIsWhatPaintingMarksChanged)
{
  TerrainSquare();
  Pelgin::GameObject* pPad = Place("pad", Point(4800, 4800, 1000));
  Box box = Pelgin::GetObjectTerrainBox(pPad);
  // The square's edge at 4800 - 600 = 4200 is widened by one 300 tile below, and by two above the
  // far edge at 5400. The box carries no height.
  EXPECT_EQ(box.min, Point(4200 - 300, 4200 - 300, Corvel::InvalidZ));
  EXPECT_EQ(box.max, Point(5400 + 600, 5400 + 600, Corvel::InvalidZ));
  Terrain().InvalidateAll();
  Box dirty;
  // Takes away what InvalidateAll marked, so the second call returns only what the painting
  // changed.
  Terrain().TakeDirtyTypes(dirty);
  Eval("g_CObjectFuncs.SetSurfacesTerrainType(pad, 64, 3)");
  Terrain().TakeDirtyTypes(dirty);
  // Height is compared with itself, so only x and y count.
  EXPECT_EQ(dirty.min, Point(box.min.x, box.min.y, dirty.min.z));
  EXPECT_EQ(dirty.max, Point(box.max.x, box.max.y, dirty.max.z));
  m_Entity.m_States[0].m_pSurfaces.reset();
  // The cache may still hold the removed surfaces, so it is reset before asking for the box again.
  Pelgin::SurfacesCache::Reset();
  EXPECT_TRUE(Pelgin::GetObjectTerrainBox(pPad).IsEmpty());
}

TEST_F(ObjectSurfaceFunctions, AppliedSurfacesCloseLandAndInvalidationReachesTheBatch)
{
  AddSurfaces(Pelgin::stBlockPass, {Triangle({-600, -600, 0}, {600, -600, 0}, {600, 600, 0}),
                                    Triangle({-600, -600, 0}, {600, 600, 0}, {-600, 600, 0})});
  Place("pad", Point(4800, 4800, 1000), Pelgin::efBlockPass);
  Terrain().UpdatePassability(Terrain().GetMapBox());
  // Placing the object and updating passability leave the land open; closing it takes the
  // ApplySurfaces call below.
  ASSERT_TRUE(Land(4800, 4800));
  EXPECT_EQ(Eval("g_CObjectFuncs.ApplySurfaces(pad)"), "");
  EXPECT_FALSE(Land(4800, 4800));
  EXPECT_TRUE(Land(3000, 3000));

  // While a batch is open, invalidations gather in the pending box and mask, so they are read
  // before closing. CloseBatch takes back the state that OpenBatch returned.
  bool bWasOpen = m_pRealm->OpenBatch();
  Eval("g_CObjectFuncs.InvalidateSurfaces(pad)");
  Box plain = m_pRealm->GetPendingBox();
  EXPECT_NE(m_pRealm->GetPendingMask() & Pelgin::esBlockPass, 0u);
  m_pRealm->CloseBatch(bWasOpen);
  bWasOpen = m_pRealm->OpenBatch();
  // The optional point widens the box by its amounts on either side, 100 here.
  Eval("g_CObjectFuncs.InvalidateSurfaces(pad, point(100, 100, 0))");
  Box grown = m_pRealm->GetPendingBox();
  m_pRealm->CloseBatch(bWasOpen);
  EXPECT_EQ(grown.min.x, plain.min.x - 100);
  EXPECT_EQ(grown.max.y, plain.max.y + 100);
  // A string is not an object and neither is a missing argument; the first function then answers
  // 0, the second false.
  EXPECT_EQ(Eval("g_CObjectFuncs.InvalidateSurfaces('pad'), g_CObjectFuncs.ApplySurfaces()"), "0|false");
}
