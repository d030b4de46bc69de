// The transition functions of the "UIL" script table. Script thread.
#pragma once

struct lua_State;

namespace Vistra::UIL {

int l_CreateTransition(lua_State* L);
int l_ChangeTransition(lua_State* L);
int l_SetTransition(lua_State* L);
int l_GetTransitionRect(lua_State* L);
int l_CancelTransition(lua_State* L);
int l_PauseTransition(lua_State* L);
int l_ResumeTransition(lua_State* L);
int l_IsTransitionFinished(lua_State* L);
int l_CountFreeTransitions(lua_State* L);

} // namespace Vistra::UIL
