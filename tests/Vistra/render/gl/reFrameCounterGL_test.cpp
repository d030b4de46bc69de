// The frame-time counter's digits on Mesa's llvmpipe against a small golden:
// black outlines under coloured faces, one column of 17 pixels a digit.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/testGolden.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/render/reFrameCounter.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "tests/Vistra/render/reCounterVars.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

TEST(GLFrameCounter, DigitsMatchTheirGolden)
{
  std::string renderer = ProbeGLAdapter().renderer;
  if (renderer.empty())
    VERDANO_SKIP_WITHOUT_GL("no EGL device");
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "gl_counter", Vistra::Test::CounterEffects()));
  Vistra::Test::ShowCounter(2);
  Pelgin::Var::vistra::SceneWidth.Set(0);
  Pelgin::Var::vistra::Antialiasing.Set(0);
  RenderDevice::ClearResourceFailure();
  RenderDevice::SetBackend({[] { return Direct3DCreate9GL(DeviceConfig()); }, {}, {}});
  auto pDevice = std::make_unique<RenderDevice>();
  ASSERT_TRUE(pDevice->Init(64, 32, pDevice.get(), 0x8, 60));
  // The digits draw through the engine's shader cache.
  Vistra::Shader::InitGlobals();
  std::unique_ptr<IShaderCache> pShaders = CreateShaderCache();
  pShaders->Open("cache/shaders.qpk", 0);
  SetShaderCache(pShaders.get());

  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetClearColor(0xFF808080u);
  pDevice->Clear(0x1);
  // 4, 7, 9 at columns 3 to 5, from x 0.5 in steps of 17; the point of
  // the milliseconds mode at column 2 lies left of the screen.
  DrawCounterNumber(2, 0, 479, 3, 0xFF00F000u);

  IDirect3DSurface9* pBack = pDevice->GetRenderTargetSurface(0);
  IDirect3DSurface9* pCopy = nullptr;
  ASSERT_EQ(RenderDevice::GetDevice()->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy,
                                                                   nullptr),
            S_OK);
  ASSERT_EQ(RenderDevice::GetDevice()->GetRenderTargetData(pBack, pCopy), S_OK);
  ImageRGBA image;
  ASSERT_TRUE(SurfaceToImage(pCopy, image));
  pCopy->Release();
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "counter-digits", image, renderer));

  pDevice.reset();
  RenderDevice::SetBackend({});
  SetShaderCache(nullptr);
  pShaders.reset();
  Vistra::Shader::SetEffectDevice(nullptr);
  Vistra::Test::UnmountEffectFolder(dir);
  Vistra::Test::RestoreCounterVars();
}
