// The engine's general script functions that drive the renderer: render
// mode, forced frames, screenshots, pixels, Targa rotation, brightness and
// colour conversion, billboards and the minimap; the terrain cursor and
// picking; the camera conversions; the sky, sky sprites, cubemap, scene
// parameters and texture prefetch. Script thread, under g_GameLock; they
// wrap the render engine's state, which guards itself.
#pragma once

#include <cstdint>

struct lua_State;

namespace Pelgin {

// The game session's game time, 0 without a session.
int32_t GetCurrentGameTime();

// Render mode, frames, screenshots, pixels and colours.
int l_InitRenderEngine(lua_State* L);
int l_WriteScreenshot(lua_State* L);
int l_ScreenshotWritten(lua_State* L);
int l_RotateTarga(lua_State* L);
int l_SetRenderMode(lua_State* L);
int l_GetRenderMode(lua_State* L);
int l_RenderFrame(lua_State* L);
int l_RequestPixel(lua_State* L);
int l_ReturnPixel(lua_State* L);
int l_CalcBrightnessFromSliderPos(lua_State* L);
int l_CalcSliderPosFromBrightness(lua_State* L);
int l_ColorSRGB2Lin(lua_State* L);
int l_ColorLin2SRGB(lua_State* L);
int l_GenerateBillboards(lua_State* L);
int l_InvalidateMinimap(lua_State* L);

// Terrain cursor.
int l_GetTerrainXInputCursor(lua_State* L);
int l_GetTerrainCursor(lua_State* L);
int l_GetTerrainCursorXY(lua_State* L);
int l_GetClosestSurfHitPoint(lua_State* L);
int l_GetClosestWalkSurfHitPoint(lua_State* L);
int l_GetTerrainCursorObj(lua_State* L);
int l_GetTerrainCursorObjXY(lua_State* L);
int l_GetTerrainCursorObjSel(lua_State* L);
int l_GetTerrainCursorObjSelXY(lua_State* L);
int l_SetPreciseCursorFilter(lua_State* L);
int l_GetPreciseSelectionFilter(lua_State* L);
int l_GetPreciseCursorObj(lua_State* L);

// Camera conversions.
int l_GameToScreen(lua_State* L);
int l_ScreenToGame(lua_State* L);
int l_GameToCamera(lua_State* L);
int l_CameraPosLastRenderedFrame(lua_State* L);
int l_GetCameraLH(lua_State* L);
int l_SetCameraOffset(lua_State* L);
int l_GetNearZInGameUnits(lua_State* L);

// Sky, cubemap, scene parameters and textures.
int l_AddSkySprite(lua_State* L);
int l_ClearSkySprites(lua_State* L);
int l_RemoveSkySprite(lua_State* L);
int l_SetSceneParam(lua_State* L);
int l_GetSceneParam(lua_State* L);
int l_SetSkybox(lua_State* L);
int l_GetSkybox(lua_State* L);
int l_SkyboxPrefetchStart(lua_State* L);
int l_SkyboxPrefetchDone(lua_State* L);
int l_SkyboxPrefetchedName(lua_State* L);
int l_SkyboxReset(lua_State* L);
int l_SetCubemap(lua_State* L);
int l_GetCubemap(lua_State* L);
int l_ReloadShadowBias(lua_State* L);
int l_PrefetchTexture(lua_State* L);
int l_IsTexturePrefetched(lua_State* L);

} // namespace Pelgin
