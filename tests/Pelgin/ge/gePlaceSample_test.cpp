// Formation slots pulled onto reached cells, the flood fill's visit, the
// nearby-walker visitor and its records, over a loaded world.
#include "Pelgin/ge/gePlaceSample.h"

#include <gtest/gtest.h>

#include <vector>

#include "Corvel/core/crBitGrid.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/terrain/terTerrain.h"
#include "geObjectLuaTest.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

Point Centre(int32_t x, int32_t y) { return Point(x * 75 + 37, y * 75 + 37, InvalidZ); }

class PlaceSampleTest : public ObjectLuaTest
{
protected:
  // pName is pasted into the script source as the name of a global, so it must be a valid Lua
  // identifier; a name used twice rebinds the global.
  GameObject* At(const char* pName, const Point& p)
  {
    Run((std::string(pName) + " = House:new() " + pName + ":SetPos(point(" + std::to_string(p.x) + ", " +
         std::to_string(p.y) + "))")
            .c_str());
    return Obj(pName);
  }
};

TEST_F(PlaceSampleTest, SlotsArePulledBackOntoReachedCells)
{
  // A grid of 40 x 40 cells with one reached square, cells 5 to 10 each way. The last argument is
  // what the grid reads outside its own cells, here not reached.
  Corvel::BitGrid reached(Point(0, 0, InvalidZ), 40, 40, 0, 0);
  for (int32_t y = 5; y <= 10; ++y)
    for (int32_t x = 5; x <= 10; ++x)
      reached.Set(x, y);
  std::vector<GameObject*> units = {At("a", Point(100, 100)), At("b", Point(3000, 3000))};
  // From the origin in cell (7, 7) the first slot lands in (8, 8), inside the square. The second
  // lies 8 cells east, in (15, 7), and has to come back to (10, 7).
  std::vector<Point> offsets = {Point(75, 75, InvalidZ), Point(8 * 75, 0, InvalidZ)};
  std::vector<Point> positions;
  std::vector<int32_t> distances;
  int32_t nExact = -1;
  Point origin = Centre(7, 7);
  uint32_t uMean = Pelgin::PlaceSampleWork(units, offsets, origin, origin, reached, positions, distances, nExact);
  EXPECT_EQ(nExact, 1);
  EXPECT_EQ(positions[0], origin + Point(75, 75, InvalidZ)) << "a reached target stays";
  EXPECT_EQ(positions[1], Centre(10, 7)) << "pulled back to the first reached cell";
  // The distance runs from the unit to the slot it was finally given, not to the one asked for.
  EXPECT_EQ(distances[1], Point(3000, 3000, InvalidZ).Dist2D(Centre(10, 7)));
  EXPECT_EQ(uMean, uint32_t((distances[0] + distances[1]) / 2));

  // An origin off the reached cells: the slot ends there, unreached, and
  // the unit keeps where it is seen.
  Point away = Centre(30, 30);
  Pelgin::PlaceSampleWork({units[1]}, {Point(0, 75, InvalidZ)}, away, away, reached, positions, distances, nExact);
  EXPECT_TRUE(positions[0].Equal2D(Point(3000, 3000, InvalidZ))) << "where it stands on the ground";
  EXPECT_EQ(nExact, 0);
  // The unit already stands on its slot, so its distance is 0.
  EXPECT_EQ(Pelgin::PlaceSampleWork({units[0]}, {Point(0, 0, 0)}, Point(100, 100, InvalidZ), Point(100, 100, 0),
                                    reached, positions, distances, nExact),
            1u)
      << "a mean of 0 reads as 1";
}

TEST_F(PlaceSampleTest, TheFloodFillVisitMarksEveryCellAndQueuesOnlyPassableOnes)
{
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  t.m_pLandPassMap->Fill(true);
  for (int32_t y = 0; y < 128; ++y)
    t.m_pLandPassMap->SetBit(20, uint32_t(y), false);
  // Both grids cover cells 10 to 29 and take absolute cell coordinates. The border value 1 of
  // visited keeps the fill inside: a neighbour outside the grid already counts as seen.
  Corvel::BitGrid visited(Point(10, 10, InvalidZ), 20, 20, 0, 1), reached(Point(10, 10, InvalidZ), 20, 20, 0, 0);
  std::vector<Point> queue = {Point(15, 15, InvalidZ)};
  // The start is marked by hand; otherwise its first neighbour would queue it again and the count
  // would be 201.
  visited.Set(15, 15);
  // The queue grows inside the loop, so size() is read on each pass, and the cell is copied
  // because a push may move the vector's storage.
  for (size_t i = 0; i < queue.size(); ++i) {
    Point c = queue[i];
    reached.Set(c.x, c.y);
    for (Point n : {Point(c.x, c.y - 1), Point(c.x + 1, c.y), Point(c.x, c.y + 1), Point(c.x - 1, c.y)})
      Pelgin::FloodFillVisitCell(t, n, visited, queue, 0);
  }
  EXPECT_EQ(queue.size(), 10u * 20u) << "columns 10..19 of the grid, the wall at 20 stops it";
  EXPECT_EQ(visited.GetBit(20, 15), 1) << "a blocked cell is marked visited all the same";
  EXPECT_EQ(reached.GetBit(21, 15), 0);
  queue.clear();
  Pelgin::FloodFillVisitCell(t, Point(5, 5, InvalidZ), visited, queue, 0);
  EXPECT_TRUE(queue.empty()) << "outside the grid reads as visited";
}

// Stands in for a path: the next waypoint only.
struct OnePointPath : Pelgin::IObjectPath
{
  Point next;
  explicit OnePointPath(const Point& p) : next(p) {}
  void SetObject(GameObject*) override {}
  // A look ahead other than 0 fails, though out is written in that case too.
  bool GetWaypoint(int32_t nAhead, Point& out) const override
  {
    out = next;
    return nAhead == 0;
  }
};

TEST_F(PlaceSampleTest, NearbyWalkersFillAtMostTheTableAndNeverTheWalker)
{
  std::vector<GameObject*> walkers;
  // The walkers stand at x 1000 to 1400, well within the radius of 2000. With the walker itself
  // left out 40 candidates remain, enough to fill the table.
  for (int i = 0; i < 41; ++i) {
    GameObject* p = At(("w" + std::to_string(i)).c_str(), Point(1000 + 10 * i, 1000));
    p->SetEnumFlags(Pelgin::efPathExecObstacle);
    walkers.push_back(p);
  }
  GameObject* pSelf = walkers[0];
  Pelgin::NearbyAgentTable& table = Pelgin::GetNearbyAgents();
  // The table is one shared object and the visitor adds to its count, so the count is cleared
  // before each enumeration.
  table.nCount = 0;
  Pelgin::EnumNearbyAgents visitor(500, &pSelf);
  m_pRealm->GetMap()->EnumObjects(Point(1200, 1000, InvalidZ), 2000, visitor);
  EXPECT_EQ(table.nCount, Pelgin::kMaxNearbyAgents);
  for (int i = 0; i < table.nCount; ++i)
    EXPECT_NE(table.agents[i].pObject, pSelf);

  // The class radius for an object without its own extension record; a
  // running move and a path.
  Pelgin::Test::ObjectPools::Class("House")->m_nRadius = 120;
  Pelgin::NearbyAgent record;
  Pelgin::FillNearbyAgent(walkers[2], record, 500);
  EXPECT_EQ(record.nRadius, 120);
  EXPECT_EQ(record.interpStep, Point(0, 0, InvalidZ));
  GameObject* p = walkers[1];
  // The move covers 1000 units in 1000 ms from time 0, so at time 0 the position is still x = 1010
  // and a step of 500 ms covers 500 units.
  p->SetPos(Point(2010, 1000, InvalidZ), 0, 1000);
  Pelgin::FillNearbyAgent(p, record, 500);
  EXPECT_TRUE(record.pos.Equal2D(Point(1010, 1000, InvalidZ)));
  EXPECT_EQ(record.interpStep, Point(500, 0, InvalidZ)) << "half the way left in half the time";
  EXPECT_EQ(record.pathStep, record.interpStep) << "without a path, the move";
  p->SetMovementWord(Pelgin::mvSpeed, 400);
  p->SetPath(new OnePointPath(Point(1010, 5000, InvalidZ)));
  Pelgin::FillNearbyAgent(p, record, 500);
  // A speed of 400 over 500 ms gives 200 units, directed at the waypoint straight along y.
  EXPECT_EQ(record.pathStep, Point(0, 200, InvalidZ));
  EXPECT_EQ(record.nRadius, 0) << "the radius of its own extension record";
}

// The short record the movement step collects of the others holds what the
// full one holds in x and y, for walkers standing, moving, mid-way and done.
TEST_F(PlaceSampleTest, ObstacleRecordsMatchFullRecordsInThePlane)
{
  Pelgin::Test::ObjectPools::Class("House")->m_nRadius = 70;
  std::vector<GameObject*> walkers;
  for (int i = 0; i < 4; ++i) {
    walkers.push_back(At(("o" + std::to_string(i)).c_str(), Point(2000 + 300 * i, 2000)));
    walkers.back()->SetEnumFlags(Pelgin::efPathExecObstacle);
  }
  walkers[1]->SetPos(Point(2300, 2900, InvalidZ), 0, 1000);     // moving, not begun
  // At time 0 the move has run 400 of its 1000 ms, so the position is (3000, 1600).
  walkers[2]->SetPos(Point(3600, 1000, InvalidZ), -400, 1000);  // moving, 40 % done
  walkers[3]->SetPos(Point(2900, 2000, 50), -2000, 1000);       // arrived, with a height
  walkers[3]->SetMovementWord(Pelgin::mvSpeed, 400);
  walkers[3]->SetPath(new OnePointPath(Point(1010, 5000, InvalidZ)));
  // pathStep is left out of the comparison: the short record is held to object, position, radius
  // and move, and its z must stay invalid.
  auto Same = [](const Pelgin::NearbyAgent& full, const Pelgin::NearbyAgent& part) {
    return full.pObject == part.pObject && full.pos.Equal2D(part.pos) && part.pos.z == InvalidZ &&
           full.nRadius == part.nRadius && full.interpStep.Equal2D(part.interpStep);
  };
  for (GameObject* p : walkers) {
    Pelgin::NearbyAgent full, part;
    Pelgin::FillNearbyAgent(p, full, 500);
    Pelgin::FillNearbyObstacle(p, part, 500);
    EXPECT_TRUE(Same(full, part)) << p->m_pos.x;
  }
  // The visitor fills the same records either way, in the same order.
  GameObject* pSelf = walkers[0];
  Pelgin::NearbyAgentTable& table = Pelgin::GetNearbyAgents();
  std::vector<Pelgin::NearbyAgent> full;
  for (bool bFull : {true, false}) {
    table.nCount = 0;
    Pelgin::EnumNearbyAgents visitor(500, &pSelf, bFull);
    m_pRealm->GetMap()->EnumObjects(Point(2000, 2000, InvalidZ), Point(3000, 2000, InvalidZ), 1500, visitor);
    if (bFull) {
      // Copied, because the second pass writes over the same table.
      full.assign(table.agents, table.agents + table.nCount);
      continue;
    }
    // A hard stop, since the loop below indexes full with the table's positions.
    ASSERT_EQ(size_t(table.nCount), full.size());
    EXPECT_EQ(table.nCount, 3);
    for (int i = 0; i < table.nCount; ++i)
      EXPECT_TRUE(Same(full[size_t(i)], table.agents[i])) << i;
  }
}

} // namespace
