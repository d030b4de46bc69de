// Cliff placement: the trace along an edge, the thinning of cliffs of like
// facing, the placed objects' axis and fit to the ground, and the cells
// where no trace may start.
#include "Pelgin/mapgen/mgCliffs.h"

#include <gtest/gtest.h>

#include <vector>

#include "Corvel/core/crRandom.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/grid/gridTestGrids.h"
#include "common/testMapGenWorld.h"

namespace {

using GridTest::GridPtr;

const char* const kCliffs[] = {"Cliffs_01", "Cliffs_02", "Cliffs_03", "Cliffs_04", "Cliffs_05"};

// An edge along row 6 from column 2 to 12 of a 16 x 16 grid: directions 0
// there (-1 elsewhere), anchor marks 1 on rows 6 and 7 and ranking marks 2
// on row 5, for columns 1 to 13.
struct Edge
{
  GridPtr mask = GridTest::Make(Corvel::Float32, 16), dirs = GridTest::Make(Corvel::Float32, 16),
          result = GridTest::Make(Corvel::Float32, 16);
  Edge()
  {
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        bool bEdgeColumn = x >= 1 && x <= 13;
        dirs->Set(x, y, y == 6 && x >= 2 && x <= 12 ? 0.0f : -1.0f);
        mask->Set(x, y, !bEdgeColumn ? 0.0f : y == 5 ? 2.0f : y == 6 || y == 7 ? 1.0f : 0.0f);
      }
  }
  std::vector<int32_t> AnchoredColumns() const
  {
    std::vector<int32_t> columns;
    for (int32_t x = 0; x < 16; ++x)
      if (result->Get(x, 7) == 1.0f)
        columns.push_back(x);
    return columns;
  }
};

class Cliffs : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (const char* pName : kCliffs) {
      world.AddClass(pName);
      // Two outline spots at one height: scale 100, so the next four steps
      // of like facing are passed over.
      world.objects.spots[std::string(pName) + "/Outline"] = {{-100, 0, -400}, {100, 0, -400}};
    }
    random.Seed(7);
  }

  int32_t Place(Edge& edge)
  {
    return Pelgin::PlaceCliffs(world.terrain, &world.objects, random, *edge.mask, *edge.dirs, *edge.result);
  }

  Pelgin::Test::MapGenWorld world{17, 1000};
  Corvel::RandomGenMercenneTwister random;
};

TEST_F(Cliffs, LikeFacingsAreThinnedAndATurnPlacesAtOnce)
{
  Edge straight;
  EXPECT_EQ(Place(straight), 3);
  EXPECT_EQ(straight.AnchoredColumns(), (std::vector<int32_t>{3, 7, 12}));
  for (const auto& cliff : world.objects.placed) {
    EXPECT_EQ(cliff.axis, Corvel::Point(0, 0, 4096)) << "flat ground";
    EXPECT_EQ(cliff.nAngle, 270 * 60) << "facing away from the third point";
    EXPECT_EQ(cliff.nScale, 100);
  }
  // A cell turned by 30 degrees breaks the run: it and the next cell both
  // differ by 30 from the cliff before them.
  world.objects.placed.clear();
  Edge turned;
  turned.dirs->Set(4, 6, 30.0f);
  EXPECT_EQ(Place(turned), 4);
  EXPECT_EQ(turned.AnchoredColumns(), (std::vector<int32_t>{3, 4, 5, 10}));
  EXPECT_EQ(world.objects.placed[1].nAngle, 300 * 60);
}

TEST_F(Cliffs, TopSpotStandsOnTheGroundAndOutlinesSinkBelowIt)
{
  // The ground is at 1000 everywhere. Without a Top spot the outline (at
  // 1300) is nudged five times, then lowered onto the ground: the object
  // ends at 700. A Top spot 500 up puts the object at 2 * 1000 - 1500.
  for (const char* pName : kCliffs)
    world.objects.spots[std::string(pName) + "/Outline"] = {{0, 0, 300}, {0, 50, 300}};
  for (int32_t nTop : {0, 500}) {
    for (const char* pName : kCliffs)
      if (nTop)
        world.objects.spots[std::string(pName) + "/Top"] = {{0, 0, nTop}};
    world.objects.placed.clear();
    Edge edge;
    ASSERT_GT(Place(edge), 0);
    for (const auto& cliff : world.objects.placed)
      EXPECT_EQ(cliff.pos.z, nTop ? 500 : 700) << cliff.cls;
  }
}

TEST_F(Cliffs, NothingToTraceOrNoWayToPlacePlacesNothing)
{
  Edge none;
  none.dirs = GridTest::Make(Corvel::Float32, 16);
  for (int32_t i = 0; i < 256; ++i)
    none.dirs->Set(i % 16, i / 16, -1.0f);
  EXPECT_EQ(Place(none), 0);
  // A traceable cell one in from the border never starts a trace.
  none.dirs->Set(1, 6, 0.0f);
  EXPECT_EQ(Place(none), 0);
  Edge edge;
  EXPECT_EQ(Pelgin::PlaceCliffs(world.terrain, nullptr, random, *edge.mask, *edge.dirs, *edge.result), 0);
  EXPECT_TRUE(edge.AnchoredColumns().empty());
  EXPECT_TRUE(world.objects.placed.empty());
}

} // namespace
