// Render hooks join and leave the set with their lifetime and see each
// stage once; an engine's world frame raises each stage in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/testSceneEngine.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enRenderHooks.h"

using namespace Vistra;

namespace {

struct StageLog final : IRenderHook
{
  std::vector<int32_t> stages;
  void OnRenderStage(int32_t nStage) override { stages.push_back(nStage); }
};

TEST(RenderHooks, HooksFollowTheirLifetimeAndAreCalledOncePerStage)
{
  StageLog kept;
  auto pGone = std::make_unique<StageLog>();
  CallRenderHooks(0);
  AddRenderHook(&kept); // already in: still once
  CallRenderHooks(5);
  StageLog* pRaw = pGone.get();
  EXPECT_EQ(pRaw->stages, (std::vector<int32_t>{0, 5}));
  pGone.reset();
  RemoveRenderHook(&kept);
  CallRenderHooks(8); // neither hears it
  AddRenderHook(&kept);
  CallRenderHooks(9);
  EXPECT_EQ(kept.stages, (std::vector<int32_t>{0, 5, 9}));
}

// A world frame through the engine on the recorder: the frame start, the
// view passes (start, after the opaque world and sky, end), the final pass
// and the interface; "vistra.SkipMainScene" leaves the view passes out.
TEST(RenderHooks, AWorldFrameRaisesEachStageInItsPlace)
{
  Verdano::Test::SceneEngine scene;
  vd3d::DeviceConfig config;
  ASSERT_TRUE(scene.Start(Verdano::Test::NullSceneBackend(config), 64, 32));
  scene.SplitViews(1, 64, 32);
  scene.Look(0, {0.0f, 0.0f, 0.0f}, {0.0f, -30.0f, 20.0f});
  // The first ticks may take up a deferred-type change left by another
  // test (the render objects are dropped and that tick draws nothing).
  for (int32_t i = 0; i < 3; ++i)
    scene.Cycle(10 * i);
  Verdano::Test::StageRecorder log;
  scene.Cycle(100);
  EXPECT_EQ(log.stages, (std::vector<int32_t>{0, 5, 6, 7, 8, 9}));
  log.stages.clear();
  Pelgin::Var::vistra::SkipMainScene.Set(1);
  scene.Cycle(200);
  Pelgin::Var::vistra::SkipMainScene.Set(0);
  EXPECT_EQ(log.stages, (std::vector<int32_t>{0, 8, 9}));
  // A held frame presents without drawing the world: no stage after the interface.
  log.stages.clear();
  scene.pEngine->SkipFrames(1);
  scene.Cycle(300);
  EXPECT_EQ(std::count(log.stages.begin(), log.stages.end(), 9), 0) << ::testing::PrintToString(log.stages);
  scene.Stop();
}

} // namespace
