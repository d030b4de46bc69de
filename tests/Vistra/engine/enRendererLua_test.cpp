// The renderer's general script functions over an engine without drawing
// and a render device on the recorder: the frame hold, anti-aliasing
// answers, predicates and the resource-failure flag.
#include "Vistra/engine/enRendererLua.h"

#include <gtest/gtest.h>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "common/testLuaRun.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "tests/Vistra/render/reTracedBackend.h"

namespace Vistra {
namespace {

// Script chunks drive the renderer's script functions, and their results are compared as text:
// Eval joins a chunk's return values with '|', and Hold prints the engine's frame hold as
// hold/skip/until. The fixture builds an Engine on a host whose clock stands at 5000 and then
// registers the functions in the Lua state. The hold belongs to that engine, while the failure
// flag, the device backend and the predicate hooks are shared by the whole process, so the fixture
// or the test has to put them back.
struct ClockHost final : IRenderHost
{
  int32_t nGameTime = 5000;
  void PostScriptEvent(const char*) override {}
  int32_t GetGameTime() const override { return nGameTime; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  bool IsMinimized() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
};

struct RendererLuaTest : LuaStateTest
{
  // The engine is given this member's address. Being declared before pEngine, the host is also
  // destroyed after it.
  ClockHost host;
  std::unique_ptr<Engine> pEngine;

  void SetUp() override
  {
    LuaStateTest::SetUp();
    pEngine = std::make_unique<Engine>(&host, false);
    RegisterRendererFunctions(L);
    RenderDevice::ClearResourceFailure();
  }
  void TearDown() override
  {
    pEngine.reset();
    // The predicate test's hooks capture a local map by reference, so they are dropped before
    // another test's scripts could call them.
    SetPostProcScriptHooks({});
    RenderDevice::ClearResourceFailure();
    LuaStateTest::TearDown();
  }
  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk); }
  std::string Hold() const
  {
    const FrameHold h = pEngine->GetFrameHold().Get();
    return std::to_string(h.bHold) + "/" + std::to_string(h.nSkip) + "/" + std::to_string(h.nHoldUntil);
  }
};

TEST_F(RendererLuaTest, SkipFramesOnlyRaisesAHold)
{
  // The steps run in order on one engine, so each row starts from the hold the row before left: 2
  // after 5 changes nothing, 7 raises it.
  struct
  {
    const char* pCall;
    const char* pHold;
  } steps[] = {
      {"CancelRenderingSkipFrames(0)", "0/0/0"},
      {"CancelRenderingSkipFrames(-3)", "0/0/0"},
      {"CancelRenderingSkipFrames()", "0/0/0"},
      {"CancelRenderingSkipFrames(5)", "1/5/0"},
      {"CancelRenderingSkipFrames(2)", "1/5/0"},
      {"CancelRenderingSkipFrames(7)", "1/7/0"},
      {"ResumeRendering()", "0/0/0"},
  };
  for (auto s : steps) {
    Run(s.pCall);
    EXPECT_EQ(Hold(), s.pHold) << s.pCall;
  }
}

TEST_F(RendererLuaTest, CancelRenderingHoldsFromTheGameTime)
{
  Run("CancelRendering()");
  EXPECT_EQ(Hold(), "1/0/5000") << "held until the game time has passed now";
  // 5000 on the clock plus 250 gives 5250. The next call brings it back to 5000, so a later time
  // replaces the earlier one, unlike the skip count.
  Run("CancelRendering(250)");
  EXPECT_EQ(Hold(), "1/0/5250");
  Run("CancelRendering('soon')"); // unreadable: the default 0
  EXPECT_EQ(Hold(), "1/0/5000");
}

TEST_F(RendererLuaTest, AntialiasingModesOnADevice)
{
  vd3d::TracingDevice* pTracer = nullptr;
  vd3d::DeviceConfig config;
  RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
  auto pDevice = std::make_unique<RenderDevice>();
  ASSERT_TRUE(pDevice->Init(320, 240, pDevice.get(), 0x8, 60));
  EXPECT_EQ(Eval("return GetNumAntialiasingModes()"), "4");
  // With 4 modes, index 4 is the first past the end and -1 lies before the start. A missing
  // argument is refused too and not read as mode 0.
  EXPECT_EQ(Eval("return IsAntialiasingModeSupported(4), IsAntialiasingModeSupported(-1), "
                 "IsAntialiasingModeSupported(0), IsAntialiasingModeSupported()"),
            "false|false|true|false");
  EXPECT_EQ(Eval("local a, b, c = GetRenderStatistics() return a + b + c"), "0") << "no frame in the period";
  pDevice.reset();
  RenderDevice::SetBackend({});
  EXPECT_EQ(Eval("return IsAntialiasingModeSupported(0)"), "true") << "even without a device";
}

TEST_F(RendererLuaTest, PredicatesReachTheirOwnerOnceInstalled)
{
  EXPECT_EQ(Eval("SetPostProcPredicate('blur', true) return GetPostProcPredicate('blur'), "
                 "GetPostProcPredicate('grade')"),
            "true|false");
  std::map<std::string, bool> owner;
  PostProcScriptHooks hooks;
  hooks.setPredicate = [&](const std::string& name, bool bOn) { owner[name] = bOn; };
  // operator[] adds an unknown name as false, so asking for one that was never set is harmless
  // here.
  hooks.getPredicate = [&](const std::string& name) { return owner[name]; };
  SetPostProcScriptHooks(hooks);
  EXPECT_TRUE(owner["blur"]) << "what scripts set before is handed over";
  Run("SetPostProcPredicate('blur', false)");
  EXPECT_FALSE(owner["blur"]);
  // Clears out older console lines, so that lines[0] below comes from the call with two arguments.
  Console();
  EXPECT_EQ(Eval("return GetPostProcPredicate('a', 'b')"), "nil");
  std::vector<Pelgin::ConsoleLine> lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].text.find("Vistra::l_GetPostProcPredicate: Invalid number of arguments - 1 expected, got 2"),
            std::string::npos)
      << lines[0].text;
}

TEST_F(RendererLuaTest, ResourceFailureAndSwitches)
{
  RenderDevice::SetResourceFailure();
  EXPECT_EQ(Eval("local a = DoResourceFailed() ClearResourceFailureStatus() return a, DoResourceFailed()"),
            "true|false");
  Run("ForceRunUnfocused(1)");
  EXPECT_TRUE(IsRunUnfocusedForced());
  // A missing argument counts as off, which also leaves the switch off for later tests.
  Run("ForceRunUnfocused()");
  EXPECT_FALSE(IsRunUnfocusedForced());
  Run("ClearPostprocRegisters()");
  // Taking the request consumes it, so one script call leads to one clear.
  EXPECT_TRUE(TakePostProcClearRequest());
  EXPECT_FALSE(TakePostProcClearRequest());
}

} // namespace
} // namespace Vistra
