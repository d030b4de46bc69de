// Render hooks join and leave the set with their lifetime and see each stage once.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

} // namespace
