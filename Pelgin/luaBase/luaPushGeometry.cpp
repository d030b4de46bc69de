// Result pushers of point and box values, point tables and road hits.
#include "Pelgin/luaBase/luaPush.h"

#include <new>

#include "lua.hpp"
#include "Corvel/core/crBox.h"
#include "Pelgin/luaBase/luaGet.h"

namespace Pelgin {

namespace {

// Scripts see points and boxes as userdata of these sizes.
static_assert(sizeof(Corvel::Point) == 12 && sizeof(Corvel::Box) == 24);

// Copy-constructs the value inside a new userdata block, so the script holds its own copy and
// later changes to the engine's value don't reach it. nMetaKey is the integer registry slot of the
// metatable.
template <class T> void PushValue(lua_State* L, const T& value, int nMetaKey)
{
  new (lua_newuserdata(L, sizeof(T))) T(value);
  lua_rawgeti(L, LUA_REGISTRYINDEX, nMetaKey);
  lua_setmetatable(L, -2);
}

} // namespace

Corvel::Point* LuaPushPoint(lua_State* L)
{
  // The block belongs to Lua's collector: the returned pointer is valid only while the userdata
  // stays reachable, for example on the stack.
  void* pBlock = lua_newuserdata(L, sizeof(Corvel::Point));
  lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaPointMetaKey);
  lua_setmetatable(L, -2);
  return new (pBlock) Corvel::Point();
}

Corvel::Box* LuaPushBox(lua_State* L)
{
  // Same steps as LuaPushPoint: lua_setmetatable pops only the metatable, which leaves the
  // userdata on top.
  void* pBlock = lua_newuserdata(L, sizeof(Corvel::Box));
  lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaBoxMetaKey);
  lua_setmetatable(L, -2);
  return new (pBlock) Corvel::Box();
}

void LuaPushPointValue(lua_State* L, const Corvel::Point& pt)
{
  PushValue(L, pt, kLuaPointMetaKey);
}

int LuaReturnPoint(lua_State* L, const Corvel::Point& pt)
{
  PushValue(L, pt, kLuaPointMetaKey);
  return 1;
}

int LuaReturnBox(lua_State* L, const Corvel::Box& box)
{
  PushValue(L, box, kLuaBoxMetaKey);
  return 1;
}

void LuaPushBoxValue(lua_State* L, const Corvel::Box& box)
{
  PushValue(L, box, kLuaBoxMetaKey);
}

int LuaPushPointArray(lua_State* L, const Corvel::Point* pPoints, int nCount)
{
  lua_createtable(L, nCount > 0 ? nCount : 0, 0);
  for (int i = 0; i < nCount; ++i) {
    PushValue(L, pPoints[i], kLuaPointMetaKey);
    // Pops the point just pushed, so the table is back on top for the next round.
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

void LuaPushRoadHit(lua_State* L, const LuaRoadHit& hit)
{
  lua_createtable(L, 0, 3);
  if (hit.pObject) {
    LuaPushGameObjectValue(L, hit.pObject);
    lua_setfield(L, -2, "obj");
  }
  // The hit's point is copied, so the table may outlive the hit.
  PushValue(L, hit.closest, kLuaPointMetaKey);
  lua_setfield(L, -2, "closest_pt");
  lua_pushinteger(L, hit.nDist);
  lua_setfield(L, -2, "dist");
}

} // namespace Pelgin
