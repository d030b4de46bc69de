// The three gizmos drawn on GL (Mesa's llvmpipe) through gr.fx: at the
// origin, nothing selected, seen from one fixed camera into 128 x 128
// pixels, each compared with its golden within 2 per channel.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "Pelgin/editor/edGizmoMove.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/editor/edGizmoScale.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/shader/reStandardParams.h"
#include "tests/Vistra/shader/reShaderFiles.h"

using namespace Vistra;

namespace {

struct GizmoGL : ::testing::Test, ShaderDiskRoot
{
  std::unique_ptr<RenderDevice> pDevice;
  std::string renderer;
  Pelgin::ViewsLayout layout;

  void SetUp() override
  {
    // An empty renderer name means there is no device, and the skip then leaves SetUp before
    // anything is mounted. Otherwise the name is kept for the golden comparison.
    renderer = vd3d::ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    Mount();
    // The shader sources have to lie under the mounted root before StartShaders() below.
    for (const char* p : {"gr.fx", "common/fx_common.fxh", "ErrorShader.fx"})
      WriteFile(std::string("shaders/vistra/") + p, Verdano::Test::BootPackText(std::string("shaders/vistra/") + p));
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    // A fatal failure inside a helper only returns from that helper; the macro makes SetUp stop as
    // well, so nothing below runs without a device.
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, 128, 128));
    StartShaders();
    Camera& cam = layout.GetCamera(0);
    cam.m_Transform.LookAt({0, 0, 0}, {-12, -26, 18}, {0, 0, 1});
    cam.UpdateMatrices();
    // The global borrows a member of this fixture, so TearDown has to clear it before the fixture
    // is destroyed.
    Pelgin::g_pViewsLayout = &layout;
    // The matrices are copied from the camera into the shared parameters by hand, after
    // UpdateMatrices() has brought them up to date.
    StandardParams* pBlock = GetEngineStandardParams();
    pBlock->SetMatrix(kMatView, cam.m_View);
    pBlock->SetMatrix(kMatProjection, cam.m_Projection);
  }
  // GoogleTest calls this even after SetUp was skipped or failed, so it must cope with a device
  // that was not opened. Shaders are stopped while the device still exists.
  void TearDown() override
  {
    Pelgin::g_pViewsLayout = nullptr;
    Pelgin::Var::const_::RenderGizmoScreenDist.Set(20.0f);
    StopShaders();
    pDevice.reset();
    RenderDevice::SetBackend({});
    // After a skip Mount() has not run, and there is no folder to unmount.
    if (!m_Dir.empty())
      Unmount();
  }

  // Draws one gizmo over a plain background and reads the target back. If the copy surface can't
  // be created, the image comes back empty and the caller's size check stops the test.
  vd3d::ImageRGBA Render(EDIT::IGizmoBrush& gizmo)
  {
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetClearColor(0xFF203040u);
    pDevice->Clear(0x1);
    pDevice->BeginScene();
    gizmo.Update();
    pDevice->EndScene();
    vd3d::ImageRGBA image;
    vd3d::IDirect3DSurface9* pCopy = nullptr;
    // Direct3D 9 reads a render target back only into a system memory surface of the same size and
    // format, so these values must follow those of the target.
    EXPECT_EQ(RenderDevice::GetDevice()->CreateOffscreenPlainSurface(128, 128, vd3d::D3DFMT_A8R8G8B8,
                                                                     vd3d::D3DPOOL_SYSTEMMEM, &pCopy, nullptr),
              vd3d::S_OK);
    // EXPECT_EQ records a failure but carries on, so the null pointer has to be caught here.
    if (!pCopy)
      return image;
    EXPECT_EQ(RenderDevice::GetDevice()->GetRenderTargetData(pDevice->GetRenderTargetSurface(0), pCopy), vd3d::S_OK);
    EXPECT_TRUE(vd3d::SurfaceToImage(pCopy, image));
    pCopy->Release();
    return image;
  }
};

TEST_F(GizmoGL, EachGizmoMatchesItsGolden)
{
  const Verdano::Test::GoldenTolerance kWithin2{2, 0.0, 2};
  // These pointers own the gizmos for the whole test; the case table below holds only raw pointers
  // to them.
  Corvel::RCPtr<EDIT::GizmoMoveBrush> pMove(new EDIT::GizmoMoveBrush());
  Corvel::RCPtr<EDIT::GizmoScaleBrush> pScale(new EDIT::GizmoScaleBrush());
  Corvel::RCPtr<EDIT::GizmoRotateBrush> pRotate(new EDIT::GizmoRotateBrush());
  // Screen distances nearer than the editor's 20, so the handles fill the picture.
  struct Case
  {
    const char* pName;
    EDIT::IGizmoBrush* pGizmo;
    float fScreenDist;
  } const kCases[] = {
      {"gizmo-move", pMove.Get(), 7.0f}, {"gizmo-scale", pScale.Get(), 7.0f}, {"gizmo-rotate", pRotate.Get(), 14.0f}};
  for (const Case& c : kCases) {
    Pelgin::Var::const_::RenderGizmoScreenDist.Set(c.fScreenDist);
    vd3d::ImageRGBA image = Render(*c.pGizmo);
    // 65536 bytes are expected. The check is fatal because the sampling below reads pixels at
    // fixed positions.
    ASSERT_EQ(image.pixels.size(), size_t(128) * 128 * 4) << c.pName;
    int32_t nDrawn = 0;
    // Every second pixel of every second row gives 64 x 64 = 4096 samples, and over 100 must
    // differ from the clear colour. The constant has to stay equal to the one in Render(), or the
    // background would count as drawn.
    for (int32_t y = 0; y < 128; y += 2)
      for (int32_t x = 0; x < 128; x += 2)
        nDrawn += Verdano::Test::ImageColour(image, x, y) != 0xFF203040u;
    EXPECT_GT(nDrawn, 100) << c.pName << ": the handles cover a good part of the picture";
    EXPECT_TRUE(Verdano::Test::MatchesGolden("render", c.pName, image, renderer, kWithin2)) << c.pName;
  }
}

} // namespace
