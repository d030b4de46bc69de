// Far and LOD patches on the recorder with a baked texture and an
// occlusion map: they bind the baked colour instead of the base layer, the
// occlusion map adds its variant while it exists, and the resolution
// setting at 0 takes it away again.
#include <gtest/gtest.h>

#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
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

namespace Var = Pelgin::Var::vistra;

struct BakedDrawTest : ::testing::Test
{
  ::Vistra::Test::VarGuard vars;
  vd3d::TracingDevice* pTracer = nullptr;
  vd3d::IDirect3DTexture9* pBaked = nullptr;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;
  std::vector<TerrainPatchEntry> list;

  void SetUp() override
  {
    pTracer = TestTerrain::StartTracedTerrainDevice(block, shaders);
    pTracer->CreateTexture(8, 8, 1, 0, vd3d::D3DFMT_DXT1, vd3d::D3DPOOL_MANAGED, &pBaked, nullptr);
    pTerrain = ::Vistra::Test::MakeTerrain(257, 257, 1000);
    pScene = std::make_unique<TerrainScene>(*pTerrain);
  }
  void TearDown() override
  {
    pScene.reset();
    pBaked->Release();
    TestTerrain::StopTracedTerrainDevice(pTracer, shaders);
  }
  vd3d::Trace Draw()
  {
    PatchView view;
    view.cameraPos = {96.0f, 96.0f, 80.0f};
    pScene->GetRenderer().CollectVisiblePatches(view, list);
    UpdatePatchSlots(view.cameraPos.x, view.cameraPos.y, *pTerrain);
    const size_t uMark = pTracer->Text().size();
    pScene->GetRenderer().Render(list, {view.cameraPos, false}, 0);
    return vd3d::Trace::Parse(pTracer->Text().substr(uMark));
  }
  static size_t CountTexture(const vd3d::Trace& trace, vd3d::IDirect3DBaseTexture9* p)
  {
    const auto calls = trace.Calls("SetTexture");
    const std::string name = vd3d::TraceName(p);
    return size_t(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.args.size() > 1 && c.args[1] == name; }));
  }
};

TEST_F(BakedDrawTest, FarAndLodPatchesTakeTheBakedColourInsteadOfTheBaseLayer)
{
  // No splat range: every patch is baked, opaque.
  vars.Set(Var::BakedBlendStart, 0.0f);
  vars.Set(Var::BakedBlendEnd, 0.0f);
  const vd3d::Trace before = Draw();
  EXPECT_EQ(CountTexture(before, pBaked), 0u);
  EXPECT_GT(pScene->GetRenderer().GetCounter(TerrainRenderer::kBaked), 0);
  pScene->GetRenderer().SetBakedTexture(pBaked);
  const vd3d::Trace after = Draw();
  EXPECT_GT(CountTexture(after, pBaked), 0u);
  // Nothing was splatted, so nothing blends over it.
  const auto states = after.Calls("SetRenderState");
  EXPECT_EQ(std::count_if(states.begin(), states.end(),
                          [](auto& s) { return s.args.size() > 1 && s.args[0] == "ALPHABLENDENABLE" && s.args[1] == "1"; }),
            0);
}

TEST_F(BakedDrawTest, OcclusionMapAddsItsVariantWhileItExists)
{
  vars.Set(Var::TerrainAORes, 64);
  pScene->UpdateAOMap(false, Corvel::Box(), {});
  ASSERT_NE(pScene->GetRenderer().GetAOTexture(), nullptr);
  Shader* pWith = pScene->GetRenderer().GetTerrainShader(nullptr, 0, 4);
  ASSERT_NE(pWith, nullptr);
  EXPECT_NE(pWith->GetKey().MaterialBits & 0x20u, 0u);
  const vd3d::Trace trace = Draw();
  EXPECT_GT(CountTexture(trace, pScene->GetRenderer().GetAOTexture()), 0u);

  vars.Set(Var::TerrainAORes, 0);
  pScene->UpdateAOMap(false, Corvel::Box(), {});
  EXPECT_EQ(pScene->GetRenderer().GetAOTexture(), nullptr);
  Shader* pWithout = pScene->GetRenderer().GetTerrainShader(nullptr, 0, 4);
  ASSERT_NE(pWithout, nullptr);
  EXPECT_EQ(pWithout->GetKey().MaterialBits & 0x20u, 0u);
  EXPECT_NE(pWith, pWithout);
}

} // namespace
} // namespace Vistra
