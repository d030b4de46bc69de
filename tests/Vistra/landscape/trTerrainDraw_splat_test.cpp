// Splat layers on the recorder: a near patch with a second type draws its
// base, then the layer's cells as a blended list over it.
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

// The base of patch (7, 7) and its sand layer: the draws over the patch's
// 289 vertices, the LOD patches' lists having their own counts.
std::vector<vd3d::TraceRecord> PatchDraws(const vd3d::Trace& trace, std::vector<size_t>& places)
{
  std::vector<vd3d::TraceRecord> out;
  const auto draws = trace.Draws();
  for (size_t i = 0; i < draws.size(); ++i)
    if (draws[i].args.size() > 3 && draws[i].args[3] == "289" && (draws[i].args[0] == "TRIANGLELIST" || out.empty()))
      out.push_back(draws[i]), places.push_back(i);
  return out;
}

// A render state at the n-th draw; the trace leaves out D3D9's defaults.
std::string State(const vd3d::Trace& trace, size_t nDraw, const std::string& key)
{
  const auto state = trace.StateAt(nDraw);
  const auto it = state.find(key);
  return it != state.end() ? it->second : key == "ZWRITEENABLE" ? "1" : "0";
}

// Where the layer covers cells whole (all four mask corners full) the base
// leaves them out and the layer, drawn over them, writes their depth; a
// layer covering no cell whole finds the full base strip below it and
// writes no depth. Blending and depth writes are as before after it.
TEST_F(SplatDrawTest, NearPatchLeavesTheCellsItsLayerCoversWholeToTheLayer)
{
  struct Case
  {
    int32_t nRows;                  // sand rows painted from type row 116
    std::string base, baseTriangles, layerTriangles, layerDepthWrite;
  };
  for (const Case& c : {Case{4, "TRIANGLELIST", "494", "50", "1"}, // 3 × 3 cells whole of 5 × 5
                        Case{1, "TRIANGLESTRIP", "572", "20", "0"}}) { // a row of 4 texels covers none
    for (int32_t y = 116; y < 120; ++y)
      for (int32_t x = 116; x < 120; ++x)
        pTerrain->m_pTypeMap[y * pTerrain->m_nTypeMapWidth + x] = y < 116 + c.nRows ? 2 : 0;
    pScene->GetRenderer().GetSplats()->BuildMasks(7, 7);
    const vd3d::Trace trace = Draw(7.5f * 48.0f, 7.5f * 48.0f);
    std::vector<size_t> places;
    const auto draws = PatchDraws(trace, places);
    ASSERT_EQ(draws.size(), 2u) << c.nRows;
    EXPECT_EQ(draws[0].args[0], c.base) << c.nRows;
    EXPECT_EQ(draws[0].args.back(), c.baseTriangles) << c.nRows;
    EXPECT_EQ(draws[1].args.back(), c.layerTriangles) << c.nRows;
    EXPECT_EQ(State(trace, places[0], "ZWRITEENABLE"), "1");
    EXPECT_EQ(State(trace, places[1], "ALPHABLENDENABLE"), "1");
    EXPECT_EQ(State(trace, places[1], "ZWRITEENABLE"), c.layerDepthWrite) << c.nRows;
    EXPECT_EQ(State(trace, places[1] + 1, "ALPHABLENDENABLE"), "0");
    EXPECT_EQ(State(trace, places[1] + 1, "ZWRITEENABLE"), "1");
  }
}

} // namespace
} // namespace Vistra
