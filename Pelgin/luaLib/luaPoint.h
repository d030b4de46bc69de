// The script types `point` and `box`: registration, the argument checks their
// functions share, and the height sources of point:SetTerrainZ. Everything
// here runs on the thread holding the global game lock.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"

struct lua_State;

namespace Pelgin {

// The point metatable with its methods, the point functions and
// const.InvalidZ; the stack is left as it was.
void RegisterPointType(lua_State* L);
// The box metatable with its methods and the box functions; called right
// after RegisterPointType.
void RegisterBoxType(lua_State* L);

// The point or box at the argument, else a script error "'point' expected"
// ("'box' expected") at that position.
const Corvel::Point* LuaCheckPointArg(lua_State* L, int nArg);
const Corvel::Box* LuaCheckBoxArg(lua_State* L, int nArg);
// The integer at the argument, else the script language's type error.
int32_t LuaCheckIntArg(lua_State* L, int nArg);

// Height sources of point:SetTerrainZ, filled by the terrain and the walkable
// surfaces once they exist; an empty source counts as height 0.
struct LuaPointHeights
{
  int32_t (*pfnTerrainHeight)(int32_t x, int32_t y) = nullptr;
  int32_t (*pfnWalkableZ)(const Corvel::Point& p) = nullptr;
};
LuaPointHeights& GetLuaPointHeights();

// The point functions of the globals (point, SetLen, Rotate, ...), in their
// registration order; used by RegisterPointType.
void RegisterPointFunctions(lua_State* L);

} // namespace Pelgin
