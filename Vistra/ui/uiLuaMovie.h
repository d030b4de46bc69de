// The movie and debug functions of the "UIL" script table: the full-screen
// player's requests, movie objects, and the texture slots' debug calls.
// Script thread, under the game lock.
#pragma once

#include <cstdint>

struct lua_State;

namespace Vistra::UIL {

int l_OpenBink(lua_State* L);
int l_PlayBink(lua_State* L);
int l_StopBink(lua_State* L);
int l_PauseBink(lua_State* L);
int l_ResumeBink(lua_State* L);
int l_SetBinkDesaturaion(lua_State* L);
int l_IsBinkPlaying(lua_State* L);
int l_GetBinkPlaying(lua_State* L);
int l_SetBinkVolume(lua_State* L);

int l_dbgDraw(lua_State* L);
int l_dbgLoad(lua_State* L);
int l_dbgSlotDesc(lua_State* L);
int l_dbgSlotCount(lua_State* L);
int l_dbgListUsedSlots(lua_State* L);
int l_dbgSetDebugTextures(lua_State* L);
int l_dbgDrawSlots(lua_State* L);

} // namespace Vistra::UIL
