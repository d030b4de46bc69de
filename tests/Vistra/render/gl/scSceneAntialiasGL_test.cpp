// The world frame anti-aliased on Mesa's llvmpipe, through the engine's own
// frame: a slanted edge drawn in the view's passes comes out smoothed on the
// back buffer while the flat areas keep the colours of the same frame drawn
// without samples. A deferred frame fills its G-buffer at one sample: what is
// drawn forward after its composition still meets the deferred ground's depth.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/gl/testFilledTextures.h"
#include "common/gl/testGLDevice.h"
#include "common/testBoxShaders.h"
#include "common/testGolden.h"
#include "common/testSceneEngine.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/engine/enRenderHooks.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/shader/reShaderKey.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int32_t kAaWidth = 64, kAaHeight = 48;
constexpr D3DCOLOR kEdgeGround = 0xFF838367u; // (131, 131, 103)

struct QuadVertex
{
  float x, y, z, rhw, u, v;
};

// After the sky stage, a ground-coloured triangle over the left of the view
// with one slanted edge, drawn into whatever the frame has bound; tested
// against the bound depth at its own depth when bDepth is set.
struct EdgeHook final : IRenderHook
{
  IDirect3DTexture9* pGround = nullptr;
  bool bDepth = false;
  QuadVertex triangle[3] = {{0, 5, 0.5f, 1, 0, 0}, {64, 30, 0.5f, 1, 1, 0}, {0, 48, 0.5f, 1, 0, 1}};
  void OnRenderStage(int32_t nStage) override
  {
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    if (nStage != 6 || !d || !pGround)
      return;
    d->SetRenderState(D3DRS_ZENABLE, bDepth);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, pGround);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(QuadVertex));
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  }
};

struct SceneAntialias : ::testing::Test, Verdano::Test::SceneEngine
{
  DeviceConfig config;
  EdgeHook edge;

  void SetUp() override
  {
    if (ProbeGLAdapter().renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    const DeviceConfig& c = config;
    ASSERT_TRUE(Start({[&c] { return Direct3DCreate9GL(c); }, {}, Verdano::Test::ReadBootPackEffect}, kAaWidth,
                      kAaHeight));
    SplitViews(1, kAaWidth, kAaHeight);
    Look(0, {0.0f, 0.0f, 0.0f}, {0.0f, -30.0f, 20.0f});
    edge.pGround = Verdano::Test::FilledTexture(4, 4, [](uint32_t, uint32_t) { return kEdgeGround; });
  }
  void TearDown() override
  {
    if (edge.pGround)
      edge.pGround->Release();
    edge.pGround = nullptr;
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Stop();
  }
  // The back buffer after a few frames at the anti-aliasing mode: the first
  // ticks may take up a deferred-type change left by another test.
  std::vector<uint32_t> FrameAt(int32_t nMode)
  {
    Pelgin::Var::vistra::Antialiasing.Set(nMode);
    for (int32_t i = 0; i < 3; ++i)
      Cycle(100 * (nMode * 3 + i));
    const ImageRGBA image = Verdano::Test::ReadBackBuffer(*pEngine->GetDevice(), kAaWidth, kAaHeight);
    std::vector<uint32_t> texels;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
      texels.push_back(uint32_t(image.pixels[i]) << 16 | uint32_t(image.pixels[i + 1]) << 8 | image.pixels[i + 2]);
    return texels;
  }
};

TEST_F(SceneAntialias, SmoothedEdgeOverTheFlatColoursOfThePlainFrame)
{
  const std::vector<uint32_t> plain = FrameAt(0);
  const uint32_t uSky = plain[0], uGround = plain[size_t(kAaWidth) * 30 + 2];
  ASSERT_EQ(uGround, kEdgeGround & 0xFFFFFFu) << "the edge is drawn in the view's passes";
  ASSERT_NE(uSky, uGround);
  for (int32_t nMode : {1, 2}) { // 2 and 4 samples
    SCOPED_TRACE(nMode);
    if (!pEngine->GetDevice()->IsAntialiasingModeSupported(nMode))
      GTEST_SKIP() << "the GL device offers no mode " << nMode;
    const std::vector<uint32_t> smooth = FrameAt(nMode);
    ASSERT_GT(pEngine->GetDevice()->GetSceneTarget(), 0) << "the scene has a multisampled target of its own";
    ASSERT_EQ(smooth.size(), plain.size());
    int32_t nSame = 0, nBlended = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (plain[i] == smooth[i]) {
        ++nSame;
        continue;
      }
      // An edge pixel lies between the two flat colours in every channel.
      for (int nShift : {0, 8, 16}) {
        const int lo = int(std::min(uSky >> nShift & 0xFF, uGround >> nShift & 0xFF));
        const int hi = int(std::max(uSky >> nShift & 0xFF, uGround >> nShift & 0xFF));
        const int v = int(smooth[i] >> nShift & 0xFF);
        EXPECT_TRUE(v >= lo && v <= hi) << std::hex << smooth[i] << " at " << std::dec << i;
      }
      ++nBlended;
    }
    EXPECT_GT(nBlended, 16) << "the slanted edges are smoothed";
    EXPECT_GT(nSame, kAaWidth * kAaHeight - 3 * kAaWidth) << "flat areas keep the plain frame's colours exactly";
    if (nMode == 2) {
      ImageRGBA image = Verdano::Test::ReadBackBuffer(*pEngine->GetDevice(), kAaWidth, kAaHeight);
      EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "scene-antialiased-edge", image, "llvmpipe"));
    }
  }
}

// The engine's deferred frame (type 1: the composition draws the scene
// again) over its ground box, looking towards the horizon; the hook's
// triangle lies behind the ground (depth 0.9995, further than any of it).
struct SceneAntialiasDeferred : SceneAntialias
{
  MaterialRecord box;

  void SetUp() override
  {
    if (ProbeGLAdapter().renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    Pelgin::Var::vistra::DeferredRenderingType.Set(1);
    Pelgin::Var::vistra::RenderDeferred.Set(1);
    ResetDeferredRenderingType();
    InstallRenderConfigHooks();
    SetMaterialKindEffects(&TestBoxes::BoxKindEffect);
    box.Name = Corvel::StrID("box");
    box.Kind = Corvel::StrID("mesh-phong");
    bBootShaders = true;
    const DeviceConfig& c = config;
    ASSERT_TRUE(Start({[&c] { return Direct3DCreate9GL(c); }, {}, Verdano::Test::ReadBootPackEffect}, kAaWidth,
                      kAaHeight, &box));
    SplitViews(1, kAaWidth, kAaHeight);
    views.GetSceneParams(0).SetParam("FarZ", 0, 100000, 0, 0);
    Look(0, {140.0f, 60.0f, 0.0f}, {140.0f, 180.0f, 8.0f});
    edge.pGround = Verdano::Test::FilledTexture(4, 4, [](uint32_t, uint32_t) { return kEdgeGround; });
    edge.bDepth = true;
    for (QuadVertex& v : edge.triangle)
      v.z = 0.9995f;
  }
  void TearDown() override
  {
    SceneAntialias::TearDown();
    SetMaterialKindEffects(nullptr);
    Pelgin::Var::vistra::RenderDeferred.Set(0);
    RemoveRenderConfigHooks();
    Pelgin::Var::vistra::DeferredRenderingType.Set(-1);
    ResetDeferredRenderingType();
  }
};

TEST_F(SceneAntialiasDeferred, ForwardDrawsAfterTheCompositionMeetTheGroundsDepth)
{
  const std::vector<uint32_t> plain = FrameAt(0);
  ASSERT_EQ(GetActiveDeferredType(), 1);
  const uint32_t uGround = plain[size_t(kAaWidth) * (kAaHeight - 1) + 2];
  ASSERT_NE(uGround, kEdgeGround & 0xFFFFFFu) << "the triangle behind the ground is hidden at the bottom left";
  ASSERT_EQ(plain[size_t(kAaWidth) * 6 + 2], kEdgeGround & 0xFFFFFFu) << "and drawn above the horizon";
  for (int32_t nMode : {1, 2}) { // 2 and 4 samples
    SCOPED_TRACE(nMode);
    if (!pEngine->GetDevice()->IsAntialiasingModeSupported(nMode))
      GTEST_SKIP() << "the GL device offers no mode " << nMode;
    const std::vector<uint32_t> smooth = FrameAt(nMode);
    ASSERT_GT(pEngine->GetDevice()->GetSceneTarget(), 0) << "the scene has a multisampled target of its own";
    ASSERT_EQ(smooth.size(), plain.size());
    int32_t nSame = 0;
    for (size_t i = 0; i < plain.size(); ++i)
      nSame += plain[i] == smooth[i];
    EXPECT_EQ(smooth[size_t(kAaWidth) * (kAaHeight - 1) + 2], uGround) << "the ground still hides the triangle";
    EXPECT_GT(nSame, kAaWidth * kAaHeight - 4 * kAaWidth) << "flat areas keep the plain frame's colours";
    EXPECT_GT(int32_t(plain.size()) - nSame, 16) << "the edges are smoothed";
    // The golden's default tolerance: 2 a channel, 24 on 0.5% of the pixels.
    if (nMode == 2) {
      ImageRGBA image = Verdano::Test::ReadBackBuffer(*pEngine->GetDevice(), kAaWidth, kAaHeight);
      EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "scene-antialiased-deferred", image, "llvmpipe"));
    }
  }
}

} // namespace
