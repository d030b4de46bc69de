// The engine's general script functions of the application shell that the
// engine lists register: system and process information, game speed, the
// mouse cursor and the window state. Script thread, under g_GameLock.
#pragma once

#include "Pelgin/app/appGameSession.h"

struct lua_State;

namespace Pelgin {

// System and process information.
int l_GetComputerName(lua_State* L);
int l_GetCPUInfo(lua_State* L);
int l_GetMemoryInfo(lua_State* L);
int l_GetDate(lua_State* L);
int l_GetOSName(lua_State* L);
int l_GetExecDirectory(lua_State* L);
int l_quit(lua_State* L);
int l_exit(lua_State* L);
int l_IsQuitInProcess(lua_State* L);
int l_GetUsername(lua_State* L);
int l_Version(lua_State* L);
int l_GetAppCmdLine(lua_State* L);
int l_GetAppName(lua_State* L);
int l_GetExecName(lua_State* L);
int l_IsDebuggerPresent(lua_State* L);

// Files and folders.
int l_SetupDirectories(lua_State* L);

// Cursor, window and frames.
int l_IsFocused(lua_State* L);
int l_GetFrameNo(lua_State* L);
int l_GetFrameMark(lua_State* L);
int l_SetUIMouseCursor(lua_State* L);
int l_SetWaitMouseCursor(lua_State* L);
int l_SetWaitMouseCursorFile(lua_State* L);
int l_SetAppMouseCursor(lua_State* L);
int l_GetMouseCursor(lua_State* L);
int l_HideMouseCursor(lua_State* L);
int l_ShowMouseCursor(lua_State* L);
int l_IsMouseCursorHidden(lua_State* L);
int l_IsFullScreen(lua_State* L);
int l_GetWindowDim(lua_State* L);
int l_IsVSync(lua_State* L);

// Game speed: GameSpeedUp, GameSpeedDown, ToggleHighSpeed and ToggleSpeed
// call the session's operation; nothing without a session.
template <void (GameSession::*Op)()> int l_CallSession(lua_State*)
{
  if (g_pGameSession)
    (g_pGameSession->*Op)();
  return 0;
}
int l_GetTimeFactor(lua_State* L);
// Entities without a game object, and their reload.
int l_GetAllEntities(lua_State* L);
int l_GetInheritedEntities(lua_State* L);
int l_AddSurfacesTerrainRemap(lua_State* L);
int l_SetSurfacesTerrainRemap(lua_State* L);
int l_IsValidEntity(lua_State* L);
int l_GetEntityBoundingBox(lua_State* L);
int l_GetEntitySize(lua_State* L);
int l_GetEntityMaxSurfacesBox(lua_State* L);
int l_GetEntityMaxSurfacesRadius(lua_State* L);
int l_GetEntityNumSurfaces(lua_State* L);
int l_GetStateName(lua_State* L);
int l_GetStateIdx(lua_State* L);
int l_GetEntityAnimSpeedModifier(lua_State* L);
int l_SetEntityAnimSpeedModifier(lua_State* L);
int l_SetStateStepModifier(lua_State* L);
int l_GetStateStepModifier(lua_State* L);
int l_GetSpotNameByType(lua_State* L);
int l_ReloadEntitiesFromXml(lua_State* L);
// Class records and the class hierarchy copied from the scripts anew.
int l_ReloadStaticClasses(lua_State* L);
int l_SetTimeFactor(lua_State* L);
int l_GetAnimTimeFactor(lua_State* L);
int l_SetAnimTimeFactor(lua_State* L);

} // namespace Pelgin
