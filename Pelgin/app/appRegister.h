// The registration of every script library in its fixed order, ending with
// the start-up script. Runs once at boot on the main thread before any other
// thread uses the script state. Each step is printed on the "Debug" channel
// ("Register NN: name") before it runs.
#pragma once

#include "Pelgin/luaSound/luaSound.h"
#include "Pelgin/online/luaInertPlatform.h"
#include "Pelgin/online/luaWeb.h"

struct lua_State;

namespace Pelgin {

struct RegistrationStep
{
  const char* pName;
  void (*pfnRegister)(lua_State* L);
};

// The steps of the base registration, in order.
const RegistrationStep* GetRegistrationSteps(int& nCount);
// Runs the steps on the state.
void RunRegistration(lua_State* L);

// Registrars of areas that are still missing: each stays empty until its
// area arrives and fills it in place.
void RegisterUILua(lua_State* L);
void RegisterTimeLua(lua_State* L);
void RegisterSaveGameLua(lua_State* L);
void RegisterGameObjectLua(lua_State* L);
void RegisterTerrainLua(lua_State* L);
void RegisterPassMapLua(lua_State* L);
void RegisterObjectQueryLua(lua_State* L);
void RegisterXInputLua(lua_State* L);
void RegisterPrefabLua(lua_State* L);
void RegisterKeybindingLua(lua_State* L);
void RegisterGridLua(lua_State* L);
void RegisterCameraLua(lua_State* L);
void RegisterRendererLua(lua_State* L);
void RegisterDTMLua(lua_State* L);
void RegisterTerminalLua(lua_State* L);
void RegisterAssetReloadLua(lua_State* L);
void RegisterBounceControllerLua(lua_State* L);
void RegisterLightConstants(lua_State* L);
void RegisterClockSetters(lua_State* L);
void RegisterPathStatusLua(lua_State* L);
void RegisterMovementLua(lua_State* L);
void RegisterCollisionLua(lua_State* L);
void RegisterCollisionCheckLua(lua_State* L);
void RegisterVistraTableLua(lua_State* L);
void RegisterEntityPersistLua(lua_State* L);
void RegisterSteamLua(lua_State* L);
void RegisterOnLiveLua(lua_State* L);
void RegisterEditorLua(lua_State* L);

} // namespace Pelgin
