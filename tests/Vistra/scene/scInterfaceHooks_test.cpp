// The application's render hooks over the interface: stage 9 comes after
// the interface has drawn, and only in frames that drew the world.
#include <gtest/gtest.h>

#include <vector>

#include "Vistra/engine/enRenderHooks.h"
#include "Vistra/scene/scScenePasses.h"

using namespace Vistra;

namespace {

struct OrderLog final : IRenderHook
{
  std::vector<int32_t>* pOrder = nullptr;
  void OnRenderStage(int32_t nStage) override { pOrder->push_back(nStage); }
};

TEST(InterfaceHooks, StageNineFollowsTheInterfaceOfAWorldFrame)
{
  std::vector<int32_t> order;
  OrderLog hook;
  hook.pOrder = &order;
  const auto onInterface = [&order] { order.push_back(-1); };
  DrawInterfaceThenHooks(onInterface, true);
  EXPECT_EQ(order, (std::vector<int32_t>{-1, 9}));
  order.clear();
  DrawInterfaceThenHooks(onInterface, false);
  EXPECT_EQ(order, (std::vector<int32_t>{-1})) << "no world, no stage";
  order.clear();
  DrawInterfaceThenHooks(nullptr, true);
  EXPECT_EQ(order, (std::vector<int32_t>{9}));
}

} // namespace
