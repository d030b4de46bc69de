// A split screen through the engine's own frames on GL (Mesa's llvmpipe):
// two views side by side over the ground, one looking north and down, the
// other south towards the horizon, each under a fog colour of its own. Each
// view must fill only its box, at its own camera, forward and deferred: a
// pass that falls back to the whole target stretches one view across the
// other or clears it away.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/testBoxShaders.h"
#include "common/testGolden.h"
#include "common/testSceneEngine.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderKey.h"

using namespace Vistra;

namespace {

constexpr int32_t kSplitWidth = 128, kSplitHeight = 64;

struct GLSplitViews : ::testing::Test, Verdano::Test::SceneEngine
{
  std::string renderer;
  MaterialRecord box;
  int32_t nOldDeferred = 0;

  void SetUp() override
  {
    renderer = vd3d::ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    nOldDeferred = Pelgin::Var::vistra::RenderDeferred;
    Pelgin::Var::vistra::DeferredRenderingType.Set(-1);
    ResetDeferredRenderingType();
    InstallRenderConfigHooks();
    SetMaterialKindEffects(&TestBoxes::BoxKindEffect);
    box.Name = Corvel::StrID("box");
    box.Kind = Corvel::StrID("mesh-phong");
    const vd3d::DeviceConfig config;
    bBootShaders = true;
    ASSERT_TRUE(Start({[config] { return vd3d::Direct3DCreate9GL(config); }, {}, Verdano::Test::ReadBootPackEffect},
                      kSplitWidth, kSplitHeight, &box));
    SplitViews(2, kSplitWidth, kSplitHeight);
    for (int32_t i = 0; i < 2; ++i)
      views.GetSceneParams(i).SetParam("FarZ", 0, 100000, 0, 0);
    // View 0 (left) looks north and down under a red fog, view 1 (right)
    // south towards the horizon under a blue one.
    views.GetSceneParams(0).SetParam("FogColor", 0, int32_t(0xFFC04020u), 0, 0);
    views.GetSceneParams(1).SetParam("FogColor", 0, int32_t(0xFF2040C0u), 0, 0);
    Look(0, {140.0f, 170.0f, 0.0f}, {140.0f, 120.0f, 40.0f});
    Look(1, {140.0f, 60.0f, 0.0f}, {140.0f, 180.0f, 8.0f});
  }
  void TearDown() override
  {
    Stop();
    SetMaterialKindEffects(nullptr);
    Pelgin::Var::vistra::RenderDeferred.Set(nOldDeferred);
    RemoveRenderConfigHooks();
    Pelgin::Var::vistra::DeferredRenderingType.Set(-1);
    ResetDeferredRenderingType();
  }
  // Frames until both views were drawn since the last change of setting,
  // ending on the presented view 0.
  vd3d::ImageRGBA Frames()
  {
    for (int32_t i = 0; i < 8; ++i)
      Cycle(100 * i);
    uint32_t uPresented = Presents();
    Cycle(900);
    if (Presents() == uPresented)
      Cycle(1000);
    return Verdano::Test::ReadBackBuffer(*pEngine->GetDevice(), kSplitWidth, kSplitHeight);
  }
};

TEST_F(GLSplitViews, EachViewFillsItsOwnBoxAtItsOwnCamera)
{
  struct Case
  {
    const char* pGolden;
    int32_t nDeferred, nType;
  };
  const Case cases[] = {{"split_views_forward", 0, 1}, {"split_views_deferred", 1, 1}};
  for (const Case& c : cases) {
    Pelgin::Var::vistra::RenderDeferred.Set(c.nDeferred);
    Pelgin::Var::vistra::DeferredRenderingType.Set(c.nType);
    const vd3d::ImageRGBA image = Frames();
    EXPECT_EQ(GetActiveDeferredType(), c.nDeferred ? c.nType : 0) << c.pGolden;
    EXPECT_TRUE(Verdano::Test::MatchesGolden("render", c.pGolden, image, renderer)) << c.pGolden;
  }
}

} // namespace
