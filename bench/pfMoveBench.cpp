// 1000 units walking on a flat 38,400-unit map with the movement step, each
// toward the point mirrored through the map's centre (the routes cross in
// the middle, where the units step around each other), every unit stepped
// again once its wait is over, a new goal planned on arrival. One iteration
// is one 33 ms tick of game time; every run starts where the routes cross.
// Printed: the allocations per step that keeps its path (goal 0) as a
// counter, the steps per tick, and the tick's time against 10 % of a 33 ms
// frame; also the worst case of every unit taking a full step in the same
// tick.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lua.hpp"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/pf/pfMove.h"
#include "Pelgin/pf/pfPath.h"
#include "Pelgin/terrain/terTerrain.h"
#include "bench/benchDisk.h"
#include "bench/benchRatio.h"
#include "bench/benchWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

std::atomic<uint64_t> s_uAllocations{0};

// The process-wide allocator with a count of its allocations.
class CountingAllocator : public Corvel::CStdAllocator
{
public:
  void* Alloc(uint32_t uSize) override
  {
    s_uAllocations.fetch_add(1, std::memory_order_relaxed);
    return CStdAllocator::Alloc(uSize);
  }
};

constexpr int32_t kUnits = 1000;
constexpr int32_t kColumns = 32;
constexpr int32_t kSpacing = 1000;
constexpr int32_t kOrigin = 3200;
constexpr int32_t kMapSize = 38400;
constexpr int32_t kTick = 33;

const char kClockScripts[] = R"(
local real_time, game_time = 0, 0
function RealTime() return real_time end
function AdvanceRealTime(t) real_time = t __setRealTime(t) end
function AdvanceGameTime(t) game_time = t __setGameTime(t) end
)";

uint32_t s_uNow = 0;
uint32_t BenchClock() { return s_uNow; }

struct Walker
{
  GameObject* pObject = nullptr;
  Point start;
  Point target;
  int32_t nNextStep = 0;
};

std::unique_ptr<Pelgin::Realm> s_pRealm;
std::vector<Walker> s_Walkers;

int32_t Now() { return Pelgin::g_pGameSession->GetClock().nGameTime; }

// The map's upkeep of a game tick: the holes left by moved objects packed
// (enough calls for 1000 moves).
void MapUpkeep()
{
  Pelgin::IMap* pMap = s_pRealm->GetMap();
  pMap->RunGC();
  for (int32_t i = 0; i < 2 * kUnits / Pelgin::CMap::kCompactPerCall + 1; ++i)
    pMap->CompactCells();
  pMap->FreeReleasedChunks();
}

void AdvanceTick()
{
  s_uNow += kTick;
  Pelgin::g_pGameSession->AdvanceTo(s_uNow);
}

// Game time one tick further, after the map's upkeep, which is not timed.
void Tick(benchmark::State& state)
{
  state.PauseTiming();
  MapUpkeep();
  state.ResumeTiming();
  AdvanceTick();
}

struct Counts
{
  uint64_t uKeepSteps = 0, uKeepAllocations = 0, uSteps = 0, uPlans = 0;
};

// One step of a walker; a walk that ended gets the mirrored goal.
void Step(Walker& w, int32_t now, Counts& counts)
{
  const Pelgin::IObjectPath* pBefore = w.pObject->Ex().m_pPath;
  // A new path may take the block of the one it replaced: a kept path has
  // the same address and no path was made.
  const uint64_t uMade = Pelgin::CPath::GetMadeCount();
  uint64_t uAllocations = s_uAllocations.load(std::memory_order_relaxed);
  Pelgin::StepAnswer answer{false, Pelgin::paFailed};
  if (Pelgin::StepToPoint(*w.pObject, w.target, 0, 0))
    answer = Pelgin::FollowPath(*w.pObject);
  else
    Pelgin::ClearObjectPath(*w.pObject);
  ++counts.uSteps;
  if (answer.bWalking && pBefore && w.pObject->Ex().m_pPath == pBefore && Pelgin::CPath::GetMadeCount() == uMade) {
    ++counts.uKeepSteps;
    counts.uKeepAllocations += s_uAllocations.load(std::memory_order_relaxed) - uAllocations;
  } else if (!pBefore) {
    ++counts.uPlans;
  }
  if (answer.bWalking) {
    w.nNextStep = now + answer.nValue;
  } else {
    w.target = Point(kMapSize - w.target.x, kMapSize - w.target.y, InvalidZ);
    w.nNextStep = now;
  }
}

// Where every walker stands and what is left of its route after each run,
// by benchmark, printed at the end: every run of one benchmark replays the
// same walk, and the distinct end states show how closely the replays agree
// (the world around the walkers, e.g. the map's cells, is not reset).
std::map<std::string, std::set<uint64_t>> s_EndStates;

void FoldWalkers(const std::string& name)
{
  uint64_t uSum = 1469598103934665603ull;
  auto fold = [&uSum](int64_t v) { uSum = (uSum ^ uint64_t(v)) * 1099511628211ull; };
  for (const Walker& w : s_Walkers) {
    fold(w.pObject->m_pos.x);
    fold(w.pObject->m_pos.y);
    const Pelgin::IObjectPath* pPath = w.pObject->Ex().m_pPath;
    Point p;
    for (int32_t i = 0; pPath && pPath->GetWaypoint(i, p); ++i) {
      fold(p.x);
      fold(p.y);
    }
  }
  s_EndStates[name].insert(uSum);
}

void PrintEndStates()
{
  for (const auto& [name, sums] : s_EndStates) {
    std::printf("%s: %zu end state%s of the walkers:", name.c_str(), sums.size(), sums.size() == 1 ? "" : "s");
    for (uint64_t uSum : sums)
      std::printf(" %016llx", static_cast<unsigned long long>(uSum));
    std::printf("\n");
  }
}

void Report(benchmark::State& state, const char* pName, const Counts& counts)
{
  FoldWalkers(pName);
  state.counters["allocs/keep-step"] =
      counts.uKeepSteps ? double(counts.uKeepAllocations) / double(counts.uKeepSteps) : 0.0;
  state.counters["steps/tick"] = double(counts.uSteps) / double(state.iterations());
  state.counters["plans"] = double(counts.uPlans);
}

// Every walker whose wait is over steps.
void StepDueWalkers(Counts& counts)
{
  const int32_t now = Now();
  for (Walker& w : s_Walkers)
    if (now - w.nNextStep >= 0)
      Step(w, now, counts);
}

// Every run starts from the same world: each walker back on its start
// point without a path, facing as placed, then the walk replayed untimed for
// kLeadTicks, to where the routes cross and the walkers step around each
// other. The walk carried on from run to run before, and the random order of
// the runs gave each one another stretch of it: a tick cost 0.027 ms in the
// walk's first 300 ticks and 0.052 to 0.074 ms from its 3,000th on, so a
// run's figure followed what had run before it.
constexpr int32_t kLeadTicks = 3000;

void RestartWalk()
{
  for (Walker& w : s_Walkers) {
    Pelgin::ClearObjectPath(*w.pObject);
    w.pObject->SetPosNow(w.start);
    w.pObject->SetAngle(0, w.pObject->GetTime(), 0);
    w.target = Point(kMapSize - w.start.x, kMapSize - w.start.y, InvalidZ);
    w.nNextStep = Now();
  }
  Counts untimed;
  for (int32_t i = 0; i < kLeadTicks; ++i) {
    MapUpkeep();
    AdvanceTick();
    StepDueWalkers(untimed);
  }
}

// A tick: every walker whose wait is over steps.
void BM_Tick1000(benchmark::State& state)
{
  RestartWalk();
  Counts counts;
  for (auto _ : state) {
    Tick(state);
    StepDueWalkers(counts);
  }
  Report(state, "BM_Tick1000", counts);
}
BENCHMARK(BM_Tick1000)->Iterations(300)->Unit(benchmark::kMillisecond);

// The worst case: every walker takes a full step (turn, move, path advance,
// avoidance) in the same tick, as after a change of its parameters.
void BM_TickAllFullSteps1000(benchmark::State& state)
{
  RestartWalk();
  Counts counts;
  for (auto _ : state) {
    Tick(state);
    int32_t now = Now();
    for (Walker& w : s_Walkers) {
      w.pObject->m_pEx->m_movement[Pelgin::mvFlags] |= Pelgin::kMovementChanged;
      Step(w, now, counts);
    }
  }
  Report(state, "BM_TickAllFullSteps1000", counts);
}
BENCHMARK(BM_TickAllFullSteps1000)->Iterations(100)->Unit(benchmark::kMillisecond);

// The reference: 10 % of a 33 ms frame.
void BM_TickBudget(benchmark::State& state)
{
  for (auto _ : state)
    state.SetIterationTime(0.0033);
}
BENCHMARK(BM_TickBudget)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  // Room for the map chunks of crowded cells where the routes cross.
  Bench::PrepareObjects(8 * kUnits, {"Object", "Unit"}, kUnits + 100);
  Pelgin::GetClassByName(Corvel::StrID("Unit"))->m_uEnumFlags |= Pelgin::efPathExecObstacle;
  Pelgin::GetClassByName(Corvel::StrID("Unit"))->m_nRadius = 40;
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm || !s_pRealm->GetTerrain())
    return false;
  s_pRealm->GetTerrain()->ResetPassGrids();
  for (int32_t i = 0; i < kUnits; ++i) {
    Point p(kOrigin + (i % kColumns) * kSpacing, kOrigin + (i / kColumns) * kSpacing, InvalidZ);
    GameObject* pObject = Pelgin::CreateObject(Corvel::StrID("Unit"), p);
    if (!pObject || !pObject->GetEx())
      return false;
    pObject->SetMoveSpeed(200);
    pObject->SetCollisionAvoidance(1);
    pObject->SetMovementWord(Pelgin::mvCollisionRadius, 40);
    s_Walkers.push_back(Walker{pObject, p, Point(kMapSize - p.x, kMapSize - p.y, InvalidZ), 0});
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  // Never destroyed: blocks are freed through it until the process ends.
  alignas(CountingAllocator) static unsigned char s_Storage[sizeof(CountingAllocator)];
  Corvel::MemFree(Corvel::MemAlloc(1));  // the standard allocator is set up
  Corvel::GlobalAllocator = ::new (s_Storage) CountingAllocator();

  Pelgin::LuaSetPoolSize(16 << 20);
  lua_State* L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
  Pelgin::RegisterClockSetterFunctions(L);
  luaL_dostring(L, kClockScripts);
  Pelgin::SetGameClock(&BenchClock);
  Pelgin::SetGameSession(new Pelgin::GameSession());

  int nResult = Bench::RunInWorld(argc, argv, "pfmove", s_pRealm, SetUpWorld,
      {{"1000 walkers, one tick / 10 % of a 33 ms frame", "BM_Tick1000/iterations:300",
        "BM_TickBudget/iterations:10/manual_time", "< 1"},
       {"1000 walkers, all full steps in one tick / 10 % of 33 ms", "BM_TickAllFullSteps1000/iterations:100",
        "BM_TickBudget/iterations:10/manual_time", "< 1 (worst case)"}});
  PrintEndStates();
  s_Walkers.clear();
  delete Pelgin::g_pGameSession;
  Pelgin::SetGameSession(nullptr);
  Pelgin::LuaCloseState();
  return nResult;
}
