// The renderer's reactions to "vistra.MaxInstanceCap" and
// "vistra.DeferredRenderingType" once installed.
#include <gtest/gtest.h>

#include "common/testLogCapture.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/queue/rqRenderQueue.h"

using namespace Vistra;
namespace V = Pelgin::Var::vistra;

namespace {

// Sets the two configuration variables with the hooks installed and reads back the instance cap
// and the deferred type they lead to. These values are shared by the whole process, so SetUp
// brings them to a known start and TearDown puts them back.
struct RenderConfigTest : ::testing::Test
{
  uint32_t uSavedCap = 32;
  void SetUp() override
  {
    uSavedCap = GetQueueInstanceCap();
    V::MaxInstanceCap.Set(1000);
    V::DeferredRenderingType.Set(-1);
    ResetDeferredRenderingType();
    SetLimitedAdapter(false);
    InstallRenderConfigHooks();
  }
  void TearDown() override
  {
    // The hooks go first: with them still in place, setting the variable to 1000 would put the cap
    // at 32 over the saved value just restored.
    RemoveRenderConfigHooks();
    SetQueueInstanceCap(uSavedCap);
    V::MaxInstanceCap.Set(1000);
    V::DeferredRenderingType.Set(-1);
    ResetDeferredRenderingType();
    SetLimitedAdapter(false);
  }
};

TEST_F(RenderConfigTest, InstanceCapFollowsTheVariable)
{
  EXPECT_EQ(GetQueueInstanceCap(), 32u) << "the default 1000 caps at 32";
  // Values from 1 to 32 are used as they are, while zero, negative and larger ones give 32.
  struct
  {
    int32_t nSet;
    uint32_t uCap;
  } cases[] = {{0, 32}, {33, 32}, {16, 16}, {1, 1}, {32, 32}, {-4, 32}};
  for (auto c : cases) {
    V::MaxInstanceCap.Set(c.nSet);
    EXPECT_EQ(GetQueueInstanceCap(), c.uCap) << c.nSet;
  }
  SetLimitedAdapter(true);
  // Without the limit 8 would give a cap of 8.
  V::MaxInstanceCap.Set(8);
  EXPECT_EQ(GetQueueInstanceCap(), 1u) << "a limited adapter draws one at a time";
}

TEST_F(RenderConfigTest, DeferredTypeIsClampedWithAnErrorLine)
{
  EXPECT_EQ(GetDeferredRenderingType(), -1);
  struct
  {
    int32_t nSet, nType;
    bool bError;
  } cases[] = {{5, 2, true}, {0, 1, true}, {1, 1, false}, {2, 2, false}};
  for (auto c : cases) {
    // A fresh capture for each case, so the count holds no line from the case before.
    Corvel::Test::ScopedLogCapture log;
    V::DeferredRenderingType.Set(c.nSet);
    // Reads the requested type, because a later type is not yet in effect when Set() returns.
    EXPECT_EQ(GetRequestedDeferredRenderingType(), c.nType) << c.nSet;
    std::string line = "ERROR: Invalid value for DeferredRenderingType: " + std::to_string(c.nSet) + ", must be in [1,2]";
    EXPECT_EQ(log.Count(line), c.bError ? 1u : 0u) << log.Text();
  }
}

TEST_F(RenderConfigTest, FirstTypeTakesEffectAtOnceLaterOnesAtFrameStart)
{
  // SetUp left no type in effect, so 2 has nothing to wait for and leaves no change to take.
  V::DeferredRenderingType.Set(2);
  EXPECT_EQ(GetDeferredRenderingType(), 2);
  EXPECT_FALSE(TakeDeferredRenderingTypeChange());
  V::DeferredRenderingType.Set(1);
  EXPECT_EQ(GetDeferredRenderingType(), 2) << "waits for the frame start";
  EXPECT_TRUE(TakeDeferredRenderingTypeChange());
  EXPECT_EQ(GetDeferredRenderingType(), 1);
  EXPECT_FALSE(TakeDeferredRenderingTypeChange());
}

} // namespace
