// Placing objects: 10,000 PlaceAndInit2 calls from a script against 10,000
// script calls of a bare function taking the same arguments; and the life
// of 200,000 records (create with Init, Done, the map's delayed release)
// against new and delete of as many blocks of the record's size. Ratios of
// medians are printed at the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "lua.hpp"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaState.h"
#include "benchDisk.h"
#include "benchWorld.h"
#include "benchRatio.h"

namespace {

constexpr int32_t kPlaced = 10000;
constexpr int32_t kRecords = 200000;

std::unique_ptr<Pelgin::Realm> s_pRealm;

// Reads what PlaceAndInit2 reads and does nothing with it.
int l_Bare(lua_State* L)
{
  const char* pClass = lua_tostring(L, 1);
  int32_t x = int32_t(lua_tointeger(L, 2)), y = int32_t(lua_tointeger(L, 3));
  benchmark::DoNotOptimize(pClass);
  benchmark::DoNotOptimize(x + y);
  return 0;
}

// Every object of the map destroyed, the map empty again.
void ClearMap()
{
  Pelgin::IMap* pMap = s_pRealm->GetMap();
  pMap->Init(pMap->GetSize());
}

// Runs the chunk; an error fails the measured benchmark (pState) or is
// printed when the chunk is set-up.
void RunChunk(lua_State* L, const char* pChunk, benchmark::State* pState = nullptr)
{
  if (luaL_dostring(L, pChunk) != 0) {
    if (pState)
      pState->SkipWithError(lua_tostring(L, -1));
    else
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}

void BM_PlaceAndInit2(benchmark::State& state)
{
  lua_State* L = Pelgin::g_pLuaState;
  for (auto _ : state) {
    RunChunk(L, "local P = PlaceAndInit2 for i = 1, 10000 do P('House', i * 3 % 38000, i * 7 % 38000) end", &state);
    state.PauseTiming();
    ClearMap();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPlaced);
}

void BM_BareScriptCalls(benchmark::State& state)
{
  lua_State* L = Pelgin::g_pLuaState;
  for (auto _ : state)
    RunChunk(L, "local P = Bare for i = 1, 10000 do P('House', i * 3 % 38000, i * 7 % 38000) end", &state);
  state.SetItemsProcessed(state.iterations() * kPlaced);
}

void BM_CreateInitDone(benchmark::State& state)
{
  std::vector<Pelgin::GameObject*> objects(kRecords);
  Corvel::StrID cls("Crate");
  Pelgin::IMap* pMap = s_pRealm->GetMap();
  for (auto _ : state) {
    for (auto& pObject : objects)
      pObject = Pelgin::CreateObject(cls, Pelgin::InvalidPos);
    for (Pelgin::GameObject* pObject : objects)
      pObject->Done(false);
    for (int i = 0; i < 4; ++i)
      pMap->RunGC();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_NewDelete(benchmark::State& state)
{
  std::vector<char*> blocks(kRecords);
  for (auto _ : state) {
    for (auto& p : blocks) {
      p = new char[sizeof(Pelgin::GameObject)];
      benchmark::DoNotOptimize(p);
    }
    for (char* p : blocks)
      delete[] p;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_PlaceAndInit2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareScriptCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateInitDone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewDelete)->Unit(benchmark::kMillisecond);

// A flat world of 129 x 129 height samples, the classes and the functions.
bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kRecords, {"Object", "House", "Crate"});
  lua_State* L = Pelgin::LuaCreateState();
  Pelgin::g_pLuaState = L;
  Pelgin::InstallObjectLinks();
  Pelgin::RegisterGameObjectFunctions(L);
  lua_register(L, "Bare", &l_Bare);
  lua_settop(L, 0);
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunInWorld(argc, argv, "objects", s_pRealm, SetUpWorld,
      {{"PlaceAndInit2 x 10,000 / bare script calls x 10,000", "BM_PlaceAndInit2", "BM_BareScriptCalls", nullptr},
       {"create, Init, Done x 200,000 / new and delete", "BM_CreateInitDone", "BM_NewDelete", nullptr}});
  Pelgin::LuaCloseState();
  return nResult;
}
