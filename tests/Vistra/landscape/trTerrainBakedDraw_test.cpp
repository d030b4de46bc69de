// Far and LOD patches on the recorder with a baked texture and an
// occlusion map: they bind the baked colour instead of the base layer, the
// occlusion map adds its variant while it exists, only to the patches it
// holds occlusion for, and the resolution setting at 0 takes it away again;
// a patch fading in over the splatted ones is clipped where it adds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"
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
  // One object's spot on patch (1, 1), near the camera.
  AOOccluderQuery OneObject()
  {
    return [](const Corvel::Box& box, std::vector<AOOccluder>& out) {
      const AOOccluder o{7200, 7200, -300, -300, 300, 300};
      if (o.x >= box.min.x && o.x <= box.max.x && o.y >= box.min.y && o.y <= box.max.y)
        out.push_back(o);
    };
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
  pScene->UpdateAOMap(false, Corvel::Box(), OneObject());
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

// With the view and projection at identity the clip plane is the ground's
// own: the camera's side (before the fade starts) is cut, and a point past
// the fade's end along the plane's normal is kept. The water's reflection
// keeps its own plane.
TEST_F(BakedDrawTest, AFadingPatchIsClippedBeforeTheFadeStartsInTheMainViewOnly)
{
  vars.Set(Var::BakedBlendStart, 100.0f);
  vars.Set(Var::BakedBlendEnd, 150.0f);
  pScene->GetRenderer().SetBakedTexture(pBaked);
  block.SetMatrix(kMatView, Corvel::Mat4Identity());
  block.SetMatrix(kMatProjection, Corvel::Mat4Identity());
  const vd3d::Trace trace = Draw();
  size_t uClipped = 0;
  for (size_t n = 0; n < trace.Draws().size(); ++n) {
    const auto state = trace.StateAt(n);
    const auto it = state.find("clip");
    if (it == state.end())
      continue;
    ++uClipped;
    float p[4] = {};
    ASSERT_EQ(std::sscanf(it->second.c_str(), "(%f,%f,%f,%f)", &p[0], &p[1], &p[2], &p[3]), 4) << it->second;
    const float fLength = std::hypot(p[0], p[1]);
    ASSERT_GT(fLength, 0.5f);
    const float fCut = -(p[3] + p[0] * 96.0f + p[1] * 96.0f) / fLength; // how far from the camera the plane lies
    EXPECT_GT(fCut, 0.0f);
    EXPECT_LE(fCut, 99.0f) << "nothing within the fade is cut";
    EXPECT_NEAR(p[2], 0.0f, 1e-5f);
  }
  EXPECT_GT(uClipped, 0u);
  const auto clipStates = trace.Calls("SetRenderState");
  auto last = std::find_if(clipStates.rbegin(), clipStates.rend(),
                           [](auto& c) { return !c.args.empty() && c.args[0] == "CLIPPLANEENABLE"; });
  ASSERT_NE(last, clipStates.rend());
  EXPECT_EQ(last->args[1], "0x0") << "the clip ends with the baked patches";

  const float water[4] = {0.0f, 0.0f, 1.0f, -5.0f};
  pTracer->SetClipPlane(0, water);
  pTracer->SetRenderState(vd3d::D3DRS_CLIPPLANEENABLE, 1);
  const size_t uMark = pTracer->Text().size();
  pScene->GetRenderer().Render(list, {{96.0f, 96.0f, -80.0f}, true}, 0);
  const vd3d::Trace mirrored = vd3d::Trace::Parse(pTracer->Text().substr(uMark));
  EXPECT_FALSE(mirrored.Draws().empty());
  for (const auto& c : mirrored.Calls("SetRenderState"))
    EXPECT_NE(c.args[0], "CLIPPLANEENABLE");
  pTracer->SetRenderState(vd3d::D3DRS_CLIPPLANEENABLE, 0);

  // A fade of no width (or a falling one) lays the baked colour down whole
  // from the first patch on: nothing may be cut.
  vars.Set(Var::BakedBlendEnd, 100.0f);
  const vd3d::Trace sharp = Draw();
  for (size_t n = 0; n < sharp.Draws().size(); ++n)
    EXPECT_EQ(sharp.StateAt(n).count("clip"), 0u) << n;
}

// Past the fade's end the baked patch covers a splatted one whole: the
// splatted base leaves out its rows lying wholly beyond, its strip cut at
// row boundaries. Nothing is cut where nothing would cover them: without
// the baked pass, with a fade that does not rise, or without baked terrain.
TEST_F(BakedDrawTest, ASplattedPatchLeavesOutTheRowsTheBakedOneCoversWhole)
{
  vars.Set(Var::BakedBlendStart, 100.0f);
  vars.Set(Var::BakedBlendEnd, 150.0f);
  pScene->GetRenderer().SetBakedTexture(pBaked);
  // (start index, triangles) of the strip draws that are not whole.
  auto cutStrips = [&] {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& d : Draw().Calls("DrawIndexedPrimitive"))
      if (d.args.size() >= 6 && d.args[0] == "TRIANGLESTRIP" && std::stoul(d.args[5]) != kPatchStripIndices - 2)
        out.emplace_back(uint32_t(std::stoul(d.args[4])), uint32_t(std::stoul(d.args[5])));
    return out;
  };
  const auto cut = cutStrips();
  EXPECT_FALSE(cut.empty());
  for (const auto& [uStart, uTriangles] : cut) {
    EXPECT_EQ(uStart % 36, 0u);
    EXPECT_EQ((uTriangles + 4) % 36, 0u);
    // A patch splatted at all (nearer than 150 m) keeps at least its nearest row.
    EXPECT_GE(uTriangles, 32u);
  }
  vars.Set(Var::RenderTerrainBaked, 0);
  EXPECT_TRUE(cutStrips().empty());
  vars.Set(Var::RenderTerrainBaked, 1);
  vars.Set(Var::BakedBlendEnd, 100.0f);
  EXPECT_TRUE(cutStrips().empty());
  vars.Set(Var::BakedBlendEnd, 150.0f);
  vars.Set(Var::UseBakedTerrain, 0);
  EXPECT_TRUE(cutStrips().empty());
}

// A map that holds nothing is read by no patch; an object's spot brings
// the occlusion variant back to the patches around it (which boxes the
// map reaches is AOMapTest's).
TEST_F(BakedDrawTest, OcclusionIsReadOnlyByThePatchesItReaches)
{
  vars.Set(Var::BakedBlendStart, 0.0f);
  vars.Set(Var::BakedBlendEnd, 0.0f);
  pScene->GetRenderer().SetBakedTexture(pBaked);
  vars.Set(Var::TerrainAORes, 1024);
  pScene->UpdateAOMap(false, Corvel::Box(), {});
  vd3d::IDirect3DTexture9* pAO = pScene->GetRenderer().GetAOTexture();
  ASSERT_NE(pAO, nullptr);
  const vd3d::Trace bare = Draw();
  EXPECT_GT(bare.Calls("DrawIndexedPrimitive").size(), 9u);
  EXPECT_EQ(CountTexture(bare, pAO), 0u) << "a map that holds nothing darkens nothing";

  pScene->UpdateAOMap(true, Corvel::Box({6900, 6900, 0}, {7500, 7500, 0}), OneObject());
  const vd3d::Trace near = Draw();
  EXPECT_GT(CountTexture(near, pAO), 0u);
  EXPECT_EQ(near.Calls("DrawIndexedPrimitive").size(), bare.Calls("DrawIndexedPrimitive").size());
}

} // namespace
} // namespace Vistra
