// libFuzzer target: the persisted script-world reader on arbitrary bytes,
// then a bounded run of whatever functions and coroutines it rebuilt.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lua.hpp"
#include "Pelgin/luaPersist/luaPluto.h"

namespace {

// As a count hook this raises an ordinary Lua error, which unwinds to the nearest protected call,
// so a rebuilt function that loops forever cannot hang the run.
void StopRunaway(lua_State* L, lua_Debug*)
{
  luaL_error(L, "instruction budget spent");
}

lua_State* NewState()
{
  lua_State* L = luaL_newstate();
  // No opener is called for coroutines alone: luaopen_base also creates the coroutine table that
  // the seeds and the permanents lookup need.
  for (lua_CFunction pfnOpen : {luaopen_base, luaopen_string, luaopen_table}) {
    lua_pushcfunction(L, pfnOpen);
    lua_call(L, 0, 0);
  }
  Pelgin::luaopen_pluto(L);
  lua_settop(L, 0);
  lua_sethook(L, StopRunaway, LUA_MASKCOUNT, 20000);
  return L;
}

// Seeds: streams of the shapes the reader must handle.
const char* const s_apSeeds[] = {
    "return 5",
    "return { 1, 'two', { three = true }, false }",
    "local t = {} t.self = t return { t, t }",
    "local function mk() local n = 1 return function() n = n + 1 return n end end local a = mk() return { a, a, mk() }",
    "local co = coroutine.create(function(a) local b = a * 2 local x = coroutine.yield(b) return a + x end) "
    "coroutine.resume(co, 3) return co",
    "local co = coroutine.create(function() local n = 1 local get = function() return n end "
    "coroutine.yield(get) n = 5 coroutine.yield(get()) end) local _, g = coroutine.resume(co) return { co, g }",
    "return setmetatable({ v = 1 }, { __persist = function(t) return function() return { v = 2 } end end })",
};

void WriteSeeds(const char* pDir)
{
  lua_State* L = NewState();
  int n = 0;
  for (const char* pChunk : s_apSeeds) {
    // The chunk becomes a function body, so its return value is the root. coroutine.yield is a C
    // function with no Lua code to store, so the stream names it by the permanent key 1; the
    // reading side must map 1 back to it.
    std::string code = std::string("local root = (function() ") + pChunk +
                       " end)() return pluto.persist({ [coroutine.yield] = 1 }, root)";
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      fprintf(stderr, "seed %d: %s\n", n, lua_tostring(L, -1));
      exit(1);
    }
    size_t uLen = 0;
    const char* p = lua_tolstring(L, -1, &uLen);
    std::string path = std::string(pDir) + "/seed" + std::to_string(n++);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(p, 1, uLen, f);
    fclose(f);
    lua_settop(L, 0);
  }
  lua_close(L);
}

// Runs as a C function under lua_pcall, so errors stay contained. Values other than functions and
// coroutines are ignored.
int RunValue(lua_State* L)
{
  if (lua_isfunction(L, 1)) {
    lua_pushvalue(L, 1);
    lua_pcall(L, 0, 0, 0);
  } else if (lua_isthread(L, 1)) {
    lua_State* co = lua_tothread(L, 1);
    // Only a coroutine suspended in a yield is resumed, at most three times, with 0, 1 and 2. The
    // fifth seed stopped at yield(6) with a = 3; resumed with 0 it returns 3 and the loop ends.
    for (int i = 0; i < 3 && lua_status(co) == LUA_YIELD; ++i) {
      lua_pushinteger(co, i);
      lua_resume(co, 1);
      lua_settop(co, 0);
    }
  }
  return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (const char* pDir = getenv("FUZZ_WRITE_SEEDS")) {
    WriteSeeds(pDir);
    exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  // A new state for each input keeps anything a stream built from reaching the next one.
  lua_State* L = NewState();
  lua_getglobal(L, "pluto");
  lua_getfield(L, -1, "unpersist");
  // The inverse of the table the seeds were written with: { [1] = coroutine.yield }.
  lua_createtable(L, 1, 0);
  lua_getglobal(L, "coroutine");
  lua_getfield(L, -1, "yield");
  lua_remove(L, -2);
  lua_rawseti(L, -2, 1);
  lua_pushlstring(L, reinterpret_cast<const char*>(pData), uSize);
  if (lua_pcall(L, 2, 1, 0) == 0) {
    int nRoot = lua_gettop(L);
    lua_pushcfunction(L, RunValue);
    lua_pushvalue(L, nRoot);
    lua_pcall(L, 1, 0, 0);
    if (lua_istable(L, nRoot)) {
      lua_pushnil(L);
      while (lua_next(L, nRoot) != 0) {
        lua_pushcfunction(L, RunValue);
        // lua_next left key and value on the stack. The function goes below the value, the call
        // consumes both, and the key stays on top for the next lua_next.
        lua_insert(L, -2);
        lua_pcall(L, 1, 0, 0);
      }
    }
  }
  lua_close(L);
  return 0;
}
