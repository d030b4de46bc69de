// The cell index of static objects: grid and quadtree shape, dirty marking
// and rebuilds (against a fresh full rebuild as the model), the walks'
// fade and clip rules, occlusion feeding, and the plane-mask box test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scCellCuller.h"
#include "Vistra/scene/scOcclusionCuller.h"

namespace {

using namespace Vistra;
using Corvel::Vec3F;

constexpr uint32_t kPermanent = 0x4, kWaitingGC = 0x2000;

// A world of objects standing at integer points; each object is a sphere
// of its own radius around its point (metres = units / 100).
class FakeWorld final : public ICellCullerWorld
{
public:
  struct Obj
  {
    Corvel::Point at;
    CellCandidate c;
  };

  bool HasRealm() const override { return bRealm; }
  Corvel::Point GetMapSize() const override { return size; }
  void CollectCell(const Corvel::Box& box, std::vector<CellCandidate>& out) override
  {
    for (const Obj& o : objs)
      if (o.at.x >= box.min.x && o.at.x < box.max.x && o.at.y >= box.min.y && o.at.y < box.max.y)
        out.push_back(o.c);
  }
  void ClearCulledByMap(Pelgin::GameObject* p) override { cleared.push_back(p); }

  // Adds an eligible object; its identity is its index + 1.
  Obj& Add(int32_t x, int32_t y, int32_t z, uint16_t uFade, float fRadius = 1.0f)
  {
    Obj o;
    o.at = Corvel::Point(x, y, z);
    o.c.pObject = reinterpret_cast<Pelgin::GameObject*>(uintptr_t(objs.size() + 1) * 16);
    o.c.uGameFlags = kPermanent;
    o.c.uEnumFlags = 0x8;
    o.c.uFade = uFade;
    Place(o, x, y, z);
    o.c.fRadius = fRadius;
    objs.push_back(o);
    return objs.back();
  }
  static void Place(Obj& o, int32_t x, int32_t y, int32_t z)
  {
    o.at = Corvel::Point(x, y, z);
    o.c.centre = o.c.pos = Vec3F{float(x) * 0.01f, float(y) * 0.01f, float(z) * 0.01f};
    o.c.localMin = Vec3F{-1.0f, -1.0f, 0.0f};
    o.c.localMax = Vec3F{1.0f, 1.0f, 2.0f};
    for (int i = 0; i < 8; ++i)
      o.c.corners[i] = Vec3F{o.c.pos.x + (i & 1 ? 1.0f : -1.0f), o.c.pos.y + (i & 2 ? 1.0f : -1.0f),
                             o.c.pos.z + (i & 4 ? 2.0f : 0.0f)};
  }
  static size_t Id(const Pelgin::GameObject* p) { return reinterpret_cast<uintptr_t>(p) / 16 - 1; }

  bool bRealm = true;
  Corvel::Point size{4800 * 4, 4800 * 4, 0};
  std::vector<Obj> objs;
  std::vector<Pelgin::GameObject*> cleared;
};

struct Collect final : ICellCullerSink
{
  void Queue(Pelgin::GameObject* p, int32_t nStart, int32_t nEnd, uint32_t) override
  {
    ids.push_back(FakeWorld::Id(p));
    fades.push_back({nStart, nEnd});
  }
  std::vector<size_t> ids;
  std::vector<std::pair<int32_t, int32_t>> fades;
};

// A view without planes at the camera, so only the fade rules decide.
struct Viewer
{
  explicit Viewer(Vec3F cam) { v.camera = cam; }
  std::vector<size_t> Run(const CellCuller& c, bool bRefl = false)
  {
    Collect sink;
    c.QueueVisible(v, sink, bRefl);
    std::sort(sink.ids.begin(), sink.ids.end());
    return sink.ids;
  }
  ClipVolume volume, reduced;
  CellQueryView v{&volume, &reduced, {}, nullptr};
};

std::vector<size_t> Listed(const CellCuller& c)
{
  std::vector<size_t> ids;
  for (int32_t y = 0; y < c.GridH(); ++y)
    for (int32_t x = 0; x < c.GridW(); ++x)
      if (const CellCuller::Cell* p = c.GetCell(x, y)) {
        for (const auto& r : p->spheres)
          ids.push_back(FakeWorld::Id(r.pObject));
        for (const auto& r : p->boxes)
          ids.push_back(FakeWorld::Id(r.pObject));
      }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(CellCullerGrid, ShapeOfTheGridAndTree)
{
  FakeWorld w;
  w.size = Corvel::Point(4801, 4800, 0);
  w.Add(100, 100, 0, 0);
  w.Add(4800 + 50, 100, 0, 0);
  CellCuller c(w);
  EXPECT_EQ(c.GridW(), 2);
  EXPECT_EQ(c.GridH(), 1);
  EXPECT_EQ(c.Side(), 2);
  ASSERT_EQ(c.Nodes().size(), 5u);
  // The second row of the tree lies outside the grid.
  EXPECT_TRUE(c.Nodes()[3].IsEmpty());
  EXPECT_TRUE(c.Nodes()[4].IsEmpty());
  EXPECT_FLOAT_EQ(c.Nodes()[0].min[0], -0.0f);
  EXPECT_FLOAT_EQ(c.Nodes()[0].max[0], 49.5f);

  FakeWorld one;
  one.size = Corvel::Point(4800, 4800, 0);
  one.Add(2400, 2400, 300, 0, 2.0f);
  CellCuller c1(one);
  EXPECT_EQ(c1.Side(), 1);
  ASSERT_EQ(c1.Nodes().size(), 1u);
  EXPECT_FLOAT_EQ(c1.Nodes()[0].min[2], 1.0f);
  EXPECT_FLOAT_EQ(c1.Nodes()[0].max[2], 5.0f);
}

TEST(CellCullerGrid, EmptyCellsLeaveEmptyNodes)
{
  FakeWorld w;
  auto& o = w.Add(100, 100, 0, 0);
  o.c.nStateCount = 2; // not eligible
  w.Add(3 * 4800 + 10, 3 * 4800 + 10, 0, 0);
  CellCuller c(w);
  EXPECT_EQ(c.GetCell(0, 0), nullptr);
  // Node 1 is the quadrant (0, 0)-(2, 2), node 5 its first cell.
  EXPECT_TRUE(c.Nodes()[1].IsEmpty());
  EXPECT_TRUE(c.Nodes()[5].IsEmpty());
  // The root holds only the far object: an empty child does not pull it to the origin.
  EXPECT_GT(c.Nodes()[0].min[0], 140.0f);
}

TEST(CellCullerGrid, NoRealmNoGrid)
{
  FakeWorld w;
  w.bRealm = false;
  CellCuller c(w);
  EXPECT_EQ(c.GridW(), 0);
  EXPECT_TRUE(c.Nodes().empty());
  CellCandidate o;
  o.uGameFlags = kPermanent;
  c.MarkObjectDirty(o, Corvel::Point(10, 10, 0));
  EXPECT_FALSE(c.IsDirty());
}

TEST(CellCullerRecords, FadeOrderKindsAndEligibility)
{
  FakeWorld w;
  w.Add(100, 100, 0, 100 << 5);
  w.Add(200, 100, 0, 0);
  w.Add(300, 100, 0, 300 << 5);
  auto& up = w.Add(400, 100, 0, 50 << 5);
  up.c.bUpright = true;
  struct Bad
  {
    uint32_t uGame;
    int32_t nKind, nStates;
  } bad[] = {{kPermanent | 0x2, 1, 1}, {kPermanent | 0x8, 1, 1}, {kPermanent | 0x10000, 1, 1},
             {0, 1, 1},  {kPermanent, 2, 1},  {kPermanent, 1, 2}, {kPermanent | kWaitingGC, 1, 1}};
  for (const Bad& b : bad) {
    auto& o = w.Add(500, 100, 0, 0);
    o.c.uGameFlags = b.uGame, o.c.nVisualKind = b.nKind, o.c.nStateCount = b.nStates;
  }
  {
    CellCuller c(w); // the default setting makes spheres of everything
    const CellCuller::Cell* p = c.GetCell(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->boxes.empty());
    ASSERT_EQ(p->spheres.size(), 4u);
    EXPECT_FLOAT_EQ(p->spheres[0].fFadeSq, 1.0e10f); // no fade limit sorts first
    EXPECT_FLOAT_EQ(p->spheres[1].fFadeSq, 90000.0f);
    EXPECT_FLOAT_EQ(p->spheres[2].fFadeSq, 10000.0f);
    EXPECT_FLOAT_EQ(p->spheres[3].fFadeSq, 2500.0f);
    EXPECT_FLOAT_EQ(p->fMaxFadeSq, 1.0e10f);
  }
  int32_t nOld = Pelgin::Var::vistra::SceneCullerForceSpheres;
  Pelgin::Var::vistra::SceneCullerForceSpheres.Set(0);
  CellCuller c(w);
  Pelgin::Var::vistra::SceneCullerForceSpheres.Set(nOld);
  const CellCuller::Cell* p = c.GetCell(0, 0);
  ASSERT_EQ(p->boxes.size(), 1u);
  EXPECT_EQ(FakeWorld::Id(p->boxes[0].pObject), 3u);
  EXPECT_EQ(p->spheres.size(), 3u);
  // Bounds take the box's corners: z from 0 to 2.
  EXPECT_FLOAT_EQ(p->bounds.max[2], 2.0f);
}

TEST(CellCullerMarking, CellsOfPointsAndFlags)
{
  FakeWorld w;
  CellCuller c(w);
  CellCandidate o;
  o.uGameFlags = kPermanent;
  struct Case
  {
    int32_t x, y, cx, cy;
  } cases[] = {{-1, 10, 0, 0}, {-100, -4799, 0, 0}, {4800, 0, 1, 0}, {4799, 9600, 0, 2}, {19199, 19199, 3, 3}};
  for (const Case& k : cases) {
    CellCuller fresh(w);
    fresh.MarkObjectDirty(o, Corvel::Point(k.x, k.y, 0));
    EXPECT_TRUE(fresh.IsCellDirty(k.cx, k.cy)) << k.x << "," << k.y;
  }
  for (Corvel::Point p : {Corvel::Point(19200, 0, 0), Corvel::Point(-4800, 0, 0)}) {
    c.MarkObjectDirty(o, p);
    EXPECT_FALSE(c.IsDirty());
  }
  // The marking test ignores the waiting-for-collection flag, nothing else.
  o.uGameFlags = kPermanent | kWaitingGC;
  c.MarkObjectDirty(o, Corvel::Point(10, 10, 0));
  EXPECT_TRUE(c.IsCellDirty(0, 0));
  CellCuller c2(w);
  o.uGameFlags = kPermanent | 0x8;
  c2.MarkObjectDirty(o, Corvel::Point(10, 10, 0));
  EXPECT_FALSE(c2.IsDirty());
  o.uGameFlags = kPermanent;
  c2.SetEnabled(false);
  c2.MarkObjectDirty(o, Corvel::Point(10, 10, 0));
  EXPECT_FALSE(c2.IsDirty());
}

TEST(CellCullerUpdate, WaitingObjectLeavesItsCell)
{
  FakeWorld w;
  w.Add(100, 100, 0, 0);
  w.Add(5000, 100, 0, 0);
  CellCuller c(w);
  ASSERT_NE(c.GetCell(0, 0), nullptr);
  w.objs[0].c.uGameFlags |= kWaitingGC;
  c.MarkObjectDirty(w.objs[0].c, w.objs[0].at);
  uint32_t uBuilt = c.CellsBuilt();
  c.Update(false);
  EXPECT_EQ(c.CellsBuilt(), uBuilt + 1);
  EXPECT_EQ(c.GetCell(0, 0), nullptr);
  EXPECT_NE(c.GetCell(1, 0), nullptr);
  EXPECT_FALSE(c.IsDirty());
  EXPECT_EQ(c.FullRebuilds(), 1u);
}

TEST(CellCullerUpdate, EnablingRebuildsEverythingOnce)
{
  FakeWorld w;
  w.Add(100, 100, 0, 0);
  CellCuller c(w);
  c.SetEnabled(false);
  c.SetEnabled(true);
  uint32_t uBuilt = c.CellsBuilt();
  c.Update(false);
  EXPECT_EQ(c.FullRebuilds(), 2u);
  EXPECT_EQ(c.CellsBuilt(), uBuilt + 16);
  EXPECT_FALSE(c.IsDirty());
  // The request is spent: a clean index stays untouched.
  c.Update(false);
  EXPECT_EQ(c.CellsBuilt(), uBuilt + 16);
}

TEST(CellCullerUpdate, PendingObjectsAreClearedOnFlush)
{
  FakeWorld w;
  w.Add(100, 100, 0, 0).c.uEnumFlags |= CellCuller::kCulledByMap;
  w.Add(200, 100, 0, 0);
  CellCuller c(w);
  EXPECT_EQ(c.PendingCount(), 1u);
  c.FlushPending();
  ASSERT_EQ(w.cleared.size(), 1u);
  EXPECT_EQ(FakeWorld::Id(w.cleared[0]), 0u);
  EXPECT_EQ(c.PendingCount(), 0u);
}

// Random moves marked at both ends, then an incremental update: the index
// equals a fresh full rebuild of the same world, node bounds included.
TEST(CellCullerUpdate, IncrementalMatchesFullRebuild)
{
  std::mt19937 rng(82);
  std::uniform_int_distribution<int32_t> coord(-200, 4 * 4800 + 200);
  for (bool bOnce : {false, true}) {
    FakeWorld w;
    w.size = Corvel::Point(4800 * 5 - 7, 4800 * 3, 0);
    for (int i = 0; i < 60; ++i)
      w.Add(coord(rng) % w.size.x, coord(rng) % w.size.y, 0, uint16_t(rng() & 0xFFFF));
    CellCuller c(w);
    c.m_bRefreshOnce = bOnce;
    for (int step = 0; step < 30; ++step) {
      auto& o = w.objs[rng() % w.objs.size()];
      c.MarkObjectDirty(o.c, o.at);
      FakeWorld::Place(o, coord(rng) % w.size.x, coord(rng) % w.size.y, int32_t(rng() % 500));
      c.MarkObjectDirty(o.c, o.at);
      c.Update(false);
      CellCuller model(w);
      ASSERT_EQ(Listed(c), Listed(model));
      for (size_t n = 0; n < model.Nodes().size(); ++n)
        ASSERT_EQ(0, std::memcmp(&c.Nodes()[n], &model.Nodes()[n], sizeof(CullBox))) << "node " << n;
    }
    EXPECT_EQ(c.FullRebuilds(), 1u);
  }
}

TEST(CellCullerStats, LineAndEmptyIndex)
{
  FakeWorld w;
  w.size = Corvel::Point(4800, 4800, 0);
  CellCuller empty(w);
  char text[512];
  empty.FormatStats(text, sizeof text, 90);
  EXPECT_STREQ(text, "Scene culler stats:\n  boxes = 0\n  spheres = 0\n  memory = 72 \n  memory if OBB = 72 \n"
                     "  pass fade range test: 0 of 0 (0 %)");
  w.Add(10, 10, 0, 0);
  w.Add(20, 10, 0, 90 << 5); // exactly the range does not pass
  w.Add(30, 10, 0, 91 << 5);
  CellCuller c(w);
  c.FormatStats(text, sizeof text, 90);
  EXPECT_NE(std::strstr(text, "spheres = 3\n  memory = 192 \n  memory if OBB = 408 \n"), nullptr) << text;
  EXPECT_NE(std::strstr(text, "pass fade range test: 2 of 3 (66 %)"), nullptr) << text;
}

TEST(CellCullerQuery, FadeDistanceRules)
{
  FakeWorld w;
  w.size = Corvel::Point(4800 * 8, 4800, 0);
  // Cell (0,0) bounds z 0..2 m; camera far along x on the ground.
  w.Add(1000, 2400, 100, 100 << 5);                  // 0: 100 m fade
  w.Add(1000 + 100 * 100 + 5, 2400, 100, 200 << 5);  // 1
  CellCuller c(w);
  struct Case
  {
    float fCamX;
    std::vector<size_t> expect;
  } cases[] = {
      {110.0f, {0, 1}},   // record 0 exactly at 100 m: emitted
      {110.01f, {1}},     // just beyond
  };
  for (const Case& k : cases) {
    Viewer v({k.fCamX, 24.0f, 1.0f});
    EXPECT_EQ(v.Run(c), k.expect) << k.fCamX;
  }
}

TEST(CellCullerQuery, HeightCountsOnlyForTheCell)
{
  FakeWorld w;
  w.Add(2400, 2400, 0, 100 << 5, 0.5f); // 0: 100 m fade
  w.Add(2400, 2400, 0, 60 << 5, 0.5f);  // 1: 60 m fade
  w.Add(2500, 2400, 0, 30 << 5, 0.5f);  // 2: 30 m fade
  CellCuller c(w);
  // 80 m above the cell's top (0.5 m): the cell is 79.5 m away, past 60 m, so the
  // list ends at record 1 although it stands right below the camera.
  Viewer high({24.0f, 24.0f, 80.0f});
  EXPECT_EQ(high.Run(c), (std::vector<size_t>{0}));
  // 25 m above: every record is near enough on the ground plane.
  Viewer low({24.0f, 24.0f, 25.5f});
  EXPECT_EQ(low.Run(c), (std::vector<size_t>{0, 1, 2}));
}

TEST(CellCullerQuery, EmptyNodeAndCellAtTheOriginAreSkipped)
{
  FakeWorld w;
  auto& o = w.Add(10, 10, 0, 0, 1.0f);
  o.c.centre = Vec3F{-1.0f, 0.5f, 0.0f}; // its sphere ends at x = 0
  CellCuller c(w);
  ASSERT_NE(c.GetCell(0, 0), nullptr);
  EXPECT_EQ(c.Nodes()[0].max[0], 0.0f);
  Viewer v({0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(v.Run(c).empty());
}

TEST(CellCullerQuery, ReflectionSeesOnlyFlaggedCellsAndObjects)
{
  FakeWorld w;
  w.Add(100, 100, 0, 0);                             // 0: cell (0,0), no flag
  w.Add(5000, 100, 0, 0).c.uEnumFlags |= 0x1000;     // 1: cell (1,0), flagged
  w.Add(5100, 100, 0, 0);                            // 2: cell (1,0), no flag
  CellCuller c(w);
  EXPECT_EQ(c.GetCell(0, 0)->uVisibleInRefl, 0u);
  Viewer v({30.0f, 30.0f, 0.0f});
  EXPECT_EQ(v.Run(c, true), (std::vector<size_t>{1}));
  EXPECT_EQ(v.Run(c, false), (std::vector<size_t>{0, 1, 2}));
}

TEST(CellCullerQuery, ClippedCellsTestEachRecord)
{
  FakeWorld w;
  w.Add(1000, 1000, 0, 0, 1.0f); // x 10 m
  w.Add(4000, 1000, 0, 0, 1.0f); // x 40 m
  w.Add(3050, 1000, 0, 0, 1.0f); // x 30.5 m: its sphere reaches past the plane
  CellCuller c(w);
  Viewer v({0.0f, 0.0f, 0.0f});
  v.volume.AddPlane(Corvel::PlaneF{1.0f, 0.0f, 0.0f, -30.0f}); // keeps x >= 30
  EXPECT_EQ(v.Run(c), (std::vector<size_t>{1, 2}));
  // Fade values pass on unchanged: no limit is (-1, -1).
  Collect sink;
  c.QueueVisible(v.v, sink, false);
  EXPECT_EQ(sink.fades[0], (std::pair<int32_t, int32_t>{-1, -1}));
}

struct FakeOcclusion final : OcclusionCuller
{
  void BeginFrame(const OcclusionSetup&, uint32_t, uint32_t) override {}
  void SetFullTest(bool) override {}
  bool IsActive() const override { return true; }
  void AddObject(const GatherObject&) override {}
  void Finish() override {}
  int32_t GetMode() const override { return 1; }
  int32_t GetResolution() const override { return 1; }
  bool IsBoxVisible(const CullBox& b) override
  {
    ++nTests;
    return b.min[0] > fHideBelowX;
  }
  int32_t BeginNode() override { return ++nOpen; }
  void EndNode(const CullBox&, int32_t nToken) override { closed.push_back(nToken); }
  void AddBoxCandidate(Pelgin::GameObject* p, uint16_t, const Vec3F&, const Vec3F&, const Vec3F&, int32_t) override
  {
    ids.push_back(FakeWorld::Id(p));
  }
  void AddSphereCandidate(Pelgin::GameObject* p, uint16_t, const Vec3F&, float) override { ids.push_back(FakeWorld::Id(p)); }
  float fHideBelowX = -1.0e9f;
  int nTests = 0, nOpen = 0;
  std::vector<int32_t> closed;
  std::vector<size_t> ids;
};

TEST(CellCullerQuery, FeedsTheOcclusionCuller)
{
  FakeWorld w;
  w.Add(1000, 1000, 0, 0);
  w.Add(3 * 4800 + 100, 1000, 0, 0);
  CellCuller c(w);
  FakeOcclusion oc;
  Viewer v({0.0f, 0.0f, 0.0f});
  v.v.pOcclusion = &oc;
  c.FeedOcclusion(v.v, false);
  EXPECT_EQ(oc.ids, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(oc.closed.size(), size_t(oc.nOpen));
  // A hidden root stops the walk before anything is opened or fed.
  FakeOcclusion hides;
  hides.fHideBelowX = 1.0e9f;
  v.v.pOcclusion = &hides;
  c.FeedOcclusion(v.v, false);
  EXPECT_TRUE(hides.ids.empty());
  EXPECT_EQ(hides.nTests, 1);
  EXPECT_EQ(hides.nOpen, 0);
}

TEST(FrustumTestBoxMargins, PlaneMaskCases)
{
  ClipVolume v;
  v.AddPlane(Corvel::PlaneF{1.0f, 0.0f, 0.0f, 0.0f});  // x >= 0
  v.AddPlane(Corvel::PlaneF{0.0f, 1.0f, 0.0f, 0.0f});  // y >= 0
  auto box = [](float x0, float x1) {
    CullBox b;
    b.min[0] = x0, b.max[0] = x1;
    b.min[1] = 1.0f, b.max[1] = 2.0f;
    b.min[2] = 0.0f, b.max[2] = 1.0f;
    return b;
  };
  struct Case
  {
    float x0, x1;
    uint32_t uMask, uExpect;
  } cases[] = {
      {-1.0f, 0.0f, 3, ClipVolume::Outside}, // lying exactly on the plane
      {-1.0f, 0.0009f, 3, ClipVolume::Outside},
      {-1.0f, 1.0f, 3, 1},                   // straddles plane 0
      {-0.0005f, 1.0f, 3, 0},                // a hair outside on its negative corner: inside
      {-0.001f, 1.0f, 3, 1},
      {-5.0f, -4.0f, 0, 0},                  // mask 0 answers 0 whatever the box
      {-5.0f, -4.0f, 2, 0},                  // plane 0 not asked
  };
  for (const Case& k : cases)
    EXPECT_EQ(FrustumTestBox(v, box(k.x0, k.x1), k.uMask), k.uExpect) << k.x0 << ".." << k.x1 << " mask " << k.uMask;
}

} // namespace
