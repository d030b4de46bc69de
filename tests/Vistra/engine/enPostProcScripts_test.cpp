// Post-processing predicates and register clears from scripts reaching a
// post-processing owner: kept while none is connected, handed over when one
// connects, and the clear taken once by its next run.
#include "Vistra/engine/enRendererLua.h"

#include <gtest/gtest.h>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "../postproc/ppTestFakes.h"
#include "common/testLuaRun.h"
#include "Vistra/postproc/ppStages.h"

namespace Vistra {
namespace {

using Vistra::Test::FakeScript;
using Vistra::Test::FakeShaders;
using Vistra::Test::FakeTargets;
using Vistra::Test::RecordingRunner;

// Runs script calls against a real PostProcess built on fake scripts, targets and shaders, and
// judges the outcome by the number of draws. The single stage draws only while the predicate
// "glow" is set, so a count of 0 or 1 shows whether a script's value reached the owner. The
// connection and the clear request live outside the fixture, so both are reset around each test.
struct PostProcScriptsTest : LuaStateTest
{
  FakeScript script;
  FakeTargets targets;
  FakeShaders shaders;
  PostProcSwitches switches;
  PostProcess pp{script, targets, shaders};

  void SetUp() override
  {
    LuaStateTest::SetUp();
    RegisterRendererFunctions(L);
    script.regs = {{{"name", "half"}, {"size", "0.5"}, {"format", "a8r8g8b8"}}};
    script.stages = {Vistra::Test::Stage("gated", "#screen", {"half"}, {{"shader", "pp_copy"}, {"predicates", "glow"}})};
    // The result is dropped on purpose: this takes away a clear request that an earlier test may
    // have left.
    TakePostProcClearRequest();
  }
  void TearDown() override
  {
    // pp is a member of the fixture, so the connection has to end before it is destroyed.
    DisconnectPostProcess();
    LuaStateTest::TearDown();
  }
  std::string Eval(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk.c_str(), ", "); }
  size_t Draws()
  {
    RecordingRunner runner;
    pp.Run(1, runner, switches, {{0, 0, 1280, 720}});
    return runner.Draws().size();
  }
};

TEST_F(PostProcScriptsTest, PredicatesSetBeforeTheOwnerReachIt)
{
  Run("SetPostProcPredicate('glow', true)");
  pp.Rebuild(switches);
  EXPECT_EQ(Draws(), 0u) << "not connected yet";
  ConnectPostProcess(pp);
  EXPECT_TRUE(pp.GetPredicate("glow"));
  EXPECT_EQ(Draws(), 1u);
  Run("SetPostProcPredicate('glow', false)");
  EXPECT_EQ(Draws(), 0u);
  EXPECT_EQ(Eval("return GetPostProcPredicate('glow')"), "false");
  // Set on the owner directly, so the scripts' own value stays false and the two answers can be
  // told apart.
  pp.SetPredicate("glow", true);
  EXPECT_EQ(Eval("return GetPostProcPredicate('glow')"), "true") << "answered by the owner";
  DisconnectPostProcess();
  EXPECT_EQ(Eval("return GetPostProcPredicate('glow')"), "false") << "the scripts' own value again";
}

TEST_F(PostProcScriptsTest, RegisterClearIsTakenOnce)
{
  ConnectPostProcess(pp);
  EXPECT_FALSE(TakePostProcClearRequest());
  // Two calls before one take still count as a single request.
  Run("ClearPostprocRegisters() ClearPostprocRegisters()");
  EXPECT_TRUE(TakePostProcClearRequest());
  EXPECT_FALSE(TakePostProcClearRequest());
}

} // namespace
} // namespace Vistra
