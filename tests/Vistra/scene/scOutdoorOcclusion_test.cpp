// The outdoor occlusion culler on a small scene seen along +x from 2 m up:
// walls and occluding objects hide what stands behind them, and the
// command list's limits and keys hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/render/reOcclusionSurfaces.h"
#include "Vistra/scene/scFrameBuild.h"
#include "Vistra/scene/scOcclusionCuller.h"
#include "Vistra/scene/scOutdoorOcclusion.h"
#include "Vistra/scene/scViewGather.h"
#include "common/testOcclusionWorld.h"

namespace {

using namespace Vistra;
using Corvel::Vec3F;

using namespace testocc;

struct Pass
{
  Pass() : culler(world, 256) { culler.BeginFrame(Looking(Vec3F{1.0f, 0.0f, 0.0f}), 1, 0); }
  std::vector<int32_t> Queued()
  {
    culler.Finish();
    std::vector<int32_t> v = world.queued;
    std::sort(v.begin(), v.end());
    return v;
  }
  World world;
  OutdoorOcclusionCuller culler;
};

TEST(OutdoorOcclusion, WallHidesWhatStandsBehindIt)
{
  Pass p;
  ASSERT_TRUE(p.culler.IsActive());
  p.culler.AddOccluderSegment(Vec3F{20.0f, -10.0f, 10.0f}, Vec3F{20.0f, 10.0f, 10.0f});
  struct Case
  {
    Vec3F centre;
    bool bVisible;
  } cases[] = {
      {{40.0f, 0.0f, 2.0f}, false},  // behind the wall
      {{40.0f, 0.0f, 30.0f}, true},  // above its projected top
      {{40.0f, 50.0f, 2.0f}, true},  // beside it
      {{10.0f, 0.0f, 2.0f}, true},   // in front of it
      {{-10.0f, 0.0f, 2.0f}, true},  // behind the camera: never tested
  };
  std::vector<int32_t> expect;
  for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
    p.world.things[i].centre = cases[i].centre;
    p.culler.AddObject(Obj(i));
    if (cases[i].bVisible)
      expect.push_back(i);
  }
  EXPECT_EQ(p.Queued(), expect);
  EXPECT_EQ(p.culler.m_nOccluded, 1);
}

TEST(OutdoorOcclusion, OccludersWriteOnlyWhenSeen)
{
  // Object 0, an occluder behind the wall, would cover object 1 if written.
  Pass p;
  p.culler.AddOccluderSegment(Vec3F{20.0f, -10.0f, 10.0f}, Vec3F{20.0f, 10.0f, 10.0f});
  Thing hidden{{30.0f, 0.0f, 2.0f}, 2.0f, true, {{30.0f, -20.0f, 100.0f}, {30.0f, 20.0f, 100.0f}}};
  p.world.things[0] = hidden;
  p.world.things[1] = Thing{{60.0f, 0.0f, 40.0f}, 1.0f};
  p.culler.AddObject(Obj(0));
  p.culler.AddObject(Obj(1));
  EXPECT_EQ(p.Queued(), (std::vector<int32_t>{1}));
  EXPECT_EQ(p.culler.m_nOccluders, 0);

  // Seen, the same occluder is queued and hides object 1.
  Pass q;
  q.world.things[0] = hidden;
  q.world.things[1] = p.world.things[1];
  q.culler.AddObject(Obj(0));
  q.culler.AddObject(Obj(1));
  EXPECT_EQ(q.Queued(), (std::vector<int32_t>{0}));
  EXPECT_EQ(q.culler.m_nOccluders, 1);
  // An occluder reaching in front of the near distance is an ordinary candidate.
  Pass r;
  r.world.things[0] = hidden;
  r.world.things[0].centre = Vec3F{1.0f, 0.0f, 2.0f};
  r.world.things[1] = p.world.things[1];
  r.culler.AddObject(Obj(0));
  r.culler.AddObject(Obj(1));
  EXPECT_EQ(r.Queued(), (std::vector<int32_t>{0, 1}));
}

TEST(OutdoorOcclusion, WallPiecesAreKeyedAtTheirFarEnd)
{
  int32_t nOld = Pelgin::Var::vistra::OutdoorOcclusionEdgeLength;
  Pelgin::Var::vistra::OutdoorOcclusionEdgeLength.Set(1000); // 10 m
  Pass p;
  Pelgin::Var::vistra::OutdoorOcclusionEdgeLength.Set(nOld);
  p.culler.AddOccluderSegment(Vec3F{20.0f, -15.0f, 10.0f}, Vec3F{50.0f, -15.0f, 10.0f});
  ASSERT_EQ(p.culler.Keys().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.culler.Keys()[size_t(i)] & 0x3FFF, i);
    EXPECT_EQ(p.culler.Keys()[size_t(i)] >> 14, int32_t(float(30 + 10 * i) * 85.25008130081301f));
  }
}

TEST(OutdoorOcclusion, NodesAndStraightDownViews)
{
  Pass p;
  CullBox box;
  box.min[0] = 10.0f, box.min[1] = 0.0f, box.min[2] = 0.0f;
  box.max[1] = 10.0f, box.max[2] = 5.0f;
  for (float fWidth : {181.0f, 180.5f}) {
    box.max[0] = box.min[0] + fWidth;
    p.culler.EndNode(box, 0);
  }
  EXPECT_EQ(p.culler.Keys().size(), 1u); // only the one at most 180 m wide

  World w;
  OutdoorOcclusionCuller down(w, 64);
  down.BeginFrame(Looking(Vec3F{0.0f, 0.05f, -0.99f}), 1, 0);
  EXPECT_FALSE(down.IsActive());
  down.AddOccluderSegment(Vec3F{20.0f, -10.0f, 10.0f}, Vec3F{20.0f, 10.0f, 10.0f});
  EXPECT_TRUE(down.Keys().empty());
}

TEST(OutdoorOcclusion, HiddenNodeCancelsItsContents)
{
  Pass p;
  p.culler.AddOccluderSegment(Vec3F{20.0f, -30.0f, 40.0f}, Vec3F{20.0f, 30.0f, 40.0f});
  CullBox box;
  box.min[0] = 40.0f, box.min[1] = -5.0f, box.min[2] = 0.0f;
  box.max[0] = 50.0f, box.max[1] = 5.0f, box.max[2] = 5.0f;
  int32_t nToken = p.culler.BeginNode();
  p.culler.AddSphereCandidate(Ptr(0), 0, Vec3F{45.0f, 0.0f, 2.0f}, 1.0f);
  p.culler.EndNode(box, nToken);
  EXPECT_TRUE(p.Queued().empty());
  EXPECT_EQ(p.culler.m_nOccludedByHierarchy, 1);
}

TEST(OutdoorOcclusion, LimitsOfTheCommandList)
{
  Pass p;
  p.culler.AddOccluderSegment(Vec3F{20.0f, -30.0f, 40.0f}, Vec3F{20.0f, 30.0f, 40.0f});
  // Far beyond the key's depth range: saturates instead of wrapping.
  p.culler.AddSphereCandidate(Ptr(0), 0, Vec3F{1.0e7f, 0.0f, 2.0f}, 1.0f);
  EXPECT_GT(p.culler.Keys().back(), 0);
  EXPECT_GT(p.culler.Keys().back(), p.culler.Keys().front());
  // Past the limit every object counts as visible, even behind the wall.
  for (int32_t i = 1; i < int32_t(OutdoorOcclusionCuller::kMaxCommands) + 5; ++i)
    p.culler.AddSphereCandidate(Ptr(1), 0, Vec3F{45.0f, 0.0f, 2.0f}, 1.0f);
  std::vector<int32_t> q = p.Queued();
  EXPECT_EQ(std::count(q.begin(), q.end(), 1), 6);
}

TEST(OutdoorOcclusion, ScriptWallsFromTheSecondFrame)
{
  OcclusionSurfaces& s = GetOcclusionSurfaces();
  s.Clear();
  s.Add(Corvel::Point(2000, -1000, 1000), Corvel::Point(2000, 1000, 1000));
  World w;
  OutdoorOcclusionCuller c(w, 64);
  size_t uKeys[3];
  for (size_t& n : uKeys) {
    c.BeginFrame(Looking(Vec3F{1.0f, 0.0f, 0.0f}), 1, 0);
    n = c.Keys().size();
  }
  s.Clear();
  EXPECT_EQ(uKeys[0], 0u);
  EXPECT_EQ(uKeys[1], 1u);
  EXPECT_EQ(uKeys[2], 1u);
}

// Gathering with a culler looking straight down queues everything directly.
struct GatherWorld final : IGatherWorld
{
  void CopyAlwaysRenderable(int32_t n, std::vector<GatherObject>& out) override
  {
    if (n == 0)
      out = {Obj(0), Obj(1)};
  }
  void GetObjects(const Corvel::Box&, uint32_t, std::vector<GatherObject>&) override {}
  void GetOutsideObjects(uint32_t, std::vector<GatherObject>&) override {}
  void RefreshAttachmentTree(const GatherObject&) override {}
  void CullAndQueue(const GatherObject& o, uint32_t, int32_t, int32_t, uint32_t, uint32_t) override
  {
    queued.push_back(Id(o.pObject));
  }
  std::vector<int32_t> queued;
};

TEST(OutdoorOcclusion, InactiveCullerLeavesTheQueueToTheGathering)
{
  World w;
  w.things[0].centre = Vec3F{0.0f, 0.0f, 0.0f};
  w.things[1].centre = Vec3F{5.0f, 0.0f, 0.0f};
  OutdoorOcclusionCuller c(w, 64);
  OcclusionSetup down = Looking(Vec3F{0.0f, 0.0f, -1.0f});
  ClipVolume volume, working, reduced;
  GatherView v;
  v.pVolume = &volume, v.pWorking = &working, v.pReduced = &reduced;
  v.pOcclusion = &c, v.pSetup = &down;
  GatherWorld g;
  ViewGatherer gatherer;
  gatherer.Gather(v, g, nullptr);
  EXPECT_FALSE(c.IsActive());
  EXPECT_EQ(g.queued, (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(w.queued.empty());
}

// The occlusion switch as the frame's gathering runs it, with the
// engine's own cullers: kept while "vistra.Occlusion" and
// "vistra.OcclusionRes" stay, made anew when either changes, dropped for
// any mode but 1 (outdoor) and 2 (indoor).
TEST(OcclusionSwitch, CullerFollowsModeAndParameter)
{
  World world;
  int32_t nMade = 0;
  const OcclusionMaker make = [&](int32_t nMode, int32_t nColumns) {
    ++nMade;
    return MakeOcclusionCuller(world, nMode, nColumns);
  };
  std::unique_ptr<OcclusionCuller> slot;
  const struct Step
  {
    int32_t nSetting, nRes, nMadeAfter, nModeAfter;
  } steps[] = {{0, 1400, 0, 0}, {1, 1400, 1, 1}, {1, 1400, 1, 1}, {1, 700, 2, 1},
               {2, 700, 3, 2},  {2, 700, 3, 2},  {3, 700, 3, 0},  {0, 700, 3, 0}};
  for (const Step& st : steps) {
    EnsureOcclusionCuller(slot, OcclusionCullerMode(st.nSetting), st.nRes, make);
    EXPECT_EQ(nMade, st.nMadeAfter) << st.nSetting << "/" << st.nRes;
    EXPECT_EQ(slot ? slot->GetMode() : 0, st.nModeAfter) << st.nSetting;
    if (slot) {
      EXPECT_EQ(slot->GetResolution(), st.nRes);
    }
  }
}

} // namespace
