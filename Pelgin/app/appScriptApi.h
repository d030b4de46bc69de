// The engine's general script functions of the application shell that the
// engine lists register: system and process information, game speed, the
// mouse cursor and the window state. Script thread, under g_GameLock.
#pragma once

#include "Pelgin/app/appGameSession.h"
#include "Pelgin/luaBase/luaFail.h"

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

// Debug output, statistics and memory reports.
int l___InternalLuaAssertTest(lua_State* L);
int l_ResetMemStats(lua_State* L);
int l_GetGameObjectStats(lua_State* L);
int l_GetGameObjectExStats(lua_State* L);
int l_GetGameRenderObjStats(lua_State* L);
int l_GetObjectTransformStats(lua_State* L);
int l_GetGrannyRenderObjStats(lua_State* L);
int l_GetMaxStrIDMemoryStats(lua_State* L);
int l_GetChunkAllocator(lua_State* L);
int l_ResetProfile(lua_State* L);
int l_gettablesizes(lua_State* L);
int l_DebugPrint(lua_State* L);
int l_GetLogFile(lua_State* L);
int l_FlushLogFile(lua_State* L);
int l_IsErrorRaised(lua_State* L);
int l_GetRenderPerformanceStats(lua_State* L);
int l_PerformanceMarker(lua_State* L);
int l_GetPerformanceMarkerElapsedTime(lua_State* L);
int l_dbgReportObjectMemory(lua_State* L);
int l_TexLLDump(lua_State* L);
int l_GameObjectStats(lua_State* L);
int l_MapObjectStats(lua_State* L);
int l_CompactMapSlotsDuringRMGOrCrash(lua_State* L);

// Files, folders and paths.
int l_SetupDirectories(lua_State* L);
int l_DeleteFolderTree(lua_State* L);
int l_CopyFile(lua_State* L);
int l_ConvertToOSPath(lua_State* L);
int l_ConvertFromOSPath(lua_State* L);
int l_FileSize(lua_State* L);
int l_GetTerrainTextureFiles(lua_State* L);
int l_SplitPath(lua_State* L);
int l_IsFolderUnpacked(lua_State* L);
int l_IsFolderSynched(lua_State* L);

// Packs mounted from scripts (OpenAndMountPackFile and UnmountPackFile are
// the script pack slot's, terScriptPack.h).
int l_MountDlcPack(lua_State* L);
int l_UnmountLanguagePack(lua_State* L);
int l_MountPackInMemory(lua_State* L);
int l_UnmountPackInMemory(lua_State* L);
int l_ReleasePackInMemory(lua_State* L);
// Drops the list of packs mounted in memory (the run's end, tests).
void ForgetPacksInMemory();

// Maps, saving and loading.
int l_ListMaps(lua_State* L);
int l_GetMapPath(lua_State* L);
int l_SaveGame(lua_State* L);
int l_LoadGame(lua_State* L);
int l_LoadBinAssets(lua_State* L);
int l_IsGameLoading(lua_State* L);
int l_IsGameSaving(lua_State* L);
int l_AreBinAssetsLoading(lua_State* L);
int l_IsSettingNewTerrain(lua_State* L);
int l_LastSaveError(lua_State* L);
int l_EngineChangeMap(lua_State* L);
int l_ReloadEntities(lua_State* L);

// Registry, clipboard, file dialogs and addresses.
int l_OpenBrowseDialog(lua_State* L);
int l_SaveBrowseDialog(lua_State* L);
int l_CopyToClipboard(lua_State* L);
int l_GetFromClipboard(lua_State* L);
int l_OpenAddress(lua_State* L);
int l_RegistryRead(lua_State* L);
int l_RegistryWrite(lua_State* L);

// Text and value utilities; the four of the table "Utf8".
int l_procall(lua_State* L);
int l_xor(lua_State* L);
int l_CompTables(lua_State* L);
int l_CompDistances(lua_State* L);
int l_BraidRandom(lua_State* L);
int l_ThousandsSeparator(lua_State* L);
int l_is_coroutine_dead(lua_State* L);
int l_Utf8Len(lua_State* L);
int l_Utf8Advance(lua_State* L);
int l_Utf8GetCharPos(lua_State* L);
int l_Utf8IsAlpha(lua_State* L);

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
