// Accumulated screenshots asked for by a script thread while the render
// thread serves the requests and adds samples: every request is carried out
// on the render thread, and nothing is shared without its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

// Plays twenty accumulated shots from a second thread while this thread, which made the device,
// serves requests and adds samples until an atomic flag ends the loop. The script side begins the
// movie, then begins and ends one shot per round, and ends the movie last; its calls take effect
// when ServeScreenshotRequests() runs here. After the join nothing new can be asked for, so the
// serves that follow settle what is left before the pending state and the files are checked.
TEST(ScreenshotThreads, ScriptRequestsMeetTheRenderThreadsFrames)
{
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "shot_threads", "ssprocess.fx"));
  Pelgin::Var::vistra::UseGPUScreenshotAccumulation.Set(1);
  DeviceConfig config;
  RenderDevice::ClearResourceFailure();
  RenderDevice::SetBackend({[&] { return Direct3DCreate9Null(config); }, {}, {}});
  auto pDevice = std::make_unique<RenderDevice>();
  ASSERT_TRUE(pDevice->Init(16, 8, pDevice.get(), 0x8, 60));

  constexpr int kShots = 20;
  std::atomic<bool> bDone{false};
  std::atomic<int> nPendingSeen{0};
  std::thread script([&] {
    pDevice->BeginAAMotionBlurMovie(0, 0);
    for (int i = 0; i < kShots; ++i) {
      pDevice->BeginUpsampledScreenshot(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Even rounds ask for the tga and odd rounds for the jpg, ten times each. How rounds and
      // served frames interleave depends on timing, so the final check accepts either file.
      pDevice->EndAAMotionBlurScreenshot(i % 2 ? "shot.jpg" : "shot.tga", 3, i % 2 != 0);
      nPendingSeen += pDevice->IsScreenshotPending() ? 1 : 0;
    }
    pDevice->EndAAMotionBlurMovie();
    bDone = true;
  });
  while (!bDone) {
    pDevice->ServeScreenshotRequests();
    pDevice->AddScreenshotSample(0, 0);
  }
  script.join();
  pDevice->ServeScreenshotRequests();
  pDevice->ServeScreenshotRequests();
  EXPECT_FALSE(pDevice->IsScreenshotPending());
  EXPECT_TRUE(std::filesystem::exists(dir / "shot.tga") || std::filesystem::exists(dir / "shot.jpg"));

  pDevice.reset();
  RenderDevice::SetBackend({});
  Vistra::Test::UnmountEffectFolder(dir);
}
