// The script library "pluto": persist, unpersist and getparams.
#include "Pelgin/luaPersist/luaPluto.h"

#include <string>

#include "lobject.h"
#include "lstate.h"

namespace Pelgin {

namespace {

int AppendToString(lua_State*, const void* pData, size_t uSize, void* pContext)
{
  static_cast<std::string*>(pContext)->append(static_cast<const char*>(pData), uSize);
  // Zero tells the persister that the write succeeded; by the lua_Writer convention another value
  // stops it.
  return 0;
}

struct StringSource
{
  const char* pData;
  size_t uSize;
};

// The whole input is one block.
const char* ReadFromString(lua_State*, void* pContext, size_t* pSize)
{
  auto* pSource = static_cast<StringSource*>(pContext);
  *pSize = pSource->uSize;
  // The next call then reports a size of 0, which the reader takes as the end of the data.
  pSource->uSize = 0;
  return pSource->pData;
}

int l_persist(lua_State* L)
{
  // The persister demands exactly the permanents table and the value; a missing value becomes nil.
  lua_settop(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  std::string bytes;
  pluto_persist_value(L, AppendToString, &bytes);
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

// Runs inside a protected call so that the buffer anchor is dropped
// whatever happens.
int UnpersistProtected(lua_State* L)
{
  auto* pSource = static_cast<StringSource*>(lua_touserdata(L, 1));
  lua_settop(L, 2);
  // The source pointer has been fetched, so its slot can go. The permanents table moves to index 1
  // as the only value, as the reader requires.
  lua_remove(L, 1);
  pluto_unpersist_value(L, ReadFromString, pSource);
  return 1;
}

int l_unpersist(lua_State* L)
{
  lua_settop(L, 2);
  StringSource source;
  source.pData = luaL_checklstring(L, 2, &source.uSize);
  luaL_checktype(L, 1, LUA_TTABLE);
  // The registry holds the text while the source points into its bytes.
  lua_pushvalue(L, 2);
  lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
  lua_pushcfunction(L, UnpersistProtected);
  lua_pushlightuserdata(L, &source);
  lua_pushvalue(L, 1);
  int nStatus = lua_pcall(L, 2, 1, 0);
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
  // The registry entry is already cleared on both paths. The error value is on top again, so it is
  // raised onward unchanged.
  if (nStatus != 0) {
    lua_error(L);
  }
  return 1;
}

int l_getparams(lua_State* L)
{
  // The count is tested first because index -1 is not valid on an empty stack. Native functions
  // have no prototype to look into.
  if (lua_gettop(L) < 1 || !lua_isfunction(L, -1) || lua_iscfunction(L, -1)) {
    return 0;
  }
  const Proto* p = clvalue(L->top - 1)->l.p;
  // The list covers all recorded locals, parameters first, and the second result tells how many of
  // them are parameters. A function without debug data gives an empty table.
  lua_createtable(L, p->sizelocvars, 0);
  for (int i = 0; i < p->sizelocvars; ++i) {
    const TString* pName = p->locvars[i].varname;
    lua_pushstring(L, pName ? getstr(pName) : "");
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushinteger(L, p->numparams);
  return 2;
}

const luaL_Reg s_aPlutoLib[] = {
    {"persist", l_persist},
    {"unpersist", l_unpersist},
    {"getparams", l_getparams},
    {nullptr, nullptr},
};

} // namespace

int luaopen_pluto(lua_State* L)
{
  luaL_register(L, "pluto", s_aPlutoLib);
  return 1;
}

} // namespace Pelgin
