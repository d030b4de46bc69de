// The terrain's water, influence overlay and sea past the borders on the
// recorder: which blocks draw with which indices, which patches take the
// overlay, which sheets draw, and when the water variant is built again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

// 4 x 4 patches at 10 m; a lake 2 m deep-floored under 6 m of water over
// samples [0, 33) x [0, 33): patches (0..1, 0..1) wholly wet, their
// neighbours of column and row 2 shores, the rest dry.
struct TerrainWaterTest : ::testing::Test
{
  ::Vistra::Test::VarGuard vars;
  vd3d::TracingDevice* pTracer = nullptr;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  // The scene is built on a reference to this terrain. Members are destroyed in reverse order, so
  // declaring it first lets the terrain outlive the scene.
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;
  std::vector<TerrainPatchEntry> list;
  std::map<std::string, int32_t> requested; // texture names to handles
  // Handles in the order the renderer gave them back through the release hook.
  std::vector<int32_t> released;
  vd3d::IDirect3DTexture9* pGrid = nullptr;

  void SetUp() override
  {
    pTracer = TestTerrain::StartTracedTerrainDevice(block, shaders);
    // 65 samples make 64 quads a side, or 4 patches of 16. Heights are in hundredths of a metre,
    // so 1000 is the 10 m ground, 200 the lake floor and 600 its surface.
    pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 1000);
    ::Vistra::Test::SetHeights(*pTerrain, 0, 0, 33, 33, 200);
    ::Vistra::Test::SetWater(*pTerrain, 0, 0, pTerrain->m_nWaterMapWidth, pTerrain->m_nWaterMapHeight, 600);
    pScene = std::make_unique<TerrainScene>(*pTerrain);
    TerrainTextureHooks hooks;
    hooks.request = [this](const char* pName) {
      // The size is read before the insertion, so the first name gets handle 0 and the next 1. A
      // name asked for again keeps its first handle, because emplace leaves an existing entry
      // alone.
      auto it = requested.emplace(pName, int32_t(requested.size())).first;
      return it->second;
    };
    hooks.release = [this](int32_t h) { released.push_back(h); };
    pScene->GetRenderer().SetTextureHooks(hooks);
    pTracer->CreateTexture(64, 64, 1, 0, vd3d::D3DFMT_L8, vd3d::D3DPOOL_MANAGED, &pGrid, nullptr);
  }
  void TearDown() override
  {
    // The grid texture and the scene go while the device is still up; the device is stopped last.
    if (pGrid)
      pGrid->Release();
    pScene.reset();
    TestTerrain::StopTracedTerrainDevice(pTracer, shaders);
  }
  // Fills the patch list and gives the patches near the camera their vertex buffer slots, which
  // the overlay needs to draw them. The camera stands over the middle of the map: 4 patches of 48
  // m are 192 m a side, so the middle is at 96.
  void Collect()
  {
    PatchView view;
    view.cameraPos = {96.0f, 96.0f, 80.0f};
    pScene->GetRenderer().CollectVisiblePatches(view, list);
    UpdatePatchSlots(96.0f, 96.0f, *pTerrain);
  }
  TerrainWaterFrame Frame()
  {
    TerrainWaterFrame f;
    f.cameraPos = {96.0f, 96.0f, 80.0f};
    f.bHasWater = true;
    // Matches the lake's 600 hundredths. The level callback below captures the fixture, so a frame
    // must not outlive the test that made it.
    f.fReflectionWater = 6.0f;
    f.patchWaterLevel = [this](int32_t c, int32_t r, int32_t s) { return pScene->GetPatchWaterLevel(c, r, s); };
    return f;
  }
  // Runs draw and parses just the text the tracer gained meanwhile, so calls from the set-up or
  // from earlier draws don't enter the counts.
  template <class F> vd3d::Trace Record(F draw)
  {
    const size_t uMark = pTracer->Text().size();
    draw();
    return vd3d::Trace::Parse(pTracer->Text().substr(uMark));
  }
  // Returns the option part of each water effect key in the shader cache. Variants built earlier
  // stay listed, so the size tells whether a draw built another one.
  std::vector<std::string> WaterVariants() const
  {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (auto& [key, shader] : shaders.m_Shaders)
      if (key.rfind("shaders/vistra/water.fx", 0) == 0)
        out.push_back(key.substr(std::string("shaders/vistra/water.fx").size()));
    return out;
  }
};

// The compared part of a water record, with the shore flag as 0 or 1, so that whole lists can be
// checked with one equality.
struct WaterBlock
{
  int c, r, s, shore;
  bool operator==(const WaterBlock&) const = default;
};

TEST_F(TerrainWaterTest, WetBlocksDrawTheTilePatternAndShoresTheirOwnTriangles)
{
  // Must be set before Collect, which builds the list from it.
  vars.Set(Var::MinTerrainLOD, 2); // every 2 x 2 block is one LOD entry
  Collect();
  TerrainRenderer& renderer = pScene->GetRenderer();
  const vd3d::Trace trace = Record([&] { renderer.DrawWater(list, Frame()); });
  std::vector<WaterBlock> records;
  for (const TerrainWaterRecord& r : renderer.GetWaterRecords())
    records.push_back({r.nColumn, r.nRow, r.nSize, r.bShore});
  // Sorts by row, then column, so the check doesn't depend on the draw order. A factor of 8 is
  // enough for 4 columns.
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.r * 8 + a.c < b.r * 8 + b.c; });
  // The four drowned patches merge into one block of size 2. The lake ends at sample 32, which is
  // also the first sample of column and row 2, so those patches become shores, while column and
  // row 3 stay dry.
  const std::vector<WaterBlock> expected = {{0, 0, 2, 0}, {2, 0, 1, 1}, {2, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1},
                                        {2, 2, 1, 1}};
  EXPECT_EQ(records, expected);
  // A shore draws only when it has wet triangles.
  size_t uShores = 0;
  for (const WaterBlock& r : records)
    uShores += r.shore && renderer.GetWaterRange(r.c, r.r).uCount > 0;
  // Of the five shores, one may turn out to have no wet triangles.
  EXPECT_GE(uShores, 4u);
  const auto draws = trace.Calls("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u + uShores);
  size_t uTiles = 0;
  for (const auto& d : draws) {
    ASSERT_GE(d.args.size(), 6u);
    // Arguments 3, 4 and 5 are the vertex count, the first index and the triangle count. The
    // merged block has 4 x 32 = 128 triangles over 4 x 25 = 100 vertices, while a shore uses the
    // 25 vertices of its one patch.
    if (d.args[5] == "128") { // 2 x 2 patches of 32 triangles over 100 vertices
      EXPECT_EQ(d.args[3], "100");
      EXPECT_EQ(d.args[4], "0");
      ++uTiles;
    } else {
      EXPECT_EQ(d.args[3], "25") << d.text;
    }
  }
  EXPECT_EQ(uTiles, 1u);
  // Stream 1 is bound at each block's first patch of the tiled order, 25 four-byte vertices a patch.
  const auto streams = trace.Calls("SetStreamSource");
  std::vector<std::string> offsets;
  for (const auto& s : streams)
    if (s.args.size() >= 3 && s.args[0] == "1")
      offsets.push_back(s.args[2]);
  // 25 vertices of four bytes are 100 bytes a patch, so the byte offset is 100 times the patch's
  // place in the tiled order.
  const std::string shore21 = std::to_string(100 * WaterBuffers::TiledIndex(renderer.GetPatchColumns(), 2, 1));
  EXPECT_EQ(offsets.size(), 6u) << "bound for every record, drawn or not";
  EXPECT_NE(std::find(offsets.begin(), offsets.end(), shore21), offsets.end()) << shore21;
  EXPECT_EQ(trace.Calls("SetRenderState").back().text.find("SEPARATEALPHABLENDENABLE") != std::string::npos, true);
}

TEST_F(TerrainWaterTest, NoWaterIsDrawnWithoutAWaterPlaneOrWithWaterOff)
{
  Collect();
  // Two separate switches are tried: the frame saying it has no water, then the variable turned
  // off with a wet frame.
  TerrainWaterFrame dry = Frame();
  dry.bHasWater = false;
  EXPECT_TRUE(Record([&] { pScene->GetRenderer().DrawWater(list, dry); }).Calls("DrawIndexedPrimitive").empty());
  vars.Set(Var::RenderWater, 0);
  EXPECT_TRUE(Record([&] { pScene->GetRenderer().DrawWater(list, Frame()); }).Calls("DrawIndexedPrimitive").empty());
}

TEST_F(TerrainWaterTest, TheVariantFollowsItsOptionsAndIsBuiltOnlyOnAChange)
{
  Collect();
  TerrainRenderer& renderer = pScene->GetRenderer();
  TerrainWaterFrame f = Frame();
  vd3d::IDirect3DBaseTexture9* pMirror = pGrid; // any texture stands for the mirror image
  f.pReflection = pMirror;
  renderer.DrawWater(list, f);
  Shader* pFirst = renderer.GetWaterShader();
  ASSERT_NE(pFirst, nullptr);
  ASSERT_EQ(WaterVariants().size(), 1u);
  EXPECT_EQ(WaterVariants()[0].rfind("|REFLECTION|FRESNEL|SPECULAR|FOAM", 0), 0u) << WaterVariants()[0];
  // An unchanged frame must keep the same shader object.
  renderer.DrawWater(list, f);
  EXPECT_EQ(renderer.GetWaterShader(), pFirst);
  // Shadow needs a shadow range; without one toggling it changes nothing.
  vars.Set(Var::WaterShadow, 0);
  renderer.DrawWater(list, f);
  EXPECT_EQ(WaterVariants().size(), 1u);
  // Unlike the shadow, this option changes the key by itself. The first variant stays cached, so
  // there are now two, and NODEPTH is looked for in either, whatever order the cache lists them
  // in.
  vars.Set(Var::WaterUseDepth, 0);
  renderer.DrawWater(list, f);
  const std::vector<std::string> variants = WaterVariants();
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_TRUE(std::any_of(variants.begin(), variants.end(),
                          [](const std::string& s) { return s.find("|NODEPTH") != std::string::npos; }));
}

// The frame's targets live in the default pool: a water effect still
// holding one after its draw would make the next device reset fail.
TEST_F(TerrainWaterTest, WaterDrawsLetGoOfTheFramesTargets)
{
  Collect();
  // A COM object has no getter for its reference count, but Release returns what is left, so an
  // AddRef and Release pair reads it without changing it.
  auto refs = [this] {
    pGrid->AddRef();
    return pGrid->Release();
  };
  const auto nBefore = refs();
  TerrainWaterFrame f = Frame();
  // With one texture in all three places, a reference kept through any of them shows up in the
  // same count.
  f.pReflection = f.pRefraction = f.pSunShadow = pGrid; // any texture stands for the targets
  pScene->GetRenderer().DrawWater(list, f);
  // Shows that water was really processed; otherwise an unchanged count would prove nothing.
  EXPECT_FALSE(pScene->GetRenderer().GetWaterRecords().empty());
  EXPECT_EQ(refs(), nBefore);
  // Without fresh levels the horizon draws no sheets, and the count after it would hold trivially.
  pScene->GetRenderer().RefreshHorizonLevels();
  pScene->GetRenderer().RenderHorizonWater(f, 0);
  EXPECT_EQ(refs(), nBefore);
}

// The overlay's grid texture goes with the terrain renderer: one left alive
// would still be held when the device is destroyed.
TEST_F(TerrainWaterTest, TheTerrainsEndReleasesTheInfluenceGrid)
{
  const float cells[16] = {0.0f, 0.5f, 1.0f, 0.25f};
  InfluenceOverlay& overlay = GetInfluenceOverlay();
  overlay.PostCells(cells, 4, "palette", 0, 1024, false, false);
  ASSERT_TRUE(overlay.Upload(pTracer, 16, [](const char*) { return -1; }));
  ASSERT_NE(overlay.GetTexture(), nullptr);
  // Ends the scene early. TearDown resets the pointer again, which does nothing once it is empty.
  pScene.reset();
  EXPECT_EQ(overlay.GetTexture(), nullptr);
}

TEST_F(TerrainWaterTest, AChangedFoamNameTakesEffectAtTheNextDrawAndGivesTheOldOneBack)
{
  Collect();
  // Throws, and so fails the test, if the foam texture was not requested by now.
  const int32_t hOld = requested.at("textures/water/foam.dds");
  ASSERT_EQ(requested.count("Textures/Water/Waves/water_0050.dds"), 1u) << "51 bump frames by default";
  Var::WaterFoamTexture.SetValue("textures/water/foam2.dds");
  pScene->GetRenderer().DrawWater(list, Frame());
  // The name was set directly and not through the guard, so it is put back by hand, before the
  // checks.
  Var::WaterFoamTexture.SetValue("textures/water/foam.dds");
  EXPECT_EQ(requested.count("textures/water/foam2.dds"), 1u);
  EXPECT_NE(std::find(released.begin(), released.end(), hOld), released.end());
}

TEST_F(TerrainWaterTest, TheOverlayLeavesDrownedPatchesBareOffWaterModeAndRestoresFilters)
{
  Collect();
  TerrainRenderer& renderer = pScene->GetRenderer();
  TerrainWaterFrame f = Frame();
  f.influence.pGrid = pGrid;
  f.influence.fCoverage = 0.5f;
  f.influence.bPointFilter = true;
  EXPECT_TRUE(Record([&] { renderer.DrawInfluence(list, f); }).Calls("DrawIndexedPrimitive").empty())
      << "hidden while \"vistra.ShowInfluenceGrid\" is 0";
  vars.Set(Var::ShowInfluenceGrid, 1);
  // Counts the patches the overlay can draw: visible, at single patch size and holding a vertex
  // slot. All 4 x 4 must qualify, or the 12 and 16 below would mean something else.
  const size_t uVisible = size_t(std::count_if(list.begin(), list.end(), [](auto& e) {
    return (e.uFlags & TerrainPatchEntry::kVisible) && e.nLodSize == 1 && GetPatchSlotBuffer(e.nColumn, e.nRow);
  }));
  ASSERT_EQ(uVisible, 16u);
  const vd3d::Trace land = Record([&] { renderer.RenderWaterAndOverlay(list, f); });
  // The four drowned patches draw water, not the overlay.
  const auto strips = land.Calls("DrawIndexedPrimitive");
  // The water's indexed draws are in the same trace, so the primitive type picks out the overlay's
  // strips: 16 patches less 4 drowned ones.
  EXPECT_EQ(std::count_if(strips.begin(), strips.end(), [](auto& d) { return d.args[0] == "TRIANGLESTRIP"; }), 12);
  std::vector<std::string> filters, biases;
  for (const auto& c : land.Calls("SetSamplerState"))
    if (c.args.size() >= 3 && c.args[0] == "0" && c.args[1] == "MAGFILTER")
      filters.push_back(c.args[2]);
  for (const auto& c : land.Calls("SetRenderState"))
    if (c.args.size() >= 2 && c.args[0] == "DEPTHBIAS")
      biases.push_back(c.args[1]);
  // Point filtering must be set at some time on sampler 0, and the last value left there must be
  // linear again.
  EXPECT_NE(std::find(filters.begin(), filters.end(), "POINT"), filters.end());
  ASSERT_FALSE(filters.empty());
  EXPECT_EQ(filters.back(), "LINEAR");
  // Exactly two settings: a tiny negative bias that pulls the overlay in front of the ground it
  // covers, then zero, so that later draws are not shifted.
  ASSERT_EQ(biases.size(), 2u);
  EXPECT_FLOAT_EQ(std::stof(biases[0]), -0.000001f);
  EXPECT_EQ(std::stof(biases[1]), 0.0f);
  f.influence.bWaterMode = true;
  const vd3d::Trace water = Record([&] { renderer.DrawInfluence(list, f); });
  // In water mode the drowned patches take the overlay too. DrawInfluence runs alone here, so
  // every indexed draw is the overlay's.
  EXPECT_EQ(water.Calls("DrawIndexedPrimitive").size(), 16u);
}

TEST_F(TerrainWaterTest, HorizonSheetsDrawWhereTheBordersAreWetAndWaitForFreshLevels)
{
  TerrainRenderer& renderer = pScene->GetRenderer();
  TerrainWaterFrame f = Frame();
  EXPECT_FALSE(renderer.GetHorizon().IsValid()) << "a new renderer has no levels yet";
  EXPECT_TRUE(Record([&] { renderer.RenderHorizonWater(f, 0); }).Calls("DrawPrimitiveUP").empty());
  renderer.RefreshHorizonLevels();
  // The lake touches the left and top borders: regions 1 and 3 and the corners 0, 2 and 5.
  const auto surface = Record([&] { renderer.RenderHorizonWater(f, 0); }).Calls("DrawPrimitiveUP");
  // Two adjoining borders and the three corners they touch make five sheets.
  ASSERT_EQ(surface.size(), 5u);
  EXPECT_EQ(surface[0].args[1], "238");
  EXPECT_EQ(Record([&] { renderer.RenderHorizonWater(f, 1); }).Calls("DrawPrimitiveUP").size(), 5u);
  // Pass 1 is the seabed and has its own switch.
  vars.Set(Var::RenderHorizonSeabed, 0);
  EXPECT_TRUE(Record([&] { renderer.RenderHorizonWater(f, 1); }).Calls("DrawPrimitiveUP").empty());
  // A reflection level of 0 leaves the surface pass without sheets.
  f.fReflectionWater = 0.0f;
  EXPECT_TRUE(Record([&] { renderer.RenderHorizonWater(f, 0); }).Calls("DrawPrimitiveUP").empty());
  // A height edit rebuilds patch water, which makes the levels stale until the next refresh.
  renderer.ApplyHeightChanges(Corvel::Box(Corvel::Point(0, 0, 0), Corvel::Point(4800, 4800, 0)));
  EXPECT_FALSE(renderer.GetHorizon().IsValid());
  renderer.RefreshHorizonLevels();
  EXPECT_TRUE(renderer.GetHorizon().IsValid());
}

} // namespace
} // namespace Vistra
