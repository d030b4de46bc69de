// Entity surface questions of the scripts.
#include "Pelgin/ge/geEntitySurfacesLua.h"

#include <bit>
#include <vector>

#include "lua.hpp"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// The surface type of a one-bit mask; -1 for no bit or several.
int32_t SingleSurfaceType(int32_t nMask)
{
  // The bit functions need an unsigned value, and this way the sign bit counts as type 31. Mask 8
  // gives 3; masks 0 and 6 give -1.
  uint32_t uMask = static_cast<uint32_t>(nMask);
  return std::has_single_bit(uMask) ? std::countr_zero(uMask) : -1;
}

// Keeps the result a table after a failed argument read, so a script can still index it or take
// its length.
int ReturnEmptyList(lua_State* L)
{
  lua_newtable(L);
  return 1;
}

} // namespace

// The mask goes on unchanged and may hold several bits, unlike in the two functions below that
// need a single type. A null entity answers false.
int l_HasSurfaces(lua_State* L)
{
  Entity* pEntity = nullptr;
  int32_t nMask = 0;
  if (const char* pError = LuaReadArgs<Entity*, int32_t>(L, &pEntity, &nMask).pError) {
    LuaReportFuncError(L, "Pelgin::l_HasSurfaces", pError);
    return LuaPushBool(L, false);
  }
  return LuaPushBool(L, pEntity && pEntity->HasSurfaceTypes(static_cast<uint32_t>(nMask)));
}

// The two fallbacks differ: 100 after arguments that could not be read, 0 when they were read but
// gave no entity.
int l_GetSurfacesRadius(lua_State* L)
{
  Entity* pEntity = nullptr;
  EntityStateIdx state;
  if (const char* pError = LuaReadArgs<Entity*, EntityStateIdx>(L, &pEntity, &state).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetSurfacesRadius", pError);
    return LuaPushInt(L, 100);
  }
  return LuaPushInt(L, pEntity ? pEntity->GetSurfacesExtent(state.nIndex) : 0);
}

// The four corners, z 0, around the state's surfaces of one type, grown by
// the margin (none when it is not positive); empty without such surfaces.
int l_GetSurfacesConvexBounds(lua_State* L)
{
  Entity* pEntity = nullptr;
  EntityStateIdx state;
  int32_t nMask = 0, nMargin = 0;
  LuaArgsResult r = LuaReadArgs<Entity*, EntityStateIdx, int32_t, int32_t>(L, &pEntity, &state, &nMask, &nMargin);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_GetSurfacesConvexBounds", r.pError);
    return ReturnEmptyList(L);
  }
  int32_t nType = SingleSurfaceType(nMask);
  std::vector<Point> corners;
  // A null entity or a mask without exactly one bit skips the query, and the still empty vector is
  // pushed as an empty list.
  if (pEntity && nType >= 0)
    pEntity->GetSurfaceRect(state.nIndex, nType, nMargin > 0 ? nMargin : 0, corners);
  return LuaPushPointVector(L, corners);
}

// Three points per surface of one type, its longest edge first; nil for a
// mask of no bit or several.
int l_GetSurfacesAsBoxes(lua_State* L)
{
  Entity* pEntity = nullptr;
  EntityStateIdx state;
  int32_t nMask = 0;
  if (const char* pError = LuaReadArgs<Entity*, EntityStateIdx, int32_t>(L, &pEntity, &state, &nMask).pError) {
    LuaReportFuncError(L, "Pelgin::l_GetSurfacesAsBoxes", pError);
    return ReturnEmptyList(L);
  }
  int32_t nType = SingleSurfaceType(nMask);
  // Nil here, but an empty list after a failed argument read above, so callers must be ready for
  // both.
  if (!pEntity || nType < 0)
    return LuaPushNil(L);
  std::vector<Point> corners;
  pEntity->GetSurfacesAsBoxes(state.nIndex, nType, corners);
  return LuaPushPointVector(L, corners);
}

const luaL_Reg* GetEntitySurfaceFunctions()
{
  // Static, so the returned pointer stays valid after the call. Readers stop at the null name, so
  // new entries belong above the last pair.
  static const luaL_Reg s_Functions[] = {
      {"HasSurfaces", &l_HasSurfaces},
      {"GetSurfacesRadius", &l_GetSurfacesRadius},
      {"GetSurfacesConvexBounds", &l_GetSurfacesConvexBounds},
      {"GetSurfacesAsBoxes", &l_GetSurfacesAsBoxes},
      {"IsPassableOnWater", &l_IsPassableOnWater},
      {"LinePassableOnWater", &l_LinePassableOnWater},
      {nullptr, nullptr},
  };
  return s_Functions;
}

const luaL_Reg* GetObjectSurfaceMethods()
{
  // These functions read a game object as their first argument, so they are kept out of the list
  // that RegisterEntitySurfaceFunctions makes global.
  static const luaL_Reg s_Methods[] = {
      {"ApplySurfaces", &l_ApplySurfaces},
      {"InvalidateSurfaces", &l_InvalidateSurfaces},
      {"SetSurfacesTerrainType", &l_SetSurfacesTerrainType},
      {"RestoreTerrainTexture", &l_RestoreTerrainTexture},
      {nullptr, nullptr},
  };
  return s_Methods;
}

void RegisterEntitySurfaceFunctions(lua_State* L)
{
  // Sets one global for each name and replaces a global that already has that name.
  for (const luaL_Reg* pEntry = GetEntitySurfaceFunctions(); pEntry->name; ++pEntry)
    lua_register(L, pEntry->name, pEntry->func);
}

} // namespace Pelgin
