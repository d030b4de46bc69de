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

// Squared lengths and distances in unsigned 64 bits: three squares of 32-bit
// coordinates reach 3 * 2^62, past the signed range. Len2 and Dist2 count z
// for a 3D point (a distance: when both points are 3D); the coordinate
// differences wrap in 32 bits.
uint64_t LuaPointLen2(const Corvel::Point& p);
uint64_t LuaPointLen2D(const Corvel::Point& p);
uint64_t LuaPointDist2(const Corvel::Point& p, const Corvel::Point& q);
uint64_t LuaPointDist2D(const Corvel::Point& p, const Corvel::Point& q);
// p scaled to length nLen (3D for a 3D point): each coordinate times nLen
// divided by the current length, truncated, both taken 256 times larger when
// the squared length is below 65536; a zero point becomes (x, nLen, z).
Corvel::Point LuaPointWithLen(const Corvel::Point& p, int32_t nLen);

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
