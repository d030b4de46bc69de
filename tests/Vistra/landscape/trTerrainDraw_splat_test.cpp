// Splat layers on the recorder: a near patch with a second type draws its
// base strip, then the layer's cells as a blended list over it.
#include <gtest/gtest.h>

#include <algorithm>

#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"

namespace Vistra {
namespace {

struct SplatDrawTest : LuaStateTest
{
  ::Vistra::Test::VarGuard vars;
  vd3d::TracingDevice* pTracer = nullptr;
  vd3d::IDirect3DTexture9* pTexture = nullptr;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;
  std::vector<TerrainPatchEntry> list;

  void SetUp() override
  {
    LuaStateTest::SetUp();
    pTracer = TestTerrain::StartTracedTerrainDevice(block, shaders);
    pTracer->CreateTexture(4, 4, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &pTexture, nullptr);
    Pelgin::ClearTerrainTextures();
    Run(R"(
      function GetNumberOfTerrainTextures() return 3 end
      TerrainTextures = { terrains = {
        [0] = { name = "Grass", diffuse = "grass.dds", tiles = 6 },
        { name = "Rock", diffuse = "rock.dds", tiles = 4 },
        { name = "Sand", diffuse = "sand.dds", tiles = 8 } } }
    )");
    Pelgin::LoadTerrainTextures();
    pTerrain = ::Vistra::Test::MakeTerrain(257, 257, 1000);
    for (int32_t y = 116; y < 120; ++y)
      for (int32_t x = 116; x < 120; ++x)
        pTerrain->m_pTypeMap[y * pTerrain->m_nTypeMapWidth + x] = 2; // sand in patch (7, 7)
    pScene = std::make_unique<TerrainScene>(*pTerrain);
    pScene->GetRenderer().SetTextureHooks(
        {[](const char*) { return 1; }, [this](int32_t) { return pTexture; }, {}, {}});
  }
  void TearDown() override
  {
    pScene.reset();
    Pelgin::ClearTerrainTextures();
    pTexture->Release();
    TestTerrain::StopTracedTerrainDevice(pTracer, shaders);
    LuaStateTest::TearDown();
  }
  vd3d::Trace Draw(float x, float y)
  {
    PatchView view;
    view.cameraPos = {x, y, 80.0f};
    pScene->GetRenderer().CollectVisiblePatches(view, list);
    pScene->GetRenderer().GetSplats()->Update(x, y);
    pScene->Update(100);
    UpdatePatchSlots(x, y, *pTerrain);
    const size_t uMark = pTracer->Text().size();
    pScene->GetRenderer().Render(list, {view.cameraPos, false}, 0);
    return vd3d::Trace::Parse(pTracer->Text().substr(uMark));
  }
};

TEST_F(SplatDrawTest, NearPatchDrawsItsLayerCellsBlendedAfterItsBase)
{
  const vd3d::Trace trace = Draw(7.5f * 48.0f, 7.5f * 48.0f);
  const auto draws = trace.Calls("DrawIndexedPrimitive");
  const auto it = std::find_if(draws.begin(), draws.end(),
                               [](auto& d) { return !d.args.empty() && d.args[0] == "TRIANGLELIST"; });
  ASSERT_NE(it, draws.end());
  EXPECT_EQ(it->args.back(), "50"); // 5 × 5 cells, two triangles each
  ASSERT_NE(it, draws.begin());
  EXPECT_EQ(std::prev(it)->args[0], "TRIANGLESTRIP"); // its base, just before
  // LOD patches are lists too, but over their own vertex counts.
  EXPECT_EQ(std::count_if(draws.begin(), draws.end(),
                          [](auto& d) { return d.args[0] == "TRIANGLELIST" && d.args[3] == "289"; }),
            1);

  // Blending is on for the layer and off again after it.
  const auto states = trace.Calls("SetRenderState");
  const auto blend = std::find_if(states.rbegin(), states.rend(),
                                  [](auto& s) { return !s.args.empty() && s.args[0] == "ALPHABLENDENABLE"; });
  ASSERT_NE(blend, states.rend());
  EXPECT_EQ(blend->args[1], "0");
}

// A layer over more of the patch than the largest pool takes gets no
// list: it is drawn blended over the whole strip, its mask keeping it to
// its cells. A list on its way is waited for rather than drawn whole.
TEST_F(SplatDrawTest, LayerWithoutAListCoversTheWholeStripUnlessItsListIsOnItsWay)
{
  // Blended without depth writes over the patch's vertices (the baked
  // patches fading in blend too, but write depth).
  const auto layerDraws = [](const vd3d::Trace& trace) {
    std::vector<std::string> out;
    const auto draws = trace.Draws();
    for (size_t i = 0; i < draws.size(); ++i) {
      const auto state = trace.StateAt(i);
      const auto blend = state.find("ALPHABLENDENABLE"), depth = state.find("ZWRITEENABLE");
      if (draws[i].args[3] == "289" && blend != state.end() && blend->second == "1" && depth != state.end() &&
          depth->second == "0")
        out.push_back(draws[i].args[0] + " " + draws[i].args.back());
    }
    return out;
  };
  for (int32_t y = 112; y < 128; ++y)
    for (int32_t x = 112; x < 128; ++x)
      pTerrain->m_pTypeMap[y * pTerrain->m_nTypeMapWidth + x] = 2; // all of patch (7, 7)
  pScene->GetRenderer().GetSplats()->BuildMasks(7, 7);
  EXPECT_EQ(layerDraws(Draw(7.5f * 48.0f, 7.5f * 48.0f)), std::vector<std::string>{"TRIANGLESTRIP 572"});

  // Back to the 4 × 4 sand cells: until its list is uploaded the layer is not drawn.
  for (int32_t y = 112; y < 128; ++y)
    for (int32_t x = 112; x < 128; ++x)
      pTerrain->m_pTypeMap[y * pTerrain->m_nTypeMapWidth + x] = x >= 116 && x < 120 && y >= 116 && y < 120 ? 2 : 0;
  pScene->GetRenderer().GetSplats()->BuildMasks(7, 7);
  const size_t uMark = pTracer->Text().size();
  pScene->GetRenderer().Render(list, {{7.5f * 48.0f, 7.5f * 48.0f, 80.0f}, false}, 0);
  EXPECT_TRUE(layerDraws(vd3d::Trace::Parse(pTracer->Text().substr(uMark))).empty());
  EXPECT_EQ(layerDraws(Draw(7.5f * 48.0f, 7.5f * 48.0f)), std::vector<std::string>{"TRIANGLELIST 50"});
}

} // namespace
} // namespace Vistra
