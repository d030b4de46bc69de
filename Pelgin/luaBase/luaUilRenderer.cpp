// The script-calling UI renderer.
#include "Pelgin/luaBase/luaUilRenderer.h"

#include <mutex>

#include "lua.hpp"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/game/gameLock.h"

namespace Pelgin {

void CUilLuaRenderer::Render()
{
  std::lock_guard<std::recursive_mutex> guard(g_GameLock);
  lua_State* L = m_pState;
  int nTop = lua_gettop(L);
  lua_getglobal(L, m_Function.c_str());
  if (lua_pcall(L, 0, 0, 0) != 0) {
    // Only strings and numbers convert; any other error value gets a fixed text.
    const char* pText = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error object is not a string";
    ConsoleError(pText);
  }
  lua_settop(L, nTop);
}

} // namespace Pelgin
