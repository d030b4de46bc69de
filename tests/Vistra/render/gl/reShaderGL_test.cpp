// The project's effects on GL (Mesa's llvmpipe): the UI frame's immediate
// line box and fan through gr.fx variants from the shader cache, and every
// pass of the post-processing effect compiling and linking.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderStartup.h"
#include "tests/Vistra/shader/reShaderFiles.h"

using namespace Vistra;

namespace {

const char kShaders[] = "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/";

// Reads a file below the demo's shader folder. One that can't be opened gives an empty string and
// no error, so a wrong name shows up only later, when the text is compiled.
std::string DemoText(const char* pRel)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + kShaders + pRel);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct GLShaders : ::testing::Test, ShaderDiskRoot
{
  std::unique_ptr<RenderDevice> pDevice;

  void SetUp() override
  {
    // This check comes before Mount, so a skipped test has no folder to remove; TearDown tells by
    // m_Dir.
    if (vd3d::ProbeGLAdapter().renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    Mount();
    // Copied under the same relative paths, so that the effects find their include in common/.
    for (const char* p : {"gr.fx", "common/fx_common.fxh", "ErrorShader.fx", "PostProcCommon.fx"})
      WriteFile(std::string("shaders/vistra/") + p, DemoText(p));
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, 128, 128));
  }
  void TearDown() override
  {
    // Stopped while the device still exists. This also runs after tests that never called
    // StartShaders.
    StopShaders();
    pDevice.reset();
    RenderDevice::SetBackend({});
    if (!m_Dir.empty())
      Unmount();
  }
};

TEST_F(GLShaders, UIShapesThroughGrVariants)
{
  StartShaders();
  pDevice->BindRenderTarget(0, 0x1);
  pDevice->SetClearColor(0xFF000000u);
  pDevice->Clear(0x1);
  pDevice->BeginScene();
  DrawUIShapes();
  pDevice->EndScene();
  // The box's left edge lies on the boundary between pixels 15 and 16.
  uint32_t uEdge = pDevice->GetPixelColor(15, 50) | pDevice->GetPixelColor(16, 50);
  // Either pixel may get the line. The other keeps the clear's 0xFF000000, which adds nothing to
  // the OR, so the result is the line's colour in both cases.
  EXPECT_EQ(uEdge, 0xFF40E0FFu);
  EXPECT_EQ(pDevice->GetPixelColor(40, 50), 0xFF000000u) << "inside the box, below the fan";
  uint32_t uFan = pDevice->GetPixelColor(64, 40);
  // Red above 0x80 rules out both the black clear and the box's line, whose red is 0x40.
  EXPECT_GT((uFan >> 16) & 0xFF, 0x80u) << std::hex << uFan; // near the fan's yellow centre
  EXPECT_EQ(pDevice->GetPixelColor(64, 60), 0xFF000000u) << "the fan is the upper half only";
}

TEST_F(GLShaders, EveryPostProcessingPassLinks)
{
  std::string text = DemoText("PostProcCommon.fx"), errors;
  vd3d::ID3DXEffect* pFx = nullptr;
  vd3d::ID3DXBuffer* pErrors = nullptr;
  // Compiled straight from the text, without the shader cache. The error buffer is separate from
  // the result, so it is released at the end even on success.
  ASSERT_EQ(vd3d::D3DXCreateEffect(RenderDevice::GetDevice(), text.data(), vd3d::UINT(text.size()), nullptr,
                                   nullptr, 0, nullptr, &pFx, &pErrors),
            vd3d::S_OK);
  vd3d::UINT uPasses = 0;
  ASSERT_EQ(pFx->Begin(&uPasses, 0), vd3d::S_OK);
  EXPECT_EQ(uPasses, 7u);
  for (vd3d::UINT i = 0; i < uPasses; ++i)
  {
    // EXPECT and not ASSERT, so that one failing pass doesn't hide the ones after it; the message
    // carries its index.
    EXPECT_EQ(pFx->BeginPass(i), vd3d::S_OK) << i;
    pFx->EndPass();
  }
  pFx->End();
  pFx->Release();
  if (pErrors)
    pErrors->Release();
}

} // namespace
