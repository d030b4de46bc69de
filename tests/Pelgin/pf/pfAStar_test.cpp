// The A* pathfinder over a bare 32 x 40 pass grid: routes around walls,
// starts in walls, partial routes, cheap answers, straightening, live paths.
#include "Pelgin/pf/pfAStar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "Corvel/mem/memAlloc.h"
#include "Pelgin/pf/pfStraightLine.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testBlocks.h"
#include "common/testPathWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::IPath;
using Pelgin::PassCell;

Point Centre(int32_t x, int32_t y) { return Pelgin::PassCellToPoint({x, y}); }

std::string Text(const IPath* pPath)
{
  if (!pPath)
    return "none";
  std::string text;
  for (int32_t i = 0; i < pPath->GetPointCount(); ++i) {
    Point p = pPath->GetPoint(i);
    text += (text.empty() ? "" : " ") + std::to_string(p.x) + "," + std::to_string(p.y);
  }
  return text + (pPath->IsPartial() ? " partial" : "");
}

class AStarTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Pelgin::Test::MakeBarePassGrid(m_Terrain, m_Settings));
    m_Settings.profiles[1] = Pelgin::PathfindProfile{0, 1, 1, 2, false, false, false, 9, 200};
    m_pPathfinder = std::make_unique<Pelgin::AStarPathfinder>(&m_Terrain, &m_Settings, nullptr);
  }

  void Block(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
  {
    Pelgin::Test::BlockLandCells(m_Terrain, x0, y0, x1, y1);
  }

  std::unique_ptr<IPath> Find(const Point& from, const Point& to, int32_t nProfile = 0)
  {
    return std::unique_ptr<IPath>(m_pPathfinder->FindPath(from, &to, &to + 1, 0, nProfile));
  }

  Pelgin::Terrain m_Terrain;
  Pelgin::PathfindSettings m_Settings;
  std::unique_ptr<Pelgin::AStarPathfinder> m_pPathfinder;
};

// The corners sit beside the wall's end and every leg is a clear cell line,
// walked from its destination end as the straightening walks it.
TEST_F(AStarTest, RouteAroundAWallEndTurnsBesideItAndRepeats)
{
  Block(10, 0, 10, 29);
  const Point from(Centre(5, 20)), to(Centre(15, 20));
  std::unique_ptr<IPath> first = Find(from, to);
  ASSERT_NE(first, nullptr);
  const int32_t n = first->GetPointCount();
  ASSERT_GE(n, 3) << Text(first.get());
  ASSERT_LE(n, 4) << Text(first.get());
  EXPECT_EQ(first->GetPoint(0), from);
  EXPECT_EQ(first->GetPoint(n - 1), to);
  EXPECT_FALSE(first->IsPartial());
  for (int32_t i = 1; i + 1 < n; ++i)
    EXPECT_LE(Pelgin::ChebyshevCells(Pelgin::PointToPassCell(first->GetPoint(i)), {10, 30}), 1) << Text(first.get());
  for (int32_t i = 0; i + 1 < n; ++i)
    EXPECT_TRUE(Pelgin::IsPassLineClear(m_Terrain, 1, Pelgin::PointToPassCell(first->GetPoint(i + 1)),
                                        Pelgin::PointToPassCell(first->GetPoint(i)), nullptr))
        << Text(first.get());
  EXPECT_LE(m_pPathfinder->GetStats().uPops, 5000u);
  std::unique_ptr<IPath> second = Find(from, to);
  EXPECT_EQ(Text(second.get()), Text(first.get()));
}

TEST_F(AStarTest, AnImpassableStartEndsAtTheExactStart)
{
  Block(10, 0, 10, 29);
  const Point from(10 * 75 + 20, 300, InvalidZ), to(1530, 420, InvalidZ);
  std::unique_ptr<IPath> path = Find(from, to);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetPoint(0), from) << Text(path.get());
  EXPECT_EQ(path->GetPoint(path->GetPointCount() - 1), to);
}

TEST_F(AStarTest, RequestsWithoutARoute)
{
  Block(10, 0, 10, 29);
  const Point from(400, 400, InvalidZ), to(1530, 420, InvalidZ);
  EXPECT_EQ(Find(from, to, 1), nullptr);                                 // depth 0
  EXPECT_EQ(Find(Point(-5, 400, InvalidZ), to), nullptr);                // start off the map
  EXPECT_EQ(Find(from, Point(99999, 400, InvalidZ)), nullptr);           // no destination on the map
  EXPECT_EQ(m_pPathfinder->FindPath(from, &to, &to, 0, 0), nullptr);    // empty range
  EXPECT_EQ(Find(from, to, 5), nullptr);                                 // a profile never read
}

TEST_F(AStarTest, AnEnclosedGoalGivesAPartialPathToTheNearestCell)
{
  Block(24, 29, 30, 29);
  Block(24, 35, 30, 35);
  Block(24, 29, 24, 35);
  Block(30, 29, 30, 35);
  const Point from(400, 400, InvalidZ), to(Centre(27, 32));
  std::unique_ptr<IPath> path = Find(from, to);
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->IsPartial());
  PassCell end = Pelgin::PointToPassCell(path->GetPoint(path->GetPointCount() - 1));
  EXPECT_LE(Pelgin::ChebyshevCells(end, {27, 32}), 4) << Text(path.get());
  EXPECT_TRUE(m_Terrain.IsPassableCell(end.x, end.y, 1));
}

// Road cells cost half as much to cross, but a road farther from an
// unreachable goal is no nearer to it: the partial route ends where the
// reachable ground comes closest, not on the road (a Worker sent onto an
// island walked off to a House's doorstep).
TEST_F(AStarTest, APartialPathEndsNearestTheGoalNotOnACheaperRoad)
{
  Block(10, 0, 10, 39);
  for (uint32_t y = 18; y <= 22; ++y)
    m_Terrain.m_pRoadMap->SetBit(0, y, true);
  const Point from(Centre(5, 5)), to(Centre(24, 20));
  for (const bool bRanged : {false, true}) {
    std::unique_ptr<IPath> path(bRanged ? m_pPathfinder->FindPath(from, to, 0, 0, 300, 0, 50)
                                        : m_pPathfinder->FindPath(from, &to, &to + 1, 0, 0));
    ASSERT_NE(path, nullptr) << bRanged;
    EXPECT_TRUE(path->IsPartial()) << bRanged;
    PassCell end = Pelgin::PointToPassCell(path->GetPoint(path->GetPointCount() - 1));
    EXPECT_EQ(end.x, 9) << bRanged << ": " << Text(path.get());
    EXPECT_LE(std::abs(end.y - 20), 2) << bRanged << ": " << Text(path.get());
  }
}

TEST_F(AStarTest, CheapAnswers)
{
  const Point from(400, 400, InvalidZ);
  // A near destination in a straight line: the segment itself.
  EXPECT_EQ(Text(Find(from, Point(900, 700, InvalidZ)).get()), "400,400 900,700");
  // In the start cell: the start alone.
  EXPECT_EQ(Text(Find(from, Point(400, 400, 7)).get()), "400,400");
  // Already within the range: the start alone.
  std::unique_ptr<IPath> ranged(m_pPathfinder->FindPath(from, Point(700, 400, InvalidZ), 0, 0, 500, 100, 50));
  EXPECT_EQ(Text(ranged.get()), "400,400");
}

TEST_F(AStarTest, RangeRequestEndsOnTheRing)
{
  Block(10, 0, 10, 29);
  const Point from(400, 400, InvalidZ), goal(Centre(20, 5));
  std::unique_ptr<IPath> path(m_pPathfinder->FindPath(from, goal, 0, 0, 300, 150, 50));
  ASSERT_NE(path, nullptr);
  EXPECT_FALSE(path->IsPartial()) << Text(path.get());
  int32_t d = path->GetPoint(path->GetPointCount() - 1).Dist2D(goal);
  EXPECT_GE(d, 150) << Text(path.get());
  EXPECT_LE(d, 300) << Text(path.get());
}

// A pathfinder whose open list starts with no room grows it in the middle
// of its searches; the entries moved must come out in the same order, so the
// answers match those of a pathfinder that never grows.
TEST_F(AStarTest, AnOpenListGrownMidSearchGivesTheSameAnswers)
{
  Block(10, 0, 10, 29);
  Block(24, 29, 30, 29);
  Block(24, 35, 30, 35);
  Block(24, 29, 24, 35);
  Block(30, 29, 30, 35);
  Pelgin::PathfindSettings small = m_Settings;
  small.nPqInitSize = 0;
  Pelgin::AStarPathfinder grown(&m_Terrain, &small, nullptr);
  const Point from(400, 400, InvalidZ);
  struct Case
  {
    Point to;
    int32_t nMax, nMin;
  };
  const Case cases[] = {{Centre(15, 20), 0, 0}, {Centre(27, 32), 0, 0}, {Centre(31, 39), 0, 0},
                        {Centre(20, 5), 300, 150}, {Centre(28, 2), 0, 0}};
  for (const Case& c : cases) {
    std::unique_ptr<IPath> expected(m_pPathfinder->FindPath(from, c.to, 0, 0, c.nMax, c.nMin, 50));
    const uint32_t uPushes = m_pPathfinder->GetStats().uPushes;
    std::unique_ptr<IPath> got(grown.FindPath(from, c.to, 0, 0, c.nMax, c.nMin, 50));
    EXPECT_EQ(Text(got.get()), Text(expected.get())) << c.to.x << "," << c.to.y;
    EXPECT_EQ(grown.GetStats().uPushes, uPushes);
  }
  EXPECT_GT(grown.GetStats().uPushes, 0u);
}

// Only a minimum, the start near the destination: the walk leads straight
// out to just past the minimum, never onto the destination.
TEST_F(AStarTest, MinimumOnlyRequestEndsOutsideTheMinimum)
{
  struct Case
  {
    Point from, goal;
    int32_t nMin, nExpected;  // the end's distance from the goal, -1: any not inside the minimum
  };
  const Case cases[] = {
      {Point(787, 787, InvalidZ), Point(937, 787, InvalidZ), 600, 601},
      {Point(787, 787, InvalidZ), Point(937, 937, InvalidZ), 600, -1},
      {Point(1200, 900, InvalidZ), Point(1250, 900, InvalidZ), 300, 301},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IPath> path(m_pPathfinder->FindPath(c.from, c.goal, 0, 0, 0, c.nMin, 50));
    ASSERT_NE(path, nullptr);
    SCOPED_TRACE(Text(path.get()));
    EXPECT_FALSE(path->IsPartial());
    EXPECT_EQ(path->GetPoint(0), c.from);
    int32_t d = path->GetPoint(path->GetPointCount() - 1).Dist2D(c.goal);
    if (c.nExpected >= 0) {
      EXPECT_EQ(d, c.nExpected);
    } else {
      EXPECT_GE(d, c.nMin);
    }
  }
}

// Counts what this thread allocates while it is the process's allocator.
class CountingAllocator : public Corvel::CStdAllocator
{
public:
  CountingAllocator() : m_pOld(Corvel::GlobalAllocator), m_Owner(std::this_thread::get_id())
  {
    Corvel::GlobalAllocator = this;
  }
  ~CountingAllocator() override { Corvel::GlobalAllocator = m_pOld; }
  void* Alloc(uint32_t uSize) override
  {
    if (std::this_thread::get_id() == m_Owner)
      ++m_nCount;
    return CStdAllocator::Alloc(uSize);
  }
  int32_t Count() const { return m_nCount; }

private:
  Corvel::IAllocator* m_pOld;
  std::thread::id m_Owner;
  int32_t m_nCount = 0;
};

// Once paths were made and destroyed, a search and a re-plan of a kept path
// reuse their storage: nothing is allocated, and the route is the same.
TEST_F(AStarTest, SettledRequestsAndReplansAllocateNothing)
{
  Block(10, 0, 10, 29);
  const Point from(400, 400, InvalidZ), to(1530, 420, InvalidZ);
  std::string route;
  {
    std::unique_ptr<IPath> first = Find(from, to), second = Find(from, to);
    route = Text(first.get());
  }
  std::unique_ptr<IPath> path;
  int32_t nFind = -1, nReplan = -1;
  {
    CountingAllocator counter;
    path = Find(from, to);
    nFind = counter.Count();
  }
  EXPECT_EQ(nFind, 0);
  EXPECT_EQ(Text(path.get()), route);
  {
    CountingAllocator counter;
    path->Repath(from);
    nReplan = counter.Count();
  }
  EXPECT_EQ(nReplan, 0);
  EXPECT_EQ(Text(path.get()), route);
}

TEST_F(AStarTest, StraighteningKeepsCornersWhereTheRoadClassChanges)
{
  m_Settings.SelectProfile(0, &m_Terrain);
  std::vector<PassCell> cells;
  for (int32_t x = 10; x >= 0; --x)
    cells.push_back({x, 5});
  std::vector<PassCell> straight = cells;
  m_pPathfinder->SimplifyCellPath(straight);
  EXPECT_EQ(straight, (std::vector<PassCell>{{10, 5}, {0, 5}}));
  for (int32_t x = 0; x <= 4; ++x)
    m_Terrain.m_pRoadMap->SetBit(uint32_t(x), 5, true);
  std::vector<PassCell> mixed = cells;
  m_pPathfinder->SimplifyCellPath(mixed);
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed.front(), (PassCell{10, 5}));
  EXPECT_EQ(mixed.back(), (PassCell{0, 5}));
  EXPECT_TRUE(mixed[1].x == 4 || mixed[1].x == 5) << mixed[1].x;
  std::vector<PassCell> one = {{3, 3}};
  m_pPathfinder->SimplifyCellPath(one);
  EXPECT_EQ(one.size(), 1u);
}

TEST_F(AStarTest, BoxChangesMarkOnlyLivePathsTheyCross)
{
  Block(10, 0, 10, 29);
  std::unique_ptr<IPath> path = Find(Point(400, 400, InvalidZ), Point(1530, 420, InvalidZ));
  std::unique_ptr<IPath> other = Find(Point(400, 2800, InvalidZ), Point(900, 2800, InvalidZ));
  ASSERT_NE(path, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(m_pPathfinder->GetLivePaths().Count(), 2);
  const Point p(400, 400, InvalidZ);
  m_pPathfinder->OnBoxChanged(Corvel::Box(p, p));                                         // empty
  m_pPathfinder->OnBoxChanged(Corvel::Box(Point(500, 500, 0), Point(400, 600, 0)));       // inverted
  EXPECT_FALSE(path->NeedsRepath());
  m_pPathfinder->OnBoxChanged(Corvel::Box(Point(350, 350, InvalidZ), Point(450, 450, InvalidZ)));
  EXPECT_TRUE(path->NeedsRepath());
  EXPECT_FALSE(other->NeedsRepath());
  other.reset();
  EXPECT_EQ(m_pPathfinder->GetLivePaths().Count(), 1);
  const int32_t nPoints = path->GetPointCount();
  m_pPathfinder.reset();  // the path outlives its pathfinder
  EXPECT_EQ(path->GetPointCount(), nPoints);
}

// The tester is written as a null reference; a live path that no one else
// owns waits on the list for an owner.
TEST_F(AStarTest, SaveFormWritesNoTesterAndKeepsOwnerlessPathsWaiting)
{
  Pelgin::StraightLinePF tester;
  m_pPathfinder->SetTester(&tester);
  const Point from(400, 400, InvalidZ), to(900, 700, InvalidZ);
  std::unique_ptr<IPath> path = Find(from, to);
  ASSERT_NE(path, nullptr);
  auto block = Corvel::Test::NewMem();
  Corvel::RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  Corvel::IPersistent* pObject = m_pPathfinder.get();
  ASSERT_EQ(writer->PersistObject(pObject), nullptr);
  std::vector<uint8_t> bytes = Corvel::Test::Bytes(block.Get());
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(Corvel::Test::U32(bytes, 4), Corvel::PersistTagNull);  // no realm
  EXPECT_EQ(Corvel::Test::U32(bytes, 8), Corvel::PersistTagNull);  // no tester
  EXPECT_EQ(Corvel::Test::U32(bytes, 12), 1u);                     // one live path
  Corvel::RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, Corvel::Test::MemOf(bytes));
  Corvel::IPersistent* pRead = nullptr;
  ASSERT_EQ(reader->PersistObject(pRead), nullptr);
  std::unique_ptr<Corvel::IPersistent> pOwned(pRead);
  auto* pLoaded = dynamic_cast<Pelgin::AStarPathfinder*>(pRead);
  ASSERT_NE(pLoaded, nullptr);
  EXPECT_EQ(pLoaded->GetLivePaths().Count(), 1);
  EXPECT_TRUE(pLoaded->GetLivePaths().First()->IsAwaitingOwner());
  EXPECT_EQ(m_pPathfinder->GetLivePaths().Count(), 1);
}

} // namespace
