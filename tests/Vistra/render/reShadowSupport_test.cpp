// Shadow-map helpers on a recorded device: the format probe, the scissor
// rectangle's margins and clamps, the texture an entry binds and releasing
// the targets twice.
#include "Vistra/render/reShadowSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/testRenderHost.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/shader/reStandardParams.h"
#include "tests/Vistra/render/reTracedBackend.h"

namespace Vistra {
namespace {

using namespace vd3d;

// Checks the shadow-map helpers against a null device that records its calls and answers format
// queries partly from overrides set here. The overrides, host and backend have to be in place
// before the device is made, and TearDown destroys the device before it takes the backend and host
// away. The script variables and the white buffer's index are global, so they are put back after
// each test. Target() supplies real render targets, whose table indices the tests store in shadow
// entries and then follow through binding and release.
struct ShadowSupportTest : ::testing::Test
{
  TracingDevice* pTracer = nullptr;
  Verdano::Test::IdleRenderHost host;
  DeviceConfig config;
  std::unique_ptr<RenderDevice> pDevice;

  void SetUp() override
  {
    config.formatOverrides.push_back({D3DFMT_DF24, D3DUSAGE_DEPTHSTENCIL, false});
    config.formatOverrides.push_back({D3DFMT_NULL, D3DUSAGE_RENDERTARGET, true});
    RenderDevice::SetHost(&host);
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(128, 128, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    pDevice.reset();
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
    Pelgin::Var::vistra::ShadowmapSize.Set(0);
    Pelgin::Var::vistra::Esm.Set(0);
    ShadowWhiteBufferIndex() = -1;
  }
  // Makes a 64 by 64 target and returns its index in the device's table. Both formats are filled
  // in, but the kinds decide what is created: (1, 0) gives a colour texture alone and (0, 1) a
  // depth texture alone.
  int32_t Target(uint32_t uColorKind, uint32_t uDepthKind)
  {
    RenderTargetDesc d;
    d.uWidth = d.uHeight = 64;
    d.uColorKind = uColorKind;
    d.colorFormat = D3DFMT_R32F;
    d.uDepthKind = uDepthKind;
    d.depthFormat = D3DFMT_D24S8;
    return pDevice->CreateRenderTarget(d);
  }
};

TEST_F(ShadowSupportTest, FormatProbeTakesOnlyAPlainYes)
{
  // The first two answers come from the overrides in SetUp, one yes and one no; D24S8 has no
  // override and shows what the device says by itself.
  EXPECT_TRUE(IsTextureFormatSupported(D3DFMT_NULL, D3DUSAGE_RENDERTARGET));
  EXPECT_FALSE(IsTextureFormatSupported(D3DFMT_DF24, D3DUSAGE_DEPTHSTENCIL));
  EXPECT_TRUE(IsTextureFormatSupported(D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL));
  EXPECT_FALSE(IsTextureFormatSupported(D3DFORMAT(0x7eadbeef), 0));
}

// Clip space maps to the light's texture space by x/2 + 1/2 (and y alike).
StandardParams HalfwayParams()
{
  StandardParams params;
  params.SetMatrix(kMatView, Corvel::Mat4Identity());
  params.SetMatrix(kMatProjection, Corvel::Mat4Identity());
  params.SetMatrix(kMatLightView, Corvel::Mat4Identity());
  params.SetMatrix(kMatLightProjection, Corvel::Mat4Identity());
  // Scaling comes first, then the shift: -1 becomes 0, 0 becomes 0.5 and 1 becomes 1. The other
  // order would shift by half of what is needed.
  params.LightPerspMatrix =
      Corvel::Mat4Multiply(Corvel::Mat4Scaling(0.5f, 0.5f, 1.0f), Corvel::Mat4Translation(0.5f, 0.5f, 0.0f));
  // Marks the products as out of date, so the function under test has to rebuild them from the
  // matrices above instead of reading what they hold.
  params.StaleMatrices |= (1u << kMatViewProjection) | (1u << kMatLightViewProjection) |
                          (1u << kMatLightViewProjectionPersp);
  return params;
}

TEST_F(ShadowSupportTest, ScissorMarginsAndClamps)
{
  struct
  {
    int32_t nSize;
    // Smallest x, y, z and then largest x, y, z in clip space; the rectangle is left, top, right,
    // bottom in texels. At size 512, -0.5 maps to 0.25 * 512 = 128, less 3 is 125, and 0 maps to
    // 256, plus 3 is 259. The left edge is held at 0 but not at the size, so x = 3 gives 2 * 512 -
    // 3 = 1021. The search for the minimum starts at 1000, so a box at 5000 leaves 1000 * 512 - 3
    // = 511997.
    float box[6];
    int32_t rect[4];
    const char* pWhat;
  } cases[] = {
      {512, {-1, -1, 0, 1, 1, 1}, {0, 0, 512, 512}, "the whole view, clamped"},
      {512, {-0.5f, -0.5f, 0, 0, 0, 1}, {125, 125, 259, 259}, "3 texels each side"},
      {512, {3, -1, 0, 4, 1, 1}, {1021, 0, 512, 512}, "beyond the right edge: left stays past right"},
      {512, {5000, -1, 0, 6000, 1, 1}, {511997, 0, 512, 512}, "every x above 1000 keeps the starting minimum"},
      {0, {-0.5f, -0.5f, 0, 0, 0, 1}, {0, 0, 0, 0}, "no shadow map"},
  };
  for (const auto& c : cases) {
    Pelgin::Var::vistra::ShadowmapSize.Set(c.nSize);
    StandardParams params = HalfwayParams();
    // Starts at -1, which no case expects, so a rectangle left unwritten would show, also for the
    // size of 0.
    int32_t rect[4] = {-1, -1, -1, -1};
    ComputeShadowScissorRect(c.box, params, rect);
    EXPECT_EQ(rect[0], c.rect[0]) << c.pWhat;
    EXPECT_EQ(rect[1], c.rect[1]) << c.pWhat;
    EXPECT_EQ(rect[2], c.rect[2]) << c.pWhat;
    EXPECT_EQ(rect[3], c.rect[3]) << c.pWhat;
    // Both products must have been rebuilt and their bits cleared in each case, even when there is
    // no shadow map.
    EXPECT_EQ(params.StaleMatrices & ((1u << kMatViewProjection) | (1u << kMatLightViewProjectionPersp)), 0u);
  }
}

TEST_F(ShadowSupportTest, EntryBindsItsTextureAndWidth)
{
  int32_t nColour = Target(1, 0), nDepth = Target(0, 1);
  ASSERT_GT(nColour, 0);
  ASSERT_GT(nDepth, 0);
  IDirect3DBaseTexture9* pColour = pDevice->GetRenderTarget(nColour)->m_pColorTexture;
  IDirect3DBaseTexture9* pDepth = pDevice->GetRenderTarget(nDepth)->m_pDepthTexture;
  ASSERT_NE(pColour, nullptr);
  ASSERT_NE(pDepth, nullptr);
  struct
  {
    // With mode 0 and ESM off the entry binds its depth texture; mode 1 or ESM turns to colour. A
    // target without the wanted texture binds null rather than the other one, and so does an index
    // of -1 or one past the table.
    int32_t nMode, nEsm, nTarget;
    IDirect3DBaseTexture9* pBound;
    const char* pWhat;
  } cases[] = {
      {0, 0, -1, nullptr, "no target"},
      {0, 0, nDepth, pDepth, "depth sampled"},
      {0, 0, nColour, nullptr, "a colour-only target has no depth"},
      {1, 0, nColour, pColour, "mode 1 samples colour"},
      {0, 1, nColour, pColour, "ESM samples colour"},
      {2, 1, nDepth, nullptr, "ESM on a depth-only target"},
      {0, 0, 999, nullptr, "past the table"},
  };
  for (const auto& c : cases) {
    ShadowMapTargets shadows;
    shadows.nMode = c.nMode;
    shadows.entries[1].desc.uWidth = 2048;
    shadows.entries[1].nTarget = c.nTarget;
    Pelgin::Var::vistra::Esm.Set(c.nEsm);
    StandardParams params;
    // Holds a texture beforehand, so the cases that expect null prove that the old binding is
    // overwritten and not just left alone.
    params.ShadowMap = pColour;
    BindShadowMapTexture(shadows, 1, params, *pDevice);
    EXPECT_EQ(params.ShadowMap, c.pBound) << c.pWhat;
    // The width comes from the entry's own description, not from the 64 texels of the target, and
    // is set even when nothing is bound.
    EXPECT_EQ(params.ShadowMapParam, 2048u) << c.pWhat;
  }
}

TEST_F(ShadowSupportTest, ReleasingTwiceIsHarmless)
{
  ShadowMapTargets shadows;
  ShadowWhiteBufferIndex() = Target(1, 0);
  shadows.entries[0].nTarget = Target(0, 1);
  shadows.entries[1].nTarget = Target(0, 1);
  int32_t nShared = Target(1, 0);
  shadows.entries[1].nTarget2 = nShared;
  // The indices are copied first because the release overwrites the fields with -1, and the table
  // has to be asked about the old ones.
  int32_t nWhite = ShadowWhiteBufferIndex(), n0 = shadows.entries[0].nTarget, n1 = shadows.entries[1].nTarget;
  // The second pass finds -1 everywhere; it must delete nothing more, and entry 0 of the table
  // must survive both passes.
  for (int pass = 0; pass < 2; ++pass) {
    ReleaseShadowTargets(shadows, *pDevice);
    EXPECT_EQ(ShadowWhiteBufferIndex(), -1);
    for (const ShadowMapEntry& e : shadows.entries) {
      EXPECT_EQ(e.nTarget, -1);
      EXPECT_EQ(e.nTarget2, -1);
    }
    EXPECT_EQ(pDevice->GetRenderTarget(nWhite), nullptr);
    EXPECT_EQ(pDevice->GetRenderTarget(n0), nullptr);
    EXPECT_EQ(pDevice->GetRenderTarget(n1), nullptr);
    EXPECT_NE(pDevice->GetRenderTarget(nShared), nullptr) << "the second target is not the entry's to delete";
    EXPECT_NE(pDevice->GetRenderTarget(0), nullptr);
  }
}

} // namespace
} // namespace Vistra
