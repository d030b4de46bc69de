// The frame's start on the recorder: whatever the last frame's interface or
// shadow passes left, a forward world drawn next tests and writes depth, so
// the nearer of two overlapping squares hides the farther, and draws opaque
// into every colour channel of both targets.
#include <gtest/gtest.h>

#include <memory>

#include "common/testRenderHost.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reStandardParams.h"
#include "tests/Vistra/render/reFrameDepthScene.h"
#include "tests/Vistra/render/reTracedBackend.h"

using namespace Vistra;

TEST(FrameDepth, AForwardWorldAfterAnInterfaceOrShadowStepTestsDepthAndDrawsOpaqueIntoEveryChannel)
{
  Verdano::Test::IdleRenderHost host;
  vd3d::DeviceConfig config;
  vd3d::TracingDevice* pTracer = nullptr;
  StandardParams block;
  RenderDevice::SetHost(&host);
  RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
  auto pDevice = std::make_unique<RenderDevice>();
  ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
  vd3d::IDirect3DDevice9* d = RenderDevice::GetDevice();
  Vistra::Shader::SetEffectDevice(d);
  Vistra::Shader::SetStandardParamsBlock(&block);
  {
    Vistra::Test::FrameDepthScene scene(std::move(pDevice));
    for (const auto& step : Vistra::Test::kLeakingSteps) {
      const auto draws = scene.Run(step);
      ASSERT_EQ(draws.size(), 2u) << step.pWhat;
      for (const auto& at : draws) {
        EXPECT_EQ(at.uEnable, 1u) << "after " << step.pWhat;
        EXPECT_EQ(at.uWrite, 1u) << "after " << step.pWhat;
        EXPECT_EQ(at.uFunc, vd3d::DWORD(vd3d::D3DCMP_LESSEQUAL)) << "after " << step.pWhat;
        EXPECT_EQ(at.uBlend, 0u) << "after " << step.pWhat;
        EXPECT_EQ(at.uColourWrite, 0xFu) << "after " << step.pWhat;
        EXPECT_EQ(at.uColourWrite1, 0xFu) << "after " << step.pWhat;
      }
    }
  }
  Vistra::Shader::SetStandardParamsBlock(nullptr);
  Vistra::Shader::SetEffectDevice(nullptr);
  RenderDevice::SetBackend({});
  RenderDevice::SetHost(nullptr);
}
