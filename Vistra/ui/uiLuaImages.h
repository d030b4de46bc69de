// The image functions of the "UIL" script table: images, frames, centre
// rectangles, the safe area, colour conversion and the image cache. Script thread.
#pragma once

struct lua_State;

namespace Vistra::UIL {

int l_DrawImage(lua_State* L);
int l_DrawFrame(lua_State* L);
int l_MeasureImage(lua_State* L);
int l_RefetchImage(lua_State* L);
int l_GetCenterRectangle(lua_State* L);
int l_GetSafeArea(lua_State* L);
int l_RGBtoHSV(lua_State* L);
int l_HSVtoRGB(lua_State* L);
int l_RequestImage(lua_State* L);
int l_IsImageReady(lua_State* L);
int l_UnloadImage(lua_State* L);
int l_HasWaitingItems(lua_State* L);
int l_GetImageCacheUsage(lua_State* L);
int l_GetTextCacheUsage(lua_State* L);

} // namespace Vistra::UIL
