// The sky pass on the recorder: the cylinder's geometry, the opacities of
// the two skies, the band's scroll step, the YCoCg variant, sprite bands.
#include "Vistra/landscape/trSkyDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"
#include "common/testBootShaders.h"
#include "common/testSkyTextures.h"
#include "common/testTerrainGrid.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

// Runs the sky pass against a null device behind a recorder, so the tests can read back the render
// states and draw calls it issued. A test sets up a sky with Switch, moves nNow if a fade should
// advance, and checks the trace that Draw returns.
struct SkyDrawTest : ::testing::Test
{
  ::Vistra::Test::VarGuard vars;
  vd3d::TracingDevice* pTracer = nullptr;
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  TestSky::FakeSkyTextures textures;
  SkyCylinder sky;
  // Shares the mutex of sky, so it has to be declared after it: members are built in declaration
  // order.
  SkySprites sprites{sky.Lock()};
  int32_t nNow = 100, nBandWidth = 2048;
  std::unique_ptr<SkyRenderer> pRenderer;

  void SetUp() override
  {
    vd3d::DeviceConfig config;
    config.name = "test";
    vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = vd3d::D3DFMT_A8R8G8B8;
    pTracer = new vd3d::TracingDevice(new vd3d::NullDevice(config, params), "test");
    // TearDown releases only the tracer, so the reference that came from creating the null device
    // is given up here.
    pTracer->Inner().Release();
    Shader::SetEffectDevice(pTracer);
    Shader::SetStandardParamsBlock(&block);
    SetShaderCache(&shaders);
    RenderDevice::ClearResourceFailure();
    sky.SetTextures(&textures);
    sky.SetClock({[this] { return nNow; }, [] { return false; }});
    SkyRenderer::Textures access;
    // The draws are recorded without a real texture; the pass gets just the band's size, read from
    // nBandWidth at each call. The default 2048 by 256 is the case for which SkySideStep gives
    // 0.25.
    access.deviceTexture = [](int32_t) { return nullptr; };
    access.size = [this](int32_t, int32_t* w, int32_t* h) {
      *w = nBandWidth;
      *h = 256;
    };
    pRenderer = std::make_unique<SkyRenderer>(access);
    ASSERT_TRUE(pRenderer->Create(pTracer));
  }
  void TearDown() override
  {
    // The renderer goes first, while the device and the shader cache it was created with are still
    // in place.
    pRenderer.reset();
    shaders.m_Shaders.clear();
    SetShaderCache(nullptr);
    Shader::SetStandardParamsBlock(nullptr);
    Shader::SetEffectDevice(nullptr);
    pTracer->Release();
  }
  // Takes a sky through the whole protocol: ask for it, let one LoadTextures call load it, then
  // switch with the given fade time and opacity. A failed assertion leaves only this helper, and
  // the calling test carries on.
  void Switch(const char* pName, int32_t nTime, int32_t nAlpha)
  {
    sky.Prefetch(pName);
    sky.LoadTextures();
    ASSERT_TRUE(sky.SetSkybox(pName, 0, nTime, nAlpha));
  }
  // Notes the length of the recorded text before rendering and parses only what was added, so
  // calls from Create or an earlier Draw are not counted.
  vd3d::Trace Draw()
  {
    const size_t uMark = pTracer->Text().size();
    pRenderer->Render(sky, sprites, Corvel::Mat4Identity(), Corvel::Mat4Identity(), nNow);
    return vd3d::Trace::Parse(pTracer->Text().substr(uMark));
  }
  // The values one render state was set to, in order.
  static std::vector<std::string> States(const vd3d::Trace& t, const char* pState)
  {
    std::vector<std::string> values;
    for (const auto& r : t.Calls("SetRenderState"))
      if (r.args.size() >= 2 && r.args[0] == pState)
        values.push_back(r.args[1]);
    return values;
  }
};

TEST(SkyGeometry, ConstantsAndArcs)
{
  const SkyGeometry g;
  EXPECT_NEAR(g.hBottom, -3.5265f, 1e-4f);
  EXPECT_NEAR(g.hTop, 11.5470f, 1e-4f);
  EXPECT_NEAR(g.hCap, 11.4078f, 1e-4f);
  EXPECT_NEAR(g.hFloor, -3.4906f, 1e-4f);
  // The arc runs from 45 to 135 degrees; the cap's fan closes one full turn.
  EXPECT_NEAR(std::atan2(g.side[0].y, g.side[0].x), 0.7853982f, 1e-5f);
  EXPECT_NEAR(std::atan2(g.side[21].y, g.side[21].x), 2.3561945f, 1e-5f);
  // Vertex 41 lies 40 places after vertex 1 and repeats its position, which closes the circle
  // without a gap.
  EXPECT_NEAR(g.cap[41].x, g.cap[1].x, 1e-4f);
  EXPECT_NEAR(g.cap[41].y, g.cap[1].y, 1e-4f);
  EXPECT_EQ(g.indices[59], 21);
}

TEST(SkyGeometry, BandStepAndSpriteSegments)
{
  // The step is the share of the texture's width that one arc covers. Four arcs at 0.25 use the
  // width once; half the width doubles the step to 0.5, so the band repeats. A width of 0 gives a
  // step of 0 instead of a division by zero.
  EXPECT_FLOAT_EQ(SkySideStep(2048, 256), 0.25f) << "four arcs, once around";
  EXPECT_FLOAT_EQ(SkySideStep(1024, 256), 0.5f) << "twice around";
  EXPECT_FLOAT_EQ(SkySideStep(0, 256), 0.0f);
  const SkyGeometry g;
  std::vector<SkyVertex> v;
  // The result counts triangles, two per segment. A width of 4096 is the full circle in 40
  // segments, about 102 units each, so a sprite 100 wide fits into one segment and gives 2.
  EXPECT_EQ(BuildSkySpriteBand({0, 0}, {4096, 512}, g, v), 80) << "40 segments";
  EXPECT_NEAR(v.back().x, v.front().x, 1e-3f) << "the whole circle";
  EXPECT_EQ(BuildSkySpriteBand({0, 0}, {100, 512}, g, v), 2);
  const float fDegrees = std::atan2(v[2].y, v[2].x) * 57.29578f;
  // 100 / 4096 of 360 degrees is 8.789. The same vector was passed to the call before, so this
  // also shows that the band is written from the start of the vector and not appended.
  EXPECT_NEAR(fDegrees, 8.789f, 1e-3f);
  EXPECT_NEAR(v[1].z, g.hTop, 1e-4f);
  EXPECT_NEAR(v[0].z, g.hBottom, 1e-4f);
  EXPECT_EQ(BuildSkySpriteBand({200, 0}, {100, 512}, g, v), 0) << "max x below min x";
}

TEST_F(SkyDrawTest, OpaqueDrawsUnblendedAndAFadeBlendsByAConstantFactor)
{
  Switch("morning", 0, 255);
  // An opacity of 254 keeps both skies in the picture after the fade has ended. At 255 the new sky
  // would be drawn alone and nothing would blend.
  Switch("dusk", 100, 254);
  nNow += 1000;
  const vd3d::Trace trace = Draw();
  const auto blend = States(trace, "ALPHABLENDENABLE");
  ASSERT_GE(blend.size(), 2u);
  EXPECT_EQ(blend[0], "0") << "the current sky at 255";
  EXPECT_EQ(blend[1], "1") << "the old sky left at 254";
  const auto factors = States(trace, "BLENDFACTOR");
  ASSERT_FALSE(factors.empty());
  // The recorder writes the factor in hexadecimal. 254 is 0xFE, and the multiplication repeats it
  // in the three colour bytes, giving 0xFEFEFE.
  EXPECT_EQ(std::stoul(factors[0], nullptr, 16), 254u * 0x010101u);
  EXPECT_EQ(trace.Calls("DrawIndexedPrimitive").size(), 8u) << "four arcs per sky";
  EXPECT_EQ(trace.Calls("DrawPrimitive").size(), 2u) << "one cap per sky";
  EXPECT_EQ(States(trace, "ALPHABLENDENABLE").back(), "0") << "no blending leaks past the sky";
}

TEST_F(SkyDrawTest, SingleTriangleAndNoSkyDrawNothingMore)
{
  vars.Set(Var::RenderSingleTriangle, 1);
  Switch("morning", 0, 255);
  // The last argument of DrawIndexedPrimitive is the primitive count, so each arc is cut down to
  // one triangle.
  for (const auto& d : Draw().Calls("DrawIndexedPrimitive"))
    EXPECT_EQ(d.args.back(), "1");
  sky.Prefetch("");
  ASSERT_TRUE(sky.SetSkybox("", 0, 0, 255));
  EXPECT_TRUE(Draw().Calls("DrawIndexedPrimitive").empty());
}

TEST_F(SkyDrawTest, TheYCoCgSwitchTakesEffectAtTheNextPass)
{
  Switch("morning", 0, 255);
  Draw();
  EXPECT_EQ(FormatShaderDefines(pRenderer->GetShader()->GetKey()).find("YCOCG"), std::string::npos);
  // Neither a new sky nor a second Create follows the change: Render itself has to pick the shader
  // that matches the setting.
  vars.Set(Var::SkyYCoCg, 1);
  Draw();
  EXPECT_NE(FormatShaderDefines(pRenderer->GetShader()->GetKey()).find("YCOCG"), std::string::npos);
}

TEST_F(SkyDrawTest, SpritesDrawTheirBandsAndSkipABackwardOne)
{
  Switch("morning", 0, 255);
  SkySprites::Sprite cloud;
  cloud.from = {{0, 100}, {100, 300}};
  // With equal from and to states the sprite stands still, so the result does not depend on nNow.
  cloud.to = cloud.from;
  sprites.Add(cloud);
  SkySprites::Sprite backward = cloud;
  // The right edge at 200 lies left of the left edge at 300. Such a band has no triangles, and no
  // draw call may be issued for it.
  backward.from = backward.to = {{300, 100}, {200, 300}};
  sprites.Add(backward);
  const auto draws = Draw().Calls("DrawPrimitive");
  ASSERT_EQ(draws.size(), 2u) << "the cap, then one sprite";
  EXPECT_EQ(draws[1].args[0], "TRIANGLELIST");
  vars.Set(Var::DisableSkySprites, 1);
  EXPECT_EQ(Draw().Calls("DrawPrimitive").size(), 1u);
}

} // namespace
} // namespace Vistra
