// The scripts' passability collision functions: move checks over pass lines
// and obstacle circles, slides, passable points, pass lines, ground-oriented
// placement and paired animation steps, with the phase constants
// const.CheckPreAction, CheckAction and CheckPostAction.
//
// Rules: script thread, under the game lock. A bad argument is reported as a
// script error naming the function and answered with false or nil; a query
// without an answer returns nothing.
#pragma once

struct lua_State;

namespace Pelgin {

// Sets the three constants and registers the ten global functions.
void RegisterPassabilityCollisionLua(lua_State* L);

int l_CollideCheckPassability(lua_State* L);
int l_CollideCheckPoints(lua_State* L);
int l_CollideCheckPointsPaired(lua_State* L);
int l_SlidePassability(lua_State* L);
int l_FindPassable(lua_State* L);
int l_FindSlidePosAtDestRadius(lua_State* L);
int l_CollideGetPassLines(lua_State* L);
int l_FindGroundOrientedPos(lua_State* L);
int l_SlideToPassableGround(lua_State* L);
int l_GetSpotsWeightPos(lua_State* L);

} // namespace Pelgin
