// The bake's script function: which calls leave a request for the render
// thread, and what the request holds.
#include <gtest/gtest.h>

#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Vistra/postproc/ppVolumeBakeLua.h"

using namespace Vistra;

namespace {

class VolumeBakeLuaTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    RegisterVolumeBakeLua(L);
    VolumeBakeRequest stale;
    TakeVolumeBakeRequest(stale);
  }
};

TEST_F(VolumeBakeLuaTest, FourArgumentsLeaveOneRequestWithTheCornersAsGiven)
{
  Run("RenderVolumeInternal(point(100, 0, 50), point(0, 100, 0), 4, 2)");
  VolumeBakeRequest r;
  ASSERT_TRUE(TakeVolumeBakeRequest(r));
  EXPECT_EQ(r.a[0], 100);
  EXPECT_EQ(r.a[2], 50);
  EXPECT_EQ(r.b[1], 100);
  EXPECT_EQ(r.nSize, 4);
  EXPECT_EQ(r.nDepth, 2);
  EXPECT_FALSE(TakeVolumeBakeRequest(r)); // taken once

  // The later of two calls before the render thread looks wins.
  Run("RenderVolumeInternal(point(0, 0, 0), point(1, 1, 1), 8, 1)"
      " RenderVolumeInternal(point(0, 0, 0), point(1, 1, 1), 16, 3)");
  ASSERT_TRUE(TakeVolumeBakeRequest(r));
  EXPECT_EQ(r.nSize, 16);
  EXPECT_EQ(r.nDepth, 3);
}

TEST_F(VolumeBakeLuaTest, OtherCountsAndBadArgumentsRequestNothing)
{
  const char* calls[] = {
      "RenderVolumeInternal(point(0, 0, 0), point(1, 1, 1), 4)",
      "RenderVolumeInternal(point(0, 0, 0), point(1, 1, 1), 4, 2, 7)",
      "RenderVolumeInternal()",
      "RenderVolumeInternal(point(0, 0, 0), 'box', 4, 2)",
      "RenderVolumeInternal(point(0, 0, 0), point(1, 1, 1), 'four', 2)",
  };
  for (const char* pCall : calls) {
    Run(pCall);
    VolumeBakeRequest r;
    EXPECT_FALSE(TakeVolumeBakeRequest(r)) << pCall;
  }
}

} // namespace
