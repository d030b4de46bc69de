// Frames averaged on the card on Mesa's llvmpipe: eight known frames summed
// in the 16-bit float target by the processing effect and scaled by 1/8.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/testDisk.h"
#include "common/testGolden.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

TEST(GLScreenshots, EightFramesAverageWithinOneStep)
{
  if (ProbeGLAdapter().renderer.empty())
    VERDANO_SKIP_WITHOUT_GL("no EGL device");
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "gl_shots", "ssprocess.fx"));
  Pelgin::Var::vistra::UseGPUScreenshotAccumulation.Set(1);
  Pelgin::Var::vistra::SceneWidth.Set(0);
  Pelgin::Var::vistra::Antialiasing.Set(0);
  RenderDevice::ClearResourceFailure();
  RenderDevice::SetBackend({[] { return Direct3DCreate9GL(DeviceConfig()); }, {}, {}});
  auto pDevice = std::make_unique<RenderDevice>();
  ASSERT_TRUE(pDevice->Init(32, 16, pDevice.get(), 0x8, 60));

  // The request comes from another thread and is served on this one. The join makes sure it is
  // queued before it is served, and it would never end if the call waited for the serving.
  std::thread([&] { pDevice->BeginAAMotionBlurMovie(0, 0); }).join();
  pDevice->ServeScreenshotRequests();
  pDevice->BeginUpsampledScreenshot(1);
  // Frame k: red 31k + 3, green 255 - 29k, blue 7 on odd frames, 200 on even.
  int nSum[3] = {0, 0, 0};
  // All values stay within a byte: red climbs from 3 to 220, green falls from 255 to 52.
  for (int k = 0; k < 8; ++k) {
    int r = 31 * k + 3, g = 255 - 29 * k, b = k % 2 ? 7 : 200;
    // Summed blue first, because the file read below stores its pixels as blue, green, red.
    nSum[0] += b;
    nSum[1] += g;
    nSum[2] += r;
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetClearColor(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    pDevice->Clear(0x1);
    pDevice->AddScreenshotSample(0, 0);
  }
  std::thread([&] { pDevice->EndAAMotionBlurScreenshot("avg.tga", 8, false); }).join();
  pDevice->ServeScreenshotRequests();
  EXPECT_FALSE(pDevice->IsScreenshotPending());
  std::string tga = Corvel::Test::ReadDisk(dir / "avg.tga");
  // An 18-byte header and three bytes a pixel without alpha: 18 + 1536 = 1554.
  ASSERT_EQ(tga.size(), 18u + 32 * 16 * 3);
  // The first pixel, one inside (153 is row 4, column 25) and the last.
  for (size_t uPixel : {size_t(0), size_t(17 * 9), size_t(32 * 16 - 1)}) {
    for (int c = 0; c < 3; ++c) {
      // The means are blue 103.5, green 153.5 and red 111.5. All end in a half, so the tolerance
      // of 1 accepts rounding either way.
      double fExpected = nSum[c] / 8.0;
      EXPECT_NEAR(double(uint8_t(tga[18 + uPixel * 3 + c])), fExpected, 1.0) << "pixel " << uPixel << " channel " << c;
    }
  }
  pDevice.reset();
  RenderDevice::SetBackend({});
  Vistra::Test::UnmountEffectFolder(dir);
}
