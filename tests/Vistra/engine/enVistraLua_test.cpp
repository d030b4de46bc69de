// The `vistra` script table over a null adapter: the mode list and its
// minimum, argument counts, the video-mode request, hardware information and
// the per-tick configuration check with and without a terrain renderer.
#include "Vistra/engine/enVistraLua.h"

#include <gtest/gtest.h>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "common/testLuaRun.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdConfig.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/engine/enVideoMode.h"
#include "Vistra/render/reDeviceInfo.h"

namespace Vistra {
namespace {

namespace V = Pelgin::Var::vistra;

// Stands in for the terrain renderer and only counts calls, so a test can tell a rebuild that ran
// once from one that was skipped or repeated. ApplyRenderConfig takes it by pointer; passing null
// instead plays the case where no terrain exists yet.
struct CountingTerrain final : ITerrainConfigTarget
{
  int32_t nBaked = 0, nLod = 0;
  void RequestBakedRebuild() override { ++nBaked; }
  void RebuildLodPatches() override { ++nLod; }
};

// Gives each test a Lua state holding the `vistra` table, with both adapter makers building null
// adapters from the same config. The makers, the device information and the video-mode request
// live outside the fixture, so they are reset on both sides of a test.
struct VistraLuaTest : LuaStateTest
{
  vd3d::DeviceConfig config;

  void SetUp() override
  {
    LuaStateTest::SetUp();
    config.modes = {{640, 480, 60, vd3d::D3DFMT_X8R8G8B8},
                    {1024, 768, 60, vd3d::D3DFMT_X8R8G8B8},
                    {1920, 1080, 75, vd3d::D3DFMT_X8R8G8B8}};
    // The lambda captures the fixture and reads config when it is called, not here, so the fixture
    // must outlive the maker.
    SetVistraAdapterMaker([this] { return vd3d::Direct3DCreate9Null(config); });
    DeviceInfo::Reset();
    DeviceInfo::SetAdapterMaker([this] { return vd3d::Direct3DCreate9Null(config); });
    ResetVideoModeRequest();
    RegisterVistraTable(L);
  }
  void TearDown() override
  {
    // Empty makers replace the lambdas that hold this fixture; left in place they would point at a
    // destroyed object in the next test.
    SetVistraAdapterMaker({});
    DeviceInfo::SetAdapterMaker({});
    DeviceInfo::Reset();
    ResetVideoModeRequest();
    LuaStateTest::TearDown();
  }
  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk); }
  std::string FirstConsoleLine()
  {
    std::vector<Pelgin::ConsoleLine> lines = Console();
    return lines.empty() ? std::string() : lines[0].text;
  }
};

TEST_F(VistraLuaTest, VideoModesHonourTheMinimum)
{
  // Flattens the returned table into one string in ipairs order, so a single comparison checks
  // content, order and count. Each entry ends with a space, the last one too.
  const char* pList = "local t = vistra.GetVideoModes(%d, %d) local s = '' "
                      "for i, m in ipairs(t) do s = s .. m.Width .. 'x' .. m.Height .. '@' .. m.RefreshRate .. ' ' end "
                      "return s";
  auto list = [&](int w, int h) {
    char chunk[512];
    snprintf(chunk, sizeof chunk, pList, w, h);
    return Eval(chunk);
  };
  EXPECT_EQ(list(0, 0), "640x480@60 1024x768@60 1920x1080@75 ");
  // Both minimums must hold and are inclusive: 1024x768 passes 1024 by 700, but fails 1024 by 1000
  // below because 768 is under 1000.
  EXPECT_EQ(list(1024, 700), "1024x768@60 1920x1080@75 ");
  EXPECT_EQ(list(1024, 1000), "1920x1080@75 ");
  EXPECT_EQ(list(4000, 0), "");
}

TEST_F(VistraLuaTest, WrongArgumentCountsAreReportedByName)
{
  struct
  {
    const char* pCall;
    const char* pLine;
  } cases[] = {
      {"return vistra.ReloadShader('a', 'b')", "Vistra::l_ReloadShader: Invalid number of arguments - 1 expected, got 2"},
      {"return vistra.ChangeVideoMode(800, 600)",
       "Vistra::l_ChangeVideoMode: Invalid number of arguments - 5 expected, got 2"},
  };
  for (auto c : cases) {
    // Drops lines left by earlier calls, so the first line read below belongs to this case.
    Console();
    EXPECT_EQ(Eval(c.pCall), "nil") << c.pCall;
    EXPECT_NE(FirstConsoleLine().find(c.pLine), std::string::npos) << c.pCall;
  }
  EXPECT_EQ(Eval("return vistra.VideoModeChangeStatus()"), "0") << "no request was made";
}

TEST_F(VistraLuaTest, ChangeVideoModeLeavesOneRequest)
{
  EXPECT_EQ(Eval("vistra.ChangeVideoMode(800, 600, 60, false, true) return vistra.VideoModeChangeStatus()"), "1");
  // The flags start as the opposite of what is expected, so an output left unwritten fails the
  // checks.
  int32_t w = 0, h = 0, hz = 0;
  bool bFull = true, bVSync = false;
  ASSERT_TRUE(GetRequestedVideoMode(w, h, hz, bFull, bVSync));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(hz, 60);
  EXPECT_FALSE(bFull);
  EXPECT_TRUE(bVSync);
}

TEST_F(VistraLuaTest, HardwareInfoAsksVideoMemoryOnlyWhenDetailed)
{
  EXPECT_EQ(Eval("local t = vistra.GetHardwareInfo(false) return t.videomem, t.desktop_x > 0, type(t.cpuName)"),
            "0|true|string");
  EXPECT_EQ(Eval("return vistra.GetHardwareInfo(true).videomem"), "512");
}

TEST_F(VistraLuaTest, ReloadWaitsForATerrainRenderer)
{
  // Clears change marks left by variable setup or other tests, so the rebuilds counted below come
  // from Reload alone.
  V::UseBakedTerrain.changed.store(0);
  V::UseTerrainLOD.changed.store(0);
  Run("vistra.Reload()");
  EXPECT_TRUE(IsRenderReloadRequested());
  // Without a terrain the reload request is still consumed, while the two rebuilds it caused wait
  // for the first call that has one.
  ApplyRenderConfig(nullptr);
  EXPECT_FALSE(IsRenderReloadRequested());
  ApplyRenderConfig(nullptr); // still no terrain: the work stays pending
  CountingTerrain terrain;
  ApplyRenderConfig(&terrain);
  EXPECT_EQ(terrain.nBaked, 1);
  EXPECT_EQ(terrain.nLod, 1);
  ApplyRenderConfig(&terrain);
  EXPECT_EQ(terrain.nBaked, 1) << "done once";
  EXPECT_EQ(terrain.nLod, 1);
}

TEST_F(VistraLuaTest, WireframeSetsTheFillMode)
{
  V::Wireframe.Set(1);
  // The variable takes effect only when the configuration is applied; 2 and 3 are Direct3D's
  // wireframe and solid fill modes.
  ApplyRenderConfig(nullptr);
  EXPECT_EQ(GetRenderFillMode(), 2);
  V::Wireframe.Set(0);
  ApplyRenderConfig(nullptr);
  EXPECT_EQ(GetRenderFillMode(), 3);
}

} // namespace
} // namespace Vistra
