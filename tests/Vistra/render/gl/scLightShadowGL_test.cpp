// A shadow-casting spot light on GL (Mesa's llvmpipe): a box on a ground
// slab under a spot light standing beside it, drawn deferred (type 1); the
// light's view draws the box and the ground into the lights' shadow map
// right before the light's volume, and the ground behind the box, seen
// from the light, stays dark. 64x64, compared with a golden.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/testBoxShaders.h"
#include "common/testDeferredDefines.h"
#include "common/testGolden.h"
#include "common/gl/testBootPackShaders.h"
#include "common/gl/testDeferredLightShaders.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reShadowSupport.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scFrameBuild.h"
#include "Vistra/scene/scLightGather.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/scene/scShadowMap.h"
#include "Vistra/scene/scVolumeLightHooks.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"

namespace VL = Vistra;
namespace Var = Pelgin::Var::vistra;

namespace {

// Two tests draw the same small scene through one fixture method and judge the result by comparing
// pixels. Each test fills a light frame with one light, then calls Draw twice with a single input
// changed: the shadow map in the first test, the bound volume texture in the second. Draw queues
// the camera's and the light's ops first, then hands the deferred pass callbacks that render those
// queues when the pass asks for them. The device, queue, targets and parameter block belong to the
// base fixture and are shared by both calls, so Draw releases the depth target it makes.
constexpr uint32_t kShotSize = 64;

struct GLLightShadow : Verdano::Test::DeferredLightScene
{
  void SetUp() override
  {
    StartScene(kShotSize, true);
    Var::LightShadowmapSize.Set(128);
  }
  // The shadow map size and the white buffer index outlive the fixture, so both are put back here.
  // Without the reset to -1 the next test would begin with an index left from this test's device.
  void TearDown() override
  {
    DeferredLightScene::TearDown();
    VL::ShadowWhiteBufferIndex() = -1;
    Var::LightShadowmapSize.Set(512);
  }

  // A white spot light 5 m up, west of the box, leaning east onto it.
  static void AddSpot(VL::Lights::LightFrame& lights)
  {
    // Both arrays get their full size before a reference into them is taken, because a later
    // resize could leave it dangling. nCount alone tells how many entries are in use.
    lights.entries.resize(VL::Lights::LightFrame::kMaxEntries);
    lights.views.resize(VL::Lights::LightFrame::kShadowViews);
    lights.nCount = 1;
    VL::Lights::VisibleLight& e = lights.entries[0];
    VL::Lights::LightRecord& spot = e.light;
    spot.m_flags = VL::Lights::eLightTypeSpot | VL::Lights::elfSeen | VL::Lights::elfCastShadow;
    spot.m_pos = {133.0f, 140.0f, 5.0f};
    spot.m_innerRadius = 10.0f;
    spot.m_radius = 14.0f;
    // Both falloff terms come from the 4 m between the inner radius 10 and the radius 14: 14 / 4 =
    // 3.5 here and -1 / 4 = -0.25 in m_color[3]. Taken as 3.5 - 0.25 * d they give 1 at 10 m and 0
    // at 14 m.
    spot.m_attenScale = 14.0f / 4.0f;
    spot.m_color[0] = spot.m_color[1] = spot.m_color[2] = 2.0f;
    spot.m_color[3] = -1.0f / 4.0f;
    spot.m_coneAngle = 1.6f;
    spot.m_dir = {0.0f, 1.0f, 0.0f};
    spot.m_dirW = -0.6f; // turned about y: the cone leans east
    // The light claims one shadow view starting at index 0, the index renderShadow expects in
    // Draw. The view is set up last, since it is derived from the finished light.
    e.m_firstShadowView = 0;
    e.m_shadowViewCount = 1;
    VL::Lights::LightEye eye;
    VL::Lights::SetupPerspectiveShadowView(eye, lights.views[0], e, 0);
  }

  // Renders one frame and returns its pixels. A null pShadows or pBaked leaves the matching
  // callback unset. lights.views must hold at least one view even for a light without shadows,
  // because view 0 is read on each call.
  VL::vd3d::ImageRGBA Draw(const VL::Lights::LightFrame& lights, VL::ShadowMap* pShadows,
                           VL::vd3d::IDirect3DBaseTexture9* pBaked = nullptr)
  {
    VL::SetActiveDeferredType(1);
    kit.PrepareDeferred();
    queue->SetDeferredSplit(true);
    VL::FrameBuilder builder;
    VL::SceneFrame frame;
    Verdano::Test::BuildFixedFrame(builder, frame, queue.get(), {140.0f, 140.0f, 0.0f}, {140.0f, 126.0f, 14.0f},
                                   kShotSize);
    const VL::Camera& camera = builder.FixedCamera();
    VL::BoxStandIn ground(kit), box(kit);
    Verdano::Test::PlaceGroundAndBox(ground, box, 138.0f, 140.0f, {1.5f, 1.5f, 2.5f});
    queue->Clear();
    ground.QueueOps(frame.mainView, 0, 1.0f, 0);
    box.QueueOps(frame.mainView, 0, 1.0f, 0);
    // The light's view and its casters.
    const VL::Lights::LightShadowView& lv = lights.views[0];
    VL::SceneView light;
    // The light has its own queue, so its casters stay apart from the camera's ops. It must live
    // until RenderPass returns, as the shadow callback renders it from inside the pass.
    std::unique_ptr<VL::IRenderQueue> pLightQueue(VL::CreateRenderQueue(VL::RenderDevice::GetDevice()));
    light.nKind = VL::SceneView::kShadow;
    light.bShadow = light.bPointShadow = true;
    light.camera = lv.camera;
    light.view = lv.lightView;
    light.proj = lv.lightProj;
    light.eye = light.cameraPos = lv.camera.m_Transform.position;
    light.cullVolume = light.volume = lv.volume;
    light.pQueue = pLightQueue.get();
    pLightQueue->SetPass(3);
    EXPECT_TRUE(ground.QueueOps(light, 0, 1.0f, 0));
    EXPECT_TRUE(box.QueueOps(light, 0, 1.0f, 0));

    VL::SetCurrentView(block, frame.mainView);
    const int32_t nDepth = VL::Deferred::EnsureReadableDepth(*pDevice, -1, kShotSize, kShotSize);
    EXPECT_GT(nDepth, 0);
    VL::BindSceneDepth(*pDevice, nDepth);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    VL::Deferred::UpdateTargets(*pDevice, targets, 1, kShotSize, kShotSize);
    VL::Deferred::PassInputs pass;
    pass.light.nType = 1;
    pass.light.nDepthTarget = nDepth;
    pass.light.depthLinearization =
        VL::Deferred::GetDepthLinearization(camera.m_fNearZ, camera.m_fFarZ, 0.0f, frame.mainView.proj);
    pass.light.sunColor = {0.1f, 0.1f, 0.1f, 0.0f};
    pass.uClearColor = 0xFF203040u;
    int32_t nMaps = 0;
    // Called from within the pass: it switches the block to the light's view, renders the map,
    // copies the lookup matrix and map out of the block, and only then restores the camera's view,
    // with which the light's volume is drawn. It answers false if nothing was drawn or no map is
    // set.
    if (pShadows)
      pass.light.renderShadow = [&](int32_t nView, VL::Deferred::LightShadowLookup& out) {
        EXPECT_EQ(nView, 0);
        VL::SetCurrentView(block, light);
        VL::ShadowMapDraw draw;
        draw.pQueue = pLightQueue.get();
        draw.cameraView = frame.mainView.view;
        draw.cameraProj = frame.mainView.proj;
        draw.shadowView = lv.lightView;
        draw.shadowProj = lv.lightProj;
        const bool bDrawn = pShadows->RenderMap(draw, 1, block, 0.0f);
        out.lookup = block.GetMatrix(VL::kMatLightViewProjectionPersp);
        out.pMap = block.ShadowMap;
        VL::SetCurrentView(block, frame.mainView);
        nMaps += bDrawn;
        return bDrawn && out.pMap;
      };
    if (pBaked)
      pass.light.bindVolume = [pBaked](VL::Shader& shader, const VL::Lights::VisibleLight& e) {
        VL::GetVolumeLightHooks().BindForLighting(shader, e.light.m_volumeLight, pBaked);
      };
    VL::Deferred::SceneDraws draws;
    draws.gbuffer = [&] { queue->Render(2); };
    draws.compose = [&] { queue->Render(4); };
    // One light is expected back with or without a shadow map, while nMaps shows that the callback
    // drew exactly once when a map was given.
    EXPECT_EQ(VL::Deferred::RenderPass(*pDevice, targets, lights, pass, draws), 1);
    EXPECT_EQ(nMaps, pShadows ? 1 : 0);
    VL::BindSceneDepth(*pDevice, nDepth);
    queue->Render(0);
    pDevice->EndScene();
    VL::ClearCurrentView(block);
    // Each call asks for a new depth target by passing -1, so without this every Draw would leave
    // one behind.
    pDevice->DeleteRenderTarget(nDepth);
    return Verdano::Test::ReadBackBuffer(*pDevice, kShotSize, kShotSize);
  }
};

TEST_F(GLLightShadow, SpotLightCastsTheBoxsShadow)
{
  if (!pDevice)
    GTEST_SKIP() << "no EGL device";
  VL::Lights::LightFrame lights;
  AddSpot(lights);
  // The light keeps its shadow flag here but gets no callback, which gives the unshadowed
  // reference.
  VL::vd3d::ImageRGBA open = Draw(lights, nullptr);
  VL::ShadowMap shadows(*pDevice);
  ASSERT_GE(shadows.GetTarget(1), 0) << "\"point_shadowmap\" made";
  VL::vd3d::ImageRGBA shadowed = Draw(lights, &shadows);
  int nDarker = 0, nBrighter = 0;
  for (size_t i = 0; i + 3 < open.pixels.size(); i += 4) {
    // Red stands for brightness because the light is white. The bytes widen to int before 30 is
    // added, so 250 + 30 is 280 and does not wrap.
    nDarker += shadowed.pixels[i] + 30 < open.pixels[i];
    nBrighter += shadowed.pixels[i] > open.pixels[i] + 30;
  }
  EXPECT_GT(nDarker, 40) << "the ground east of the box lies in its shadow";
  EXPECT_EQ(nBrighter, 0);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "light-shadow-spot", shadowed, renderer));
}

// A box light with a volume but no baked record shows the stand-in volume
// (here a green one): the ground inside the box turns green, the ground
// outside does not.
TEST_F(GLLightShadow, VolumeBoxLightAddsItsBakedLight)
{
  if (!pDevice)
    GTEST_SKIP() << "no EGL device";
  VL::Lights::LightFrame lights;
  lights.entries.resize(VL::Lights::LightFrame::kMaxEntries);
  lights.views.resize(VL::Lights::LightFrame::kShadowViews);
  lights.nCount = 1;
  VL::Lights::LightRecord& box = lights.entries[0].light;
  box.m_flags = VL::Lights::eLightTypeBox | VL::Lights::elfSeen | VL::Lights::elfVolumeLight;
  box.m_pos = {136.0f, 140.0f, -1.0f};
  box.m_boxSize = {6.0f, 6.0f, 4.0f};
  box.m_radius = 5.0f;
  box.m_volumeLight = -1; // no record: the stand-in shows
  VL::vd3d::IDirect3DVolumeTexture9* pGreen = nullptr;
  ASSERT_EQ(VL::RenderDevice::GetDevice()->CreateVolumeTexture(1, 1, 1, 1, 0, VL::vd3d::D3DFMT_A8R8G8B8,
                                                              VL::vd3d::D3DPOOL_MANAGED, &pGreen, nullptr),
            VL::vd3d::S_OK);
  VL::vd3d::D3DLOCKED_BOX locked;
  ASSERT_EQ(pGreen->LockBox(0, &locked, nullptr, 0), VL::vd3d::S_OK);
  const uint32_t uGreen = 0xFF00C000u;
  // The volume is a single texel, so these four bytes fill it: alpha 255, red 0, green 192, blue
  // 0.
  std::memcpy(locked.pBits, &uGreen, 4);
  pGreen->UnlockBox(0);
  VL::vd3d::ImageRGBA plain = Draw(lights, nullptr);
  VL::vd3d::ImageRGBA baked = Draw(lights, nullptr, pGreen);
  // Released only after the last Draw that binds it.
  pGreen->Release();
  int nGreener = 0, nRedder = 0;
  for (size_t i = 0; i + 3 < plain.pixels.size(); i += 4) {
    nGreener += baked.pixels[i + 1] > plain.pixels[i + 1] + 30;
    nRedder += baked.pixels[i] > plain.pixels[i] + 30;
  }
  EXPECT_GT(nGreener, 100) << "the ground in the box takes the baked light";
  // The upper bound is 64 * 64 * 3 / 4 = 3072 pixels, so a light that spilled over the whole
  // picture would fail.
  EXPECT_LT(nGreener, int(kShotSize * kShotSize) * 3 / 4) << "the ground outside the box does not";
  EXPECT_EQ(nRedder, 0);
}

} // namespace
