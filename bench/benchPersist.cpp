// Throughput of the script-world persister on a world of 200,000 tables,
// beside the value serializer on the same world and memcpy of the output
// (MB/s per benchmark; no goal was set, the ratios are printed beside).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSerialize.h"
#include "benchRatio.h"

namespace {

// 200 groups of 1000 small tables, three levels deep (the serializer keeps
// nine), each with a number, a string and a back reference to its group.
const char s_aWorld[] =
    "local world = {} "
    "for g = 1, 200 do local group = { id = g } world[g] = group "
    "  for i = 1, 999 do group[i] = { x = i, y = g, name = 'unit' .. (i % 50) } end end "
    "return world";

struct World
{
  lua_State* L = luaL_newstate();
  std::string persisted;
  std::string serialized;

  World()
  {
    for (lua_CFunction pfnOpen : {luaopen_base, luaopen_string, luaopen_table}) {
      lua_pushcfunction(L, pfnOpen);
      lua_call(L, 0, 0);
    }
    Pelgin::luaopen_pluto(L);
    Pelgin::RegisterSerializeLib(L);
    lua_settop(L, 0);
    luaL_dostring(L, s_aWorld);
    lua_setglobal(L, "world");
    luaL_dostring(L, "return pluto.persist({}, world)");
    persisted.assign(lua_tostring(L, -1), lua_objlen(L, -1));
    luaL_dostring(L, "return Serialize(world)");
    serialized.assign(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_settop(L, 0);
  }
  ~World() { lua_close(L); }
};

World& TheWorld()
{
  static World s_world;
  return s_world;
}

// Each call leaves a whole world (or its text) behind as garbage, and the
// collector, paced by allocation, ran its cycles wherever they fell: in
// whichever benchmark happened to run, over a heap holding one to several
// dead worlds. A turn's unpersist time moved by half. So every call starts
// from a collected heap, untimed, and runs with the collector held: what is
// timed is the call's own work, the same in every turn and every run.
void RunChunk(benchmark::State& state, const char* pChunk, size_t uBytes)
{
  lua_State* L = TheWorld().L;
  luaL_loadstring(L, pChunk);
  int nChunk = lua_gettop(L);
  for (auto _ : state) {
    state.PauseTiming();
    // A full cycle sets the collector going again: hold it after.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    state.ResumeTiming();
    lua_pushvalue(L, nChunk);
    if (lua_pcall(L, 0, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  lua_gc(L, LUA_GCRESTART, 0);
  lua_settop(L, 0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uBytes));
}

void BM_PlutoPersist(benchmark::State& state)
{
  RunChunk(state, "return pluto.persist({}, world)", TheWorld().persisted.size());
}

void BM_PlutoUnpersist(benchmark::State& state)
{
  lua_pushlstring(TheWorld().L, TheWorld().persisted.data(), TheWorld().persisted.size());
  lua_setglobal(TheWorld().L, "persisted");
  RunChunk(state, "return pluto.unpersist({}, persisted)", TheWorld().persisted.size());
}

void BM_Serialize(benchmark::State& state)
{
  RunChunk(state, "return Serialize(world)", TheWorld().serialized.size());
}

void BM_Unserialize(benchmark::State& state)
{
  lua_pushlstring(TheWorld().L, TheWorld().serialized.data(), TheWorld().serialized.size());
  lua_setglobal(TheWorld().L, "serialized");
  RunChunk(state, "return Unserialize(serialized)", TheWorld().serialized.size());
}

void BM_MemcpyPersistedSize(benchmark::State& state)
{
  const std::string& src = TheWorld().persisted;
  std::vector<char> dst(src.size());
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

} // namespace

BENCHMARK(BM_PlutoPersist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlutoUnpersist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unserialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPersistedSize)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  if (TheWorld().persisted.empty() || TheWorld().serialized.empty()) {
    std::fprintf(stderr, "the world could not be persisted or serialized\n");
    return 1;
  }
  return Bench::RunWithRatios(
      argc, argv,
      {{"persist / Serialize of the same world", "BM_PlutoPersist", "BM_Serialize", "none set"},
       {"unpersist / Unserialize", "BM_PlutoUnpersist", "BM_Unserialize", "none set"},
       {"persist / memcpy of its output", "BM_PlutoPersist", "BM_MemcpyPersistedSize", "none set"}});
}
