// Boot steps that can be run on their own: the script set-up (the state opens
// its libraries, the registration adds every binding table once, in its fixed
// order) and the crash-folder setting.
#include "Pelgin/app/appBoot.h"

#include <gtest/gtest.h>

#include <string>

#include "Corvel/core/crDebug.h"
#include "Pelgin/app/appRegister.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaBase/luaState.h"
#include "common/testLuaRun.h"
#include "lua.hpp"

namespace {

using Pelgin::Test::LuaRunText;

// Globals land in a side table, so that every assignment, a repeated one
// too, passes the recorder.
const char* kRecorder = R"(
  local store, order, count = {}, {}, {}
  recorded = { order = order, count = count }
  setmetatable(_G, {
    __index = store,
    __newindex = function(_, k, v) order[#order + 1] = k count[k] = (count[k] or 0) + 1 store[k] = v end })
)";

// Runs the whole script registration on a fresh state with a recorder on the global table, then
// asks the recorder from Lua which names were assigned, how often and in what order.
TEST(ScriptRegistration, OnePlaceInItsOrder)
{
  // The pool size, 8 MB here, is set before the state is created and put back only after the state
  // is closed.
  Pelgin::LuaSetPoolSize(8u << 20);
  lua_State* L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
  ASSERT_NE(L, nullptr);
  // These names must be missing at first, which shows that opening the libraries did not supply
  // them.
  EXPECT_EQ(LuaRunText(L, "return abs, point, box, GetVar, Serialize, pluto, __indexSavePermanents, const"),
            "nil|nil|nil|nil|nil|nil|nil|nil");
  // The recorder must be in place before the registration runs, or the early assignments would go
  // unrecorded.
  ASSERT_EQ(LuaRunText(L, kRecorder), "");
  Pelgin::RunRegistration(L);
  // Collects the names assigned more than once, so a failure lists the repeated ones.
  EXPECT_EQ(LuaRunText(L, "local twice = {} for k, n in pairs(recorded.count) do\n"
                          "  if n > 1 then twice[#twice + 1] = k end end\n"
                          "table.sort(twice) return table.concat(twice, ' ')"),
            "");
  // Takes the first position of each name and compares neighbours in the list. A missing or
  // misplaced name returns the pair concerned, and other globals may come in between.
  EXPECT_EQ(LuaRunText(L, "local at = {} for i, k in ipairs(recorded.order) do at[k] = at[k] or i end\n"
                          "local names = { 'WcharToUtf8', 'MD5File', 'point', 'box', 'PlaySound', 'CopyFile',\n"
                          "  'OpenAndMountPackFile', 'UnmountPackFile', 'SetVar', 'DebuggerSetHook',\n"
                          "  '__indexSavePermanents', 'Serialize', 'pluto' }\n"
                          "for i = 2, #names do\n"
                          "  if not at[names[i - 1]] or not at[names[i]] or at[names[i - 1]] > at[names[i]] then\n"
                          "    return names[i - 1] .. ' before ' .. names[i] end end\n"
                          "return 'in order'"),
            "in order");
  EXPECT_EQ(LuaRunText(L, "return const.InvalidZ, const.BacktraceDisable, const.TCFG_USE_VISIBLE_HEIGHTMAP, "
                          "type(pluto.persist)"),
            "2147483647|1|1|function");
  Pelgin::LuaCloseState();
  Pelgin::LuaSetPoolSize(Pelgin::kLuaPoolSize);
}

TEST(AppBoot, CrashFolderSettingReachesTheCrashReport)
{
  // Copied into a string, so the old folder survives the changes below.
  std::string old = Corvel::Debug::GetCrashFolder();
  Corvel::Debug::SetCrashFolder("first/");
  Pelgin::ApplyCrashFolderSetting();  // empty setting: the folder stays
  EXPECT_STREQ(Corvel::Debug::GetCrashFolder(), "first/");
  Pelgin::Var::config::CrashFolder.SetValue("/tmp/verdano-crashes/");
  Pelgin::ApplyCrashFolderSetting();
  EXPECT_STREQ(Corvel::Debug::GetCrashFolder(), "/tmp/verdano-crashes/");
  // An empty setting leaves the folder alone, so clearing it does not undo the change. The old
  // folder has to be put back directly.
  Pelgin::Var::config::CrashFolder.SetValue("");
  Corvel::Debug::SetCrashFolder(old.c_str());
}

} // namespace
