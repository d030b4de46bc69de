// The sun's shadow on GL (Mesa's llvmpipe): a box on a ground slab casts one
// cascade's shadow through the sun's map into the screen's mask, and the
// forward frame is darkened by the mask. Each storage rung of the map (depth
// texture D16, D24S8, float colour R32F / R16F with exponential maps, the
// vendor depth texture) is reached by the device's format answers and drawn
// against its own 64x64 golden. Without the mask, the sun's one view's map
// is read by the type 1 deferred sun light itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testBoxShaders.h"
#include "common/testGolden.h"
#include "common/gl/testBillboardAtlas.h"
#include "common/gl/testBootPackShaders.h"
#include "common/gl/testDeferredLightShaders.h"
#include "common/gl/testGLDevice.h"
#include "common/testTargetReadBack.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reShadowSupport.h"
#include "Vistra/scene/scBillboardDraw.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scFrameBuild.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/scene/scShadowMap.h"
#include "Vistra/scene/scSunShadows.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace VL = Vistra;
namespace Var = Pelgin::Var::vistra;

namespace {

using namespace VL::vd3d;

constexpr uint32_t kShotSize = 64;

struct Rung
{
  std::vector<FormatOverride> overrides;
  int32_t nEsm;
  int32_t nMode; // the storage the ladder must reach
  D3DFORMAT colour, depth;
  const char* pGolden;
};

FormatOverride Off(D3DFORMAT f, DWORD uUsage) { return {f, uUsage, false}; }

// How far the camera stands back from the box (the box grows with it, so
// its shadow keeps its size on screen), the cascade list, the sun's range
// and how low the sun stands.
struct SunSetup
{
  float fBack = 12.0f;
  const char* pCascades = "1";
  float fRange = 25.0f;
  float fSunZ = -0.8f;
};

// Sun view i from record i of the set, the sun in the west, with the ground
// and the box queued as its casters.
void PrepareSunView(VL::SunShadowFrame& sun, VL::CascadeSet& set, const VL::SceneView& main, VL::BoxStandIn& ground,
                    VL::BoxStandIn& box, bool bBox, int32_t i, float fSunZ)
{
  sun.views.push_back(std::make_unique<VL::CascadeView>());
  VL::CascadeView& cv = *sun.views.back();
  cv.pQueue.reset(VL::CreateRenderQueue(VL::RenderDevice::GetDevice()));
  VL::CascadeInputs ci;
  ci.pMain = &main;
  ci.sunDir = Corvel::Vec3Normalize({1.0f, 0.3f, fSunZ});
  ci.nMapSize = Var::ShadowmapSize;
  VL::PrepareCascadeView(set, i, ci, cv);
  cv.pQueue->SetPass(3);
  EXPECT_TRUE(ground.QueueOps(cv.view, 0, 1.0f, 0));
  if (bBox) {
    EXPECT_TRUE(box.QueueOps(cv.view, 0, 1.0f, 0));
  }
}

struct GLSunShadow : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<VL::RenderDevice> pDevice;
  VL::StandardParams block;
  Verdano::Test::BootPackShaders shaders;
  Verdano::Test::BoxSceneKit scene;
  VL::BoxKit& kit = scene.kit;
  std::unique_ptr<VL::IRenderQueue>& queue = scene.queue;
  SunSetup setup;
  VL::CascadeSet lastSet; // the cascades of the last Draw

  bool Start(const DeviceConfig& config)
  {
    auto read = [](const char* pPath, std::string* pText) { return Verdano::Test::ReadBootPackFile(pPath, *pText); };
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kShotSize, kShotSize, config, read))
      return false;
    EXPECT_TRUE(scene.Start(shaders));
    Var::ShadowmapSize.Set(128);
    Var::LightShadowmapSize.Set(64);
    Var::EnableDeferredShadow.Set(1);
    Var::ShadowCSMCascades.SetValue("1");
    Var::ShadowTaps.Set(1);
    // The shadow fades out over the last fifth of the range, not all of it.
    Var::ShadowFadeOutRangePercent.Set(20);
    return kit.IsReady();
  }
  void TearDown() override { Stop(); }
  void Stop()
  {
    VL::ReleaseSunMaskShaders();
    scene.Stop();
    shaders.m_Shaders.clear();
    VL::ShadowWhiteBufferIndex() = -1;
    Verdano::Test::StopGLDevice(pDevice);
    Var::ShadowmapSize.Set(0);
    Var::LightShadowmapSize.Set(512);
    Var::Esm.Set(0);
    Var::ShadowCSMCascades.SetValue("1,1,1,1");
    Var::ShadowTaps.Set(12);
    Var::ShadowFadeOutRangePercent.Set(100);
  }

  // The box and the ground seen from the south, the sun low in the west:
  // the shadow falls east of the box. Answers the frame and, in
  // pMask, the mask.
  // Without bBox only the ground is queued; billboards, when given, draw
  // into the cascade after its queue.
  ImageRGBA Draw(VL::ShadowMap& shadows, ImageRGBA* pMask = nullptr, bool bBox = true,
                 const std::function<void(VL::CascadeView&)>& billboards = {})
  {
    VL::FrameBuilder builder;
    VL::SceneFrame frame;
    const float fBack = setup.fBack, s = fBack / 12.0f;
    Verdano::Test::BuildFixedFrame(builder, frame, queue.get(), {140.0f, 142.0f, 0.0f},
                                   {140.0f, 142.0f - fBack, 8.0f * s}, kShotSize);
    const VL::Camera& camera = builder.FixedCamera();
    VL::BoxStandIn ground(kit), box(kit);
    Verdano::Test::PlaceGroundAndBox(ground, box, 138.0f, 140.0f, {2.0f * s, 2.0f * s, 2.5f * s});
    queue->Clear();
    ground.QueueOps(frame.mainView, 0, 1.0f, 0);
    if (bBox)
      box.QueueOps(frame.mainView, 0, 1.0f, 0);

    // By default one cascade over the whole screen, 25 m of sun range.
    Var::ShadowCSMCascades.SetValue(setup.pCascades);
    VL::CascadeSet set;
    VL::CascadeCamera cc;
    cc.fFovX = camera.m_fFovX;
    cc.fFovY = camera.m_fFovY;
    cc.fNear = camera.m_fNearZ;
    cc.projection = frame.mainView.proj;
    EXPECT_TRUE(VL::SetupCascades(set, cc, setup.fRange, true, false));
    VL::SunShadowFrame sun;
    const int32_t nViews = VL::CountDrawnCascades(set, setup.fRange);
    for (int32_t i = 0; i < nViews; ++i)
      PrepareSunView(sun, set, frame.mainView, ground, box, bBox, i, setup.fSunZ);
    lastSet = set;
    for (bool bEsm : {false, true})
      if (VL::Shader* p = kit.ShadowShader(bEsm))
        p->SetFloatByName("EsmFactor", VL::ShadowMap::EsmExponent());
    sun.records = set;
    sun.nPrepared = nViews;
    sun.fRange = setup.fRange;

    VL::SetCurrentView(block, frame.mainView);
    const int32_t nDepth = VL::Deferred::EnsureReadableDepth(*pDevice, -1, kShotSize, kShotSize);
    EXPECT_GT(nDepth, 0);
    VL::BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF203040u);
    pDevice->Clear(0x7);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    VL::SunMaskInputs mi;
    mi.pFrame = &frame;
    mi.pSun = &sun;
    mi.nSceneDepth = nDepth;
    mi.drawBillboards = billboards;
    EXPECT_EQ(VL::RenderSunShadowMask(*pDevice, shadows, mi), nViews);
    VL::BindSceneDepth(*pDevice, nDepth);
    pDevice->SetRenderTargetViewport(0);
    VL::ApplySunShadowToScene(*pDevice, VL::ShadowWhiteBufferIndex());
    // The multiplying pass leaves no blending behind for a later draw to pick up.
    DWORD uBlend = 1, uSrc = 0, uDest = 0;
    VL::RenderDevice::GetDevice()->GetRenderState(D3DRS_ALPHABLENDENABLE, &uBlend);
    VL::RenderDevice::GetDevice()->GetRenderState(D3DRS_SRCBLEND, &uSrc);
    VL::RenderDevice::GetDevice()->GetRenderState(D3DRS_DESTBLEND, &uDest);
    EXPECT_EQ(uBlend, 0u);
    EXPECT_EQ(uSrc, DWORD(D3DBLEND_ONE));
    EXPECT_EQ(uDest, DWORD(D3DBLEND_ZERO));
    pDevice->EndScene();
    VL::ClearCurrentView(block);
    if (pMask)
      *pMask = Verdano::Test::ReadBackTarget(VL::RenderDevice::GetDevice(),
                                             pDevice->GetRenderTargetSurface(VL::ShadowWhiteBufferIndex()), kShotSize,
                                             kShotSize);
    pDevice->DeleteRenderTarget(nDepth);
    return Verdano::Test::ReadBackBuffer(*pDevice, kShotSize, kShotSize);
  }
};

// Without the mask: the sun's one view over its whole range drawn into the
// map, then a deferred frame whose sun (type 1: the sun light, type 2: the
// composition) reads the map itself (bShadow) or is unshadowed. Light is
// kept as itself in the buffer.
ImageRGBA DrawDirect(GLSunShadow& t, VL::ShadowMap& shadows, int32_t nType, bool bShadow)
{
  VL::FrameBuilder builder;
  VL::SceneFrame frame;
  t.queue->SetDeferredSplit(true);
  Verdano::Test::BuildFixedFrame(builder, frame, t.queue.get(), {140.0f, 142.0f, 0.0f}, {140.0f, 130.0f, 8.0f},
                                 kShotSize);
  const VL::Camera& camera = builder.FixedCamera();
  VL::BoxStandIn ground(t.kit), box(t.kit);
  Verdano::Test::PlaceGroundAndBox(ground, box, 138.0f, 140.0f, {2.0f, 2.0f, 2.5f});
  t.queue->Clear();
  ground.QueueOps(frame.mainView, 0, 1.0f, 0);
  box.QueueOps(frame.mainView, 0, 1.0f, 0);
  VL::SunShadowFrame sun;
  VL::SetupSingleSunView(sun.records, frame.mainView.proj, camera.m_fNearZ, 25.0f);
  sun.bSingle = true;
  sun.nPrepared = 1;
  sun.fRange = 25.0f;
  PrepareSunView(sun, sun.records, frame.mainView, ground, box, true, 0, -0.8f);

  VL::SetCurrentView(t.block, frame.mainView);
  const int32_t nDepth = VL::Deferred::EnsureReadableDepth(*t.pDevice, -1, kShotSize, kShotSize);
  EXPECT_GT(nDepth, 0);
  t.pDevice->BeginScene();
  VL::Deferred::LightShadowLookup sunShadow;
  if (bShadow) {
    VL::SunMaskInputs mi;
    mi.pFrame = &frame;
    mi.pSun = &sun;
    Corvel::Mat4F lookup;
    EXPECT_TRUE(VL::RenderSingleSunView(shadows, mi, lookup));
    EXPECT_EQ(VL::ShadowWhiteBufferIndex(), -1) << "no mask without deferred shadows";
    sunShadow.lookup = lookup;
    sunShadow.pMap = t.block.ShadowMap;
    EXPECT_NE(sunShadow.pMap, nullptr) << "the map is published in the block";
  }
  VL::BindSceneDepth(*t.pDevice, nDepth);
  t.queue->Prepare(0);
  t.queue->Prepare(1);
  VL::Deferred::Targets targets;
  VL::Deferred::UpdateTargets(*t.pDevice, targets, nType, kShotSize, kShotSize);
  VL::Deferred::PassInputs pass = Verdano::Test::SunPass(
      nType, nDepth, VL::Deferred::GetDepthLinearization(camera.m_fNearZ, camera.m_fFarZ, 25.0f, frame.mainView.proj),
      {-1.0f, -0.3f, 0.8f, 0.0f}, {0.9f, 0.85f, 0.8f, 0.0f}, 0xFF203040u);
  pass.light.sunShadow = pass.shading.sunShadow = sunShadow;
  VL::Deferred::SceneDraws draws;
  draws.gbuffer = [&] { t.queue->Render(2); };
  draws.compose = [&] { t.queue->Render(4); };
  VL::Deferred::RenderPass(*t.pDevice, targets, VL::Lights::LightFrame{}, pass, draws);
  t.pDevice->EndScene();
  VL::ClearCurrentView(t.block);
  VL::Deferred::ReleaseTargets(*t.pDevice, targets);
  t.pDevice->DeleteRenderTarget(nDepth);
  t.queue->SetDeferredSplit(false);
  return Verdano::Test::ReadBackBuffer(*t.pDevice, kShotSize, kShotSize);
}

// Without the mask the sun reads its own map in both deferred types: the
// ground beside the box darkens and nothing grows brighter.
TEST_F(GLSunShadow, WithoutTheMaskTheDeferredSunReadsItsMap)
{
  if (!Start({}))
    return;
  Var::EnableDeferredShadow.Set(0);
  Var::ExpDeferredLighting.Set(0);
  // The deferred variants with the type's own defines.
  Verdano::Test::DeferredLightShaders deferred;
  VL::SetShaderCache(&deferred);
  for (int32_t nType : {1, 2}) {
    SCOPED_TRACE(nType);
    VL::SetActiveDeferredType(nType);
    VL::ClearLightShaderMaps();
    kit.PrepareDeferred();
    ImageRGBA plain, shadowed;
    {
      VL::ShadowMap shadows(*pDevice);
      plain = DrawDirect(*this, shadows, nType, false);
      shadowed = DrawDirect(*this, shadows, nType, true);
    }
    int nDarker = 0, nBrighter = 0;
    for (size_t i = 0; i + 3 < plain.pixels.size(); i += 4) {
      const int a = plain.pixels[i] + plain.pixels[i + 1] + plain.pixels[i + 2];
      const int b = shadowed.pixels[i] + shadowed.pixels[i + 1] + shadowed.pixels[i + 2];
      nDarker += b + 30 < a;
      nBrighter += b > a + 6;
    }
    EXPECT_GT(nDarker, 40) << "the box's shadow lies on the ground";
    EXPECT_LT(nDarker, 1500) << "most of the view keeps the sun";
    EXPECT_EQ(nBrighter, 0);
    EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "sun-shadow-direct-type" + std::to_string(nType), shadowed,
                                             renderer));
  }
  VL::SetActiveDeferredType(0);
  VL::ClearLightShaderMaps();
  kit.Stop();
  VL::SetShaderCache(&shaders);
  Var::ExpDeferredLighting.Set(1);
  Var::EnableDeferredShadow.Set(1);
}

// Shadowed and lit mask pixels: (0-valued, 255-valued, in between).
void CountMask(const ImageRGBA& mask, int& nShadow, int& nLit, int& nBetween)
{
  nShadow = nLit = nBetween = 0;
  for (size_t i = 0; i + 3 < mask.pixels.size(); i += 4) {
    const int v = mask.pixels[i];
    nShadow += v == 0;
    nLit += v == 255;
    nBetween += v != 0 && v != 255;
  }
}

TEST_F(GLSunShadow, EachStorageRungCastsTheBoxsShadow)
{
  const DWORD uDepth = D3DUSAGE_DEPTHSTENCIL;
  const Rung rungs[] = {
      {{}, 0, VL::kShadowHardwareDepth, D3DFMT_NULL, D3DFMT_D16, "sun-shadow-d16"},
      {{Off(D3DFMT_D16, uDepth)}, 0, VL::kShadowHardwareDepth, D3DFMT_NULL, D3DFMT_D24S8, "sun-shadow-d24s8"},
      {{Off(D3DFMT_D16, uDepth), Off(D3DFMT_D24S8, uDepth)}, 0, VL::kShadowVendorDepth, D3DFMT_R5G6B5, D3DFMT_DF24,
       "sun-shadow-df24"},
      {{}, 1, VL::kShadowFloatColour, D3DFMT_R32F, D3DFMT_D16, "sun-shadow-r32f-esm"},
      {{}, 2, VL::kShadowFloatColour, D3DFMT_R16F, D3DFMT_D16, "sun-shadow-r16f-esm"},
      {{Off(D3DFMT_D16, uDepth), Off(D3DFMT_D24S8, uDepth), Off(D3DFMT_DF24, uDepth), Off(D3DFMT_DF16, uDepth)},
       0, VL::kShadowFloatColour, D3DFMT_R32F, D3DFMT_D16, "sun-shadow-r32f"},
  };
  for (const Rung& r : rungs) {
    SCOPED_TRACE(r.pGolden);
    DeviceConfig config;
    config.formatOverrides = r.overrides;
    Var::Esm.Set(r.nEsm);
    if (!Start(config))
      return;
    ImageRGBA mask, shot;
    {
      VL::ShadowMap shadows(*pDevice);
      ASSERT_EQ(shadows.Targets().nMode, r.nMode);
      ASSERT_EQ(shadows.Targets().entries[0].desc.colorFormat, r.colour);
      ASSERT_EQ(shadows.Targets().entries[0].desc.depthFormat, r.depth);
      shot = Draw(shadows, &mask);
    }
    int nShadow, nLit, nBetween;
    CountMask(mask, nShadow, nLit, nBetween);
    EXPECT_GT(nShadow + nBetween, 40) << "the box's shadow lies on the ground";
    EXPECT_GT(nLit, 1000) << "most of the view is lit";
    EXPECT_TRUE(Verdano::Test::MatchesGolden("render", r.pGolden, shot, renderer));
    Stop();
  }
}

// A caster 70 m out under a low sun, as the demo's grove shot has it: with
// four cascades over 300 m it falls in the third (42 to 123 m) and its
// shadow reaches the mask; a one-group list keeps its one cascade within
// 61 m however long the range (the base range is searched up to 60 m), so
// the same caster there casts nothing.
TEST_F(GLSunShadow, FarCasterShadowsOnlyInsideTheCascadesReach)
{
  if (!Start({}))
    return;
  struct Case
  {
    const char* pCascades;
    int32_t nDrawn;
    bool bShadow;
  };
  for (const Case& c : {Case{"1,1,1,1", 4, true}, Case{"1", 1, false}}) {
    SCOPED_TRACE(c.pCascades);
    setup = {70.0f, c.pCascades, 300.0f, -0.3f};
    ImageRGBA mask;
    {
      VL::ShadowMap shadows(*pDevice);
      Draw(shadows, &mask);
    }
    ASSERT_EQ(VL::CountDrawnCascades(lastSet, 300.0f), c.nDrawn);
    // The farthest drawn cascade ends past the box (about 70 m out) or before it.
    EXPECT_EQ(lastSet.records[c.nDrawn - 1].fFar > 75.0f, c.bShadow) << lastSet.records[c.nDrawn - 1].fFar;
    int nShadow, nLit, nBetween;
    CountMask(mask, nShadow, nLit, nBetween);
    if (c.bShadow) {
      EXPECT_GT(nShadow + nBetween, 40) << "the box's shadow lies on the ground";
    } else {
      EXPECT_LT(nShadow + nBetween, 10) << "the box stands past the one cascade";
    }
    EXPECT_GT(nLit, 1000);
  }
}

// One tap through a D24S8 depth texture: the comparison gives exactly 0 in
// the shadow and 1 outside, with the edge between them.
TEST_F(GLSunShadow, D24S8ComparisonIsZeroOrOne)
{
  DeviceConfig config;
  config.formatOverrides = {Off(D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL)};
  if (!Start(config))
    return;
  Var::ShadowFadeOutRangePercent.Set(0); // no fade band: nothing but the comparison
  VL::ShadowMap shadows(*pDevice);
  ASSERT_EQ(shadows.Targets().entries[0].desc.depthFormat, D3DFMT_D24S8);
  ImageRGBA mask;
  Draw(shadows, &mask);
  int nShadow, nLit, nBetween;
  CountMask(mask, nShadow, nLit, nBetween);
  EXPECT_GT(nShadow, 40);
  EXPECT_GT(nLit, 1000);
  EXPECT_EQ(nBetween, 0);
  // Somewhere a shadowed pixel has a lit neighbour: the edge.
  int nEdges = 0;
  for (uint32_t y = 0; y < kShotSize; ++y)
    for (uint32_t x = 0; x + 1 < kShotSize; ++x)
      nEdges += mask.pixels[(y * kShotSize + x) * 4] == 0 && mask.pixels[(y * kShotSize + x + 1) * 4] == 255;
  EXPECT_GT(nEdges, 2);
}

// A far tree drawn as a billboard casts its sprite's outline into the
// sun's cascade, facing the sun: with no box queued, the mask's shadow is
// the billboard's alone, on the plain depth rung and on the exponential one.
TEST_F(GLSunShadow, ABillboardCastsItsSpriteIntoTheCascade)
{
  for (const int32_t nEsm : {0, 1}) {
    SCOPED_TRACE(nEsm);
    Var::Esm.Set(nEsm);
    if (!Start(DeviceConfig{}))
      return;
    VL::vd3d::IDirect3DTexture9* pAtlas = Verdano::Test::MakeTreeAtlas();
    Corvel::RCPtr<VL::Shader> shader;
    VL::ShaderKey key;
    VL::ParseShaderDefines(nEsm ? "|BILLBOARDS_ATLAS_WIDTH 256|BILLBOARDS_SPRITE_WIDTH 32|ESM"
                                : "|BILLBOARDS_ATLAS_WIDTH 256|BILLBOARDS_SPRITE_WIDTH 32",
                           key);
    shaders.GetShader(shader, Corvel::StrID("shaders/vistra/DL_bbobjectPitch.fx"), key, true);
    ASSERT_TRUE(shader && shader->HasEffect());
    shader->SetFloatByName("EsmFactor", VL::ShadowMap::EsmExponent());
    // A 384 m map of 8 x 8 terrain patches; one 6 m tree west of the box's place, shown from 0 m on.
    VL::BillboardBuffers buffers;
    ASSERT_TRUE(buffers.Create(*VL::RenderDevice::GetDevice(), VL::MakeBillboardGrid(38400, 8, 8, 4)));
    const auto tree = [](int32_t, int32_t, int32_t, int32_t, std::vector<VL::BillboardSource>& out) {
      VL::BillboardSource o;
      o.m_enumFlags = VL::kBbEnumVisible | VL::kBbEnumHasBillboard;
      o.m_billboardValue = VL::EncodeBillboardValue(0, 0);
      o.m_fadeWord = uint16_t((2 << 5) | 1); // start 0 m, band 2 m
      o.m_pos[0] = 13600;
      o.m_pos[1] = 14000;
      o.m_centre[2] = 300.0f;
      o.m_halfExtent = 300;
      out.push_back(o);
    };
    const int32_t lo[2] = {0, 0}, hi[2] = {19200, 19200};
    ASSERT_EQ(buffers.UpdatePatches(lo, hi, tree, VL::BillboardLayout{256, 64, 32, 32}), 1);
    std::vector<VL::TerrainPatchEntry> patches(1);
    patches[0].nLodSize = 4;
    patches[0].uFlags = VL::TerrainPatchEntry::kVisible;
    int32_t nDraws = 0;
    const auto billboards = [&](VL::CascadeView&) {
      VL::BillboardDrawInputs in;
      in.pDiffuse = pAtlas;
      in.bShadow = true;
      nDraws += VL::RenderBillboardObjects(buffers, *shader, patches, in);
    };
    ImageRGBA mask, shot;
    {
      VL::ShadowMap shadows(*pDevice);
      shot = Draw(shadows, &mask, false, billboards);
    }
    EXPECT_EQ(nDraws, 1);
    int nShadow, nLit, nBetween;
    CountMask(mask, nShadow, nLit, nBetween);
    EXPECT_GT(nShadow + nBetween, 20) << "the tree's shadow lies on the ground";
    EXPECT_GT(nLit, 1000);
    EXPECT_TRUE(Verdano::Test::MatchesGolden("render", nEsm ? "sun-shadow-billboard-esm" : "sun-shadow-billboard", shot,
                                             renderer));
    // Without the billboards nothing casts.
    {
      VL::ShadowMap shadows(*pDevice);
      Draw(shadows, &mask, false);
    }
    CountMask(mask, nShadow, nLit, nBetween);
    EXPECT_EQ(nShadow + nBetween, 0);
    buffers.Release();
    shader = nullptr;
    pAtlas->Release();
    Stop();
  }
}

} // namespace
