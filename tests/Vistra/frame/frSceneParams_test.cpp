// Scene parameters: timed transitions of values, colours and vectors, names,
// copies and the locked set of a view.
#include "Vistra/frame/frSceneParams.h"

#include <gtest/gtest.h>

#include "Vistra/frame/frViewsLayout.h"

using Pelgin::SceneParams;

namespace {

TEST(SceneParams, ValueTransitionsOverGameTime)
{
  SceneParams set;
  EXPECT_EQ(set.GetParam("FogStart", 0, 0), 50);
  set.SetParam("FogStart", 0, 200, 5000, 1000);
  // The change runs from time 5000 to 6000, so 5500 gives 50 + 150 / 2 = 125. Reads outside that
  // span hold the old or the new value.
  const struct
  {
    int32_t nTime, nValue;
  } reads[] = {{4000, 50}, {5000, 50}, {5500, 125}, {6000, 200}, {9000, 200}};
  for (const auto& r : reads) {
    EXPECT_EQ(set.GetParam("FogStart", 0, r.nTime), r.nValue) << r.nTime;
  }
  // A second change starts from where the first one has got to.
  set.SetParam("FogStart", 0, 25, 5500, 100);
  EXPECT_EQ(set.GetParam("FogStart", 0, 5500), 125);
  EXPECT_EQ(set.GetParam("FogStart", 0, 5550), 75);
  // Duration 0 jumps; a negative one reaches the target at once too.
  set.SetParam("FogStart", 0, 300, 7000, 0);
  // Time 0 lies before the change at 7000, yet the new value is read: a jump keeps no start time
  // to wait for.
  EXPECT_EQ(set.GetParam("FogStart", 0, 0), 300);
  set.SetParam("FogStart", 0, -40, 8000, -500);
  EXPECT_EQ(set.GetParam("FogStart", 0, 8000), -40);
  EXPECT_EQ(set.GetParam("FogStart", 0, 9000), -40);
  // The extremes do not overflow the interpolation.
  set.SetParam("FarZ", 0, INT32_MIN, 0, 0);
  // The expected 0 is a midpoint. INT32_MIN plus -1 wraps to INT32_MAX, so the ramp covers the
  // whole time range, and time 0 lies 2^31 steps above INT32_MIN in both time and value.
  set.SetParam("FarZ", 0, INT32_MAX, INT32_MIN, -1);
  EXPECT_EQ(set.GetParam("FarZ", 0, 0), 0);
}

TEST(SceneParams, ColoursRampEachChannel)
{
  SceneParams set;
  EXPECT_EQ(uint32_t(set.GetParam("Gain", 0, 0)), 0x00808080u);
  set.SetParam("FogColor", 0, int32_t(0xff000000u), 0, 1000);
  // Each channel moves by itself: 255 to 0 is 127.5 at half time, rounded to 0x80, while alpha
  // stays 0xff.
  EXPECT_EQ(uint32_t(set.GetParam("FogColor", 0, 500)), 0xff808080u);
  set.SetParam("SkyColor", 0, int32_t(0xff808080u), 0, 0);
  float rgba[4] = {};
  set.GetSlot(SceneParams::FindSlot("SkyColor"))->GetColor(0, rgba, true);
  // The flag asks for linear colour by a plain 2.2 power: (128 / 255)^2.2 is 0.2195. The sRGB
  // curve would give 0.2159, outside the tolerance.
  EXPECT_NEAR(rgba[0], 0.2195f, 0.0005f);
  EXPECT_NEAR(rgba[2], 0.2195f, 0.0005f);
  EXPECT_NEAR(rgba[3], 1.0f, 0.0001f);
}

TEST(SceneParams, VectorsNamesAndSlots)
{
  SceneParams set;
  set.SetParam("Bloom", 11, 7, 0, 0);
  // Element 11 is the last of Bloom. A write past it is dropped, and reads outside the range give
  // 0, as does an unknown name.
  set.SetParam("Bloom", 12, 9, 0, 0);
  EXPECT_EQ(set.GetParam("Bloom", 11, 0), 7);
  EXPECT_EQ(set.GetParam("Bloom", 12, 0), 0);
  EXPECT_EQ(set.GetParam("Bloom", -1, 0), 0);
  set.SetParam("NoSuchParam", 0, 5, 0, 0);
  EXPECT_EQ(set.GetParam("NoSuchParam", 0, 0), 0);
  // Pins the slot numbers, so a change that renumbers the parameters fails here.
  EXPECT_EQ(SceneParams::FindSlot("Gain"), 41);
  EXPECT_EQ(SceneParams::FindSlot("Lift"), 42);
  EXPECT_EQ(SceneParams::FindSlot("ReverbLFReference"), 73);
  EXPECT_EQ(set.GetParam("ReverbRoom", 0, 0), -10000);
}

TEST(SceneParams, CopiesCarryRunningTransitions)
{
  SceneParams source, copy;
  source.SetParam("ShadowRange", 0, 0, 1000, 1000);
  source.SetParam("PostProc", 3, 40, 1000, 2000);
  copy.CopyFrom(source);
  // At 1500 both transitions are running; at 2000 the first has ended and the second is half way.
  // A copy of the current values alone would fail.
  for (int32_t t : {1000, 1500, 2000, 3000}) {
    EXPECT_EQ(copy.GetParam("ShadowRange", 0, t), source.GetParam("ShadowRange", 0, t)) << t;
    EXPECT_EQ(copy.GetParam("PostProc", 3, t), source.GetParam("PostProc", 3, t)) << t;
  }
}

TEST(SceneParams, LockCurrentChoosesAView)
{
  EXPECT_EQ(SceneParams::LockCurrent(0), nullptr);
  Pelgin::ViewsLayout layout;
  layout.SetViewCount(1);
  Pelgin::g_pViewsLayout = &layout;
  // With one view, -1 means the current view and the out-of-range 5 falls back to view 0. The set
  // comes back locked, so the caller must unlock it.
  for (int32_t nView : {-1, 0, 5}) {
    SceneParams* pSet = SceneParams::LockCurrent(nView);
    EXPECT_EQ(pSet, &layout.GetSceneParams(0)) << nView;
    pSet->m_Lock.unlock();
  }
  // A second view starts as a copy of the first.
  layout.GetSceneParams(0).SetParam("Rim", 0, 3, 0, 0);
  // The count is held to 2. Rim is set before this call because the second view copies the first
  // when it is created.
  layout.SetViewCount(5);
  EXPECT_EQ(layout.GetViewCount(), 2);
  EXPECT_EQ(layout.GetSceneParams(1).GetParam("Rim", 0, 0), 3);
  layout.SetCurrentView(1);
  {
    SceneParams::Locked set(-1);
    EXPECT_EQ(&*set.operator->(), &layout.GetSceneParams(1));
  }
  // The global points at a local object, so it must be cleared before the test returns.
  Pelgin::g_pViewsLayout = nullptr;
}

} // namespace
