// A post-processing chain on Mesa's llvmpipe: a gradient graded through the
// colour lookup volume, blurred flat areas and a copy to the screen give the
// pixels worked out on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/gl/testGLDevice.h"
#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/postproc/ppColourLookup.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/postproc/ppTestFakes.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr int kChainSide = 64;

uint32_t ChainGradient(int x, int y)
{
  // At side 64 no channel spills into the next: 63 * 4 and (63 + 63) * 2 are both 252. Pixel (10,
  // 20) has red 40, green 80 and blue 60.
  return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2);
}

// One channel through the lookup: linear between the two nearest of the 16
// entries 255 * (i / 15)^e.
double ChainGraded(uint32_t c, double e)
{
  // For c = 128 and e = 2, at is 7.53, between entry 7 (56) and entry 8 (73), and the result is 56
  // + 17 * 0.53 = 65.
  double at = c / 255.0 * 15.0;
  // For c = 255, at is 15; stopping i at 14 keeps entry i + 1 within the table and still gives
  // entry 15 in full.
  int i = std::min(int(at), 14);
  // Entries are rounded to whole bytes before the interpolation, not after. With e = 1 they are 17
  // * k, so the channel comes out unchanged.
  auto entry = [e](int k) { return std::floor(255.0 * std::min(1.0, std::pow(k / 15.0, e)) + 0.5); };
  return entry(i) + (entry(i + 1) - entry(i)) * (at - i);
}

// Holds the device and the gradient texture the chain reads as its source. The colour lookup is
// made here too, but it belongs to no member and is freed by its own call in TearDown.
struct GLChain : ::testing::Test
{
  std::unique_ptr<RenderDevice> pDevice;
  IDirect3DTexture9* pSource = nullptr;

  void SetUp() override
  {
    if (ProbeGLAdapter().renderer.empty())
      VERDANO_SKIP_WITHOUT_GL("no EGL device");
    ASSERT_NO_FATAL_FAILURE(Verdano::Test::OpenGLRenderDevice(pDevice, kChainSide, kChainSide));
    IDirect3DDevice9* p = RenderDevice::GetDevice();
    ASSERT_EQ(p->CreateTexture(kChainSide, kChainSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pSource, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pSource->LockRect(0, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < kChainSide; ++y)
      for (int x = 0; x < kChainSide; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = ChainGradient(x, y);
    pSource->UnlockRect(0);
    ASSERT_TRUE(CreateColourLookup(*p));
  }
  void TearDown() override
  {
    // The lookup and the texture live on the device and go before it. This also runs after a
    // skipped SetUp, when neither was made.
    ReleaseColourLookup();
    if (pSource)
      pSource->Release();
    pDevice.reset();
    RenderDevice::SetBackend({});
  }
  // Returns render target 0 as rows packed without padding, one 32-bit texel a pixel. If the lock
  // fails the texels stay zero, which the comparisons in both tests reject.
  std::vector<uint32_t> Screen()
  {
    IDirect3DDevice9* p = RenderDevice::GetDevice();
    IDirect3DSurface9* pCopy = nullptr;
    std::vector<uint32_t> texels(kChainSide * kChainSide);
    // The copy takes its format from the target, because GetRenderTargetData does not convert
    // between formats.
    EXPECT_EQ(p->CreateOffscreenPlainSurface(kChainSide, kChainSide, pDevice->GetRenderTargetFormat(0), D3DPOOL_SYSTEMMEM, &pCopy,
                                             nullptr),
              S_OK);
    EXPECT_EQ(p->GetRenderTargetData(pDevice->GetRenderTargetSurface(0), pCopy), S_OK);
    D3DLOCKED_RECT locked;
    if (pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
      for (int y = 0; y < kChainSide; ++y)
        std::memcpy(&texels[size_t(y * kChainSide)], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, kChainSide * 4);
      pCopy->UnlockRect();
    }
    pCopy->Release();
    return texels;
  }
};

TEST_F(GLChain, GradeThenCopyMatchesTheCpu)
{
  // Red, green and blue exponents, in that order; the expected values below repeat 2.0, 0.5 and
  // 1.0 and must change with them.
  const float exponents[4] = {2.0f, 0.5f, 1.0f, 0.0f};
  UpdateColourLookup(exponents);
  Vistra::Test::FakeScript script;
  // "source" is a texture found by name through the hooks below; "graded" is a target the chain
  // makes, at full size so that the copy maps texel to pixel.
  script.regs = {{{"name", "source"}, {"texture", "gradient"}}, {{"name", "graded"}, {"size_div", "1"}}};
  script.stages = {Vistra::Test::Stage("grade", "graded", {"source", "#lut"}, {{"shader", "pp_grade"}, {"pass", "grade"}}),
                   Vistra::Test::Stage("copy", "#screen", {"graded"}, {{"pass", "copy"}})};
  RenderDeviceTargets::TextureHooks hooks;
  // The number is arbitrary, since the texture hook ignores the handle and always returns the
  // gradient.
  hooks.handle = [](const std::string&) { return 7; };
  hooks.texture = [this](int32_t) -> IDirect3DBaseTexture9* { return pSource; };
  // pp is built from targets and shaders, so it is declared after them and destroyed first.
  RenderDeviceTargets targets(*pDevice, hooks);
  EffectShaders shaders(*RenderDevice::GetDevice(), Verdano::Test::ReadBootPackFile);
  PostProcess pp(script, targets, shaders);
  PostProcSwitches switches;
  pp.Rebuild(switches);
  ASSERT_EQ(pp.Stages().size(), 2u);
  // A negative shader index would leave the stage without its grade, so the test stops here rather
  // than report wrong pixels.
  ASSERT_GE(pp.Stages()[0].nShader, 0) << "pp_grade.fx did not compile";
  {
    DevicePostProcRunner runner(*pDevice, targets, pp, shaders);
    pp.Run(1, runner, switches, {{0, 0, kChainSide, kChainSide}});
  }
  std::vector<uint32_t> screen = Screen();
  int nWorst = 0;
  for (int y = 0; y < kChainSide; ++y) {
    for (int x = 0; x < kChainSide; ++x) {
      uint32_t in = ChainGradient(x, y), out = screen[size_t(y * kChainSide + x)];
      const double expect[3] = {ChainGraded(in >> 16 & 0xFF, 2.0), ChainGraded(in >> 8 & 0xFF, 0.5), ChainGraded(in & 0xFF, 1.0)};
      // Alpha is left out of the comparison.
      const int got[3] = {int(out >> 16 & 0xFF), int(out >> 8 & 0xFF), int(out & 0xFF)};
      // A difference is rounded up to whole steps, so 0.4 counts as 1 and 1.2 as 2. Taking off
      // 1e-9 first keeps floating-point noise from turning an exact 1 into 2.
      for (int c = 0; c < 3; ++c)
        nWorst = std::max(nWorst, int(std::ceil(std::abs(got[c] - expect[c]) - 1e-9)));
    }
  }
  EXPECT_LE(nWorst, 1) << "largest difference, in 1/255";
  pp.Done();
}

// "#depth" gives the stages the depth the world was drawn against, which
// the scene keeps in a target of its own, not the screen's: the solid
// phase's copy of it shows the scene's depth (0.5), read from the target's
// depth texture or, for a depth kept only as a surface, from a copy.
TEST_F(GLChain, TheDepthRegisterReadsTheScenesDepthTarget)
{
  IDirect3DDevice9* p = RenderDevice::GetDevice();
  const struct
  {
    uint32_t uDepthKind;
    D3DFORMAT format;
  } kinds[] = {{1, D3DFMT_INTZ}, {2, D3DFMT_D24S8}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.uDepthKind);
    RenderTargetDesc desc;
    desc.uWidth = desc.uHeight = kChainSide;
    desc.uColorKind = 0;
    desc.uDepthKind = kind.uDepthKind;
    desc.depthFormat = kind.format;
    desc.name = "scene_depth_test";
    const int32_t nSceneDepth = pDevice->CreateRenderTarget(desc);
    // Index 0 is the screen's own target, so a new one must be above it.
    ASSERT_GT(nSceneDepth, 0);
    // The screen is bound first with both colour and depth; binding the scene's target with 0x2
    // then replaces the depth alone. The order matters, or the second clear would reach the
    // screen's depth.
    pDevice->BindRenderTarget(0, 0x3);
    pDevice->SetRenderTargetViewport(0);
    // Black shows up a stage that draws nothing: red stays 0, far from the 128 looked for below.
    ASSERT_EQ(p->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    pDevice->BindRenderTarget(nSceneDepth, 0x2);
    ASSERT_EQ(p->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), S_OK);
    Vistra::Test::FakeScript script;
    script.stages = {Vistra::Test::Stage("depth", "#screen", {"#depth"}, {{"shader", "pp_grade"}}),
                     Vistra::Test::Stage("solid", "", {}, {{"phase_marker", "solid"}})};
    RenderDeviceTargets targets(*pDevice);
    EffectShaders shaders(*RenderDevice::GetDevice(), Verdano::Test::ReadBootPackFile);
    PostProcess pp(script, targets, shaders);
    PostProcSwitches switches;
    pp.Rebuild(switches);
    // The phase marker does not become a stage; it only divides the chain, and the depth stage
    // before it is run as phase 0 below.
    ASSERT_EQ(pp.Stages().size(), 1u);
    {
      DevicePostProcRunner runner(*pDevice, targets, pp, shaders);
      // Must come before Run, as it tells the runner which target holds the scene's depth.
      runner.SetSceneTextures(nSceneDepth, -1, -1, nullptr);
      pp.Run(0, runner, switches, {{0, 0, kChainSide, kChainSide}});
    }
    std::vector<uint32_t> screen = Screen();
    // Depth 0.5 is 127.5 of 255, so red from 126 to 130 passes.
    int nOther = 0;
    for (uint32_t texel : screen)
      nOther += std::abs(int(texel >> 16 & 0xFF) - 128) > 2;
    EXPECT_EQ(nOther, 0) << "pixels whose red is not the scene's depth 0.5";
    // The chain is finished before the depth target it read is deleted; the next kind makes its
    // own.
    pp.Done();
    pDevice->DeleteRenderTarget(nSceneDepth);
  }
}

} // namespace
