// The script registration: constants, fixed answers and error codes as the
// scripts see them.
#include "Pelgin/app/appRegister.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvel/fs/fsFileSystem.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaTestState.h"

namespace {

// Checks the registration from the script side: a test calls RunRegistration on its Lua state,
// then evaluates expressions and compares their text.
class Registration : public LuaStateTest
{
protected:
  // tostring lets numbers, booleans and type names be compared as text. It raises an error when
  // given no value at all, which is why functions without results are asked through select('#',
  // ...).
  std::string Eval(const char* pExpression)
  {
    std::string chunk = std::string("return tostring(") + pExpression + ")";
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    std::string result = lua_tostring(L, -1);
    lua_pop(L, 1);
    return result;
  }
};

TEST_F(Registration, ConstantsAndFixedAnswersReachTheScripts)
{
  int nTop = lua_gettop(L);
  Pelgin::RunRegistration(L);
  // Registration must leave the Lua stack as high as it found it, so anything it pushes has to be
  // popped again.
  EXPECT_EQ(lua_gettop(L), nTop);
  // Flags reach the scripts as signed 32-bit numbers: efGroup1 is bit 24, or 16777216, while
  // efGroup8 is bit 31 and so reads -2147483648.
  const std::pair<const char*, const char*> cases[] = {
      {"const.GoldMaster", "1"},           {"const.PELGIN_EDITOR", "1"},
      {"const.TCFG_USE_VISIBLE_HEIGHTMAP", "1"}, {"const.BacktraceDisable", "1"},
      {"const.efGroup8", "-2147483648"},   {"const.efGroup1", "16777216"},
      {"const.efGroup10", "65536"},        {"const.efUnderConstructionRemove", "8388608"},
      {"const.ErrorNoError", "0"},         {"const.ErrorWrite", "7"},
      {"const.ErrorContentNotOwned", "8"}, {"const.ErrorLiveConnection", "10"},
      {"const.sibmPremul", "2"},           {"const.ptPointList", "6"},
      {"IsXexDlcCompatible()", "true"},    {"XboxDeviceSuspended()", "true"},
      {"IsDemo()", "false"},               {"XboxDemoRunmode()", "false"},
      {"XboxDemoTimeout()", "0"},          {"GetTLSFStats()", "0"},
      {"select('#', Crash())", "0"},       {"select('#', PrecompileShaders())", "0"},
      {"type(Utf8)", "table"},             {"type(pluto.persist)", "function"},
      {"type(SetVar)", "function"},        {"type(point)", "function"},
      {"type(XInput.__GetState)", "function"}, {"type(terminal.SetMousePos)", "function"},
      {"const.vkF12", "123"},              {"type(KeybindingsActivate)", "function"},
      {"type(Utf8.IsAlpha)", "function"},  {"type(IsFolderSynched)", "function"},
      {"type(DbgDelayParticlesClearRC)", "function"}, {"type(is_coroutine_dead)", "function"},
      {"IsGrid(grid(4))", "true"},         {"type(PrefabCreate)", "function"},
  };
  for (const auto& [pExpression, pExpected] : cases)
    EXPECT_EQ(Eval(pExpression), pExpected) << pExpression;
  // The mask covers bits 24 to 31 and bit 16, which takes in the three group flags checked above.
  // Other bits may be set as well, since only these are compared.
  EXPECT_EQ(Pelgin::g_uClassEnumFlagsMask.load() & 0xff010000u, 0xff010000u);
}

// A script creating a light reads its flags and types from `const`.
TEST_F(Registration, EveryLightConstantIsInConst)
{
  Pelgin::RunRegistration(L);
  // Joining with .. raises an error on nil, so a constant missing from const fails the chunk
  // instead of slipping through as text.
  EXPECT_EQ(Eval("const.elfCastShadow .. ',' .. const.elfCastShadowImportant .. ',' .. const.elfHasSpecular .. ',' "
                 ".. const.elfScaleMask .. ',' .. const.elfVolumeLight"),
            "8,16,32,128,256");
  EXPECT_EQ(Eval("const.eLightTypePoint .. ',' .. const.eLightTypeSpot .. ',' .. const.eLightTypeBox .. ',' "
                 ".. const.eLightTypeDir"),
            "0,1,2,3");
}

} // namespace
