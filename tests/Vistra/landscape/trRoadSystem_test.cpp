// The road system: records, links at road ends, crossroads, locking, walk
// surfaces and the queries of the game and the scripts.
#include <gtest/gtest.h>

#include <set>

#include "Corvel/core/crSpline.h"
#include "common/testRoadWorld.h"

using Corvel::Point;

// Places roads and crossroads in a small world and checks the records the road system keeps for
// them. Creating a road gives it a record, and Update then compares road ends by position, links
// those that meet, trims roads at crossroads and sets the crossroad corners, so link checks come
// after an Update. Removing a road unlinks its neighbours at once and frees its record. The
// queries for length, points, boxes, surfaces and hits read these records and give neutral answers
// for objects that have none.
TEST_F(RoadWorldTest, NewRecordStartsUnlinkedAndDirty)
{
  Pelgin::GameObject* pRoad = RoadObject("RoadBase", kP);
  Vistra::RoadSegment& s = Seg(pRoad);
  // Records of real roads start at 1; element 0 stands for objects without a road, so an index of
  // 0 is still safe to read.
  EXPECT_EQ(pRoad->Ex().m_nRoadSegment, 1);
  EXPECT_EQ(m_pRoads->GetSegIndex(pRoad), 1);
  for (const Vistra::RoadLink& l : s.links)
    EXPECT_EQ(l.nSegment, -1);
  EXPECT_EQ(s.T0(), 0);
  // Curve positions run from 0 to 4096, and a new road is not trimmed at either end.
  EXPECT_EQ(s.T1(), 4096);
  EXPECT_EQ(s.uFlags, 2u);
  EXPECT_TRUE(Vistra::IsRoadUnsetPoint(s.endPoints[0]));
  EXPECT_TRUE(Vistra::IsRoadUnsetPoint(s.endPoints[1]));
  // A removed record is reused by the next road and the object reads element 0.
  m_pRoads->RemoveRoad(pRoad);
  EXPECT_EQ(pRoad->Ex().m_nRoadSegment, 0);
  EXPECT_EQ(m_pRoads->GetFreeCount(), 1);
  Pelgin::GameObject* pNext = RoadObject("RoadBase", kP);
  EXPECT_EQ(pNext->Ex().m_nRoadSegment, 1);
  // The removed object now reads element 0, not the record that the next road has taken over.
  EXPECT_FALSE(m_pRoads->IsCrossroad(pRoad));
}

TEST_F(RoadWorldTest, TwoEndsConnectAThirdBreaksTheJoint)
{
  Pelgin::GameObject* a = Straight(Point(2400, 4800), kP);
  Pelgin::GameObject* b = Straight(kP, Point(7200, 4800));
  m_pRoads->Update();
  EXPECT_EQ(Linked(a, 1), b);
  EXPECT_EQ(Linked(b, 0), a);
  EXPECT_EQ(Linked(a, 0), nullptr);
  // A third end at the same point: a joint holds exactly two ends, so the existing link is taken
  // apart rather than one of the three being favoured.
  Pelgin::GameObject* c = Straight(kP, Point(4800, 7200));
  m_pRoads->Update();
  for (auto [pObj, nSlot] : {std::pair{a, 1}, {b, 0}, {c, 0}})
    EXPECT_EQ(Linked(pObj, nSlot), nullptr);
  // Without an output array the answer is 2 although neither end is linked; with one it is the
  // number of neighbours written, here 0.
  EXPECT_EQ(m_pRoads->GetNeighbours(a, nullptr), 2);
  Pelgin::GameObject* out[4] = {};
  EXPECT_EQ(m_pRoads->GetNeighbours(a, out), 0);
}

TEST_F(RoadWorldTest, LoopRoadIsNotListedAtItsEnds)
{
  Pelgin::GameObject* a = Straight(Point(2400, 4800), kP);
  // Starts and ends at kP. If its ends were listed, four would meet there and the joint of the
  // other two roads would break.
  const Point loop[4] = {kP, Point(5400, 6000), Point(6600, 6000), kP};
  Pelgin::GameObject* pLoop = RoadObject("RoadBase", kP);
  m_pRoads->SetShape(pLoop, loop);
  Pelgin::GameObject* b = Straight(kP, Point(7200, 4800));
  m_pRoads->Update();
  EXPECT_EQ(Linked(a, 1), b);
  EXPECT_EQ(Linked(pLoop, 0), nullptr);
  EXPECT_EQ(Linked(pLoop, 1), nullptr);
}

TEST_F(RoadWorldTest, RoadNetworksNeverMix)
{
  // The flag value 4 puts this road in a different network from the next one, so they do not join
  // although their ends coincide.
  Pelgin::GameObject* a = Straight(Point(2400, 4800), kP, 4);
  Pelgin::GameObject* b = Straight(kP, Point(7200, 4800));
  Pelgin::GameObject* x = Cross(Point(2400, 2400));
  Pelgin::GameObject* c = Straight(Point(2400, 2400), Point(2400, 600), 4);
  m_pRoads->Update();
  EXPECT_EQ(Linked(a, 1), nullptr);
  EXPECT_EQ(Linked(b, 0), nullptr);
  // The rule holds for crossroads as well: the flagged road ends exactly on this one and is still
  // not taken in.
  EXPECT_EQ(Seg(x).nLinkCount, 0);
  EXPECT_EQ(Linked(c, 0), nullptr);
}

TEST_F(RoadWorldTest, CrossroadTrimsItsRoadsAndSetsSquareCorners)
{
  Pelgin::GameObject* x = Cross(kP);
  Pelgin::GameObject* east = Straight(kP, Point(7200, 4800));
  Pelgin::GameObject* north = Straight(Point(4800, 7200), kP);
  m_pRoads->Update();
  const Vistra::RoadSegment& cross = Seg(x);
  ASSERT_EQ(cross.nLinkCount, 2);
  // The slot follows the road's direction: this one starts at the crossroad and links by slot 0,
  // the other ends there and links by slot 1.
  EXPECT_EQ(Linked(east, 0), x);
  EXPECT_EQ(Linked(north, 1), x);
  // The spline ends trim to half the crossroad's width from its centre.
  Point atEast = Corvel::BS3_GetSplinePos(Corvel::Spline{{Seg(east).points[0], Seg(east).points[1],
                                                           Seg(east).points[2], Seg(east).points[3]}},
                                          Seg(east).T0());
  // The trimmed start lies 600 from the centre, 4800 + 600 = 5400; the tolerance allows for the
  // coarse steps of the curve position.
  EXPECT_NEAR(atEast.x, 5400, 8);
  // Cutting 600 off a length of 2400 leaves three quarters of the curve, about 3072 of 4096.
  EXPECT_GT(Seg(north).T1(), 3000);
  EXPECT_LT(Seg(north).T1(), 4096);
  // Every corner lies 600 units off the centre on both axes.
  std::set<std::pair<int32_t, int32_t>> corners;
  for (const Point& c : cross.points) {
    EXPECT_NEAR(std::abs(c.x - kP.x), 600, 3) << c.x;
    EXPECT_NEAR(std::abs(c.y - kP.y), 600, 3) << c.y;
    // Stores which side of the centre each corner is on. Four different pairs prove one corner per
    // quadrant, which the distance checks alone would not show.
    corners.insert({c.x > kP.x, c.y > kP.y});
  }
  EXPECT_EQ(corners.size(), 4u);
  EXPECT_TRUE(m_pRoads->IsCrossroad(x));
  Pelgin::GameObject* pStart = nullptr, *pEnd = nullptr;
  m_pRoads->GetRoadNeighbours(east, pStart, pEnd);
  EXPECT_EQ(pStart, x);
  EXPECT_EQ(pEnd, nullptr);
}

TEST_F(RoadWorldTest, FiveRoadsLeaveACrossroadUnlinked)
{
  Pelgin::GameObject* x = Cross(kP);
  // A crossroad can link four roads. With a fifth it links none at all instead of picking four.
  const Point ends[5] = {Point(7200, 4800), Point(4800, 7200), Point(2400, 4800), Point(4800, 2400),
                         Point(6600, 6600)};
  for (const Point& e : ends)
    Straight(kP, e);
  m_pRoads->Update();
  EXPECT_EQ(Seg(x).nLinkCount, 0);
  EXPECT_EQ(m_pRoads->GetNeighbours(x, nullptr), 0);
}

TEST_F(RoadWorldTest, RemovingARoadUnlinksItsNeighbours)
{
  Pelgin::GameObject* a = Straight(Point(2400, 4800), kP);
  Pelgin::GameObject* b = Straight(kP, Point(7200, 4800));
  m_pRoads->Update();
  m_pRoads->RemoveRoad(b);
  // The neighbour must not keep the index, because the freed record may go to another road; the
  // dirty flag asks for its links to be worked out again.
  EXPECT_EQ(Seg(a).links[1].nSegment, -1);
  EXPECT_TRUE(Seg(a).uFlags & Vistra::kRoadLinksDirty);
  EXPECT_EQ(m_pRoads->SegmentOf(b), nullptr);
  EXPECT_EQ(m_pRoads->GetLength(b), 0);
}

// After a release in frame F a new hold reads as locked only from F + 2.
TEST_F(RoadWorldTest, LockReadsAsHeldTwoFramesAfterTheLastRelease)
{
  // The test sets the frame counter itself, so the release falls in frame 10 and the new hold
  // counts from frame 12.
  Vistra::Test::g_uRoadTestFrame = 10;
  m_pRoads->Lock(true);
  m_pRoads->Lock(false);
  m_pRoads->Lock(true);
  EXPECT_FALSE(m_pRoads->IsLocked());
  Vistra::Test::g_uRoadTestFrame = 11;
  EXPECT_FALSE(m_pRoads->IsLocked());
  Vistra::Test::g_uRoadTestFrame = 12;
  EXPECT_TRUE(m_pRoads->IsLocked());
  m_pRoads->Lock(false);
  EXPECT_FALSE(m_pRoads->IsLocked());
  m_pRoads->Lock(false); // a stray release does nothing to the lock
  // Succeeds only if the holds and releases above cancel out; it is given back at once so that
  // later tests find it free.
  EXPECT_TRUE(Vistra::GetRoadLock().try_lock());
  Vistra::GetRoadLock().unlock();
}

TEST_F(RoadWorldTest, QueriesOfOneRoad)
{
  Pelgin::GameObject* a = Straight(Point(2400, 4800), Point(7200, 4800));
  EXPECT_NEAR(m_pRoads->GetLength(a), 4800, 5);
  int32_t t = -1;
  Point cp = m_pRoads->GetClosestPoint(a, Point(3600, 5200), &t, 5);
  EXPECT_NEAR(cp.x, 3600, 10);
  EXPECT_EQ(cp.y, 4800);
  // The closest point is 1200 along a road of 4800, a quarter of the way: 4096 / 4 = 1024.
  EXPECT_NEAR(t, 1024, 8);
  EXPECT_EQ(m_pRoads->GetPointAt(a, 2048).x, 4800);
  Corvel::Box box;
  uint32_t uFlags = 0;
  ASSERT_TRUE(m_pRoads->GetBox(a, box, uFlags));
  EXPECT_EQ(uFlags, 0x20u);
  // In x and y the box is relative to the road's own position at (2400, 4800) and reaches 600 past
  // both ends and sides; z is absolute, the ground at 1000 plus and minus 600.
  EXPECT_EQ(box.min, Point(-600, -600, 400));
  EXPECT_EQ(box.max, Point(5400, 600, 1600));
  // Objects that are no roads get the neutral answers.
  Pelgin::GameObject* pHouse = Pelgin::Test::ObjectPools::Make(ClassOf("House"));
  Point points[4] = {};
  EXPECT_FALSE(m_pRoads->GetControlPoints(pHouse, points));
  EXPECT_TRUE(Vistra::IsRoadUnsetPoint(m_pRoads->GetPointAt(pHouse, 0)));
  EXPECT_EQ(m_pRoads->GetClosestPoint(pHouse, kP, nullptr, 5), Point(0, 0));
}

TEST_F(RoadWorldTest, WalkSurfacesOfCrossroadsAndRoads)
{
  Pelgin::GameObject* x = Cross(kP);
  Pelgin::GameObject* east = Straight(kP, Point(7200, 4800));
  Straight(Point(4800, 7200), kP);
  m_pRoads->Update();
  std::vector<Pelgin::Entity::Surface> out;
  m_pRoads->GetSurfaces(x, Pelgin::stRoad, out);
  EXPECT_EQ(out.size(), 8u);
  m_pRoads->GetSurfaces(east, Pelgin::stRoad, out);
  // The vector still held the crossroad's 8 surfaces, so a count of 32 also shows that the call
  // empties it first.
  ASSERT_EQ(out.size(), 32u);
  // Strips 150 wide inside both edges of a 1200-wide road, 50 above ground.
  for (const Pelgin::Entity::Surface& s : out)
    for (const Point& c : s.m_Corners) {
      // The road edge is 600 from the axis, so a strip between 400 and 550 leaves the outermost 50
      // free.
      int32_t off = std::abs(c.y - 4800);
      EXPECT_TRUE(off >= 400 - 2 && off <= 550 + 2) << off;
      EXPECT_EQ(c.z, 1050);
    }
  m_pRoads->GetSurfaces(east, Pelgin::stWalk, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(RoadWorldTest, CornerPairTowardAnEdgeMiddle)
{
  Pelgin::GameObject* x = Cross(kP);
  Vistra::RoadSegment& s = Seg(x);
  const Point corners[4] = {Point(4200, 4200), Point(5400, 4200), Point(5400, 5400), Point(4200, 5400)};
  // The corners are set by hand and Update is not called, as it would work them out again.
  std::copy(corners, corners + 4, s.points);
  struct Case
  {
    Point d, first, second;
  };
  const Case cases[] = {{Point(0, -100), corners[1], corners[0]},   // edge c0-c1 (south)
                        {Point(100, 0), corners[2], corners[1]},    // east
                        {Point(0, 100), corners[3], corners[2]}};   // north
  for (const Case& c : cases) {
    Point first, second;
    ASSERT_TRUE(Vistra::RoadCornerPair(s, c.d, first, second));
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    // The first lies left of d seen from the centre.
    EXPECT_GT(int64_t(c.d.x) * (first.y - kP.y) - int64_t(c.d.y) * (first.x - kP.x), 0);
  }
}

TEST_F(RoadWorldTest, NearestEndTangent)
{
  const Point p[4] = {Point(0, 0, 0), Point(100, 50, 0), Point(300, 80, 0), Point(400, 0, 0)};
  // The point is 200 from both ends, and the tie goes to the far end. Each tangent points from its
  // end into the curve.
  EXPECT_EQ(Vistra::RoadNearestEndTangent(p, Point(200, 0)), p[2] - p[3]);
  EXPECT_EQ(Vistra::RoadNearestEndTangent(p, Point(150, 0)), p[1] - p[0]);
  EXPECT_EQ(Vistra::RoadNearestEndTangent(p, Point(0, 0)), p[1] - p[0]);
}

// A 600-unit road whose closest point is 40 units from a four-way junction.
TEST_F(RoadWorldTest, RoadHitsNearAJunction)
{
  Pelgin::GameObject* x = Cross(kP);
  Pelgin::GameObject* east = Straight(kP, Point(5400, 4800));
  Straight(kP, Point(4800, 6000));
  Straight(Point(3600, 4800), kP);
  Straight(Point(4800, 3600), kP);
  // Well within reach of the query below, but its class must keep it out of the hits.
  Pelgin::GameObject* pDecal = Straight(Point(4700, 4800), Point(5400, 4900), 0, "RoadDecal");
  m_pRoads->Update();
  ASSERT_EQ(Seg(x).nLinkCount, 4);
  std::vector<Vistra::RoadHit> hits;
  m_pRoads->GetRoadHits(Point(4840, 4200), 2000, 2000, true, false, hits);
  int nCross = 0, nEast = 0;
  for (const Vistra::RoadHit& h : hits) {
    EXPECT_NE(h.pObject, pDecal);
    nCross += h.pObject == x;
    if (h.pObject == east) {
      ++nEast;
      // The nearest point of the bare line would be x = 4840, inside the crossroad; the hit is
      // reported further out on the road instead.
      EXPECT_NEAR(h.closest.x, 5300, 10);
    }
  }
  // The crossroad may be listed more than once, the road exactly once.
  EXPECT_GE(nCross, 1);
  EXPECT_EQ(nEast, 1);
  // Nearest only: one hit.
  m_pRoads->GetRoadHits(Point(4840, 4200), 2000, 2000, false, false, hits);
  ASSERT_EQ(hits.size(), 1u);
}

// The render thread asks whether a road it saw in a build is still in the
// system before it reads the object, which may be freed by then: a road
// removed (the editor's delete) or forgotten (its realm torn down) is not
// found, and no record names it any more.
TEST_F(RoadWorldTest, ARemovedOrForgottenRoadIsNotFound)
{
  Pelgin::GameObject* a = Straight(Point(2400, 4800), kP);
  Pelgin::GameObject* b = Straight(kP, Point(7200, 4800));
  EXPECT_TRUE(m_pRoads->HasRoad(a));
  EXPECT_TRUE(m_pRoads->HasRoad(b));
  EXPECT_FALSE(m_pRoads->HasRoad(nullptr));
  m_pRoads->RemoveRoad(a);
  EXPECT_FALSE(m_pRoads->HasRoad(a));
  // Forgetting must leave the same result for lookups as removing: neither HasRoad nor SegmentOf
  // finds the object.
  m_pRoads->ForgetRoad(b);
  EXPECT_FALSE(m_pRoads->HasRoad(b));
  EXPECT_EQ(m_pRoads->SegmentOf(b), nullptr);
}
