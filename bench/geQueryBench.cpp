// Finding and saving objects: GetObjects by class over 200,000 objects, with
// and without a script filter, against a raw visit of the map that tests
// the class alone; and the map text of 200,000 objects against snprintf of
// the same lines. Ratios of medians are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaBase/luaState.h"
#include "benchDisk.h"
#include "benchPlacement.h"
#include "benchWorld.h"
#include "benchRatio.h"

namespace {

constexpr int32_t kObjects = 200000;

std::unique_ptr<Pelgin::Realm> s_pRealm;

// The scripts' side: a table per object, made on first need and kept.
constexpr char kScripts[] = R"(
__cobjectToCObject = {}
objlist = { new = function(self, t) return t end }
g_Classes = { Crate = { new = function(class, luaobj, instance)
  local o = luaobj or {}
  o[true] = instance
  __cobjectToCObject[instance] = o
  return o
end } }
function Keep(o) return true end
)";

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
  lua_settop(L, 0);
}

// What a query does without scripts: the class test of every visited object.
class ClassCount : public Pelgin::IMapEnum
{
public:
  int32_t Visit(Pelgin::GameObject* pObject) override
  {
    if (pObject->m_pClass->m_Name == m_Class)
      m_Found.push_back(pObject);
    return kContinue;
  }
  Corvel::StrID m_Class{"Crate"};
  std::vector<Pelgin::GameObject*> m_Found;
};

// Each query leaves a list of 200,000 values behind, and the collector, paced
// by its calls rather than by the size of what they allocate, falls far
// behind: hundreds of megabytes of lists pile up until a cycle ends and frees
// them at once. Where those ends fell decided a repetition's time, and a
// growing heap faulted its new pages in inside the timed loop. So each
// repetition starts from a collected heap and the same number of queries
// runs with the collector held: what is timed is the query's own work, the
// same in every repetition and every run.
constexpr char kByClass[] = "local l = GetObjects{class = 'Crate'}";
constexpr char kFiltered[] = "local l = GetObjects{class = 'Crate', filter = Keep}";
constexpr int kByClassQueries = 8, kFilteredQueries = 4;

void RunQueries(benchmark::State& state, const char* pChunk)
{
  lua_State* L = Pelgin::g_pLuaState;
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCSTOP, 0);
  for (auto _ : state)
    RunChunk(L, pChunk, &state);
  lua_gc(L, LUA_GCRESTART, 0);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_GetObjectsByClass(benchmark::State& state)
{
  RunQueries(state, kByClass);
}

void BM_GetObjectsFiltered(benchmark::State& state)
{
  RunQueries(state, kFiltered);
}

void BM_RawMapVisit(benchmark::State& state)
{
  ClassCount visitor;
  visitor.m_Found.reserve(kObjects);
  for (auto _ : state) {
    visitor.m_Found.clear();
    s_pRealm->GetMap()->EnumAllObjects(visitor);
    benchmark::DoNotOptimize(visitor.m_Found.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_DumpObjProps(benchmark::State& state)
{
  for (auto _ : state) {
    std::string text = Pelgin::DumpObjPropsForSave();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_SnprintfLines(benchmark::State& state)
{
  std::vector<Pelgin::GameObject*> objects;
  s_pRealm->GetMap()->GetObjects(objects, 0, 0xffffffffu);
  for (auto _ : state) {
    std::string text;
    text.reserve(1 << 20);
    char line[128];
    for (Pelgin::GameObject* pObject : objects) {
      int n = std::snprintf(line, sizeof(line), "l(c,%d,%d,nil,%d)\n", pObject->m_pos.x, pObject->m_pos.y,
                            pObject->m_angle / 60);
      text.append(line, size_t(n));
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The default rounds: every benchmark once a round (the queries their fixed
// count, the others at least 0.1 s), in a new random order each round, and
// each ratio the median of its two sides' times in the same round. A busy
// spell of the machine then falls on both sides of a ratio alike; with turns
// of each side on their own and a ratio of medians, a spell of a few seconds
// could fall on more turns of one side than of the other. The reference
// visit waits on memory more than the queries do, so such a spell moves it
// further.
BENCHMARK(BM_GetObjectsByClass)->Unit(benchmark::kMillisecond)->Iterations(kByClassQueries);
BENCHMARK(BM_GetObjectsFiltered)->Unit(benchmark::kMillisecond)->Iterations(kFilteredQueries);
BENCHMARK(BM_RawMapVisit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpObjProps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnprintfLines)->Unit(benchmark::kMillisecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kObjects, {"Object", "Crate"});
  Pelgin::SetClassManager(new Bench::FlatClasses({"Object", "Crate"}));
  lua_State* L = Pelgin::LuaCreateState();
  Pelgin::g_pLuaState = L;
  Pelgin::InstallObjectLinks();
  Pelgin::RegisterGameObjectFunctions(L);
  Pelgin::RegisterObjectQueryFunctions(L);
  RunChunk(L, kScripts);
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  for (int32_t i = 0; i < kObjects; ++i) {
    Corvel::Point p(i * 37 % 38000, i * 101 % 38000, Corvel::InvalidZ);
    Pelgin::GameObject* pObject = Pelgin::CreateObject(Corvel::StrID("Crate"), p);
    if (!pObject)
      return false;
    pObject->SetFlags(Pelgin::gofPermanent);
  }
  // Every object gets its script table before the timing starts, and the
  // heap grows to what a turn of queries needs: pages touched for the first
  // time inside the first turn made it an outlier.
  lua_gc(L, LUA_GCSTOP, 0);
  for (int i = 0; i < kByClassQueries; ++i)
    RunChunk(L, kFiltered);
  lua_gc(L, LUA_GCRESTART, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  // One processor for the whole program, so that every turn of every side
  // runs on it: moved between processors of unequal speed, the native sides
  // changed speed by half again where the script and memory-bound ones did
  // not.
  Bench::ThreadPlacement placement(0);
  int nResult = Bench::RunInWorld(argc, argv, "queries", s_pRealm, SetUpWorld,
      {{"GetObjects by class x 200,000 / raw map visit", "BM_GetObjectsByClass/iterations:8", "BM_RawMapVisit",
        nullptr},
       {"GetObjects with a script filter x 200,000 / raw map visit", "BM_GetObjectsFiltered/iterations:4",
        "BM_RawMapVisit", nullptr},
       {"map text of 200,000 objects / snprintf of the lines", "BM_DumpObjProps", "BM_SnprintfLines", nullptr}});
  Pelgin::LuaCloseState();
  return nResult;
}
