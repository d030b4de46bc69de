// Animation moments defined by the scripts under the global table
// "AnimMoments": the state names an entity has moments for. The sound-moment
// store itself is not kept yet, so loading moments stores nothing.
#include <string>
#include <vector>

#include "lua.hpp"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

void Entity::LoadAnimMoments() {}

bool Entity::ListMomentStates(const char* pEntity, std::vector<std::string>& out)
{
  out.clear();
  lua_State* L = g_pLuaState;
  if (!L)
    return false;
  int nTop = lua_gettop(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "AnimMoments");
  if (lua_istable(L, -1))
    lua_getfield(L, -1, pEntity);
  bool bFound = lua_istable(L, -1) && lua_gettop(L) == nTop + 2;
  if (bFound) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      // Keys are copied before lua_tostring, which would turn a number key
      // into a string in place and break the walk.
      lua_pushvalue(L, -2);
      if (lua_istable(L, -2) && lua_isstring(L, -1))
        out.emplace_back(lua_tostring(L, -1));
      lua_pop(L, 2);
    }
  }
  lua_settop(L, nTop);
  return bFound;
}

} // namespace Pelgin
