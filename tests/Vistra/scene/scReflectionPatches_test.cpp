// The water's mirror collects terrain patches of its own through the
// engine's frames: a camera over a lake, looking steeply down into it; the
// lake reflects the hill behind it, so the mirrored view's patches hold the
// hill, and none of the dry ground south of the lake, which no water shows.
// The main view draws the ground with its back faces culled, the mirror
// with none.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/testBootShaders.h"
#include "common/testGameWorld.h"
#include "common/testLakeRealm.h"
#include "common/testSceneEngine.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/camera/camFlyingCam.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/render/reTracedBackend.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShaderCache.h"

using namespace Vistra;

namespace {

using Verdano::Test::kLakeHillRow;
using Verdano::Test::kLakeSamples;

class ReflectionPatches : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    WriteMap("maps/Lake", kLakeSamples, kLakeSamples);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lake", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Verdano::Test::ShapeLakeAndHill(*m_pRealm->GetTerrain());
    Pelgin::SetCurrentRealm(m_pRealm.get());
    pEngine = std::make_unique<Engine>(&host, false);
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetBackend(::Vistra::Test::TracedNullBackend(config, pTracer, Verdano::Test::ReadBootPackEffect));
    EngineInitParams params;
    params.nWidth = 64;
    params.nHeight = 32;
    ASSERT_TRUE(pEngine->Init(params)) << pEngine->GetInitError();
    views.SetViewCount(1);
    views.GetView(0).viewport = Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(64, 32, Corvel::InvalidZ));
    views.GetSceneParams(0).SetParam("FarZ", 0, 100000, 0, 0);
    pEngine->SetViews(&views);
    pPasses = std::make_unique<ScenePasses>(*pEngine, pEngine->GetDeviceFrames(), pEngine->GetRequests(), nullptr);
    pEngine->SetPasses(pPasses.get());
  }
  void TearDown() override
  {
    Verdano::Test::StopSceneEngine(pEngine, pPasses);
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    GameWorldTest::TearDown();
  }
  static bool AnyVisibleFrom(const std::vector<TerrainPatchEntry>& list, int32_t nRow)
  {
    return std::any_of(list.begin(), list.end(),
                       [nRow](const TerrainPatchEntry& e) { return (e.uFlags & 1) && e.nRow >= nRow; });
  }

  // The frames over the lake, the main view looking down into it.
  void DrawOverTheLake(FlyingCam& camera)
  {
    views.SetViewController(&camera, 0);
    camera.Lock();
    camera.SetCamera({19200, 15000, 3000}, {19200, 15500, 0});
    for (int32_t i = 0; i < 4; ++i) {
      pEngine->SetGameTime(100 * i);
      pEngine->BuildSide();
      pEngine->RenderSide();
    }
  }

  // The frames over the lake drawn with the ground's effects, which come
  // from the boot pack's folder (this world does not mount it); the traced
  // draws, and the back buffer's name among their targets.
  vd3d::Trace TraceOverTheLake(std::string& back)
  {
    TestShaders::BootPackShaders shaders;
    IShaderCache* pEngineCache = GetShaderCache();
    SetShaderCache(&shaders);
    FlyingCam camera;
    DrawOverTheLake(camera);
    views.SetViewController(nullptr, 0);
    SetShaderCache(pEngineCache);
    EXPECT_NE(pTracer, nullptr);
    if (!pTracer)
      return {};
    vd3d::IDirect3DSurface9* pBack = nullptr;
    EXPECT_TRUE(vd3d::SUCCEEDED(pTracer->GetBackBuffer(0, 0, vd3d::D3DBACKBUFFER_TYPE_MONO, &pBack)));
    back = pBack ? vd3d::TraceName(pBack) : "";
    if (pBack)
      pBack->Release();
    return vd3d::Trace::Parse(pTracer->Text());
  }

  Verdano::Test::SceneEngineHost host;
  vd3d::DeviceConfig config;
  vd3d::TracingDevice* pTracer = nullptr;
  Pelgin::ViewsLayout views;
  std::unique_ptr<Engine> pEngine;
  std::unique_ptr<ScenePasses> pPasses;
  std::unique_ptr<Pelgin::Realm> m_pRealm;
};

TEST_F(ReflectionPatches, TheMirrorCollectsTheHillTheMainViewDoesNotSee)
{
  // 30 m over the lake's north end, looking down into it 80 degrees below
  // the horizon: the hill's mirror image lies well inside the view. The
  // flying camera, held still, places it (without a controller the map's
  // overview camera would stand in).
  FlyingCam camera;
  DrawOverTheLake(camera);
  bool bMirrored = false;
  for (int32_t n = 0; n < 2; ++n) {
    FrameRecord& record = *pEngine->GetFrameRecord(n);
    const std::vector<TerrainPatchEntry>& main = pPasses->GetPatches(record, false);
    const std::vector<TerrainPatchEntry>& mirror = pPasses->GetPatches(record, true);
    if (main.empty() || mirror.empty())
      continue;
    bMirrored = true;
    EXPECT_TRUE(AnyVisibleFrom(mirror, kLakeHillRow)) << "the lake reflects the hill";
    EXPECT_FALSE(AnyVisibleFrom(main, kLakeHillRow)) << "the main view looks down into the lake";
    // Dry ground south of the lake, behind the camera, cannot show in its water.
    EXPECT_FALSE(std::any_of(mirror.begin(), mirror.end(),
                             [](const TerrainPatchEntry& e) { return (e.uFlags & 1) && e.nRow == 0; }));
  }
  EXPECT_TRUE(bMirrored) << "a record was built with the lake's reflection";
  views.SetViewController(nullptr, 0);
}

// Every draw of a ground patch (its 17 x 17 vertices) by the cull mode in
// effect. The ground is wound the other way round from the models, so the
// main view (into the back buffer) culls with the mode the models' front
// faces would be culled by; the mirror (into its own target) culls
// nothing.
TEST_F(ReflectionPatches, TheMainViewCullsTheGroundsBackFacesTheMirrorNone)
{
  std::string back;
  const vd3d::Trace trace = TraceOverTheLake(back);
  const std::vector<vd3d::TraceRecord> draws = trace.Draws();
  std::map<std::string, int32_t> main, mirror;
  for (size_t n = 0; n < draws.size(); ++n) {
    if (draws[n].call != "DrawIndexedPrimitive" || draws[n].args.size() < 4 || draws[n].args[3] != "289")
      continue;
    const std::map<std::string, std::string> state = trace.StateAt(n);
    const auto it = state.find("CULLMODE");
    const std::string mode = it == state.end() ? "CCW" : it->second; // D3D's default is left out of the trace
    const std::string target = state.at("rt").substr(0, state.at("rt").find(','));
    ++(target == back ? main : mirror)[mode];
  }
  EXPECT_GT(main["CCW"], 0);
  EXPECT_EQ(main.size(), 1u) << "the main view's ground";
  EXPECT_GT(mirror["NONE"], 0);
  EXPECT_EQ(mirror.size(), 1u) << "the mirror's ground";
}

// The scene draws a slab of ground where a map has no terrain: in the
// first frame, before the terrain's scene is made. From then on neither
// view draws it, the mirror no more than the main view.
TEST_F(ReflectionPatches, OverATerrainTheMirrorDrawsNoGroundSlab)
{
  // Passes with the box material, which the slab is drawn with; the kit
  // starts with the scene's shaders, which the trace's frames set up.
  MaterialRecord box;
  box.Name = Corvel::StrID("box");
  box.Kind = Corvel::StrID("mesh-phong");
  TestShaders::BootPackShaders shaders;
  IShaderCache* pEngineCache = GetShaderCache();
  SetShaderCache(&shaders);
  pEngine->SetPasses(nullptr);
  pPasses = std::make_unique<ScenePasses>(*pEngine, pEngine->GetDeviceFrames(), pEngine->GetRequests(), &box);
  pEngine->SetPasses(pPasses.get());
  SetShaderCache(pEngineCache);
  std::string back;
  const vd3d::Trace trace = TraceOverTheLake(back);
  const std::vector<vd3d::TraceRecord> draws = trace.Draws();
  // The slab is the box kit's mesh (24 corners, 12 triangles); the mirror
  // is the target other than the back buffer that the ground patches go to.
  std::map<std::string, int32_t> slabs;
  std::string mirror;
  for (size_t n = 0; n < draws.size(); ++n) {
    if (draws[n].call != "DrawIndexedPrimitive" || draws[n].args.size() < 6)
      continue;
    const std::map<std::string, std::string> state = trace.StateAt(n);
    const std::string target = state.at("rt").substr(0, state.at("rt").find(','));
    if (draws[n].args[3] == "289" && target != back)
      mirror = target;
    if (draws[n].args[3] == "24" && draws[n].args[5] == "12")
      ++slabs[target];
  }
  ASSERT_FALSE(mirror.empty()) << "the lake's reflection was drawn";
  EXPECT_EQ(slabs[back], 1) << "the first frame's, before the terrain's scene";
  EXPECT_LE(slabs[mirror], slabs[back]);
}

} // namespace
