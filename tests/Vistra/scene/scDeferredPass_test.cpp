// The deferred passes on the recorder: targets following the settings,
// nothing done in type 2 without lights, the stencil passes before the
// lighting pass, the order of the G-buffer, light buffer and composition
// in both types, and the light buffer following "vistra.ExpDeferredLighting".
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/testRenderHost.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "common/testDeferredDefines.h"
#include "common/testShaderCacheStub.h"
#include "tests/Vistra/render/reTracedBackend.h"
#include "common/testCountOf.h"

namespace {

namespace VR = Vistra;
namespace Var = Pelgin::Var::vistra;

// The deferred effects from the boot pack, their defines written in front.
class BootLightShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<VR::Shader>& out, Corvel::StrID name, const VR::ShaderKey& key, bool) override
  {
    out = new VR::Shader();
    out->SetName(name);
    if (std::string(name.c_str()) == "shaders/vistra/gr.fx")
      return; // the immediate renderer's effect (its include is not at hand): nothing drawn
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + name.c_str());
    std::stringstream text;
    text << in.rdbuf();
    std::string source = TestShaders::DefineLines(key) + text.str();
    EXPECT_TRUE(out->LoadEffect(key, name, source.data(), uint32_t(source.size()), ++serial, true)) << name.c_str();
  }
  static inline uint32_t serial = 5000;
};

struct DeferredPass : ::testing::Test
{
  VR::vd3d::TracingDevice* pTracer = nullptr;
  Verdano::Test::IdleRenderHost host;
  VR::vd3d::DeviceConfig config;
  std::unique_ptr<VR::RenderDevice> pDevice;
  BootLightShaders shaders;
  VR::Deferred::Targets targets;
  VR::Lights::LightFrame frame;
  VR::Deferred::LightPassInputs in;

  void SetUp() override
  {
    VR::RenderDevice::SetHost(&host);
    VR::RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<VR::RenderDevice>();
    ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
    VR::Shader::SetEffectDevice(VR::RenderDevice::GetDevice());
    VR::SetShaderCache(&shaders);
    VR::ClearLightShaderMaps();
    frame.entries.resize(VR::Lights::LightFrame::kMaxEntries);
    frame.views.resize(VR::Lights::LightFrame::kShadowViews);
  }
  void TearDown() override
  {
    VR::ClearLightShaderMaps();
    VR::SetShaderCache(nullptr);
    if (pDevice)
      VR::Deferred::ReleaseTargets(*pDevice, targets);
    VR::Shader::SetEffectDevice(nullptr);
    pDevice.reset();
    VR::RenderDevice::SetBackend({});
    VR::RenderDevice::SetHost(nullptr);
  }
  void AddPointLight()
  {
    VR::Lights::VisibleLight& e = frame.entries[size_t(frame.nCount++)];
    e = VR::Lights::VisibleLight{};
    e.light.m_flags = VR::Lights::eLightTypePoint;
    e.light.m_radius = 3.0f;
    e.light.m_color[0] = 1.0f;
  }
  size_t TraceSize() const { return pTracer->Text().size(); }
  std::string TraceSince(size_t uFrom) const { return pTracer->Text().substr(uFrom); }
};

TEST_F(DeferredPass, LightMapFormatChangeRemakesAllThreeTargets)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  ASSERT_GE(targets.nNormal, 0);
  ASSERT_GE(targets.nDiffuse, 0);
  ASSERT_GE(targets.nLight, 0);
  VR::RenderTarget* before[3] = {pDevice->GetRenderTarget(targets.nNormal), pDevice->GetRenderTarget(targets.nDiffuse),
                                 pDevice->GetRenderTarget(targets.nLight)};
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  EXPECT_EQ(pDevice->GetRenderTarget(targets.nNormal), before[0]) << "nothing changed: kept";
  size_t uFrom = TraceSize();
  int32_t nOld = Var::DeferredLightmapFormat;
  Var::DeferredLightmapFormat.Set(113); // A16B16G16R16F
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  Var::DeferredLightmapFormat.Set(nOld);
  Var::DeferredLightmapFormat.changed = 0;
  EXPECT_EQ(TestText::CountOf(TraceSince(uFrom), "CreateTexture"), 3u) << TraceSince(uFrom);
  EXPECT_EQ(pDevice->GetRenderTargetFormat(targets.nLight), VR::vd3d::D3DFORMAT(113));
}

TEST_F(DeferredPass, TypeTwoWithoutLightsLeavesTheLightBufferAlone)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  in.nType = 2;
  size_t uFrom = TraceSize();
  EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), -1) << "left alone";
  EXPECT_EQ(TraceSince(uFrom), "");
  in.nType = 1;
  VR::Deferred::UpdateTargets(*pDevice, targets, 1, 64, 64);
  uFrom = TraceSize();
  VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in);
  EXPECT_NE(TraceSince(uFrom).find("Clear"), std::string::npos) << "type 1 clears it all the same";
}

TEST_F(DeferredPass, StencilPassesDrawTheVolumeBeforeTheLightingPass)
{
  // Type 2: no sun quad joins the light's draws.
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  AddPointLight();
  in.nType = 2;
  for (int32_t nStencil : {1, 0}) {
    Var::LightStencil.Set(nStencil);
    size_t uFrom = TraceSize();
    EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), 1);
    std::string trace = TraceSince(uFrom);
    EXPECT_EQ(TestText::CountOf(trace, "DrawIndexedPrimitiveUP"), nStencil ? 3u : 1u) << trace;
    if (nStencil) {
      // Passes 1 and 2 write no colour; pass 0 turns colour writing back on for its draw.
      size_t uMask = trace.find("SetRenderState COLORWRITEENABLE 0x0");
      size_t uFirst = trace.find("DrawIndexedPrimitiveUP");
      size_t uOn = trace.find("SetRenderState COLORWRITEENABLE 0xF", uFirst);
      size_t uLast = trace.rfind("DrawIndexedPrimitiveUP");
      EXPECT_LT(uMask, uFirst) << trace;
      EXPECT_LT(uOn, uLast) << trace;
    }
  }
  Var::LightStencil.Set(1);
}

// The deferred part of a view: which target each step draws into, and
// which of the scene's draws each type makes.
TEST_F(DeferredPass, ThePassDrawsGBufferThenLightsThenComposes)
{
  AddPointLight();
  for (int32_t nType : {1, 2}) {
    SCOPED_TRACE(nType);
    VR::ClearLightShaderMaps();
    VR::Deferred::UpdateTargets(*pDevice, targets, nType, 64, 64);
    VR::Deferred::PassInputs pass;
    pass.light.nType = nType;
    pass.uClearColor = 0xFF102030u;
    std::vector<std::string> calls;
    VR::Shader::FrameTextures& textures = VR::Shader::GetFrameTextures();
    auto mark = [&](const char* pName) { calls.push_back(pName); };
    size_t uGBuffer = 0, uCompose = 0;
    VR::Deferred::SceneDraws draws;
    draws.gbuffer = [&] {
      mark("gbuffer");
      uGBuffer = TraceSize();
      EXPECT_EQ(textures.pGBufferNormal, nullptr) << "not offered while it is drawn into";
    };
    draws.decals = [&] { mark("decals"); };
    size_t uSelection = 0;
    draws.selection = [&] {
      mark("selection");
      uSelection = TraceSize();
    };
    draws.lightObjects = [&] { mark("lightObjects"); };
    draws.compose = [&] {
      mark("compose");
      uCompose = TraceSize();
      EXPECT_NE(textures.pDeferredLight, nullptr) << "the composition reads the light buffer";
      EXPECT_NE(textures.pGBufferNormal, nullptr);
    };
    size_t uFrom = TraceSize();
    EXPECT_EQ(VR::Deferred::RenderPass(*pDevice, targets, frame, pass, draws), 1);
    std::string trace = TraceSince(uFrom);
    EXPECT_EQ(textures.pDeferredLight, nullptr) << "withdrawn at the end";
    EXPECT_EQ(textures.pGBufferNormal, nullptr);
    // Colour target 1 holds the diffuse colour in type 2 only, and is let go before the decals.
    EXPECT_EQ(TestText::CountOf(trace, "SetRenderTarget 1 "), nType == 2 ? 2u : 0u) << trace;
    EXPECT_EQ(TestText::CountOf(trace, "SetRenderTarget 1 -"), nType == 2 ? 1u : 0u) << trace;
    // The G-buffer clears to transparent black with depth and stencil; type
    // 1 clears the view to the background before drawing the scene again,
    // type 2's full-screen pass writes the background itself.
    EXPECT_NE(trace.find("Clear TARGET|ZBUFFER|STENCIL 0x00000000"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Clear TARGET 0xFF102030") != std::string::npos, nType == 1) << trace;
    // The selection tags are read while the stencil still holds them: the
    // light buffer clears it.
    const size_t uLightClear = pTracer->Text().find("Clear TARGET|STENCIL", uFrom);
    ASSERT_NE(uLightClear, std::string::npos) << trace;
    EXPECT_LT(uSelection, uLightClear);
    if (nType == 1) {
      EXPECT_EQ(calls, (std::vector<std::string>{"gbuffer", "decals", "selection", "compose"}));
      // The sun's quad and the light's three draws, nothing after the scene's second draw.
      EXPECT_EQ(TestText::CountOf(trace, "DrawIndexedPrimitiveUP"), 4u) << trace;
      EXPECT_EQ(TestText::CountOf(TraceSince(uCompose), "DrawIndexedPrimitiveUP"), 0u);
    } else {
      EXPECT_EQ(calls, (std::vector<std::string>{"gbuffer", "decals", "selection", "lightObjects"}));
      // The light's three draws and one full-screen composition.
      EXPECT_EQ(TestText::CountOf(trace, "DrawIndexedPrimitiveUP"), 4u) << trace;
    }
    EXPECT_LT(uFrom, uGBuffer);
  }
}

// The type 2 composition leaves the stencil test to "vistra.DSStencilClip":
// without it the test is switched off for the full-screen pass, which then
// writes every pixel and clears nothing; with it the light passes' marks
// clip it, and the background is cleared first. With the scene's depth
// bound (and no stencil clip) the quad lies on the far plane, tested
// GREATER without writing, so only pixels holding geometry are shaded and
// the clear gives the rest the background; the viewport and the depth
// function come back after.
TEST_F(DeferredPass, TheCompositionClipsByStencilOrDepthOnlyWhenAsked)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  VR::Deferred::ShadingExtras extras;
  extras.uBackground = 0xFF405060u;
  struct Case
  {
    int32_t nClip;
    bool bDepthBound, bClear, bFarTest;
  };
  for (const Case& c : {Case{0, false, false, false}, Case{1, false, true, false}, Case{0, true, true, true},
                        Case{1, true, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.nClip << " " << c.bDepthBound);
    Var::DSStencilClip.Set(c.nClip);
    extras.bDepthBound = c.bDepthBound;
    pTracer->SetRenderState(VR::vd3d::D3DRS_STENCILENABLE, 1);
    const VR::vd3d::D3DVIEWPORT9 viewport{0, 0, 64, 64, 0.0f, 1.0f};
    pTracer->SetViewport(&viewport);
    size_t uFrom = TraceSize();
    VR::Deferred::RenderShading(*pDevice, targets, false, extras);
    const std::string trace = TraceSince(uFrom);
    const size_t uDraw = trace.rfind("DrawIndexedPrimitiveUP");
    ASSERT_NE(uDraw, std::string::npos) << trace;
    const std::string before = trace.substr(0, uDraw);
    EXPECT_EQ(before.find("SetRenderState STENCILENABLE 0") != std::string::npos, c.nClip == 0) << trace;
    EXPECT_EQ(before.find("Clear TARGET 0xFF405060") != std::string::npos, c.bClear) << trace;
    EXPECT_EQ(TestText::CountOf(trace, "Clear"), c.bClear ? 1u : 0u) << trace;
    const size_t uFar = before.rfind("SetViewport 0,0,64,64,1,1");
    EXPECT_EQ(uFar != std::string::npos, c.bFarTest) << trace;
    if (c.bFarTest) {
      const std::string tail = before.substr(uFar);
      for (const char* p : {"SetRenderState ZENABLE 1", "SetRenderState ZFUNC GREATER", "SetRenderState ZWRITEENABLE 0"})
        EXPECT_NE(tail.find(p), std::string::npos) << p << "\n" << trace;
      const std::string after = trace.substr(uDraw);
      for (const char* p : {"SetViewport 0,0,64,64,0,1", "SetRenderState ZFUNC LESSEQUAL"})
        EXPECT_NE(after.find(p), std::string::npos) << p << "\n" << trace;
    }
  }
  Var::DSStencilClip.Set(0);
}

// Light stored as exp2(-light) starts white and is multiplied into; light
// stored as itself starts black and is added to.
TEST_F(DeferredPass, TheLightBufferFollowsItsEncoding)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  AddPointLight();
  in.nType = 2;
  Var::LightStencil.Set(0);
  struct Case
  {
    int32_t nExp;
    const char* pClear;
    const char* pSource;
    const char* pDest;
  };
  for (const Case& c : {Case{1, "Clear TARGET|STENCIL 0xFFFFFFFF", "SRCBLEND ZERO", "DESTBLEND SRCCOLOR"},
                        Case{0, "Clear TARGET|STENCIL 0x00000000", "SRCBLEND ONE", "DESTBLEND ONE"}}) {
    SCOPED_TRACE(c.nExp);
    Var::ExpDeferredLighting.Set(c.nExp);
    VR::ClearLightShaderMaps();
    size_t uFrom = TraceSize();
    EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), 1);
    std::string trace = TraceSince(uFrom);
    for (const char* p : {c.pSource, c.pDest})
      EXPECT_NE(trace.find(std::string("SetRenderState ") + p), std::string::npos) << trace;
    EXPECT_NE(trace.find(c.pClear), std::string::npos) << trace;
  }
  Var::ExpDeferredLighting.Set(1);
  Var::LightStencil.Set(1);
}

TEST(DeferredClouds, TheOffsetMovesWithTheWindAndWraps)
{
  VR::Deferred::CloudState state;
  Corvel::Vec4F v = VR::Deferred::AdvanceClouds(state, 1000, 400, 50, 1000.0f);
  EXPECT_FLOAT_EQ(v.x, 0.001f);
  EXPECT_FLOAT_EQ(v.y, 0.0f) << "the first frame only starts the clock";
  EXPECT_FLOAT_EQ(v.z, 0.4f);
  EXPECT_FLOAT_EQ(v.w, 0.6f);
  // 50 units a second over 1000: 0.05 a second; 21 seconds wrap once.
  v = VR::Deferred::AdvanceClouds(state, 22000, 400, 50, 1000.0f);
  EXPECT_NEAR(v.y, 0.05f, 1e-4f);
  v = VR::Deferred::AdvanceClouds(state, 22000 - 2000, 400, 50, 1000.0f);
  EXPECT_NEAR(v.y, 0.95f, 1e-4f) << "a step back keeps the fraction positive";
}

// The debug view draws the entries with the immediate renderer instead (a
// directional one too) and adds nothing to the light buffer.
TEST_F(DeferredPass, DebugLightsDrawEveryEntryAndLightNothing)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  AddPointLight();
  AddPointLight();
  frame.entries[1].light.m_flags = VR::Lights::eLightTypeDir;
  in.nType = 2;
  Var::DebugLights.Set(1);
  size_t uFrom = TraceSize();
  EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), 0) << "no volume counts";
  Var::DebugLights.Set(0);
  std::string trace = TraceSince(uFrom);
  EXPECT_EQ(TestText::CountOf(trace, "DrawIndexedPrimitiveUP"), 0u) << trace;
  EXPECT_NE(trace.find("Clear TARGET"), std::string::npos) << "the buffer is cleared all the same";
}

} // namespace

// A shadowed light's pass: its view's map is drawn first, the light buffer
// is bound again, then the volume is drawn with the shadow variant; a view
// that drew nothing leaves its pass unshadowed.
TEST_F(DeferredPass, EachShadowedPassDrawsItsMapThenItsVolume)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  AddPointLight();
  VR::Lights::VisibleLight& e = frame.entries[0];
  e.m_firstShadowView = 4;
  e.m_shadowViewCount = 6;
  in.nType = 2;
  Var::LightStencil.Set(0);
  std::vector<std::pair<int32_t, size_t>> maps; // view, trace position
  in.renderShadow = [&](int32_t nView, VR::Deferred::LightShadowLookup& out) {
    maps.emplace_back(nView, TraceSize());
    pDevice->BindRenderTarget(0, VR::kBindColour | VR::kBindForced); // as the map's drawing leaves it
    out.lookup = Corvel::Mat4Scaling(2.0f, 2.0f, 2.0f);
    return nView != 6; // the third face's view is empty
  };
  size_t uFrom = TraceSize();
  EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), 6);
  Var::LightStencil.Set(1);
  ASSERT_EQ(maps.size(), 6u);
  const std::string trace = pTracer->Text();
  for (size_t i = 0; i < maps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(maps[i].first, 4 + int32_t(i)) << "one view per face, in order";
    const size_t uDraw = trace.find("DrawIndexedPrimitiveUP", maps[i].second);
    ASSERT_NE(uDraw, std::string::npos);
    if (i + 1 < maps.size()) {
      EXPECT_LT(uDraw, maps[i + 1].second) << "the face's volume comes before the next face's map";
    }
    if (i != 2) {
      EXPECT_NE(trace.substr(maps[i].second, uDraw - maps[i].second).find("SetRenderTarget"), std::string::npos)
        << "the light buffer is bound again after the map";
    }
  }
  EXPECT_GE(maps.front().second, uFrom);
  const uint32_t uShadow = VR::Lights::eLightTypePoint | uint32_t(int32_t(Var::LightCastShadow)) |
                           (uint32_t(int32_t(Var::ShadowTaps)) & 31u) << VR::Deferred::kLightTapsShift;
  VR::Shader* pShadowed = VR::Deferred::GetLightShader(uShadow);
  ASSERT_NE(pShadowed, nullptr);
  EXPECT_TRUE(pShadowed->HasEffect()) << "the shadow variant builds";
  EXPECT_NE(pShadowed->GetParameterHandle("ShadowMap"), nullptr);
  EXPECT_EQ(VR::Deferred::GetLightShaderCount(), 2u) << "five shadowed faces and one plain one";
}

// What a light's shadow maps drew is summed per light for its label; a
// light without shadow views adds nothing.
TEST_F(DeferredPass, EachLightsShadowDrawsAreSummedForItsLabel)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  AddPointLight();
  AddPointLight();
  frame.entries[0].m_firstShadowView = 0;
  frame.entries[0].m_shadowViewCount = 6;
  in.nType = 2;
  in.renderShadow = [&](int32_t nView, VR::Deferred::LightShadowLookup&) {
    pDevice->AddDrawCounts(2, 30, 10); // one face's casters
    return nView != 1;                  // an empty view still counts what it drew
  };
  EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), 7);
  const std::vector<VR::Deferred::LightShadowStats>& stats = VR::Deferred::GetLightShadowStats();
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].uDrawCalls, 12u);
  EXPECT_EQ(stats[0].uVertices, 180u);
  EXPECT_EQ(stats[0].uTriangles, 60u);
  EXPECT_EQ(stats[1].uDrawCalls + stats[1].uVertices + stats[1].uTriangles, 0u);
  std::string text;
  const Corvel::Mat4F viewProj = Corvel::Mat4Identity();
  frame.entries[0].light.m_pos = {0.0f, 0.0f, 0.5f};
  Var::ShowLightStats.Set(1);
  const bool bLabel = VR::Deferred::LightLabelText(frame.entries[0], viewProj, stats[0], text);
  Var::ShowLightStats.Set(0);
  ASSERT_TRUE(bLabel);
  EXPECT_EQ(text.rfind("180 ", 0), 0u) << text;
  EXPECT_NE(text.find("12 dips"), std::string::npos) << text;
}

// Without a shadow mask the type 1 sun reads the sun's one map itself:
// its variant takes the shadow bits and the scene depth; with a mask it
// reads the mask alone.
TEST_F(DeferredPass, WithoutAMaskTheSunReadsItsOwnMap)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 1, 64, 64);
  in.nType = 1;
  in.nDepthTarget = VR::Deferred::EnsureReadableDepth(*pDevice, -1, 64, 64);
  ASSERT_GT(in.nDepthTarget, 0);
  const uint32_t uSun = VR::Lights::eLightTypeDir | (Var::SunSpecular ? VR::Lights::elfHasSpecular : 0u);
  const uint32_t uShadow = VR::Lights::elfCastShadow | VR::Lights::elfCastShadowImportant;
  struct Case
  {
    bool bMap, bMask;
    uint32_t uFlags;
  };
  for (const Case& c : {Case{false, false, uSun}, Case{true, false, uSun | uShadow},
                        Case{true, true, uSun | VR::Deferred::kLightWhiteBuffer}}) {
    SCOPED_TRACE(c.bMap * 2 + c.bMask);
    VR::ClearLightShaderMaps();
    in.sunShadow = {};
    if (c.bMap)
      in.sunShadow.pMap = pDevice->GetRenderTargetColorTexture(targets.nNormal);
    in.nSunMask = c.bMask ? targets.nNormal : -1;
    size_t uFrom = TraceSize();
    EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), 0);
    EXPECT_EQ(TestText::CountOf(TraceSince(uFrom), "DrawIndexedPrimitiveUP"), 1u) << "the sun's quad";
    ASSERT_EQ(VR::Deferred::GetLightShaderCount(), 1u);
    VR::Shader* pSun = VR::Deferred::GetLightShader(c.uFlags);
    ASSERT_NE(pSun, nullptr);
    EXPECT_TRUE(pSun->HasEffect());
    EXPECT_EQ(VR::Deferred::GetLightShaderCount(), 1u) << "the variant drawn is the one asked for";
    EXPECT_EQ(pSun->GetParameterHandle("TexCoordTransform") != nullptr, c.bMap && !c.bMask);
  }
  pDevice->DeleteRenderTarget(in.nDepthTarget);
}

// Box lights with a volume get their baked faces bound through the hook,
// with the variant that reads them; other lights do not.
TEST_F(DeferredPass, VolumeBoxLightsBindTheirBakedFaces)
{
  VR::Deferred::UpdateTargets(*pDevice, targets, 2, 64, 64);
  in.nType = 2;
  struct Case
  {
    uint32_t uType;
    bool bVolume, bBound;
  };
  for (const Case c : {Case{VR::Lights::eLightTypeBox, true, true}, Case{VR::Lights::eLightTypeBox, false, false},
                       Case{VR::Lights::eLightTypeSpot, true, false}}) {
    SCOPED_TRACE(c.uType * 2 + c.bVolume);
    frame.nCount = 0;
    AddPointLight();
    VR::Lights::VisibleLight& e = frame.entries[0];
    e.light.m_flags = c.uType | (c.bVolume ? VR::Lights::elfVolumeLight : 0u);
    e.light.m_boxSize = {2.0f, 2.0f, 2.0f};
    e.light.m_volumeLight = 7;
    std::vector<int32_t> bound;
    in.bindVolume = [&](VR::Shader& shader, const VR::Lights::VisibleLight& light) {
      bound.push_back(light.light.m_volumeLight);
      EXPECT_NE(shader.GetParameterHandle("VolumeLight5"), nullptr) << "the volume variant reads six faces";
      EXPECT_NE(shader.GetParameterHandle("VolumeResolution"), nullptr);
    };
    EXPECT_EQ(VR::Deferred::RenderLightBuffer(*pDevice, targets, frame, in), 1);
    EXPECT_EQ(bound, c.bBound ? std::vector<int32_t>{7} : std::vector<int32_t>{});
  }
}
