// Bindings of the particle manager for the scripts.
#include "Vistra/particles/parLua.h"

#include "lua.hpp"
#include <cstring>

#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/particles/parBehavior.h"
#include "Vistra/particles/parCarrierIndex.h"
#include "Vistra/particles/parManager.h"

namespace Vistra::Particles {

namespace {

// Reload takes the render lock and reads every description on the calling script thread before
// this returns; the script gets no result.
int l_ParticlesReload(lua_State*)
{
  Reload();
  return 0;
}

// A free-standing instance at the point; answers the point.
int l_ParticlePlace(lua_State* L)
{
  Corvel::StrID name;
  Corvel::Point pt;
  if (const char* pError = Pelgin::LuaReadArgs<Corvel::StrID, Corvel::Point>(L, &name, &pt).pError)
    return Pelgin::LuaFailNil(L, "Pelgin::l_ParPlace", pError);
  // GetManager rather than EnsureManager: a manager made here would hold no prototypes, so the
  // placement would fail either way.
  Manager* pManager = GetManager();
  if (!pManager || !pManager->PlaceFree(name, ToMetres(pt)))
    return Pelgin::LuaFailNil(L, "Pelgin::l_ParPlace", "pObj");
  // Index 2 is the point as the script passed it, so the answer is that same value and not the one
  // converted to metres.
  lua_pushvalue(L, 2);
  return 1;
}

// A carrier of the class ("ParSystem" by default) holding the whole name;
// the scene starts its system, the part after the last "/", once it is drawn.
int l_PlaceParticles(lua_State* L)
{
  const char* pName = nullptr;
  const char* pClass = "ParSystem";
  // With a single argument pClass keeps its default; with two or more, the second one replaces it.
  const char* pError = lua_gettop(L) >= 2 ? Pelgin::LuaReadArgs<const char*, const char*>(L, &pName, &pClass).pError
                                          : Pelgin::LuaReadArgs<const char*>(L, &pName).pError;
  if (pError)
    return Pelgin::LuaFailNil(L, "Pelgin::l_PlaceParticles", pError);
  // This must stay behind the pError check: pName is null until a read has succeeded, and strlen
  // needs a real string.
  if (std::strlen(pName) == 0)
    return Pelgin::LuaFailNil(L, "Pelgin::l_PlaceParticles", "strlen(pchName) > 0");
  if (std::strlen(pClass) == 0)
    return Pelgin::LuaFailNil(L, "Pelgin::l_PlaceParticles", "strlen(pchClass) > 0");
  Pelgin::GameObject* pObject = Pelgin::CreateParticleObject(pClass, Corvel::StrID(pName));
  if (!pObject)
    return Pelgin::LuaPushNil(L);
  GetParticleCarrierIndex();
  return Pelgin::LuaPushGameObject(L, pObject);
}

int l_GetParticleDetail(lua_State* L)
{
  lua_pushinteger(L, GetDensityPercent());
  return 1;
}

int l_SetParticleDetail(lua_State* L)
{
  int32_t nPercent = 0;
  if (const char* pError = Pelgin::LuaReadArgs<int32_t>(L, &nPercent).pError)
    return Pelgin::LuaFailNil(L, "Pelgin::l_SetParticleDetail", pError);
  // EnsureManager creates an empty manager if needed, so a percentage set before the first reload
  // is kept: Reload fills that same manager.
  EnsureManager()->SetDensityPercent(nPercent);
  return 0;
}

int l_ParticlesDoExist(lua_State* L)
{
  Corvel::StrID name;
  if (const char* pError = Pelgin::LuaReadArgs<Corvel::StrID>(L, &name).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_ParticlesDoExist", pError);
  Manager* pManager = GetManager();
  // Without a manager the answer is false, the same as for an unknown name.
  lua_pushboolean(L, pManager && pManager->HasSystem(name));
  return 1;
}

const luaL_Reg s_Functions[] = {
    {"ParticlesReload", &l_ParticlesReload},
    {"ParticlePlace", &l_ParticlePlace},
    {"PlaceParticles", &l_PlaceParticles},
    {"GetParticleDetail", &l_GetParticleDetail},
    {"SetParticleDetail", &l_SetParticleDetail},
    {"ParticlesDoExist", &l_ParticlesDoExist},
};

} // namespace

void RegisterLuaFunctions(lua_State* L)
{
  // The loop takes its length from the array, so s_Functions needs no closing null entry;
  // luaL_setfuncs would need one. Each name becomes a Lua global.
  for (const luaL_Reg& entry : s_Functions)
    lua_register(L, entry.name, entry.func);
}

} // namespace Vistra::Particles
