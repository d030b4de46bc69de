// The layer variants on the recorder: the defines and features a near
// patch's variant takes from its type's definition and the noise switch,
// the base-only switches, and the shadow patches' pixel program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"

namespace Vistra {
namespace {

namespace Var = Pelgin::Var::vistra;

// Draws a small terrain on the recording device and checks, from the trace and the compiled
// variants, what the layer definitions and the switches lead to. SetUp defines two layers in Lua,
// a cliff base with every map and a sand with only its colour, and paints the sand into one patch.
// Draw runs a frame over that patch and returns just that render's calls, which the tests search
// for bound textures and layer lists. TearDown undoes the setup in reverse, so the scene goes
// before the textures and the textures before the device.
struct LayerDrawTest : LuaStateTest
{
  ::Vistra::Test::VarGuard vars;
  vd3d::TracingDevice* pTracer = nullptr;
  // One texture per map, by the first letters of its name.
  vd3d::IDirect3DTexture9* pTextures[5] = {};
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;
  std::vector<TerrainPatchEntry> list;

  void SetUp() override
  {
    LuaStateTest::SetUp();
    pTracer = TestTerrain::StartTracedTerrainDevice(block, shaders);
    for (vd3d::IDirect3DTexture9*& p : pTextures)
      pTracer->CreateTexture(4, 4, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &p, nullptr);
    Pelgin::ClearTerrainTextures();
    // The base names every map and stands on cliffs; the sand only its colour.
    Run(R"(
      function GetNumberOfTerrainTextures() return 2 end
      TerrainTextures = { terrains = {
        [0] = { name = "Cliff", diffuse = "c.dds", normal = "c_n.dds", specular = "c_s.dds", si = "c_si.dds",
                vertical = true, tiles = 6 },
        { name = "Sand", diffuse = "s.dds", tiles = 8 } } }
    )");
    Pelgin::LoadTerrainTextures();
    pTerrain = ::Vistra::Test::MakeTerrain(257, 257, 1000);
    // Patch (7, 7) holds cells 112 to 127 on each axis (7 × 16 = 112), so cells 116 to 119 keep
    // the sand at least four cells from the patch's edges. No neighbour gets a sand layer, which
    // is why the tests can expect exactly one layer draw.
    for (int32_t y = 116; y < 120; ++y)
      for (int32_t x = 116; x < 120; ++x)
        pTerrain->m_pTypeMap[y * pTerrain->m_nTypeMapWidth + x] = 1; // sand in patch (7, 7)
    pScene = std::make_unique<TerrainScene>(*pTerrain);
    pScene->GetRenderer().SetTextureHooks({[](const char* pName) { return Handle(pName); },
                                           [this](int32_t h) { return pTextures[h]; }, {}});
  }
  void TearDown() override
  {
    pScene.reset();
    Pelgin::ClearTerrainTextures();
    for (vd3d::IDirect3DTexture9* p : pTextures)
      p->Release();
    TestTerrain::StopTracedTerrainDevice(pTracer, shaders);
    LuaStateTest::TearDown();
  }
  // The handle is the name's index in kNames, which matches the order of pTextures. A name not in
  // the table gives 5 % 5 = 0 and so shares the handle of the cliff's colour; a count of texture 0
  // could not tell the two apart.
  static int32_t Handle(const std::string& name)
  {
    const char* const kNames[5] = {"c.dds", "c_n.dds", "c_s.dds", "c_si.dds", "s.dds"};
    return int32_t(std::find(kNames, kNames + 5, name) - kNames) % 5;
  }
  static size_t CountTexture(const vd3d::Trace& trace, vd3d::IDirect3DBaseTexture9* p)
  {
    const auto calls = trace.Calls("SetTexture");
    const std::string name = vd3d::TraceName(p);
    return size_t(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.args.size() > 1 && c.args[1] == name; }));
  }
  vd3d::Trace Draw()
  {
    const float x = 7.5f * 48.0f, y = 7.5f * 48.0f;
    PatchView view;
    view.cameraPos = {x, y, 80.0f};
    pScene->GetRenderer().CollectVisiblePatches(view, list);
    // The splats and the scene are updated before the render because a layer whose cell list is
    // not yet uploaded is left out of the draw.
    pScene->GetRenderer().GetSplats()->Update(x, y);
    pScene->Update(100);
    UpdatePatchSlots(x, y, *pTerrain);
    // The tracer's text keeps growing, so only what Render appends after this mark is parsed;
    // setup and upload calls stay out of the counts.
    const size_t uMark = pTracer->Text().size();
    pScene->GetRenderer().Render(list, {view.cameraPos, false}, 0);
    return vd3d::Trace::Parse(pTracer->Text().substr(uMark));
  }
  // The define texts of the variants compiled so far.
  std::vector<std::string> Variants() const
  {
    std::vector<std::string> out;
    for (const auto& [defines, shader] : shaders.m_Shaders)
      out.push_back(defines);
    return out;
  }
  // True if a single variant has all the tokens and none of the absent ones. Matching with a bar
  // on both sides keeps a token from being found inside a longer define, and the bar appended to
  // the text lets the last define match too.
  bool HasVariant(std::initializer_list<const char*> tokens, std::initializer_list<const char*> absent = {}) const
  {
    for (const std::string& v : Variants()) {
      const std::string text = v + "|";
      auto has = [&](const char* t) { return text.find(std::string("|") + t + "|") != std::string::npos; };
      if (std::all_of(tokens.begin(), tokens.end(), has) && std::none_of(absent.begin(), absent.end(), has))
        return true;
    }
    return false;
  }
  // Counts triangle lists over 289 vertices, the 17 × 17 grid of one 16 × 16-cell patch. Base
  // patches are strips and LOD blocks have other vertex counts, so what remains are the splat
  // layers' lists.
  static int LayerDraws(const vd3d::Trace& trace)
  {
    const auto draws = trace.Calls("DrawIndexedPrimitive");
    return int(std::count_if(draws.begin(), draws.end(),
                             [](auto& d) { return d.args[0] == "TRIANGLELIST" && d.args[3] == "289"; }));
  }
};

TEST_F(LayerDrawTest, VariantsFollowTheLayerDefinitionsAndTheNoiseSwitch)
{
  vars.Set(Var::TerrainNoiseNear, 1);
  Draw();
  std::string all;
  for (const std::string& v : Variants())
    all += v + "\n";
  EXPECT_TRUE(HasVariant({"VERTICAL", "DIFFUSEMAP", "NORMALMAP", "GLOSSMAP", "SIMAP", "NOISE_NEAR"}, {"SPLAT"})) << all;
  EXPECT_TRUE(HasVariant({"SPLAT", "DIFFUSEMAP", "NOISE_NEAR"}, {"VERTICAL", "NORMALMAP", "GLOSSMAP"})) << all;
  // Far patches: baked colour only, LOD blocks with the terrain normal texture.
  EXPECT_TRUE(HasVariant({"BAKED", "DIFFUSEMAP"}, {"LOD", "NORMALMAP", "GLOSSMAP"})) << all;
  EXPECT_TRUE(HasVariant({"LOD", "BAKED", "NORMALMAP"}, {"GLOSSMAP", "VERTICAL"})) << all;
}

TEST_F(LayerDrawTest, PatchesBindTheirLayersMapsAndLodBlocksTheTerrainNormals)
{
  const vd3d::Trace trace = Draw();
  for (int32_t h : {1, 2, 3})
    EXPECT_GT(CountTexture(trace, pTextures[h]), 0u) << "the base layer's normal, gloss and glow maps: " << h;
  EXPECT_GT(CountTexture(trace, pTextures[4]), 0u) << "the sand's colour";
  // Checked first, since counting a null texture would say nothing about the LOD blocks.
  ASSERT_NE(pScene->GetNormalTexture().GetTexture(), nullptr);
  EXPECT_GT(CountTexture(trace, pScene->GetNormalTexture().GetTexture()), 0u) << "LOD blocks";
}

TEST_F(LayerDrawTest, IsoRenderAndTheSplatSwitchLeaveOnlyTheBasePass)
{
  // The first case shows that the sand is drawn at all, so the zeros after it mean something. The
  // second leaves the splat switch on, so the iso switch alone must drop the layer.
  struct Case { int32_t nIso, nSplats, nLayerDraws; } const kCases[] = {{0, 1, 1}, {1, 1, 0}, {0, 0, 0}};
  for (const Case& c : kCases) {
    vars.Set(Var::TerrainIsoRender, c.nIso);
    vars.Set(Var::RenderTerrainSplats, c.nSplats);
    EXPECT_EQ(LayerDraws(Draw()), c.nLayerDraws) << c.nIso << " " << c.nSplats;
  }
}

TEST_F(LayerDrawTest, DepthShadowPatchesDrawWithoutAPixelProgram)
{
  PatchView view;
  view.cameraPos = {100.0f, 100.0f, 80.0f};
  pScene->GetRenderer().CollectVisiblePatches(view, list);
  // Only the first case may go without the program; each of the others changes one of its three
  // conditions.
  UpdatePatchSlots(100.0f, 100.0f, *pTerrain);
  // Exponential maps and maps keeping their depths in the colour need the program.
  struct Case { int32_t nDisable; float fEsm; bool bColour, bUnbound; } const kCases[] = {
      {1, 0.0f, false, true}, {0, 0.0f, false, false}, {1, 80.0f, false, false}, {1, 0.0f, true, false}};
  for (const Case& c : kCases) {
    vars.Set(Var::DisableShadowPixelshader, c.nDisable);
    SetShadowPassWritesColour(c.bColour);
    const size_t uMark = pTracer->Text().size();
    pScene->GetRenderer().DrawShadowPatches(list, 1, 0.0f, 0.0f, c.fEsm);
    const vd3d::Trace trace = vd3d::Trace::Parse(pTracer->Text().substr(uMark));
    // The program bound when the first patch is drawn.
    std::string bound;
    // Keeps the last program set before the first draw. If none was set the string stays empty,
    // which counts as bound, so the first case passes only if the trace shows an explicit unbind,
    // written as "-".
    for (const vd3d::TraceRecord& r : trace.Records()) {
      if (r.call == "DrawIndexedPrimitive")
        break;
      if (r.call == "SetPixelShader" && !r.args.empty())
        bound = r.args[0];
    }
    const bool bUnbound = bound == "-";
    EXPECT_EQ(bUnbound, c.bUnbound) << c.nDisable << " " << c.fEsm << " " << c.bColour;
    EXPECT_FALSE(trace.Calls("DrawIndexedPrimitive").empty());
  }
  // The last case leaves this flag on and it is not part of the fixture, so it is put back for the
  // tests that follow.
  SetShadowPassWritesColour(false);
}

} // namespace
} // namespace Vistra
