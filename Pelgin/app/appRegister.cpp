// The base script registration and the start-up script.
#include "Pelgin/app/appRegister.h"

#include <string>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/app/appFolders.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaDebugger/luaDebugger.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSaveGame.h"
#include "Pelgin/luaPersist/luaSerialize.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace Pelgin {

namespace {

// Runs a fixed table of registration steps on one script state, from CGameApp::RegisterLua through
// RunRegistration. Order matters: the stack step makes room for extra values and saves the stack
// height in s_nSavedTop, and the last step cuts the stack back to it, so steps in between may
// leave values behind. The start-up script runs after the library steps and can therefore use what
// they registered.
constexpr int kExtraStack = 256;
// The stack top remembered by the second step, restored by the last.
int s_nSavedTop = 0;

void StepDevelopmentFolders(lua_State*)
{
  // The state is not needed; this is a step so that the folders are mapped before the start-up
  // script is opened.
  MapDevelopmentFolders();
}

void StepGrowStack(lua_State* L)
{
  // Lua promises a C function only LUA_MINSTACK free slots. This asks for 256 above the present
  // top without moving it, so the height saved next is unaffected.
  lua_checkstack(L, kExtraStack);
  s_nSavedTop = lua_gettop(L);
}

void StepUtilityLib(lua_State* L)
{
  RegisterUtilityLib(L);
  lua_pop(L, 1);
}

void StepBacktraceDisable(lua_State* L)
{
  LuaSetConst(L, "const", "BacktraceDisable", 1);
}

void StepDebuggerLibs(lua_State* L)
{
  RegisterDebuggerControl(L);
  RegisterDebuggerThreadHooks(L);
}

void StepBuildConsts(lua_State* L)
{
  // Set before the autorun step, so the start-up script can already read them.
  LuaSetConst(L, "const", "GoldMaster", 1);
  LuaSetConst(L, "const", "PELGIN_EDITOR", 1);
  LuaSetConst(L, "const", "TCFG_USE_VISIBLE_HEIGHTMAP", 1);
}

void StepPluto(lua_State* L)
{
  // Called through Lua so that the library opens in a stack frame of its own; asking for 0 results
  // drops whatever it returns.
  lua_pushcfunction(L, &luaopen_pluto);
  lua_call(L, 0, 0);
}

// A failing or missing start-up script is reported by the runner; boot goes on.
void StepAutorun(lua_State* L)
{
  int nTop = lua_gettop(L);
  LuaRunFile("pelgin/core/autorun.lua", true);
  // Drops anything the script run left on the stack.
  lua_settop(L, nTop);
}

void StepCrashFolder(lua_State*)
{
  // Read after autorun, so a folder set by the start-up script is taken into account. An empty
  // value leaves the crash folder as it was. Longer names are cut: 1500 characters become 1023, or
  // 1024 bytes with the closing zero.
  std::string folder = *Var::config::CrashFolder.Get();
  if (!folder.empty())
    Corvel::Debug::SetCrashFolder(folder.substr(0, 1023).c_str());
}

void StepRestoreTop(lua_State* L)
{
  // Has to come after the stack step: until that has run s_nSavedTop is 0, and this call would
  // empty the whole stack.
  lua_settop(L, s_nSavedTop);
}

void StepEngineExports(lua_State* L)
{
  RegisterEngineExports(L);
}

void StepEngineExports2(lua_State* L)
{
  RegisterEngineExports2(L);
}

// A step's position gives its printed number, so the first prints as 01 and an inserted step
// shifts those after it. A step that leaves values on the stack belongs between "script stack" and
// "stack top", and one the start-up script relies on belongs before "autorun".
const RegistrationStep s_Steps[] = {
    {"development folders", &StepDevelopmentFolders},
    {"script stack", &StepGrowStack},
    {"utility globals", &StepUtilityLib},
    {"point type", &RegisterPointType},
    {"box type", &RegisterBoxType},
    {"game enum flags", &RegisterGameEnumFlags},
    {"UIL", &RegisterUILua},
    {"sound", &RegisterSoundLua},
    {"engine exports", &StepEngineExports},
    {"configuration variables", &RegisterVarFunctions},
    {"time and pause", &RegisterTimeLua},
    {"engine exports 2", &StepEngineExports2},
    {"savegame", &RegisterSaveGameLua},
    {"web", &RegisterWebLua},
    {"game objects", &RegisterGameObjectLua},
    {"terrain", &RegisterTerrainLua},
    {"pass map", &RegisterPassMapLua},
    {"object queries", &RegisterObjectQueryLua},
    {"XInput", &RegisterXInputLua},
    {"BacktraceDisable", &StepBacktraceDisable},
    {"debugger", &StepDebuggerLibs},
    {"prefabs", &RegisterPrefabLua},
    {"key bindings", &RegisterKeybindingLua},
    {"value grids", &RegisterGridLua},
    {"cameras", &RegisterCameraLua},
    {"renderer", &RegisterRendererLua},
    {"DTM", &RegisterDTMLua},
    {"terminal", &RegisterTerminalLua},
    {"asset reload", &RegisterAssetReloadLua},
    {"bounce controller", &RegisterBounceControllerLua},
    {"save-game permanents", &RegisterSaveGamePermanents},
    {"console platform", &RegisterConsolePlatformLua},
    {"light constants", &RegisterLightConstants},
    {"clock setters", &RegisterClockSetters},
    {"build constants", &StepBuildConsts},
    {"path status", &RegisterPathStatusLua},
    {"movement", &RegisterMovementLua},
    {"collision", &RegisterCollisionLua},
    {"collision checks", &RegisterCollisionCheckLua},
    {"serializer", &RegisterSerializeLib},
    {"vistra", &RegisterVistraTableLua},
    {"entity persistence", &RegisterEntityPersistLua},
    {"Steam", &RegisterSteamLua},
    {"OnLive", &RegisterOnLiveLua},
    {"editor", &RegisterEditorLua},
    {"pluto", &StepPluto},
    {"autorun", &StepAutorun},
    {"crash folder", &StepCrashFolder},
    {"stack top", &StepRestoreTop},
};

} // namespace

const RegistrationStep* GetRegistrationSteps(int& nCount)
{
  // Counted from the array, so a new row needs no other edit.
  nCount = int(sizeof(s_Steps) / sizeof(s_Steps[0]));
  return s_Steps;
}

void RunRegistration(lua_State* L)
{
  int nCount = 0;
  const RegistrationStep* pSteps = GetRegistrationSteps(nCount);
  for (int i = 0; i < nCount; ++i) {
    CR_PRINT(Corvel::g_chDebug, "Register %02d: %s", i + 1, pSteps[i].pName);
    // The call is not protected: a script error raised out of a step leaves the loop, and the
    // remaining steps, including the stack reset, do not run.
    pSteps[i].pfnRegister(L);
  }
}

void CGameApp::RegisterLua()
{
  if (g_pLuaState)
    RunRegistration(g_pLuaState);
}

} // namespace Pelgin
