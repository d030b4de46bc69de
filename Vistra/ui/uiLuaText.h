// The text and font functions of the "UIL" script table, the two
// rectangle checks that draw nothing, and the second texture's setter.
// Script thread, under the game lock.
#pragma once

struct lua_State;

namespace Vistra::UIL {

int l_MeasureText(lua_State* L);
int l_DrawText(lua_State* L);
int l_StretchText(lua_State* L);
int l_StretchTextOutline(lua_State* L);
int l_StretchTextShadow(lua_State* L);
int l_GetFontID(lua_State* L);
int l_GetFontDescription(lua_State* L);
int l_SetFont(lua_State* L);
int l_GetFont(lua_State* L);
int l_SetFontRasterizer(lua_State* L);
int l_UTF8ToUpper(lua_State* L);
int l_AreGlyphsValid(lua_State* L);
int l_DrawHRect(lua_State* L);
int l_DrawSVRect(lua_State* L);
int l_SetSecondTexture(lua_State* L);

} // namespace Vistra::UIL
