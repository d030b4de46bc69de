// Drawing a view's patches on the recorder: which patches draw in which
// pass, and how stream 1 is bound.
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

// Compares the patches collected for a view with the draw calls they turn into, with baked terrain
// off and on. Draw fills the shared list, assigns the patch slots, renders and returns only that
// render's calls; the tests then count entries in the same list and expect matching numbers of
// strips and triangle lists. The list and the slots must therefore still be those of the last Draw
// when a test counts them.
struct TerrainDrawTest : ::testing::Test
{
  ::Vistra::Test::VarGuard vars;
  vd3d::TracingDevice* pTracer = nullptr;
  StandardParams block;
  TestTerrain::TerrainShaders shaders;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;
  std::vector<TerrainPatchEntry> list;

  void SetUp() override
  {
    pTracer = TestTerrain::StartTracedTerrainDevice(block, shaders);
    // 16 x 16 patches with a hill in the middle.
    pTerrain = ::Vistra::Test::MakeTerrain(257, 257, 1000);
    ::Vistra::Test::SetHeights(*pTerrain, 100, 100, 150, 150, 4000);
    pScene = std::make_unique<TerrainScene>(*pTerrain);
  }
  void TearDown() override
  {
    // The scene was built while the device was running and is destroyed before the device is
    // stopped.
    pScene.reset();
    TestTerrain::StopTracedTerrainDevice(pTracer, shaders);
  }
  // Collects and draws the main view from a camera over (x, y).
  vd3d::Trace Draw(float x, float y)
  {
    PatchView view;
    view.cameraPos = {x, y, 80.0f};
    pScene->GetRenderer().CollectVisiblePatches(view, list);
    UpdatePatchSlots(x, y, *pTerrain);
    // Marks the end of the text recorded so far, so that calls made while filling the slots are
    // not counted as drawing.
    const size_t uMark = pTracer->Text().size();
    pScene->GetRenderer().Render(list, {view.cameraPos, false}, 0);
    return vd3d::Trace::Parse(pTracer->Text().substr(uMark));
  }
  size_t Count(const std::vector<vd3d::TraceRecord>& r, const char* pPrimitive)
  {
    return size_t(std::count_if(r.begin(), r.end(), [&](auto& d) { return !d.args.empty() && d.args[0] == pPrimitive; }));
  }
};

TEST_F(TerrainDrawTest, WithoutBakedTerrainEveryVisibleBasePatchDrawsAndNoLodEntry)
{
  vars.Set(Var::UseBakedTerrain, 0);
  // 384 m is 8 × 48 m, the middle of the 16-patch map, so patches lie on every side of the camera.
  const vd3d::Trace trace = Draw(384.0f, 384.0f);
  // A base patch counts only if it is visible and holds a slot buffer, the one bound to stream 1
  // for its draw.
  const size_t uVisibleBase = size_t(std::count_if(list.begin(), list.end(), [](auto& e) {
    return (e.uFlags & TerrainPatchEntry::kVisible) && e.nLodSize == 1 && GetPatchSlotBuffer(e.nColumn, e.nRow);
  }));
  const size_t uLod = size_t(std::count_if(list.begin(), list.end(), [](auto& e) { return e.nLodSize > 1; }));
  EXPECT_GT(uLod, 0u);   // far LOD entries exist but are not drawn
  // Keeps the equalities below from passing on an empty or nearly empty view; the map has 16 × 16
  // = 256 base patches.
  EXPECT_GT(uVisibleBase, 100u);
  const auto draws = trace.Calls("DrawIndexedPrimitive");
  EXPECT_EQ(draws.size(), uVisibleBase);
  EXPECT_EQ(Count(draws, "TRIANGLELIST"), 0u);
  // Stream 1 is rebound per patch, at byte offset 0 of its slot, never instanced.
  const auto streams = trace.Calls("SetStreamSource");
  const size_t uStream1 = size_t(std::count_if(streams.begin(), streams.end(), [](auto& s) {
    return s.args.size() >= 3 && s.args[0] == "1" && s.args[2] == "0";
  }));
  EXPECT_EQ(uStream1, uVisibleBase);
  EXPECT_TRUE(trace.Calls("SetStreamSourceFreq").empty());
}

TEST_F(TerrainDrawTest, BakedTerrainDrawsFarPatchesAndLodBlocks)
{
  const vd3d::Trace trace = Draw(384.0f, 384.0f);
  const auto draws = trace.Calls("DrawIndexedPrimitive");
  // Unlike the count in the test above, this one takes only visible entries, because each of them
  // must now give exactly one triangle list.
  const size_t uLod = size_t(std::count_if(list.begin(), list.end(), [](auto& e) {
    return (e.uFlags & TerrainPatchEntry::kVisible) && e.nLodSize > 1;
  }));
  EXPECT_EQ(Count(draws, "TRIANGLELIST"), uLod);
  EXPECT_GT(Count(draws, "TRIANGLESTRIP"), 0u);
  char text[1024];
  vars.Set(Var::StatsTerrain, 1);
  // Stops the test here if nothing was printed, as the buffer is uninitialised and is read as a
  // string next.
  ASSERT_GT(pScene->GetRenderer().PrintStats(0.0f, 1, 2, text, sizeof(text)), 0u);
  EXPECT_NE(std::string(text).find("LOD patches 2:"), std::string::npos) << text;
}

} // namespace
} // namespace Vistra
