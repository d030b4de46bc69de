// The minimap's developer script function.
#include "Vistra/engine/enMinimapLua.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Vistra/landscape/trMinimapState.h"

namespace Vistra {

namespace {

int l_SaveMinimapLayer(lua_State* L)
{
  const char* pName = nullptr;
  // A rejected argument list ends the call here, before anything is requested.
  if (const char* pError = Pelgin::LuaReadArgs<const char*>(L, &pName).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_SaveMinimapLayer", pError);
  // Nothing is pushed for the script, so it cannot learn from this call whether or when the file
  // was written.
  Minimap::RequestLayerSave(pName);
  return 0;
}

} // namespace

void RegisterMinimapFunctions(lua_State* L)
{
  lua_register(L, "SaveMinimapLayer", l_SaveMinimapLayer);
}

} // namespace Vistra
