// Following routes on a bare 32 x 40 pass grid: CPath's look-ahead,
// rejoin and re-plan, its states, indices and box tests, the straight walk,
// and the A* pathfinder's goal heights and end of life.
#include "Pelgin/pf/pfPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/pf/pfStraightLine.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testBlocks.h"
#include "common/testPathWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::CPath;
using Pelgin::IPath;

Point P(int32_t x, int32_t y) { return Point(x, y, InvalidZ); }

class PathTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Pelgin::Test::MakeBarePassGrid(m_Terrain, m_Settings));
    m_pPathfinder = std::make_unique<Pelgin::AStarPathfinder>(&m_Terrain, &m_Settings, nullptr);
  }

  void Block(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
  {
    Pelgin::Test::BlockLandCells(m_Terrain, x0, y0, x1, y1);
  }

  // A route as a search would hand it out: final point first, start last,
  // planned for the final point.
  std::unique_ptr<CPath> Route(std::vector<Point> points, bool bPartial = false)
  {
    const Point target = points.front();
    return std::make_unique<CPath>(m_pPathfinder.get(), &m_pPathfinder->GetLiveList(), 50, &target, &target + 1, 0,
                                   0, 0, 0, std::move(points), bPartial);
  }

  Pelgin::Terrain m_Terrain;
  Pelgin::PathfindSettings m_Settings;
  std::unique_ptr<Pelgin::AStarPathfinder> m_pPathfinder;
};

TEST_F(PathTest, AOnePointRouteArrivesAtOnceButStillHoldsItsPoint)
{
  auto path = Route({P(400, 400)});
  EXPECT_EQ(path->GetState(), Pelgin::pfNotStarted);
  Point next;
  EXPECT_EQ(path->Advance(P(400, 400), next), Pelgin::paArrived);
  EXPECT_EQ(path->GetState(), Pelgin::pfInProgress);
  // Emptied before the walk: the first step finds nothing left.
  auto empty = Route({P(900, 400), P(400, 400)});
  empty->SetPoints({}, false);
  EXPECT_EQ(empty->Advance(P(400, 400), next), Pelgin::paArrived);
  EXPECT_EQ(empty->GetState(), Pelgin::pfFinished);
  EXPECT_EQ(empty->GetEndPoint(), Pelgin::ptInvalidPos);
}

// A waypoint within 600 units is handed out exactly (and reached); farther
// the point 600 units along, each coordinate truncated toward zero. The
// replaced marker becomes the lead-in point.
TEST_F(PathTest, TheWalkerIsNeverGivenAPointMoreThan600Ahead)
{
  struct Case
  {
    Point from, to, next;
    int32_t nLeft;
  } cases[] = {
    {P(400, 400), P(900, 400), P(900, 400), 1},
    {P(400, 400), P(400 + 424, 400 + 424), P(824, 824), 1},    // 599.6 away
    {P(400, 400), P(3000, 400), P(1000, 400), 2},
    {P(1400, 1400), P(400, 700), P(909, 1056), 2},            // 1220 away: -491.8, -344.2
  };
  for (const Case& c : cases) {
    auto path = Route({c.to, c.from});
    Point next;
    EXPECT_EQ(path->Advance(c.from, next), Pelgin::paWalk);
    EXPECT_EQ(next, c.next) << c.to.x << "," << c.to.y;
    EXPECT_EQ(path->GetPointCount(), c.nLeft);
    EXPECT_EQ(path->GetPoint(-1), c.from);
    EXPECT_TRUE(path->GetPoint(0).Equal2D(c.next));
  }
  auto path = Route({P(900, 400), P(400, 400)});
  Point next;
  path->Advance(P(400, 400), next);
  EXPECT_EQ(path->Advance(P(900, 400), next), Pelgin::paArrived);
}

TEST_F(PathTest, PointsAreIndexedFromTheWalkersEnd)
{
  auto path = Route({P(2000, 400), P(1200, 450), P(401, 402)});
  EXPECT_EQ(path->GetPoint(0), P(401, 402));
  EXPECT_EQ(path->GetPoint(2), P(2000, 400));
  EXPECT_EQ(path->GetPoint(3), Pelgin::ptInvalidPos);
  EXPECT_EQ(path->GetPoint(-2), Pelgin::ptInvalidPos);
  EXPECT_EQ(path->GetPoint(-1), Point(0, 0, InvalidZ));
  // The bounds hold the first stored point although it has the largest x.
  EXPECT_EQ(path->GetBounds().max.x, 2000);
  EXPECT_EQ(path->GetBounds().min.y, 400);
  EXPECT_EQ(path->GetEndPoint(), P(2000, 400));
}

// Pushed off the route the walker rejoins it at the farthest point it sees
// within reach; 1200 units or more from both segments it searches again.
TEST_F(PathTest, APushedWalkerRejoinsOrSearchesAgain)
{
  Point next;
  auto path = Route({P(2000, 400), P(1200, 400), P(400, 400)});
  ASSERT_EQ(path->Advance(P(400, 400), next), Pelgin::paWalk);
  ASSERT_EQ(next, P(1000, 400));
  EXPECT_EQ(path->Advance(P(1000, 1500), next), Pelgin::paWalk);
  EXPECT_EQ(path->GetPointCount(), 2);
  EXPECT_EQ(path->GetPoint(1), P(2000, 400));
  EXPECT_FALSE(path->IsFailed());

  // The rejoin point is sought from the point of the route nearest the
  // walker onward, never behind it: here the route's end itself.
  path = Route({P(3000, 400), P(400, 400)});
  EXPECT_EQ(path->Advance(P(2000, 900), next), Pelgin::paWalk);
  EXPECT_EQ(path->GetPointCount(), 2);
  EXPECT_EQ(path->GetPoint(1), P(3000, 400));

  // A wall between the walker and the far segment: it rejoins the segment
  // it was walking.
  Block(13, 8, 14, 30);
  path = Route({P(2000, 400), P(1200, 400), P(400, 400)});
  path->Advance(P(400, 400), next);
  EXPECT_EQ(path->Advance(P(700, 1300), next), Pelgin::paWalk);
  EXPECT_EQ(path->GetPointCount(), 4);
  EXPECT_EQ(path->GetPoint(1), P(1000, 400));
  EXPECT_EQ(path->GetPoint(2), P(1200, 400));

  const int32_t nLive = m_pPathfinder->GetLivePaths().Count();
  path = Route({P(2000, 400), P(1200, 400), P(400, 400)});
  path->Advance(P(400, 400), next);
  EXPECT_EQ(path->Advance(P(400, 2000), next), Pelgin::paWalk);  // 1600 from both
  EXPECT_EQ(path->GetPoint(path->GetPointCount() - 1), P(2000, 400));
  EXPECT_LE(next.Dist2D(P(400, 2000)), 600);
  EXPECT_EQ(m_pPathfinder->GetLivePaths().Count(), nLive);  // the search's own path is gone
  EXPECT_EQ(path->GetState(), Pelgin::pfInProgress);

  // Nowhere to go: the re-plan fails and so does every later step.
  Block(0, 0, 31, 39);
  path = Route({P(2000, 400), P(1200, 400), P(400, 400)});
  path->Advance(P(400, 400), next);
  EXPECT_EQ(path->Advance(P(400, 2000), next), Pelgin::paFailed);
  EXPECT_EQ(path->GetState(), Pelgin::pfFailed);
  EXPECT_EQ(path->Advance(P(400, 2000), next), Pelgin::paFailed);
}

TEST_F(PathTest, PartialAndInvalidatedRoutesSearchAgain)
{
  auto path = Route({P(1000, 400), P(400, 400)}, true);
  EXPECT_FALSE(path->NeedsRepath());
  Point next;
  ASSERT_EQ(path->Advance(P(400, 400), next), Pelgin::paWalk);
  EXPECT_EQ(path->GetPointCount(), 1);
  EXPECT_TRUE(path->NeedsRepath());
  EXPECT_EQ(path->GetState(), Pelgin::pfInProgress);
  // The next step searches from the walker to the planned target.
  EXPECT_EQ(path->Advance(P(1000, 400), next), Pelgin::paArrived);
  EXPECT_FALSE(path->IsPartial());

  auto full = Route({P(2000, 400), P(400, 400)});
  full->Invalidate();
  EXPECT_TRUE(full->NeedsRepath());
  EXPECT_EQ(full->Advance(P(400, 400), next), Pelgin::paWalk);
  EXPECT_FALSE(full->NeedsRepath());
}

TEST_F(PathTest, BoxesCrossOnlyTheSegmentsBetweenStoredPoints)
{
  auto path = Route({P(2000, 1000), P(1000, 1000), P(1000, 400)});
  struct Case
  {
    Point lo, hi;
    bool bCrosses;
  } cases[] = {
    {P(900, 600), P(1100, 700), true},     // across the first leg
    {P(1400, 900), P(1500, 1100), true},   // across the second
    {P(1100, 500), P(1900, 900), false},   // inside the bounds, beside the route
    {P(2000, 400), P(2100, 1000), false},  // touches the bounds along an edge only
    {P(200, 200), P(300, 300), false},     // out of the bounds
    {P(1000, 1000), P(1000, 1000), false}, // empty
  };
  for (const Case& c : cases)
    EXPECT_EQ(path->IntersectsBox(Corvel::Box(c.lo, c.hi)), c.bCrosses) << c.lo.x << "," << c.lo.y;
  // No chord from the lead-in point to the final point is tested.
  Point next;
  path->Advance(P(1000, 400), next);
  path->Advance(P(1000, 1000), next);
  EXPECT_FALSE(path->IntersectsBox(Corvel::Box(P(900, 600), P(1100, 700))));
  EXPECT_EQ(path->GetBounds().min.y, 1000);  // a miss shrinks the bounds to the points left
}

// Only paths crossing the box are marked, and a path outliving its
// pathfinder no longer reaches it.
TEST_F(PathTest, BoxChangesMarkOnlyThePathsTheyCross)
{
  auto a = Route({P(2000, 400), P(400, 400)});
  auto b = Route({P(2000, 1400), P(400, 1400)});
  auto gone = Route({P(2000, 2400), P(400, 2400)});
  auto c = Route({P(2000, 2000), P(400, 2000)});
  gone.reset();  // the last path takes its place in the bounds table
  m_pPathfinder->OnBoxChanged(Corvel::Box(P(1000, 300), P(1100, 500)));
  EXPECT_TRUE(a->NeedsRepath());
  EXPECT_FALSE(b->NeedsRepath());
  EXPECT_FALSE(c->NeedsRepath());
  m_pPathfinder->OnBoxChanged(Corvel::Box(P(1000, 1900), P(1100, 2500)));
  EXPECT_TRUE(c->NeedsRepath());
  // Walked past the box, the route no longer reaches it.
  Point next;
  EXPECT_EQ(b->Advance(P(400, 1400), next), Pelgin::paWalk);
  b->Advance(next, next);
  m_pPathfinder->OnBoxChanged(Corvel::Box(P(500, 1300), P(600, 1500)));
  EXPECT_FALSE(b->NeedsRepath());
  m_pPathfinder->OnBoxChanged(Corvel::Box(P(1700, 1300), P(1800, 1500)));
  EXPECT_TRUE(b->NeedsRepath());
  m_pPathfinder.reset();
  EXPECT_EQ(b->GetPathfinder(), nullptr);
  b->Invalidate();
  EXPECT_EQ(b->Advance(P(400, 1400), next), Pelgin::paFailed);
}

TEST_F(PathTest, TheGoalHeightBandIsInclusive)
{
  const Point to(1500, 1500, InvalidZ);
  std::unique_ptr<IPath> path(m_pPathfinder->FindPath(P(400, 400), &to, &to + 1, 0, 0));
  ASSERT_NE(path, nullptr);
  const size_t uSamples = size_t(m_Terrain.m_nHeightMapWidth) * size_t(m_Terrain.m_nHeightMapHeight);
  for (auto [nHeight, bAccepted] : {std::pair{50, true}, std::pair{51, false}}) {
    std::fill_n(m_Terrain.m_pHeightMap, uSamples, uint16_t(nHeight));
    EXPECT_EQ(m_pPathfinder->IsAcceptableDestination(to, nullptr, 0, 0), bAccepted) << nHeight;
  }
}

// Counts larger than what the stream still holds end in a read error, never
// in an allocation of their size; a path the pathfinder's list brings that
// no owner takes goes with the pathfinder.
TEST_F(PathTest, SavedCountsLargerThanTheStreamFailCleanly)
{
  auto path = Route({P(2000, 400), P(400, 400)});
  auto block = Corvel::Test::NewMem();
  Corvel::RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  Corvel::IPersistent* pObject = m_pPathfinder.get();
  ASSERT_EQ(writer->PersistObject(pObject), nullptr);
  const std::vector<uint8_t> bytes = Corvel::Test::Bytes(block.Get());
  // ptfr, realm, tester, count 1, then the path: path, owner, pathfinder
  // (a back reference), radius, profile, targets count.
  ASSERT_EQ(Corvel::Test::U32(bytes, 12), 1u);
  ASSERT_EQ(Corvel::Test::U32(bytes, 16), CPath::kTag);
  const size_t uTargets = 16 + 4 + 4 + 8 + 4 + 4;
  ASSERT_EQ(Corvel::Test::U32(bytes, uTargets), 1u);
  for (size_t uAt : {size_t(12), uTargets, uTargets + 4 + 12}) {
    std::vector<uint8_t> damaged = bytes;
    damaged[uAt + 3] = 0x7f;
    Corvel::RCPtr<Corvel::IPersistStream> reader;
    Corvel::CreatePersistReader(reader, Corvel::Test::MemOf(damaged));
    Corvel::IPersistent* pRead = nullptr;
    EXPECT_NE(reader->PersistObject(pRead), nullptr) << uAt;
    delete pRead;
  }
  // A path naming a pathfinder of another kind is refused.
  Pelgin::StraightLinePF straight;
  const Point target = P(900, 400);
  CPath forged(&straight, nullptr, 50, &target, &target + 1, 0, 0, 0, 0, {target}, false);
  auto forgedBlock = Corvel::Test::NewMem();
  Corvel::CreatePersistWriter(writer, forgedBlock);
  pObject = &forged;
  ASSERT_EQ(writer->PersistObject(pObject), nullptr);
  {
    Corvel::RCPtr<Corvel::IPersistStream> reader;
    Corvel::CreatePersistReader(reader, forgedBlock);
    Corvel::IPersistent* pRead = nullptr;
    EXPECT_NE(reader->PersistObject(pRead), nullptr);
    delete pRead;
  }

  // Whole: the path waits on the list for an owner and goes with the list.
  Corvel::RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, Corvel::Test::MemOf(bytes));
  Corvel::IPersistent* pRead = nullptr;
  ASSERT_EQ(reader->PersistObject(pRead), nullptr);
  std::unique_ptr<Corvel::IPersistent> pOwned(pRead);
  auto* pLoaded = dynamic_cast<Pelgin::AStarPathfinder*>(pRead);
  ASSERT_NE(pLoaded, nullptr);
  ASSERT_EQ(pLoaded->GetLivePaths().Count(), 1);
  const CPath* pPath = pLoaded->GetLivePaths().First();
  EXPECT_TRUE(pPath->IsAwaitingOwner());
  EXPECT_EQ(pPath->GetPathfinder(), pLoaded);
  EXPECT_EQ(pPath->GetPointCount(), 2);
}

TEST(StraightLinePathTest, StepsOf1200TowardTheDestination)
{
  Pelgin::StraightLinePF pathfinder;
  const Point start(400, 400, 0), near(1400, 400, 0), far(5400, 400, 0);
  std::unique_ptr<IPath> path(pathfinder.FindPath(start, &near, &near + 1, 0, 0));
  ASSERT_NE(path, nullptr);
  Point next;
  EXPECT_EQ(path->Advance(start, next), Pelgin::paWalk);
  EXPECT_EQ(next, near);
  EXPECT_EQ(path->GetState(), Pelgin::pfFinished);
  EXPECT_EQ(path->Advance(next, next), Pelgin::paArrived);

  path.reset(pathfinder.FindPath(nullptr, start, &far, &far + 1));
  Point at = start;
  for (int32_t x : {1600, 2800, 4000, 5200, 5400}) {
    EXPECT_EQ(path->Advance(at, next), Pelgin::paWalk);
    EXPECT_EQ(next, Point(x, 400, 0));
    at = next;
  }
  EXPECT_EQ(path->Advance(at, next), Pelgin::paArrived);
  EXPECT_EQ(pathfinder.FindPath(nullptr, Point(), far, 0, 0), nullptr);       // no range forms
  EXPECT_EQ(pathfinder.FindPath(Point(), far, 0, 0, 100, 0, 50), nullptr);
  std::vector<Point> raw;
  bool bPartial = true;
  path->GetPoints(raw, bPartial);
  EXPECT_EQ(raw, (std::vector<Point>{far, far}));
  EXPECT_FALSE(bPartial);
}

// A walker cut off halfway through its last step is not told it arrived:
// the walk goes on from where it stands.
TEST(StraightLinePathTest, AWalkerStoppedShortGoesOnFromWhereItStands)
{
  Pelgin::StraightLinePF pathfinder;
  const Point start(400, 400, 0), to(1400, 400, 0);
  std::unique_ptr<IPath> path(pathfinder.FindPath(start, &to, &to + 1, 0, 0));
  ASSERT_NE(path, nullptr);
  Point next;
  ASSERT_EQ(path->Advance(start, next), Pelgin::paWalk);
  EXPECT_EQ(path->Advance(Point(900, 400, 0), next), Pelgin::paWalk);
  EXPECT_EQ(next, to);
  EXPECT_EQ(path->Advance(to, next), Pelgin::paArrived);
}

} // namespace
