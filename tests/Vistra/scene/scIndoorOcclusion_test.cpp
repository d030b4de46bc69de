// The indoor occlusion culler seen along +x: walls of unlimited height hide
// what lies behind them in every column, object occluders are written with
// the depth bias, and the columns report the walled depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scIndoorOcclusion.h"
#include "common/testOcclusionWorld.h"

namespace {

using namespace Vistra;
using Corvel::Vec3F;

using namespace testocc;

TEST(IndoorOcclusion, ObjectOccluderWithItsBias)
{
  World w;
  // A wall across the view 20 m ahead, written by an occluding object.
  w.things[0] = Thing{{20.0f, 0.0f, 0.0f}, 1.0f, true, {{20.0f, -30.0f, 0.0f}, {20.0f, 30.0f, 0.0f}}};
  w.things[1] = Thing{{20.3f, 0.0f, 0.0f}, 0.2f};  // standing at the wall: not hidden by its face
  w.things[2] = Thing{{30.0f, 0.0f, 0.0f}, 0.2f};  // well behind it
  w.things[3] = Thing{{10.0f, 5.0f, 0.0f}, 0.2f};  // in front of it
  IndoorOcclusionCuller c(w, 128);
  c.BeginFrame(Looking(Vec3F{1.0f, 0.0f, 0.0f}, 500.0f, 1.5f), 1, 0);
  EXPECT_NEAR(c.GetMaxDepth(), 500.0f, 0.01f); // no wall yet: far everywhere
  for (int32_t i : {1, 2, 3, 0}) // order does not matter: walls are known before Finish
    c.AddObject(Obj(i));
  EXPECT_NEAR(c.GetMaxDepth(), 20.5f, 0.01f);
  c.Finish();
  std::vector<int32_t> q = w.queued;
  std::sort(q.begin(), q.end());
  EXPECT_EQ(q, (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(c.m_nOccluders, 1);
  EXPECT_EQ(c.m_nOccluded, 1);
}

TEST(IndoorOcclusion, WallsBehindTheCameraAndNodes)
{
  World w;
  IndoorOcclusionCuller c(w, 64);
  c.BeginFrame(Looking(Vec3F{1.0f, 0.0f, 0.0f}, 500.0f, 1.5f), 1, 0);
  c.AddOccluderSegment(Vec3F{-5.0f, -10.0f, 0.0f}, Vec3F{-5.0f, 10.0f, 0.0f});
  EXPECT_NEAR(c.GetMaxDepth(), 500.0f, 0.01f);
  c.AddOccluderSegment(Vec3F{10.0f, -30.0f, 0.0f}, Vec3F{10.0f, 30.0f, 0.0f});
  CullBox behind;
  behind.min[0] = 20.0f, behind.min[1] = -2.0f, behind.max[0] = 24.0f, behind.max[1] = 2.0f;
  EXPECT_FALSE(c.IsBoxVisible(behind));
  // A node within 1.5 × near of the eye (squared distance) is never hidden.
  CullBox near;
  near.min[0] = 0.6f, near.min[1] = -2.0f, near.max[0] = 24.0f, near.max[1] = 2.0f;
  EXPECT_TRUE(c.IsBoxVisible(near));

  char text[64];
  EXPECT_EQ(c.FormatStats(text, sizeof text), 0); // only in indoor mode
  int32_t nOld = Pelgin::Var::vistra::Occlusion;
  Pelgin::Var::vistra::Occlusion.Set(2);
  c.FormatStats(text, sizeof text);
  Pelgin::Var::vistra::Occlusion.Set(nOld);
  EXPECT_STREQ(text, "Indoor OC: 0 occluders, 0 occluded\n");
}

} // namespace
