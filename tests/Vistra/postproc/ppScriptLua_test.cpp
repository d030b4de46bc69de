// Stages described by PP_* script functions: properties, defaults for what
// a script leaves out, and script errors read as defaults.
#include <gtest/gtest.h>

#include "Vistra/postproc/ppScriptLua.h"
#include "common/testLuaRun.h"
#include "ppTestFakes.h"

using namespace Vistra;

namespace {

// Drives PostProcess through real Lua functions instead of the table-based fake script. The text
// defines a PostProc table and the PP_* functions that read it; the fixture runs it in a fresh
// state, and a rebuild then turns its entries into registers and stages. The second test redefines
// or removes some functions before rebuilding. Both expect an empty Lua stack afterwards, so a
// failed call must not leave its error message behind.
const char* const kDescription = R"(
PostProc = {
  regs = { { name = "half", size = "0.5", format = "r5g6b5", id = "scenelum" }, { name = "ramp", texture = "ramp.dds" } },
  stages = {
    { shader = "pp_grade", pass = "grade", name = "grade", inputs = { "#screen", "#lut" }, output = "half" },
    { phase_marker = "solid" },
    { shader = "pp_blur", pass = "blur_h", name = "blur", inputs = { "half" }, output = "#screen", noStereo = 1,
      predicates = "bloom" },
  },
}
function PP_Rebuild() rebuilt = (rebuilt or 0) + 1 end
function PP_GetStageCount() return #PostProc.stages end
function PP_GetRegCount() return #PostProc.regs end
local function prop(t, key, default) local v = t[key]; if v == nil then return default end; return v end
function PP_GetRegProp(i, key, default) return prop(PostProc.regs[i], key, default) end
function PP_GetStageProp(i, key, default) return prop(PostProc.stages[i], key, default) end
function PP_GetStageIndexedProp(i, key, j, default) local t = PostProc.stages[i][key]; return t and t[j] or default end
)";

// Members are built in declaration order: L has to precede script, which takes it, and pp comes
// last because it is given the three objects above it.
struct LuaStagesTest : ::testing::Test
{
  lua_State* L = luaL_newstate();
  Vistra::Test::FakeTargets targets;
  Vistra::Test::FakeShaders shaders;
  LuaPostProcScript script{L};
  PostProcSwitches switches;
  PostProcess pp{script, targets, shaders};

  LuaStagesTest()
  {
    EXPECT_EQ(Pelgin::Test::LuaRunText(L, kDescription), "");
  }
  ~LuaStagesTest() override
  {
    // Done comes before lua_close because pp still holds the script object that uses this state,
    // and members are destroyed only after this body ends.
    pp.Done();
    lua_close(L);
  }
};

TEST_F(LuaStagesTest, ScriptTablesBecomeRegistersAndStages)
{
  pp.Rebuild(switches);
  EXPECT_EQ(Pelgin::Test::LuaRunText(L, "return rebuilt"), "1");
  // Six built-in registers precede the two scripted ones, so "half" is 6 and "ramp" is 7.
  ASSERT_EQ(pp.Registers().size(), 8u);
  EXPECT_EQ(pp.Registers()[6].id, "scenelum");
  EXPECT_EQ(targets.targets[size_t(pp.RegisterTarget("scenelum"))].format, vd3d::D3DFMT_R5G6B5);
  // The fake's texture handle is the length of the file name, here 8.
  EXPECT_EQ(pp.Registers()[7].nTexture, int32_t(std::string("ramp.dds").size()));
  // The phase marker is no stage itself; it only sets the split, leaving one stage before it and
  // one after.
  ASSERT_EQ(pp.Stages().size(), 2u);
  EXPECT_EQ(pp.PhaseSplit(), 1);
  const PostProcStage& grade = pp.Stages()[0];
  EXPECT_EQ(grade.inputs[0], 0);
  EXPECT_EQ(grade.inputs[1], 5);
  // The script lists two inputs, so the third falls back to the default and stays unbound.
  EXPECT_EQ(grade.inputs[2], -1);
  EXPECT_EQ(grade.nPass, 1);
  const PostProcStage& blur = pp.Stages()[1];
  EXPECT_EQ(blur.uFlags & PostProcStage::kNoStereo, PostProcStage::kNoStereo);
  EXPECT_EQ(blur.uPredicates, 1u);
  EXPECT_EQ(blur.nResolve, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStagesTest, FailingScriptFunctionsReadAsDefaults)
{
  // Indexing a nil local raises a Lua error on purpose: in the first function only for 'size', in
  // the second on every call.
  Pelgin::Test::LuaRunText(L, "function PP_GetRegProp(i, key) if key == 'size' then local none; return none.size end "
                              "return PostProc.regs[i][key] or '' end "
                              "function PP_GetStageIndexedProp() local none; return none.inputs end");
  pp.Rebuild(switches);
  // "half" lost its size and became a texture register of no file.
  EXPECT_EQ(pp.Registers()[6].nKind, PostProcRegister::kTexture);
  EXPECT_EQ(pp.Registers()[6].nTexture, -1);
  // The name "#screen" would have given 0; the failed call leaves the input unbound.
  EXPECT_EQ(pp.Stages()[0].inputs[0], -1);
  EXPECT_EQ(lua_gettop(L), 0);

  // Calling a function that no longer exists counts as a failed call too, and the stage count then
  // reads as none.
  Pelgin::Test::LuaRunText(L, "PP_GetStageCount = nil");
  pp.Rebuild(switches);
  EXPECT_TRUE(pp.Stages().empty());
  EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
