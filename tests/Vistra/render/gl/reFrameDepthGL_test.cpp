// The frame's start on GL (Mesa's llvmpipe), 64 x 64: in a forward world
// drawn after an interface or shadow step (depth test off, blending on or
// colour writes masked), the nearer of two overlapping squares hides the
// farther one drawn after it, each in its own unblended colour.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/gl/testGLDevice.h"
#include "Vistra/shader/reStandardParams.h"
#include "tests/Vistra/render/reFrameDepthScene.h"

using namespace Vistra;

TEST(FrameDepthGL, TheNearerSquareHidesTheFartherInItsOwnColourAfterAnInterfaceOrShadowStep)
{
  constexpr uint32_t kSide = 64;
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kSide, kSide))
    return;
  {
    Vistra::Test::FrameDepthScene scene(std::move(pDevice));
    // Left: the near square alone; middle: both; right: the far one alone.
    const struct
    {
      uint32_t x;
      int r, b;
    } pixels[] = {{14, 255, 128}, {32, 255, 128}, {50, 128, 255}};
    for (const auto& step : Vistra::Test::kLeakingSteps) {
      scene.Run(step);
      const vd3d::ImageRGBA image = Verdano::Test::ReadBackBuffer(scene.Device(), kSide, kSide);
      for (const auto& p : pixels) {
        const uint8_t* pPixel = &image.pixels[(kSide / 2 * kSide + p.x) * 4];
        EXPECT_NEAR(pPixel[0], p.r, 2) << "after " << step.pWhat << ", x " << p.x;
        EXPECT_NEAR(pPixel[1], 128, 2) << "after " << step.pWhat << ", x " << p.x;
        EXPECT_NEAR(pPixel[2], p.b, 2) << "after " << step.pWhat << ", x " << p.x;
      }
    }
  }
  Verdano::Test::StopGLDevice(pDevice);
}
