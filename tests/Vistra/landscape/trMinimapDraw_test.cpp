// The minimap's layer redraw and item passes on the recorder: the scissored
// clear and blend of the stale area, one batch of marker squares, the
// states put back, and the passes of an item.
#include "Vistra/landscape/trMinimapDraw.h"

#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reStandardParams.h"
#include "common/testBootShaders.h"
#include "common/testMinimapWorld.h"
#include "common/testTerrainGrid.h"
#include "tests/Vistra/render/reTracedBackend.h"

namespace Vistra::Minimap {
namespace {

namespace Var = Pelgin::Var::vistra;

// Runs the minimap renderer on a recording device, so the tests can read the device calls back as
// text. The world is 6400 units wide and the layer 64 texels, which makes 100 units per texel.
struct MinimapDrawTest : ::testing::Test
{
  ::Vistra::Test::VarGuard vars;
  vd3d::DeviceConfig config;
  vd3d::TracingDevice* pTracer = nullptr;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  TestMinimap::FakeWorld world;
  // The renderer is built on this layer and draws from it later, so the layer has to outlive it.
  // The order of the members and TearDown both see to that.
  ObjectLayer layer;
  std::unique_ptr<Renderer> pRenderer;

  void SetUp() override
  {
    RenderDevice::ClearResourceFailure();
    // The backend has to be in place before the device starts up; it also fills in pTracer.
    RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
    // Effects, their shared parameters and the shader cache are process-wide settings. They need
    // the finished device and must be set before the renderer initialises.
    Shader::SetEffectDevice(RenderDevice::GetDevice());
    Shader::SetStandardParamsBlock(&block);
    SetShaderCache(&shaders);
    world.mapBox = Corvel::Box({0, 0}, {6400, 6400});
    pRenderer = std::make_unique<Renderer>(layer);
    ASSERT_TRUE(pRenderer->Init(*pDevice, 64));
  }
  void TearDown() override
  {
    // What was made on the device goes first, then the shared pointers are cleared, and the device
    // itself goes last.
    pRenderer.reset();
    shaders.m_Shaders.clear();
    SetShaderCache(nullptr);
    Shader::SetStandardParamsBlock(nullptr);
    Shader::SetEffectDevice(nullptr);
    pDevice.reset();
    RenderDevice::SetBackend({});
  }
  // Parses only the calls recorded after uMark, a text length noted just before the step under
  // test.
  vd3d::Trace Since(size_t uMark) { return vd3d::Trace::Parse(pTracer->Text().substr(uMark)); }
};

TEST_F(MinimapDrawTest, TheLayerRedrawsOnlyItsStaleAreaAndPutsTheStatesBack)
{
  world.objects = {TestMinimap::Object(1000, 1000, 1), TestMinimap::Object(1100, 1100, 5)};
  // The box passed here is much smaller than the area redrawn: 900 to 1200 grows to 0 to 3200,
  // which the scissor check below shows as 32 texels.
  layer.UpdateObjects(world, Corvel::Box({900, 900}, {1200, 1200}));
  const size_t uMark = pTracer->Text().size();
  pRenderer->RenderLayer(world.GetMapBox(), 0, nullptr);
  const vd3d::Trace trace = Since(uMark);
  const auto scissor = trace.Calls("SetScissorRect");
  ASSERT_EQ(scissor.size(), 1u);
  // (0, 0)-(3200, 3200) at 64 texels per 6400 units.
  EXPECT_EQ(scissor[0].args[0], "0,0,32,32");
  const auto draws = trace.Calls("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u) << "one batch";
  EXPECT_EQ(draws[0].args[1], "4") << "two squares of two triangles";
  EXPECT_NE(trace.Calls("Clear").size(), 0u);
  std::string maxOp, lastScissor;
  // Keeps the first value set for the alpha operation and the last one for the scissor test: how
  // the drawing began and how the device was left.
  for (const auto& r : trace.Calls("SetRenderState")) {
    if (r.args.size() < 2)
      continue;
    if (r.args[0] == "BLENDOPALPHA" && maxOp.empty())
      maxOp = r.args[1];
    if (r.args[0] == "SCISSORTESTENABLE")
      lastScissor = r.args[1];
  }
  EXPECT_EQ(maxOp, "MAX") << "the alpha keeps the first opaque marker";
  EXPECT_EQ(lastScissor, "0") << "the scissor is put back";
  // Drawing uses up both the stale area and the markers gathered for it, which is why the second
  // call below has nothing to do.
  EXPECT_TRUE(layer.GetRefresh().IsEmpty());
  EXPECT_TRUE(layer.Markers().empty());
  // Nothing stale: nothing drawn.
  const size_t uAgain = pTracer->Text().size();
  pRenderer->RenderLayer(world.GetMapBox(), 0, nullptr);
  EXPECT_TRUE(Since(uAgain).Calls("DrawPrimitiveUP").empty());
}

// The held prefab's footprint is drawn over the markers; where it stood is
// redrawn once it moves or goes.
TEST_F(MinimapDrawTest, AHeldPrefabFootprintIsDrawnAndErasedWhereItStood)
{
  Corvel::Box box;
  // Asked before the footprint exists, so its appearance still counts as a change at the next
  // query.
  ASSERT_TRUE(layer.GetRefreshBox(world, true, 0, box)) << "the first query: the whole map";
  world.bFootprint = true;
  const Corvel::Point square[4] = {{1000, 1000}, {1600, 1000}, {1600, 1600}, {1000, 1600}};
  std::copy(square, square + 4, world.footprint);
  layer.UpdateObjects(world, box);
  size_t uMark = pTracer->Text().size();
  pRenderer->RenderLayer(world.GetMapBox(), 0, nullptr);
  auto draws = Since(uMark).Calls("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u) << "no markers: the footprint alone";
  EXPECT_EQ(draws[0].args[1], "2");
  // Unmoved: nothing is stale.
  ASSERT_TRUE(layer.GetRefreshBox(world, true, 0, box)) << "it appeared since the last query";
  EXPECT_FALSE(layer.GetRefreshBox(world, true, 0, box));
  // Moved: both places; dropped: the last place.
  for (Corvel::Point& p : world.footprint)
    p.x += 3000;
  // The stale box joins the old place, x 1000 to 1600, with the new one, 4000 to 4600. The query
  // also remembers the new place, so after the drop only that one is stale.
  ASSERT_TRUE(layer.GetRefreshBox(world, true, 0, box));
  EXPECT_EQ(box.min.x, 1000);
  EXPECT_EQ(box.max.x, 4600);
  world.bFootprint = false;
  ASSERT_TRUE(layer.GetRefreshBox(world, true, 0, box));
  EXPECT_EQ(box.min.x, 4000);
  EXPECT_EQ(box.max.x, 4600);
  layer.UpdateObjects(world, box);
  uMark = pTracer->Text().size();
  pRenderer->RenderLayer(world.GetMapBox(), 0, nullptr);
  EXPECT_TRUE(Since(uMark).Calls("DrawPrimitiveUP").empty()) << "erased, not drawn";
  // The clear alone wipes the old outline.
  EXPECT_NE(Since(uMark).Calls("Clear").size(), 0u);
}

TEST_F(MinimapDrawTest, AnItemDrawsTerrainObjectsAndCamera)
{
  ItemInputs in;
  vd3d::IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(RenderDevice::GetDevice()->CreateTexture(4, 4, 1, 0, vd3d::D3DFMT_A8R8G8B8, vd3d::D3DPOOL_MANAGED, &pTexture,
                                                     nullptr),
            vd3d::S_OK);
  // One small texture serves as both inputs, since only the calls are checked and not the picture.
  in.pTerrain = in.pNormalMap = pTexture;
  in.nMapWidth = 6400;
  in.bCamera = true;
  // Taken as ax + by + cz + d = 0, these are the lines x = 10, x = 20, y = 40 and y = 30, which
  // enclose a proper area for the camera marker.
  const Corvel::PlaneF planes[4] = {{1, 0, 0, -10}, {1, 0, 0, -20}, {0, 1, 0, -40}, {0, 1, 0, -30}};
  std::copy(planes, planes + 4, in.planes);
  pRenderer->SetDrawParams(Corvel::Box({8, 8}, {56, 56}), Corvel::Box({0, 0}, {64, 64}), 30.0f);
  const size_t uMark = pTracer->Text().size();
  pRenderer->DrawTerrain(in);
  pRenderer->DrawOverlays(in);
  const vd3d::Trace trace = Since(uMark);
  EXPECT_EQ(trace.Calls("DrawPrimitiveUP").size(), 2u) << "terrain and object layer";
  EXPECT_EQ(trace.Calls("DrawIndexedPrimitiveUP").size(), 1u) << "the camera marker";
  // With the setting off and a rectangle of no size, the overlay pass is left with nothing to
  // draw.
  vars.Set(Var::RenderMinimapCameraFrustum, 0);
  const size_t uNext = pTracer->Text().size();
  pRenderer->SetDrawParams(Corvel::Box({8, 8}, {8, 8}), Corvel::Box({0, 0}, {64, 64}), 0.0f);
  pRenderer->DrawOverlays(in);
  EXPECT_TRUE(Since(uNext).Calls("DrawPrimitiveUP").empty()) << "an empty rectangle draws nothing";
  // The test owns this reference and gives it back before TearDown destroys the device.
  pTexture->Release();
}

} // namespace
} // namespace Vistra::Minimap
