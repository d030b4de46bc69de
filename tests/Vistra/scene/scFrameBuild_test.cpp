// Frame building: the clock's gap rule, the view cycle, the viewport of an
// empty layout box, the occlusion mode and a record nobody built yet.
#include <gtest/gtest.h>

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scFrameBuild.h"

namespace {

using namespace Vistra;

TEST(ScFrameBuild, ClockLeavesOutGapsLongerThanTwoSeconds)
{
  Engine engine(nullptr, false);
  engine.ResetClock(0);
  engine.StepClock(1000);
  ASSERT_FLOAT_EQ(engine.GetRealTime(), 1.0f);
  engine.StepClock(3100); // 2.1 s later: the build thread was paused
  EXPECT_FLOAT_EQ(engine.GetRealTime(), 1.0f);
  engine.StepClock(5000); // 1.9 s later: added in full
  EXPECT_NEAR(engine.GetRealTime(), 2.9f, 1e-5f);
}

TEST(ScFrameBuild, ViewsAreVisitedDownwardsAndCycleThroughZero)
{
  struct Case
  {
    int32_t nViews;
    int32_t expected[4];
  };
  for (const Case& c : {Case{1, {0, 0, 0, 0}}, Case{2, {1, 0, 1, 0}}}) {
    int32_t nCurrent = 0, nCycles = 1;
    for (int i = 0; i < 4; ++i) {
      int32_t nBefore = nCycles;
      bool bFromZero = nCurrent == 0;
      PickNextView(nCurrent, nCycles, c.nViews);
      EXPECT_EQ(nCurrent, c.expected[i]) << c.nViews << " views, build " << i;
      EXPECT_EQ(nCycles, nBefore + (bFromZero ? 1 : 0));
    }
  }
}

TEST(ScFrameBuild, BuildFillsTheRecordFromTheLayoutView)
{
  Pelgin::ViewsLayout views;
  views.SetViewCount(1);
  Camera& camera = views.GetCamera(0);
  camera.Init();
  camera.m_Transform.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, -20.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
  views.GetView(0).viewport = Corvel::Box{}; // zero size: the whole main target
  views.GetSceneParams(0).SetParam("FarZ", 0, 100000, 0, 0); // 1000 m: the frame step sets the far plane
  FrameBuilder builder;
  SceneFrame frame;
  FrameBuildInputs in;
  in.pViews = &views;
  in.bGameLock = true;
  in.nMainWidth = 128;
  in.nMainHeight = 72;
  in.uFrameNumber = 7;
  builder.Build(frame, in);
  builder.Build(frame, in);
  EXPECT_EQ(frame.nViewIndex, 0);
  EXPECT_EQ(builder.GetViewCycles(), 3);
  EXPECT_EQ(frame.viewport.width, 128u);
  EXPECT_EQ(frame.viewport.height, 72u);
  EXPECT_EQ(frame.rect[2], 128);
  EXPECT_EQ(frame.rect[3], 72);
  EXPECT_FLOAT_EQ(frame.mainView.camera.m_fAspect, 128.0f / 72.0f);
  EXPECT_FLOAT_EQ(frame.mainView.camera.m_fFarZ, 1000.0f);
  EXPECT_FLOAT_EQ(frame.mainView.cameraPos.y, -20.0f);
  EXPECT_EQ(frame.mainView.uFrameNumber, 7u);
  EXPECT_TRUE(frame.mainView.bPrepared);
  EXPECT_TRUE(frame.reflectionView.bReflection);
  EXPECT_EQ(frame.mainView.pParams, &frame.params);
  // The camera looks at the origin: it is inside, a point behind the eye is not.
  EXPECT_FALSE(IsSphereOutside(frame.mainView.cullVolume, {0.0f, 0.0f, 0.0f}, 0.1f));
  EXPECT_TRUE(IsSphereOutside(frame.mainView.cullVolume, {0.0f, -40.0f, 20.0f}, 0.1f));
  EXPECT_FLOAT_EQ(camera.m_fFarZ, 1000.0f) << "the fitted camera goes back to the layout";
  // Without the game lock the view is built through the builder's copy and
  // the layout's camera, which the scripts may be using, is left alone.
  camera.m_Transform.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, -30.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
  camera.m_fFarZ = 500.0f;
  in.bGameLock = false;
  builder.Build(frame, in);
  EXPECT_FLOAT_EQ(frame.mainView.cameraPos.y, -20.0f);
  EXPECT_FLOAT_EQ(frame.mainView.camera.m_fFarZ, 1000.0f);
  EXPECT_FLOAT_EQ(camera.m_fFarZ, 500.0f);
  EXPECT_FLOAT_EQ(camera.m_Transform.position.y, -30.0f);
}

TEST(ScFrameBuild, OcclusionSettingToCullerMode)
{
  const int32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(OcclusionCullerMode(c[0]), c[1]) << c[0];
  int32_t nOld = Pelgin::Var::vistra::Occlusion;
  Pelgin::Var::vistra::Occlusion.Set(3);
  FrameBuilder builder;
  SceneFrame frame;
  builder.Build(frame, FrameBuildInputs{});
  EXPECT_EQ(frame.mainView.nOcclusionMode, 0);
  EXPECT_EQ(frame.reflectionView.nOcclusionMode, 0);
  Pelgin::Var::vistra::Occlusion.Set(nOld);
}

TEST(ScFrameBuild, RecordNeverBuiltShowsViewZeroWithoutLights)
{
  SceneFrame frame;
  EXPECT_EQ(frame.nViewIndex, 0);
  EXPECT_EQ(frame.nLightCount, 0);
  EXPECT_EQ(frame.nNextLightView, 0);
  EXPECT_TRUE(frame.mainView.bPrepared);
  EXPECT_EQ(frame.reflectionView.nKind, SceneView::kReflection);
}

} // namespace
