// The scripts' cameras fitted to their viewports on the script thread while
// the render thread sets up the scene target at each frame's start: the
// proportions come from the sizes the render thread keeps for other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Corvel/core/crBox.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/render/reRenderDevice.h"

using namespace Vistra;

TEST(SceneTargetThreads, ViewportsFittedWhileTheRenderThreadRemakesTheSceneTarget)
{
  vd3d::DeviceConfig config;
  RenderDevice::ClearResourceFailure();
  RenderDevice::SetBackend({[&] { return vd3d::Direct3DCreate9Null(config); }, {}, {}});
  auto pDevice = std::make_unique<RenderDevice>();
  ASSERT_TRUE(pDevice->Init(64, 32, pDevice.get(), 0x8, 60));

  // A 2:1 box: 2 on a scene target of the back buffer's shape, 4 on the
  // half-width one (its pixels are twice as wide on screen).
  std::atomic<bool> bDone{false};
  std::atomic<int> nWrong{0};
  std::thread script([&] {
    Pelgin::ViewsLayout views;
    views.SetViewCount(1);
    for (int i = 0; i < 300; ++i) {
      views.SetViewport(0, Corvel::Box(Corvel::Point(0, 0), Corvel::Point(100, 50)));
      float fAspect = views.GetCamera(0).m_fAspect;
      if (fAspect != 2.0f && fAspect != 4.0f)
        ++nWrong;
    }
    bDone = true;
  });
  for (int nFrame = 0; !bDone; ++nFrame) {
    Pelgin::Var::vistra::SceneWidth.Set(nFrame % 2 ? -50 : 0);
    pDevice->CreateMainRenderTarget();
  }
  script.join();
  EXPECT_EQ(nWrong.load(), 0);

  // After a frame start the script side sees the target that frame made.
  Pelgin::ViewsLayout views;
  views.SetViewCount(1);
  for (int32_t nWidth : {-50, 0}) {
    Pelgin::Var::vistra::SceneWidth.Set(nWidth);
    pDevice->CreateMainRenderTarget();
    std::thread([&] { views.SetViewport(0, Corvel::Box(Corvel::Point(0, 0), Corvel::Point(100, 50))); }).join();
    EXPECT_EQ(views.GetCamera(0).m_fAspect, nWidth ? 4.0f : 2.0f) << nWidth;
  }
  pDevice.reset();
  RenderDevice::SetBackend({});
}
