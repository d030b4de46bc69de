// The UI layer drawn on Mesa's llvmpipe: shapes in both blend modes under a
// clip rectangle and a triangle mask against small goldens, and a rebuilt
// list that starts unmasked after a frame that ended inside a mask.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"
#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int32_t kWidth = 128, kHeight = 64;

Corvel::Box Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return Corvel::Box({x1, y1}, {x2, y2}); }

struct UILayerGL : ::testing::Test
{
  std::string renderer;
  std::filesystem::path dir;
  std::unique_ptr<RenderDevice> pDevice;
  IDirect3DSurface9* pDepth = nullptr;

  void SetUp() override
  {
    renderer = ProbeGLAdapter().renderer;
    if (renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "gl_ui", "UIL.fx"));
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, kWidth, kHeight));
    IDirect3DDevice9* p = RenderDevice::GetDevice();
    VertexBuffer::SetDevice(p);
    // A stencil of the test's own, so the layer's mask states stay as the list leaves them.
    ASSERT_EQ(p->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &pDepth, nullptr),
              S_OK);
    pDevice->BindRenderTarget(0, 0x1);
    p->SetDepthStencilSurface(pDepth);
    UIL::Done();
    UIL::Init();
  }
  void TearDown() override
  {
    if (renderer.empty())
      return;
    UIL::Done();
    if (RenderDevice::GetDevice())
      RenderDevice::GetDevice()->SetDepthStencilSurface(nullptr);
    if (pDepth)
      pDepth->Release();
    VertexBuffer::SetDevice(nullptr);
    pDevice.reset();
    RenderDevice::SetBackend({});
    Vistra::Test::UnmountEffectFolder(dir);
  }
  void Frame(uint32_t uClear)
  {
    pDevice->SetClearColor(uClear);
    pDevice->Clear(0x1);
    UIL::RenderFrame();
  }
  ImageRGBA ReadBack()
  {
    return Verdano::Test::ReadBackBuffer(*pDevice, kWidth, kHeight);
  }
};

struct FillRenderer final : IUILRenderer
{
  void Render() override { UIL::AddSolidRect(Rect(0, 0, kWidth, kHeight), 0xFF2080F0u, 0); }
};

} // namespace

TEST_F(UILayerGL, ShapesInBothBlendModesUnderAClip)
{
  UIL::SetClipRect(Rect(8, 4, 120, 60));
  UIL::AddSolidRect(Rect(0, 0, 70, 64), 0x80FF0000u, 0);
  UIL::State().nBlend = 2;
  UIL::AddSolidRect(Rect(50, 10, 128, 50), 0xFF00A000u, 0);
  UIL::State().nBlend = 1;
  UIL::AddTriangle({20, 60}, {60, 8}, {100, 60}, 0xC00000FFu, 0);
  UIL::AddLine({0, 32}, {128, 32}, 0xFFFFFFFFu, 0);
  UIL::AddSolidRect(Rect(90, 20, 110, 40), 0xFFFF8000u, 255); // fully desaturated
  Frame(0xFF404040u);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("ui", "ui-shapes", ReadBack(), renderer));
}

TEST_F(UILayerGL, TriangleMaskShowsTheRectangleOnlyInside)
{
  UIL::BeginMask();
  UIL::AddTriangle({0, 0}, {128, 0}, {0, 64}, 0xFFFFFFFFu, 0);
  UIL::EndMask();
  UIL::AddSolidRect(Rect(0, 0, kWidth, kHeight), 0xFFF0E020u, 0);
  UIL::DisableMask();
  UIL::AddSolidRect(Rect(100, 40, 120, 60), 0xFF20C040u, 0);
  Frame(0xFF303030u);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("ui", "ui-mask", ReadBack(), renderer));
}

TEST_F(UILayerGL, RebuiltListStartsUnmaskedAfterAFrameInsideAMask)
{
  UIL::BeginMask();
  UIL::AddTriangle({0, 0}, {16, 0}, {0, 16}, 0xFFFFFFFFu, 0);
  UIL::EndMask();
  Frame(0xFF000000u);
  UIL::RegisterRenderer(-1, new FillRenderer);
  UIL::Invalidate();
  UIL::Update();
  Frame(0xFF000000u);
  ImageRGBA image = ReadBack();
  ASSERT_EQ(image.pixels.size(), size_t(kWidth * kHeight * 4));
  size_t uOther = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    uOther += (image.pixels[i] != 0x20 || image.pixels[i + 1] != 0x80 || image.pixels[i + 2] != 0xF0) ? 1 : 0;
  EXPECT_EQ(uOther, 0u);
}

// The scene's particles leave separate alpha blending on (source alpha
// only), another blend operation and alpha testing behind; a half-covering
// rectangle must still blend its alpha with the target's, as it does on a
// fresh device, not write its own 0x80 into it.
TEST_F(UILayerGL, ShapesBlendTheTargetsAlphaWhateverTheSceneLeftBehind)
{
  IDirect3DDevice9* p = RenderDevice::GetDevice();
  p->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
  p->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
  p->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
  p->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
  p->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  p->SetRenderState(D3DRS_ALPHAREF, 0xF0);
  p->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  UIL::AddSolidRect(Rect(0, 0, kWidth, kHeight), 0x80FF0000u, 0);
  Frame(0xFF000000u);
  ImageRGBA image = ReadBack();
  ASSERT_EQ(image.pixels.size(), size_t(kWidth * kHeight * 4));
  const uint8_t* px = &image.pixels[(32 * kWidth + 64) * 4];
  // Colour 0x80/0xFF of red over black, alpha a*a + (1 - a), one step apart.
  EXPECT_NEAR(px[0], 0x80, 2);
  EXPECT_NEAR(px[1], 0, 1);
  EXPECT_NEAR(px[3], 191, 2);
}
