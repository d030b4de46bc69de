// Registration of the engine's general script functions and constants, and
// the entries that are fixed answers.
#include "Pelgin/app/appEngineExports.h"

#include <cstdio>

#include "lua.hpp"
#include "Pelgin/app/appGeometryLua.h"
#include "Pelgin/app/appPassSearchLua.h"
#include "Pelgin/app/appRenderApi.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/app/appSoundLua.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terScriptPack.h"

namespace Pelgin {

namespace {

// Binds C++ functions and integer constants to the names that scripts use. Static tables pair each
// script name with its function, and the registrars copy them into the globals table, into a table
// of their own or into a metatable, while constants go one by one under "const". Names without any
// work behind them share a few small functions with fixed answers. The registrars pass everything
// through the Lua stack, so each push needs its matching pop, and the alias made at the end of the
// second registrar depends on the list registered just before it.
int l_Nothing(lua_State*)
{
  // The return value of a Lua C function is its number of results, so a script that assigns the
  // call's result gets nil.
  return 0;
}

// Shared by the entries whose fixed answer is yes. It ignores its arguments, so any call succeeds,
// and a change here alters every name bound to it.
int l_True(lua_State* L)
{
  lua_pushboolean(L, 1);
  return 1;
}

// Answers with a real boolean rather than with no result, so a script that compares the value with
// false, and not just tests it, gets a match.
int l_False(lua_State* L)
{
  lua_pushboolean(L, 0);
  return 1;
}

// For entries whose callers expect a number. In Lua 0 counts as true, so this cannot stand in for
// l_False: "if XboxDemoTimeout() then" takes the branch, while "if IsDemo() then" does not.
int l_Zero(lua_State* L)
{
  lua_pushinteger(L, 0);
  return 1;
}

// The lists keep the order in which their functions are documented; the
// functions of each area take their place here as the area arrives.
const luaL_Reg s_FirstList[] = {
    {"Crash", &l_Nothing},
    {"GetTLSFStats", &l_Zero},
    {"MemCheckpoint", &l_Nothing},
    {"dbgMemoryAllocationTest", &l_Nothing},
    {"DumpMemStats", &l_Nothing},
    {"AllocALot", &l_Nothing},
    {"OverloadFile", &l_Nothing},
    // System and process information.
    {"GetComputerName", &l_GetComputerName},
    {"GetCPUInfo", &l_GetCPUInfo},
    {"GetMemoryInfo", &l_GetMemoryInfo},
    {"GetDate", &l_GetDate},
    {"GetOSName", &l_GetOSName},
    {"GetExecDirectory", &l_GetExecDirectory},
    {"quit", &l_quit},
    {"exit", &l_exit},
    {"IsQuitInProcess", &l_IsQuitInProcess},
    {"GetUsername", &l_GetUsername},
    {"Version", &l_Version},
    {"GetAppCmdLine", &l_GetAppCmdLine},
    {"GetAppName", &l_GetAppName},
    {"GetExecName", &l_GetExecName},
    {"IsDebuggerPresent", &l_IsDebuggerPresent},
    // Debug output, statistics and memory reports.
    {"__InternalLuaAssertTest", &l___InternalLuaAssertTest},
    {"ResetMemStats", &l_ResetMemStats},
    {"GetGameObjectStats", &l_GetGameObjectStats},
    {"GetGameObjectExStats", &l_GetGameObjectExStats},
    {"GetGameRenderObjStats", &l_GetGameRenderObjStats},
    {"GetObjectTransformStats", &l_GetObjectTransformStats},
    {"GetGrannyRenderObjStats", &l_GetGrannyRenderObjStats},
    {"GetMaxStrIDMemoryStats", &l_GetMaxStrIDMemoryStats},
    {"GetChunkAllocator", &l_GetChunkAllocator},
    {"ResetProfile", &l_ResetProfile},
    {"gettablesizes", &l_gettablesizes},
    {"DebugPrint", &l_DebugPrint},
    {"GetLogFile", &l_GetLogFile},
    {"FlushLogFile", &l_FlushLogFile},
    {"IsErrorRaised", &l_IsErrorRaised},
    {"GetRenderPerformanceStats", &l_GetRenderPerformanceStats},
    {"PerformanceMarker", &l_PerformanceMarker},
    {"GetPerformanceMarkerElapsedTime", &l_GetPerformanceMarkerElapsedTime},
    // Files and folders.
    {"SetupDirectories", &l_SetupDirectories},
    {"DeleteFolderTree", &l_DeleteFolderTree},
    {"CopyFile", &l_CopyFile},
    // Packs mounted from scripts.
    {"OpenAndMountPackFile", &l_OpenAndMountPackFile},
    {"UnmountPackFile", &l_UnmountPackFile},
    {"MountDlcPack", &l_MountDlcPack},
    // Maps, saving and loading.
    {"ListMaps", &l_ListMaps},
    {"GetMapPath", &l_GetMapPath},
    {"SaveGame", &l_SaveGame},
    {"LoadGame", &l_LoadGame},
    {"LoadBinAssets", &l_LoadBinAssets},
    {"IsGameLoading", &l_IsGameLoading},
    {"IsGameSaving", &l_IsGameSaving},
    {"AreBinAssetsLoading", &l_AreBinAssetsLoading},
    {"IsSettingNewTerrain", &l_IsSettingNewTerrain},
    {"LastSaveError", &l_LastSaveError},
    {"EngineChangeMap", &l_EngineChangeMap},
    {"ReloadEntities", &l_ReloadEntities},
    // Registry, clipboard, file dialogs and addresses.
    {"OpenBrowseDialog", &l_OpenBrowseDialog},
    {"SaveBrowseDialog", &l_SaveBrowseDialog},
    {"CopyToClipboard", &l_CopyToClipboard},
    {"GetFromClipboard", &l_GetFromClipboard},
    {"OpenAddress", &l_OpenAddress},
    {"RegistryRead", &l_RegistryRead},
    {"RegistryWrite", &l_RegistryWrite},
    // Text and value utilities.
    {"procall", &l_procall},
    {"xor", &l_xor},
    // Cursor, window and frames.
    {"IsFocused", &l_IsFocused},
    {"GetFrameNo", &l_GetFrameNo},
    {"GetFrameMark", &l_GetFrameMark},
    {"SetUIMouseCursor", &l_SetUIMouseCursor},
    {"SetWaitMouseCursor", &l_SetWaitMouseCursor},
    {"SetWaitMouseCursorFile", &l_SetWaitMouseCursorFile},
    {"SetAppMouseCursor", &l_SetAppMouseCursor},
    {"GetMouseCursor", &l_GetMouseCursor},
    {"HideMouseCursor", &l_HideMouseCursor},
    {"ShowMouseCursor", &l_ShowMouseCursor},
    {"IsMouseCursorHidden", &l_IsMouseCursorHidden},
    {"IsFullScreen", &l_IsFullScreen},
    {"GetWindowDim", &l_GetWindowDim},
    {"IsVSync", &l_IsVSync},
    // Render mode, frames, screenshots, pixels and colours.
    {"InitRenderEngine", &l_InitRenderEngine},
    {"WriteScreenshot", &l_WriteScreenshot},
    {"ScreenshotWritten", &l_ScreenshotWritten},
    {"RotateTarga", &l_RotateTarga},
    {"SetRenderMode", &l_SetRenderMode},
    {"GetRenderMode", &l_GetRenderMode},
    {"RenderFrame", &l_RenderFrame},
    {"RequestPixel", &l_RequestPixel},
    {"ReturnPixel", &l_ReturnPixel},
    {"CalcBrightnessFromSliderPos", &l_CalcBrightnessFromSliderPos},
    {"CalcSliderPosFromBrightness", &l_CalcSliderPosFromBrightness},
    {"ColorSRGB2Lin", &l_ColorSRGB2Lin},
    {"ColorLin2SRGB", &l_ColorLin2SRGB},
    // Sound registration and lengths.
    {"RegisterSound", &l_RegisterSound},
    {"LoadSoundSizes", &l_LoadSoundSizes},
    // Planar geometry.
    {"DistSegmentToPt2D2", &l_DistSegmentToPt2D2},
    {"DistSegmentToPt2D", &l_DistSegmentToPt2D},
    {"DistSegmentToPt", &l_DistSegmentToPt},
    {"ClosestPtPointRay", &l_ClosestPtPointRay},
    {"ClosestPtPointSegment", &l_ClosestPtPointSegment},
    {"IntersectLineWithLine2D", &l_IntersectLineWithLine2D},
    {"IntersectSegmentWithSegment2D", &l_IntersectSegmentWithSegment2D},
    {"DistSegmentToSegment2D", &l_DistSegmentToSegment2D},
    {"IntersectRayWithSegment2D", &l_IntersectRayWithSegment2D},
    {"IntersectLineWithCircle2D", &l_IntersectLineWithCircle2D},
    {"IntersectSegmentWithCircle2D", &l_IntersectSegmentWithCircle2D},
    {"IntersectPolyWithCircle2D", &l_IntersectPolyWithCircle2D},
    {"IntersectPolyWithPoly2D", &l_IntersectPolyWithPoly2D},
    // Rays, segments and boxes.
    {"IntersectRayWithBox", &l_IntersectRayWithBox},
    {"IntersectSegmentCylinder", &l_IntersectSegmentCylinder},
    {"IntersectRayWithObstacles", &l_IntersectRayWithObstacles},
    {"IntersectRayWithScafHeight", &l_IntersectRayWithScafHeight},
    {"ComposeRotation", &l_ComposeRotation},
    {"BoundSegmentInBox", &l_BoundSegmentInBox},
    // Surfaces of the objects in a box.
    {"GetSurfaces", &l_GetSurfaces},
    // Entities.
    {"ReloadEntitiesFromXml", &l_ReloadEntitiesFromXml},
    // Camera conversions.
    {"GameToScreen", &l_GameToScreen},
    {"ScreenToGame", &l_ScreenToGame},
    {"GameToCamera", &l_GameToCamera},
    {"CameraPosLastRenderedFrame", &l_CameraPosLastRenderedFrame},
    {"GetCameraLH", &l_GetCameraLH},
    // Sky sprites.
    {"AddSkySprite", &l_AddSkySprite},
    {"ClearSkySprites", &l_ClearSkySprites},
    {"RemoveSkySprite", &l_RemoveSkySprite},
    {nullptr, nullptr},
};

// Goes into the globals table through RegisterEngineExports2. luaL_register reads up to the null
// pair, so that pair must stay last; an entry placed after it would not be registered. If a name
// occurred twice, the later entry would win, because each one is a plain assignment to the same
// key. The game speed entries instantiate one template per GameSession method, and the script name
// can differ from the method's: ToggleSpeed calls ToggleFast, and ToggleHighSpeed calls
// ToggleVeryFast.
const luaL_Reg s_SecondList[] = {
    {"PrecompileShaders", &l_Nothing},
    {"IsDemo", &l_False},
    {"XboxDemoTimeout", &l_Zero},
    {"XboxDemoRunmode", &l_False},
    {"XboxDeviceSuspend", &l_Nothing},
    {"XboxDeviceResume", &l_Nothing},
    {"XboxDeviceSuspended", &l_True},
    {"DumpStrIDs", &l_Nothing},
    {"InitShaderPhysicalPool", &l_Nothing},
    {"IsXexDlcCompatible", &l_True},
    // Object and map reports.
    {"dbgReportObjectMemory", &l_dbgReportObjectMemory},
    {"TexLLDump", &l_TexLLDump},
    {"GameObjectStats", &l_GameObjectStats},
    {"MapObjectStats", &l_MapObjectStats},
    {"CompactMapSlotsDuringRMGOrCrash", &l_CompactMapSlotsDuringRMGOrCrash},
    // Files and paths.
    {"ConvertToOSPath", &l_ConvertToOSPath},
    {"ConvertFromOSPath", &l_ConvertFromOSPath},
    {"FileSize", &l_FileSize},
    {"GetTerrainTextureFiles", &l_GetTerrainTextureFiles},
    // Packs mounted from scripts.
    {"UnmountLanguagePack", &l_UnmountLanguagePack},
    {"MountPackInMemory", &l_MountPackInMemory},
    {"UnmountPackInMemory", &l_UnmountPackInMemory},
    {"ReleasePackInMemory", &l_ReleasePackInMemory},
    // Maps and classes.
    {"ReloadStaticClasses", &l_ReloadStaticClasses},
    // Text and value utilities.
    {"CompTables", &l_CompTables},
    {"CompDistances", &l_CompDistances},
    {"BraidRandom", &l_BraidRandom},
    {"ThousandsSeparator", &l_ThousandsSeparator},
    {"is_coroutine_dead", &l_is_coroutine_dead},
    // Game speed.
    {"GameSpeedUp", &l_CallSession<&GameSession::Faster>},
    {"GameSpeedDown", &l_CallSession<&GameSession::Slower>},
    {"ToggleHighSpeed", &l_CallSession<&GameSession::ToggleVeryFast>},
    {"ToggleSpeed", &l_CallSession<&GameSession::ToggleFast>},
    {"GetTimeFactor", &l_GetTimeFactor},
    {"SetTimeFactor", &l_SetTimeFactor},
    {"GetAnimTimeFactor", &l_GetAnimTimeFactor},
    {"SetAnimTimeFactor", &l_SetAnimTimeFactor},
    // Billboards and the minimap.
    {"GenerateBillboards", &l_GenerateBillboards},
    {"InvalidateMinimap", &l_InvalidateMinimap},
    // Reverb and the sound-lengths file.
    {"SetReverbParameters", &l_SetReverbParameters},
    {"GetReverbParameters", &l_GetReverbParameters},
    {"CollectSoundLenghts", &l_CollectSoundLenghts},
    // Polygons.
    {"ConvexHull2D", &l_ConvexHull2D},
    {"IsPointInsidePoly2D", &l_IsPointInsidePoly2D},
    {"OffsetConvexPoly2D", &l_OffsetConvexPoly2D},
    {"Poly2DGetCenter", &l_Poly2DGetCenter},
    {"Poly2DBoundingCircle", &l_Poly2DBoundingCircle},
    {"Poly2DBoundingBox", &l_Poly2DBoundingBox},
    {"Poly2DCenter", &l_Poly2DCenter},
    {"Poly2DTransform", &l_Poly2DTransform},
    // Walkable heights.
    {"GetWalkableObject", &l_GetWalkableObject},
    {"GetWalkableZ", &l_GetWalkableZ},
    {"GetWalkableZInRadius", &l_GetWalkableZInRadius},
    // Pass-grid searches.
    {"BestDirToRectEdges", &l_BestDirToRectEdges},
    {"GetMetaOfDirToRectEdges", &l_GetMetaOfDirToRectEdges},
    {"GetSummonPt", &l_GetSummonPt},
    {"DebugSetBlockPassPos", &l_DebugSetBlockPassPos},
    {"LowerTerrain", &l_LowerTerrain},
    {"PassabilityConvexHull", &l_PassabilityConvexHull},
    {"CheckSetWalkState", &l_CheckSetWalkState},
    {"SetOrientaionTo", &l_SetOrientaionTo},
    // Terrain cursor.
    {"GetTerrainXInputCursor", &l_GetTerrainXInputCursor},
    {"GetTerrainCursor", &l_GetTerrainCursor},
    {"GetTerrainCursorXY", &l_GetTerrainCursorXY},
    {"GetClosestSurfHitPoint", &l_GetClosestSurfHitPoint},
    {"GetClosestWalkSurfHitPoint", &l_GetClosestWalkSurfHitPoint},
    {"GetTerrainCursorObj", &l_GetTerrainCursorObj},
    {"GetTerrainCursorObjXY", &l_GetTerrainCursorObjXY},
    {"GetTerrainCursorObjSel", &l_GetTerrainCursorObjSel},
    {"GetTerrainCursorObjSelXY", &l_GetTerrainCursorObjSelXY},
    {"SetPreciseCursorFilter", &l_SetPreciseCursorFilter},
    {"GetPreciseSelectionFilter", &l_GetPreciseSelectionFilter},
    {"GetPreciseCursorObj", &l_GetPreciseCursorObj},
    // Entities.
    {"GetAllEntities", &l_GetAllEntities},
    {"GetInheritedEntities", &l_GetInheritedEntities},
    {"AddSurfacesTerrainRemap", &l_AddSurfacesTerrainRemap},
    {"SetSurfacesTerrainRemap", &l_SetSurfacesTerrainRemap},
    {"IsValidEntity", &l_IsValidEntity},
    {"GetEntityBoundingBox", &l_GetEntityBoundingBox},
    {"GetEntitySize", &l_GetEntitySize},
    {"GetEntityMaxSurfacesBox", &l_GetEntityMaxSurfacesBox},
    {"GetEntityMaxSurfacesRadius", &l_GetEntityMaxSurfacesRadius},
    {"GetEntityNumSurfaces", &l_GetEntityNumSurfaces},
    {"GetStateName", &l_GetStateName},
    {"GetStateIdx", &l_GetStateIdx},
    {"GetEntityAnimSpeedModifier", &l_GetEntityAnimSpeedModifier},
    {"SetEntityAnimSpeedModifier", &l_SetEntityAnimSpeedModifier},
    {"SetStateStepModifier", &l_SetStateStepModifier},
    {"GetStateStepModifier", &l_GetStateStepModifier},
    {"GetSpotNameByType", &l_GetSpotNameByType},
    // Camera offset and near plane.
    {"SetCameraOffset", &l_SetCameraOffset},
    {"GetNearZInGameUnits", &l_GetNearZInGameUnits},
    // Sky, cubemap, scene parameters and textures.
    {"SetSceneParam", &l_SetSceneParam},
    {"GetSceneParam", &l_GetSceneParam},
    {"SetSkybox", &l_SetSkybox},
    {"GetSkybox", &l_GetSkybox},
    {"SkyboxPrefetchStart", &l_SkyboxPrefetchStart},
    {"SkyboxPrefetchDone", &l_SkyboxPrefetchDone},
    {"SkyboxPrefetchedName", &l_SkyboxPrefetchedName},
    {"SkyboxReset", &l_SkyboxReset},
    {"SetCubemap", &l_SetCubemap},
    {"GetCubemap", &l_GetCubemap},
    {"ReloadShadowBias", &l_ReloadShadowBias},
    {"PrefetchTexture", &l_PrefetchTexture},
    {"IsTexturePrefetched", &l_IsTexturePrefetched},
    {nullptr, nullptr},
};

// These become plain globals like those of the first list, not fields of a path table; only the
// array is separate.
const luaL_Reg s_PathList[] = {
    {"SplitPath", &l_SplitPath},
    {"IsFolderUnpacked", &l_IsFolderUnpacked},
    {"IsFolderSynched", &l_IsFolderSynched},
    {nullptr, nullptr},
};

// The names here are fields of the table "Utf8", so scripts write Utf8.len(...). Registered as
// globals they would be as general as "len" and could collide with a script's own names.
const luaL_Reg s_Utf8List[] = {
    {"len", &l_Utf8Len},
    {"Advance", &l_Utf8Advance},
    {"GetCharPos", &l_Utf8GetCharPos},
    {"IsAlpha", &l_Utf8IsAlpha},
    {nullptr, nullptr},
};

// Both entries land in the metatable of the userdata type. Lua itself calls __gc when it collects
// such a value, while Process is an ordinary method that a script reaches through __index.
const luaL_Reg s_BestDirMethods[] = {
    {"__gc", &l_BestDirGc},
    {"Process", &l_BestDirProcess},
    {nullptr, nullptr},
};

// The eleven codes of const, in the order of their values.
void RegisterErrorCodeConsts(lua_State* L)
{
  // The position in the array is the value scripts see: ErrorNoError is 0, ErrorDiskFull 2,
  // ErrorNotFound 5 and ErrorLiveConnection 10. A name inserted in the middle would shift all
  // codes after it, so new ones belong at the end.
  static const char* const s_Names[] = {
      "ErrorNoError",  "ErrorGeneralError", "ErrorDiskFull",           "ErrorFileCorrupt",
      "ErrorNoSuchUser", "ErrorNotFound",   "ErrorNoDevice",           "ErrorWrite",
      "ErrorContentNotOwned", "ErrorInvalidAchievement", "ErrorLiveConnection",
  };
  // The bound comes from the array itself, so an appended name is registered without a change
  // here.
  for (int i = 0; i < int(sizeof(s_Names) / sizeof(s_Names[0])); ++i)
    LuaSetConst(L, "const", s_Names[i], i);
}

} // namespace

// Leaves the Lua stack as high as it found it, apart from what LuaSetConst may do on its own
// account: each table that is pushed or left by luaL_register is popped before the next step.
int RegisterEngineExports(lua_State* L)
{
  // With a null library name luaL_register fills the table on top of the stack, so the globals
  // table is pushed first. The call leaves that table in place, hence the pop after it.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, s_FirstList);
  lua_pop(L, 1);
  // With a name, luaL_register finds or creates the global table of that name, fills it and leaves
  // it on the stack. Nothing has to be pushed beforehand, but the pop is still needed.
  luaL_register(L, "Utf8", s_Utf8List);
  lua_pop(L, 1);
  // The globals table was popped after the first list and has to be pushed again, or the path
  // functions would have no table to go into.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, s_PathList);
  lua_pop(L, 1);
  // The values do not follow the order of these lines: Mul is 0, Add is 1 and Premul is 2. Sorting
  // the lines is harmless, renumbering them is not.
  LuaSetConst(L, "const", "sibmAdd", 1);
  LuaSetConst(L, "const", "sibmMul", 0);
  LuaSetConst(L, "const", "sibmPremul", 2);
  RegisterPrimitiveTypeConsts(L);
  RegisterErrorCodeConsts(L);
  return 0;
}

// Numbers the names from 1, unlike the error codes, which start at 0. It is declared in the
// header, so it can also be called apart from RegisterEngineExports; a second call sets the same
// values again.
void RegisterPrimitiveTypeConsts(lua_State* L)
{
  // The order gives the values: ptLineList is 1, ptTriList 3 and ptPointList 6.
  static const char* const s_Names[] = {"ptLineList", "ptLineStrip", "ptTriList",
                                        "ptTriStrip", "ptTriFan",    "ptPointList"};
  // The bound is written out, so a seventh name would need it raised as well; a shorter array with
  // the same bound would be read past its end.
  for (int i = 0; i < 6; ++i)
    LuaSetConst(L, "const", s_Names[i], i + 1);
}

// Builds the metatable first, then fills the globals above it on the stack, and ends with the
// alias. Unlike the first registrar it finishes one slot higher than it began, which a direct C++
// caller has to allow for.
int RegisterEngineExports2(lua_State* L)
{
  // Creates the table in the registry under the type name and pushes it. If the name is already
  // taken, the existing table is pushed instead, so the lines below would fill that one again.
  luaL_newmetatable(L, g_BestDirTypeName);
  // lua_setfield pops the value it stores, so a copy is pushed and the metatable itself remains
  // for the next step. As its own __index it serves method lookups: obj:Process() finds Process in
  // the metatable.
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, s_BestDirMethods);
  // The globals table goes on top of the metatable, because luaL_register writes to whatever is on
  // top; without this push the second list would end up among the methods.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, s_SecondList);
  // Removes the globals table only; the metatable below it stays.
  lua_pop(L, 1);
  // "tco" is the very function value of GetTerrainCursorObj, not a twin;
  // it is set once here rather than in its place of the list.
  lua_getglobal(L, "GetTerrainCursorObj");
  // Pops the function that was just fetched. The fetch has to follow the second list, since before
  // it the global would be nil and "tco" would stay unset. A script that later replaces
  // GetTerrainCursorObj does not change "tco".
  lua_setglobal(L, "tco");
  return 0;
}

// Publishes single-bit flags for scripts to combine, then opens the matching bits in the shared
// class mask. Repeating the call changes nothing, as the constants are set to the same values and
// the mask is only added to.
void RegisterGameEnumFlags(lua_State* L)
{
  // Bits 22 and 23, directly below the run of group bits that starts at bit 24.
  LuaSetConst(L, "const", "efUnderConstructionForbid", 0x400000);
  LuaSetConst(L, "const", "efUnderConstructionRemove", 0x800000);
  // Eight groups take bits 24 to 31: efGroup1 is 0x1000000, efGroup2 is 0x2000000 and efGroup8 is
  // 0x80000000. A ninth step would shift the bit out of the 32-bit value and yield 0.
  for (int i = 0; i < 8; ++i) {
    char name[24];
    snprintf(name, sizeof(name), "efGroup%d", i + 1);
    // The shift is done unsigned because the last group reaches the sign bit. Converted to
    // int32_t, efGroup8 is passed on as -2147483648, so flags should be tested by bits and not by
    // "greater than 0".
    LuaSetConst(L, "const", name, int32_t(0x1000000u << i));
  }
  // Lies at bit 16, outside the run above, so it cannot come from the loop; no efGroup9 is
  // registered here.
  LuaSetConst(L, "const", "efGroup10", 0x10000);
  // An atomic or keeps the bits that others have put into the mask and loses none to a
  // simultaneous update.
  g_uClassEnumFlagsMask.fetch_or(kGameClassFlags);
}

} // namespace Pelgin
