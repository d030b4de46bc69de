// Shadow-map targets on a recorded null device whose format answers the
// tests set: the storage ladder with its log lines, and when the targets
// and the mask are rebuilt.
#include "Vistra/scene/scShadowMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/testRenderHost.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderEvents.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/scene/scShadowBias.h"
#include "Vistra/scene/scSunShadows.h"
#include "Vistra/shader/reStandardParams.h"
#include "tests/Vistra/render/reTracedBackend.h"
#include "tests/common/testLogCapture.h"

namespace Vistra {
namespace {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

struct ShadowMapTest : ::testing::Test
{
  TracingDevice* pTracer = nullptr;
  Verdano::Test::IdleRenderHost host;
  DeviceConfig config;
  std::unique_ptr<RenderDevice> pDevice;

  void Start(const std::vector<FormatOverride>& overrides)
  {
    config.formatOverrides = overrides;
    RenderDevice::SetHost(&host);
    // The device's own effects (the exponential fill) from the source tree.
    auto read = [](const char* pPath, std::string* pText) {
      std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + pPath);
      std::stringstream s;
      s << in.rdbuf();
      *pText = s.str();
      return bool(in);
    };
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer, read));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
  }
  void TearDown() override
  {
    pDevice.reset();
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
    Var::ShadowmapSize.Set(0);
    Var::LightShadowmapSize.Set(512);
    Var::Esm.Set(0);
    Var::ShadowmapDepth.Set(1);
    Var::ForceFPSMap.Set(0);
    Var::EnableDeferredShadow.Set(1);
    ShadowWhiteBufferIndex() = -1;
  }
  const RenderTargetDesc& DescOf(int32_t nIndex)
  {
    static RenderTargetDesc s_none;
    RenderTarget* p = nIndex >= 0 ? pDevice->GetRenderTarget(nIndex) : nullptr;
    return p ? p->Desc() : s_none;
  }
};

FormatOverride FormatOff(D3DFORMAT format, DWORD uUsage)
{
  return {format, uUsage, false};
}
FormatOverride FormatOn(D3DFORMAT format, DWORD uUsage)
{
  return {format, uUsage, true};
}

struct LadderCase
{
  std::vector<FormatOverride> overrides;
  int32_t nEsm, nDepthSetting, nForce;
  int32_t nMode;
  D3DFORMAT colour, depth;
  uint32_t uDepthKind;
  const char* pLog; // expected log line fragment, or null for none
  const char* pWhat;
};

// Builds the maps on a device with the case's answers and checks both entries.
void CheckLadder(ShadowMapTest& t, const LadderCase& c)
{
  SCOPED_TRACE(c.pWhat);
  t.Start(c.overrides);
  Var::ShadowmapSize.Set(64);
  Var::LightShadowmapSize.Set(32);
  Var::Esm.Set(c.nEsm);
  Var::ShadowmapDepth.Set(c.nDepthSetting);
  Var::ForceFPSMap.Set(c.nForce);
  Corvel::Test::ScopedLogCapture log;
  ShadowMap shadows(*t.pDevice);
  EXPECT_EQ(shadows.Targets().nMode, c.nMode);
  for (int i = 0; i < 2; ++i) {
    ASSERT_GT(shadows.GetTarget(i), 0);
    const RenderTargetDesc& d = t.DescOf(shadows.GetTarget(i));
    EXPECT_EQ(d.uWidth, i == 0 ? 64u : 32u);
    EXPECT_EQ(d.name, i == 0 ? "sun_shadowmap" : "point_shadowmap");
    EXPECT_EQ(d.colorFormat, c.colour);
    EXPECT_EQ(d.uDepthKind, c.uDepthKind);
    if (c.uDepthKind != 0) {
      EXPECT_EQ(d.depthFormat, c.depth);
    }
  }
  const std::string text = log.Text();
  if (c.pLog) {
    EXPECT_NE(text.find(c.pLog), std::string::npos) << text;
  } else {
    EXPECT_EQ(text.find("floating point color buffer"), std::string::npos) << text;
  }
}

TEST_F(ShadowMapTest, StorageFollowsTheLadder)
{
  const DWORD DS = D3DUSAGE_DEPTHSTENCIL, RT = D3DUSAGE_RENDERTARGET;
  const std::vector<FormatOverride> noDepth = {FormatOff(D3DFMT_D16, DS), FormatOff(D3DFMT_D24S8, DS), FormatOff(D3DFMT_DF16, DS),
                                               FormatOff(D3DFMT_DF24, DS), FormatOn(D3DFMT_R32F, RT)};
  const char* p16 = "\t16-bit floating point color buffer, 16-bit depth buffer";
  const char* p32 = "\t32-bit floating point color buffer, 16-bit depth buffer";
  const LadderCase cases[] = {
      {{FormatOn(D3DFMT_D16, DS), FormatOn(D3DFMT_NULL, RT)}, 0, 1, 0, 0, D3DFMT_NULL, D3DFMT_D16, 1, nullptr, "D16 with NULL"},
      {{FormatOn(D3DFMT_D16, DS), FormatOff(D3DFMT_NULL, RT)}, 0, 1, 0, 0, D3DFMT_R5G6B5, D3DFMT_D16, 1, nullptr, "no NULL"},
      {{FormatOff(D3DFMT_D16, DS), FormatOn(D3DFMT_D24S8, DS)}, 0, 1, 0, 0, D3DFMT_NULL, D3DFMT_D24S8, 1, nullptr, "D24S8"},
      {{FormatOff(D3DFMT_D16, DS), FormatOff(D3DFMT_D24S8, DS), FormatOn(D3DFMT_DF16, DS), FormatOff(D3DFMT_DF24, DS)},
       0, 1, 0, 2, D3DFMT_R5G6B5, D3DFMT_DF16, 1, nullptr, "DF16"},
      {{FormatOff(D3DFMT_D16, DS), FormatOff(D3DFMT_D24S8, DS), FormatOn(D3DFMT_DF24, DS)},
       0, 1, 0, 2, D3DFMT_R5G6B5, D3DFMT_DF24, 1, nullptr, "DF24"},
      {noDepth, 0, 1, 0, 1, D3DFMT_R32F, D3DFMT_D16, 2, p32, "float colour"},
      {{FormatOn(D3DFMT_R32F, RT)}, 2, 1, 0, 1, D3DFMT_R16F, D3DFMT_D16, 2, p16, "Esm 2"},
      {{FormatOn(D3DFMT_R32F, RT)}, 1, 1, 0, 1, D3DFMT_R32F, D3DFMT_D16, 2, p32, "Esm 1"},
      {{FormatOn(D3DFMT_R32F, RT), FormatOn(D3DFMT_D16, DS)}, 0, 1, 1, 1, D3DFMT_R32F, D3DFMT_D16, 2, "\tFORCED!", "forced"},
      {{FormatOn(D3DFMT_R32F, RT), FormatOn(D3DFMT_D16, DS)}, 1, 0, 0, 0, D3DFMT_A8R8G8B8, D3DFMT_D16, 0, nullptr, "depth off"},
      {{FormatOff(D3DFMT_D16, DS), FormatOff(D3DFMT_D24S8, DS), FormatOff(D3DFMT_DF16, DS), FormatOff(D3DFMT_DF24, DS), FormatOff(D3DFMT_R32F, RT)},
       0, 1, 0, 0, D3DFMT_A8R8G8B8, D3DFMT_D16, 0, nullptr, "nothing offered"},
  };
  for (const LadderCase& c : cases) {
    CheckLadder(*this, c);
    TearDown();
  }
}

// Marks every current target so that a rebuild shows as fresh names.
void MarkStale(ShadowMapTest& t, const ShadowMap& shadows)
{
  for (int32_t n : {shadows.GetTarget(0), shadows.GetTarget(1), ShadowWhiteBufferIndex()})
    if (RenderTarget* p = n >= 0 ? t.pDevice->GetRenderTarget(n) : nullptr)
      p->Desc().name = "stale";
}

TEST_F(ShadowMapTest, RebuildsOnlyWhenAnInputChanged)
{
  Start({});
  Var::ShadowmapSize.Set(64);
  ShadowMap shadows(*pDevice);
  ASSERT_GT(ShadowWhiteBufferIndex(), 0);
  EXPECT_EQ(DescOf(ShadowWhiteBufferIndex()).name, "whitebuffer");
  EXPECT_EQ(DescOf(ShadowWhiteBufferIndex()).uWidth, 64u);
  EXPECT_EQ(DescOf(ShadowWhiteBufferIndex()).colorFormat, D3DFMT_A8R8G8B8);

  MarkStale(*this, shadows);
  shadows.CreateTargets();
  EXPECT_EQ(DescOf(shadows.GetTarget(0)).name, "stale") << "nothing changed, nothing rebuilt";

  Var::LightShadowmapSize.Set(256);
  shadows.CreateTargets();
  EXPECT_EQ(DescOf(shadows.GetTarget(0)).name, "sun_shadowmap");
  EXPECT_EQ(DescOf(shadows.GetTarget(1)).uWidth, 256u);
  EXPECT_EQ(DescOf(ShadowWhiteBufferIndex()).name, "whitebuffer") << "the mask is rebuilt with the maps";

  MarkStale(*this, shadows);
  Var::EnableDeferredShadow.Set(0);
  shadows.CreateTargets();
  EXPECT_EQ(ShadowWhiteBufferIndex(), -1) << "no mask without deferred shadows";
  EXPECT_EQ(DescOf(shadows.GetTarget(1)).name, "point_shadowmap");

  MarkStale(*this, shadows);
  Var::Esm.Set(1);
  shadows.CreateTargets();
  EXPECT_EQ(shadows.GetEsm(), 1);
  EXPECT_EQ(DescOf(shadows.GetTarget(1)).name, "point_shadowmap");
}

// The block's published map goes with the targets it came from: after a
// rebuild it holds the new sun map, never the deleted one (the next draw's
// standard textures read it).
TEST_F(ShadowMapTest, ARebuildPublishesTheNewSunMap)
{
  Start({});
  Var::ShadowmapSize.Set(64);
  ShadowMap shadows(*pDevice);
  StandardParams block;
  BindShadowMapTexture(shadows.Targets(), 1, block, *pDevice); // the lights' map, as their pass leaves it
  ASSERT_NE(block.ShadowMap, nullptr);
  EXPECT_FALSE(shadows.CreateTargets(&block)) << "nothing changed";
  EXPECT_EQ(block.ShadowMap, pDevice->GetRenderTarget(shadows.GetTarget(1))->m_pDepthTexture) << "left alone";
  Var::EnableDeferredShadow.Set(0);
  EXPECT_TRUE(shadows.CreateTargets(&block));
  RenderTarget* pSun = pDevice->GetRenderTarget(shadows.GetTarget(0));
  ASSERT_NE(pSun, nullptr);
  EXPECT_EQ(block.ShadowMap, pSun->m_pDepthTexture);
  EXPECT_EQ(block.ShadowMapParam, 64u);
}

TEST_F(ShadowMapTest, ZeroSunSizeLeavesTheSunWithoutTarget)
{
  Start({});
  ShadowMap shadows(*pDevice);
  EXPECT_EQ(shadows.GetTarget(0), -1);
  EXPECT_GT(shadows.GetTarget(1), 0);
}

TEST(ShadowMapDraw, ScissorNeedsWidth)
{
  const int32_t wide[4] = {0, 0, 10, 10}, flat[4] = {5, 0, 5, 10}, inverted[4] = {7, 0, 5, 10};
  EXPECT_TRUE(ShadowMap::UsesScissor(wide));
  EXPECT_FALSE(ShadowMap::UsesScissor(flat)) << "left equal to right draws without scissor";
  EXPECT_FALSE(ShadowMap::UsesScissor(inverted));
  Var::ShadowCSMScissor.Set(0);
  EXPECT_FALSE(ShadowMap::UsesScissor(wide));
  Var::ShadowCSMScissor.Set(1);
}

TEST(ShadowMapDraw, TerrainCullModeInTheSunMap)
{
  ShadowBias bias;
  bias.SetDefaults();
  const int32_t nFaces = bias.GetRecord(1).m_faces;
  struct
  {
    int32_t nEsm, nNoTerrain, nFromTerrain, nMode;
    const char* pWhat;
  } cases[] = {
      {0, 0, 1, nFaces, "the terrain record's faces"},
      {0, 1, 1, -1, "no terrain"},
      {0, 0, 0, -1, "terrain casts no shadow"},
      {1, 1, 0, 1, "exponential maps always draw it, uncull"},
      {2, 0, 1, 1, "16-bit exponential maps too"},
  };
  for (const auto& c : cases) {
    Var::Esm.Set(c.nEsm);
    Var::Shadow_NoTerrain.Set(c.nNoTerrain);
    Var::ShadowFromTerrain.Set(c.nFromTerrain);
    EXPECT_EQ(ShadowMap::TerrainCullMode(&bias), c.nMode) << c.pWhat;
  }
  Var::Esm.Set(0);
  Var::Shadow_NoTerrain.Set(0);
  Var::ShadowFromTerrain.Set(1);
}


// What RenderMap left in the trace and the terrain calls it made.
struct MapDraw
{
  bool bDrawn = false;
  std::string trace;
  std::vector<int32_t> terrainCulls;
};

MapDraw DrawMap(ShadowMapTest& t, ShadowMap& shadows, const int32_t (&scissor)[4], int nWhich, float fRange)
{
  MapDraw out;
  StandardParams block;
  ShadowMapDraw d;
  std::copy(scissor, scissor + 4, d.scissor);
  d.cameraView = Corvel::Mat4Identity();
  d.cameraView.m[3][2] = 7.0f;
  d.shadowView = Corvel::Mat4Identity();
  d.shadowView.m[3][2] = 40.0f;
  d.shadowProj = Corvel::Mat4OrthoLH(20.0f, 20.0f, 1.0f, 100.0f);
  d.drawTerrain = [&out](int32_t nCull) { out.terrainCulls.push_back(nCull); };
  const size_t uFrom = t.pTracer->Text().size();
  out.bDrawn = shadows.RenderMap(d, nWhich, block, fRange);
  out.trace = t.pTracer->Text().substr(uFrom);
  if (out.bDrawn) {
    // The camera is back for what draws next; the light stays as the light.
    EXPECT_EQ(block.GetMatrix(kMatView).m[3][2], 7.0f);
    EXPECT_EQ(block.GetMatrix(kMatLightView).m[3][2], 40.0f);
  }
  return out;
}

// The recorder's view of one map: nothing without a sun range, the scissor
// only with width, depth-only clears for depth textures, the exponential
// fill, and the terrain's cull mode.
TEST_F(ShadowMapTest, RenderMapClearsScissorsAndDrawsTheTerrain)
{
  Start({});
  Var::ShadowmapSize.Set(64);
  ShadowMap shadows(*pDevice);
  ASSERT_EQ(shadows.Targets().nMode, kShadowHardwareDepth);
  const int32_t wide[4] = {4, 4, 40, 40}, flat[4] = {5, 0, 5, 10};

  EXPECT_FALSE(DrawMap(*this, shadows, wide, 0, 0.0f).bDrawn) << "a sun without range draws no map";
  EXPECT_TRUE(DrawMap(*this, shadows, wide, 1, 0.0f).bDrawn) << "the lights' map does not need it";

  MapDraw m = DrawMap(*this, shadows, wide, 0, 50.0f);
  ASSERT_TRUE(m.bDrawn);
  EXPECT_NE(m.trace.find("SetScissorRect 4,4,40,40"), std::string::npos) << m.trace;
  EXPECT_EQ(m.trace.find("Clear TARGET"), std::string::npos) << "a depth texture clears depth only\n" << m.trace;
  EXPECT_EQ(m.terrainCulls, std::vector<int32_t>{1}) << "the default terrain record culls nothing";

  m = DrawMap(*this, shadows, flat, 0, 50.0f);
  EXPECT_EQ(m.trace.find("SetScissorRect"), std::string::npos) << "left equal to right: no scissor";

  Var::Shadow_NoTerrain.Set(1);
  EXPECT_TRUE(DrawMap(*this, shadows, wide, 0, 50.0f).terrainCulls.empty());
  Var::Esm.Set(1);
  shadows.CreateTargets();
  m = DrawMap(*this, shadows, wide, 0, 50.0f);
  EXPECT_EQ(m.terrainCulls, std::vector<int32_t>{1}) << "exponential maps always draw the terrain, uncull";
  EXPECT_NE(m.trace.find("DrawPrimitive"), std::string::npos) << "the farthest value is filled in\n" << m.trace;
  Var::Shadow_NoTerrain.Set(0);
}

// Everything a map draws between its clears and its resolve, in order.
struct StepLog final : IRenderEventListener
{
  std::vector<std::string> steps;
  void OnRenderEvent(int32_t nEvent) override { steps.push_back("event " + std::to_string(nEvent)); }
};

// Render events 3 and 4 bracket the casters of every map drawn (the sun's
// and the lights'), the terrain first and the billboards after the queue's
// list 0, even with no queue; a map not drawn tells nothing, and a listener
// taken out hears nothing more.
TEST_F(ShadowMapTest, RenderEventsBracketTheCastersAndBillboardsDrawWithoutAQueue)
{
  Start({});
  Var::ShadowmapSize.Set(64);
  ShadowMap shadows(*pDevice);
  RenderEvents events;
  StepLog log;
  events.Add(&log);
  events.Add(&log);
  EXPECT_EQ(events.Count(), 1u) << "a listener is listed once";
  StandardParams block;
  ShadowMapDraw d;
  d.pEvents = &events;
  d.drawTerrain = [&log](int32_t) { log.steps.push_back("terrain"); };
  d.drawBillboards = [&log] { log.steps.push_back("billboards"); };
  const std::vector<std::string> expected = {"event 3", "terrain", "billboards", "event 4"};
  for (int nWhich : {0, 1}) {
    log.steps.clear();
    EXPECT_TRUE(shadows.RenderMap(d, nWhich, block, 50.0f));
    EXPECT_EQ(log.steps, expected) << "map " << nWhich;
  }
  log.steps.clear();
  EXPECT_FALSE(shadows.RenderMap(d, 0, block, 0.0f));
  EXPECT_TRUE(log.steps.empty()) << "no sun range: no map, no events";
  events.Remove(&log);
  EXPECT_TRUE(shadows.RenderMap(d, 0, block, 50.0f));
  EXPECT_EQ(log.steps, (std::vector<std::string>{"terrain", "billboards"}));
}

// One sun cascade with an empty queue and the mask's inputs over it; its
// block is the current one while it lives.
struct OneCascade
{
  StandardParams block;
  SceneFrame frame;
  SunShadowFrame sun;
  SunMaskInputs in;
  OneCascade()
  {
    SetCurrentStandardParams(&block);
    sun.views.push_back(std::make_unique<CascadeView>());
    sun.views[0]->pQueue.reset(CreateRenderQueue(RenderDevice::GetDevice()));
    sun.nPrepared = 1;
    sun.fRange = 50.0f;
    in.pFrame = &frame;
    in.pSun = &sun;
  }
  ~OneCascade() { SetCurrentStandardParams(nullptr); }
};

// A cascade whose queue holds no casters is still drawn when billboards
// stand under it, and its billboards are drawn into the sun's map between
// the events; without billboards it is skipped as before.
TEST_F(ShadowMapTest, ACascadeOfBillboardsAloneIsDrawnIntoTheSunsMap)
{
  Start({});
  Var::ShadowmapSize.Set(64);
  ShadowMap shadows(*pDevice);
  ASSERT_GE(ShadowWhiteBufferIndex(), 0);
  OneCascade c;
  SunShadowFrame& sun = c.sun;
  SunMaskInputs& in = c.in;
  RenderEvents events;
  StepLog log;
  events.Add(&log);
  in.pEvents = &events;
  bool bHas = false;
  in.hasBillboards = [&bHas](const CascadeView&) { return bHas; };
  in.drawBillboards = [&](CascadeView& cv) {
    EXPECT_EQ(&cv, sun.views[0].get());
    log.steps.push_back("billboards");
  };
  EXPECT_EQ(RenderSunShadowMask(*pDevice, shadows, in), 0) << "nothing casts";
  EXPECT_TRUE(log.steps.empty());
  bHas = true;
  EXPECT_EQ(RenderSunShadowMask(*pDevice, shadows, in), 1);
  EXPECT_EQ(log.steps, (std::vector<std::string>{"event 3", "billboards", "event 4"}));
}

// The mask is cleared to white only when something may have drawn into it
// since its last clear: a cascade applied, or a device reset that made its
// storage anew. Frames in which no cascade draws keep last frame's white.
TEST_F(ShadowMapTest, TheMaskIsClearedAgainOnlyAfterACascadeOrAReset)
{
  Start({});
  Var::ShadowmapSize.Set(64);
  ShadowMap shadows(*pDevice);
  ASSERT_GE(ShadowWhiteBufferIndex(), 0);
  OneCascade c;
  SunMaskInputs& in = c.in;
  bool bCasts = false;
  in.hasBillboards = [&bCasts](const CascadeView&) { return bCasts; };
  in.drawBillboards = [](CascadeView&) {};
  auto whiteClears = [&] {
    const std::string& text = pTracer->Text();
    size_t n = 0;
    for (size_t at = text.find("Clear TARGET 0xFFFFFFFF"); at != std::string::npos;
         at = text.find("Clear TARGET 0xFFFFFFFF", at + 1))
      ++n;
    return n;
  };
  struct Step
  {
    const char* pName;
    bool bCasts, bReset;
    size_t uClears; // white clears the step adds
  } const steps[] = {
      {"first frame", false, false, 1}, {"nothing drawn since", false, false, 0},
      {"a cascade drawn", true, false, 0}, {"after the cascade", false, false, 1},
      {"again nothing drawn", false, false, 0}, {"after a reset", false, true, 1},
  };
  for (const Step& step : steps) {
    if (step.bReset) {
      ASSERT_TRUE(pDevice->Reset());
    }
    bCasts = step.bCasts;
    const size_t uBefore = whiteClears();
    EXPECT_EQ(RenderSunShadowMask(*pDevice, shadows, in), step.bCasts ? 1 : 0) << step.pName;
    EXPECT_EQ(whiteClears() - uBefore, step.uClears) << step.pName;
  }
}

} // namespace
} // namespace Vistra
