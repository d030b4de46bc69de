// libFuzzer target: the tagged value reader and the decompressor on
// arbitrary bytes, with resolvers that answer like a game's scripts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lua.hpp"
#include "Pelgin/luaPersist/luaSerialize.h"

namespace {

// The entries answer the third seed: SyncHandle 5 finds SyncHandles[5], and Authority 2 with
// NetHandle 0 finds PlayerResolve(2).Handles[0]. PlayerResolve returns nothing for other numbers.
const char s_aSetup[] =
    "g_Classes = { Unit = {} } SyncHandles = { [5] = 'synced' } "
    "PlayerResolve = function(a) if a == 2 then return { Handles = { [0] = 'net0' } } end end "
    "SerializeIndexToString = { [1] = { 'alpha', 'beta', 7 } }";

lua_State* NewState()
{
  lua_State* L = luaL_newstate();
  for (lua_CFunction pfnOpen : {luaopen_base, luaopen_string, luaopen_table}) {
    lua_pushcfunction(L, pfnOpen);
    lua_call(L, 0, 0);
  }
  Pelgin::RegisterSerializeLib(L);
  lua_newtable(L);
  lua_rawseti(L, LUA_REGISTRYINDEX, -1207959551);  // point metatable
  luaL_dostring(L, s_aSetup);
  lua_settop(L, 0);
  return L;
}

// Each chunk's result becomes one file. The last chunk spells its bytes out instead of calling a
// serializer; its doubled backslashes reach Lua as decimal escapes, so \101 is the byte 101.
void WriteSeeds(const char* pDir)
{
  lua_State* L = NewState();
  const char* const apSeeds[] = {
      "return Serialize(0, 127, -128, 40000, 8388608, 'text', '', true, false, nil)",
      "return Serialize({ a = { 1, 2, { x = 'y' } }, [3] = false })",
      "return Serialize({ class = 'Unit', SyncHandle = 5 }, { class = 'Unit', NetHandle = 0, Authority = 2 })",
      "return SerializeAndCompress({ 1, 2, 3 }, string.rep('ab', 100))",
      "return '\\101\\102\\103\\13\\1\\128\\2\\128\\99\\9\\0\\0\\0\\0'",
  };
  int n = 0;
  for (const char* pChunk : apSeeds) {
    if (luaL_dostring(L, pChunk) != 0) {
      fprintf(stderr, "seed %d: %s\n", n, lua_tostring(L, -1));
      exit(1);
    }
    size_t uLen = 0;
    // The bytes belong to the Lua string, so they must be written before lua_settop drops it. They
    // may include zeros, hence the explicit length.
    const char* p = lua_tolstring(L, -1, &uLen);
    std::string path = std::string(pDir) + "/seed" + std::to_string(n++);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(p, 1, uLen, f);
    fclose(f);
    lua_settop(L, 0);
  }
  lua_close(L);
}

// With bKey the integer 1 goes first, the one index SerializeIndexToString has a list for. Results
// and error messages are both dropped, so the next call starts on an empty stack.
void CallWith(lua_State* L, const char* pFunction, const uint8_t* pData, size_t uSize, bool bKey)
{
  lua_getglobal(L, pFunction);
  if (bKey) {
    lua_pushinteger(L, 1);
  }
  lua_pushlstring(L, reinterpret_cast<const char*>(pData), uSize);
  lua_pcall(L, bKey ? 2 : 1, LUA_MULTRET, 0);
  lua_settop(L, 0);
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
  // One state serves all inputs, so globals outlive an input and the stack has to be emptied after
  // each.
  static lua_State* L = NewState();
  CallWith(L, "Unserialize", pData, uSize, false);
  CallWith(L, "UnserializeStr", pData, uSize, true);
  CallWith(L, "Decompress", pData, uSize, false);
  CallWith(L, "DecompressAndUnserialize", pData, uSize, false);
  // Whatever was read must serialize again.
  lua_getglobal(L, "Unserialize");
  lua_pushlstring(L, reinterpret_cast<const char*>(pData), uSize);
  if (lua_pcall(L, 1, LUA_MULTRET, 0) == 0) {
    lua_getglobal(L, "Serialize");
    // Unserialize left its values from index 1 up; Serialize goes beneath them and takes them all
    // as arguments. With three values the top is 4, so three are passed.
    lua_insert(L, 1);
    lua_pcall(L, lua_gettop(L) - 1, 1, 0);
  }
  lua_settop(L, 0);
  // The state stays open between inputs, so a collector step each time works off the garbage they
  // leave.
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
