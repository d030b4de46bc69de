// The brushes that paint objects, on a flat 38,400-unit map: one scatter step
// at radius 5000 and spacing 100 (a full pass over the stroke's area, which
// already holds its ~7,850 objects) against the 16 ms frame budget, and an
// area-delete stroke over 20,000 objects (collect, hide, record and delete)
// against one box query of the map over the same area, and against that
// query with each object it found ended, the least any area delete does.
// Fixed CPU work against the same 16 ms shows how much of a move between
// runs is the machine's (benchFixedWork.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/editor/edDeleteBrush.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaState.h"
#include "benchFixedWork.h"
#include "benchWorld.h"
#include "lua.hpp"

namespace {

constexpr int32_t kDeleteObjects = 20000;
constexpr int32_t kDeleteSpacing = 150;  // 141 x 142 objects over 21,000 units
constexpr int32_t kDeleteOrigin = 8000;

std::unique_ptr<Pelgin::Realm> s_pRealm;
Pelgin::Entity s_Entity;
std::vector<float> s_Markers;
EDIT::MarkedCells s_Marked;
EDIT::StrokeBuffers s_Buffers;

Corvel::Box DeleteArea()
{
  int32_t nEnd = kDeleteOrigin + 142 * kDeleteSpacing;
  return Corvel::Box(Corvel::Point(kDeleteOrigin - 1, kDeleteOrigin - 1, Corvel::InvalidZ),
                     Corvel::Point(nEnd, nEnd, Corvel::InvalidZ));
}

// The free blocks of the object and map chunk pools in address order, as a
// new pool hands them out. A pool hands out the block given back last, so
// each planting after a delete drew its records and chunks in the order the
// collections before it had freed them, reshuffled by every stroke and
// query: the same objects lay ever further apart in memory, and a turn's
// time grew with the number of turns before it and with which benchmarks
// those were.
void SortFreeBlocks()
{
  for (Corvel::FixedSizeAllocator* pPool : Corvel::FixedSizeAllocator::GetAll()) {
    char name[128];
    uint32_t uCount = 0;
    if (!pPool->GetInfo(name, &uCount) ||
        (std::strcmp(name, "GameObject") != 0 && std::strcmp(name, "ChunkAllocator") != 0))
      continue;
    std::vector<void*> blocks;
    while (void* p = pPool->Alloc(pPool->GetBlockSize()))
      blocks.push_back(p);
    std::sort(blocks.begin(), blocks.end(), std::greater<>());
    for (void* p : blocks)
      pPool->Free(p);
  }
}

// Between two strokes: what the last one deleted dies in the fourth
// collection after it was queued, the emptied chunks go back (so that any
// number of strokes finds room), and the area gets its full grid of trees.
bool ReplantDeleteArea(benchmark::State& st, std::vector<Pelgin::GameObject*>& objects)
{
  Pelgin::IMap& map = *s_pRealm->GetMap();
  for (int i = 0; i < 4; ++i)
    map.RunGC();
  for (int i = 0; i < 300; ++i)
    map.CompactCells();
  map.FreeReleasedChunks();
  SortFreeBlocks();
  objects.clear();
  if (Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Tree", kDeleteObjects, 141, kDeleteSpacing, kDeleteOrigin,
                             objects))
    return true;
  st.SkipWithError("objects could not be made");
  return false;
}

void BM_ScatterStep(benchmark::State& st)
{
  EDIT::EditorState state;
  state.OuterRadius = 5000;
  state.BrushObjectsDensity = 100;
  state.ObjClassList = "Tree";
  Pelgin::ObjList lastPlaced;
  EDIT::PlaceObjectsBrush brush(state, lastPlaced);
  brush.Attach(s_pRealm->GetTerrain(), s_Buffers);
  Corvel::Point centre(19200, 19200, Corvel::InvalidZ);
  brush.OnMouseDown(centre);
  if (brush.GetPlacedCount() < 7000)
    st.SkipWithError("the press placed too few objects");
  for (auto _ : st)
    brush.OnMouseDrag(centre);
  st.counters["objects"] = double(brush.GetPlacedCount());
  EDIT::EditOpPtr op;
  brush.OnMouseUp(centre, op);
  op.Reset();
  for (size_t i = lastPlaced.FirstValid(0); i < lastPlaced.GetCount(); i = lastPlaced.NextValid(i))
    lastPlaced.ResolveAt(i)->Done(false);
  for (int i = 0; i < 4; ++i)
    s_pRealm->GetMap()->RunGC();
}
BENCHMARK(BM_ScatterStep)->Unit(benchmark::kMillisecond);

void BM_FrameBudget(benchmark::State& st)
{
  for (auto _ : st)
    st.SetIterationTime(0.016);
}
BENCHMARK(BM_FrameBudget)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Bench::FixedWork)->Arg(160000)->Unit(benchmark::kMillisecond);

// The game's objects each have a script table whose class has a delete, and
// the editor's scripts hand out an undo entry per record: the scripted
// stroke runs with a script state that does so (the plain one without any).
constexpr char kScriptedWorld[] = R"(
__cobjectToCObject = {}
CObject = {}
CObject.__index = CObject
function CObject:delete() self.gone = true end
Tree = setmetatable({}, CObject)
Tree.__index = Tree
editor = {entries = 0}
function editor.CreateUndoEntry(o) editor.entries = editor.entries + 1 return editor.entries end
function editor.CopyUndoEntry(n) editor.entries = editor.entries + 1 return editor.entries end
function editor.FreeUndoEntry(n) end
)";

lua_State* s_pScripted = nullptr;

// A table of class Tree for each object, where the engine looks for it.
void GiveScriptTables(lua_State* L, const std::vector<Pelgin::GameObject*>& objects)
{
  lua_getglobal(L, "__cobjectToCObject");
  lua_getglobal(L, "Tree");
  for (Pelgin::GameObject* p : objects) {
    lua_pushlightuserdata(L, p);
    lua_createtable(L, 0, 1);
    lua_pushboolean(L, 1);
    lua_pushlightuserdata(L, p);
    lua_rawset(L, -3);
    lua_pushvalue(L, -3);
    lua_setmetatable(L, -2);
    lua_rawset(L, -4);
  }
  lua_pop(L, 2);
}

// Press at a, one drag to b, release, over a fresh grid of trees each time;
// L (null: none) is the script state during the run.
void StrokeOverTrees(benchmark::State& st, lua_State* L)
{
  EDIT::EditorState state;
  state.OuterRadius = 16000;
  state.ObjClassList = "Tree";
  EDIT::DeleteObjectsBrush brush(state);
  brush.Attach(s_pRealm->GetTerrain(), s_Buffers);
  Corvel::Box area = DeleteArea();
  Corvel::Point a(area.min.x + 2000, 19200, Corvel::InvalidZ), b(area.max.x - 2000, 19200, Corvel::InvalidZ);
  std::vector<Pelgin::GameObject*> objects;
  Pelgin::IMap& map = *s_pRealm->GetMap();
  Pelgin::g_pLuaState = L;
  for (auto _ : st) {
    st.PauseTiming();
    if (!ReplantDeleteArea(st, objects))
      break;
    if (L) {
      GiveScriptTables(L, objects);
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
    st.ResumeTiming();
    brush.OnMouseDown(a);
    brush.OnMouseDrag(b);
    size_t nCollected = brush.GetCollectedCount();
    EDIT::EditOpPtr op;
    brush.OnMouseUp(b, op);
    st.PauseTiming();
    op.Reset();
    if (nCollected != size_t(kDeleteObjects)) {
      st.SkipWithError("the stroke did not take every object");
      break;
    }
    st.ResumeTiming();
  }
  for (int i = 0; i < 4; ++i)
    map.RunGC();
  Pelgin::g_pLuaState = nullptr;
}

void BM_AreaDeleteStroke(benchmark::State& st) { StrokeOverTrees(st, nullptr); }
// A few strokes per run: the map keeps the cells' emptied chunks until it compacts them.
BENCHMARK(BM_AreaDeleteStroke)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AreaDeleteStrokeScripted(benchmark::State& st) { StrokeOverTrees(st, s_pScripted); }
BENCHMARK(BM_AreaDeleteStrokeScripted)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Count : Pelgin::IMapEnum
{
  int32_t Visit(Pelgin::GameObject*) override
  {
    ++n;
    return kContinue;
  }
  int64_t n = 0;
};

void BM_BoxQuery(benchmark::State& st)
{
  std::vector<Pelgin::GameObject*> objects;
  SortFreeBlocks();
  if (!Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Tree", kDeleteObjects, 141, kDeleteSpacing, kDeleteOrigin,
                              objects))
    st.SkipWithError("objects could not be made");
  Corvel::Box area = DeleteArea();
  int64_t nFound = 0;
  for (auto _ : st) {
    Count count;
    s_pRealm->GetMap()->EnumObjects(area, count);
    nFound = count.n;
    benchmark::DoNotOptimize(count.n);
  }
  // The reference meets the stroke's objects and no others.
  if (nFound != kDeleteObjects)
    st.SkipWithError("the box query did not meet exactly the stroke's objects");
  for (Pelgin::GameObject* p : objects)
    p->Done(false);
  for (int i = 0; i < 4; ++i)
    s_pRealm->GetMap()->RunGC();
}
BENCHMARK(BM_BoxQuery)->Unit(benchmark::kMillisecond);

// What any area delete does at the least: the box query collecting the same
// objects, and each of them ended, in one batch of the realm as the stroke
// ends them (no hiding, no undo records, no marker grid).
void BM_BoxQueryAndEnd(benchmark::State& st)
{
  std::vector<Pelgin::GameObject*> objects, found;
  Pelgin::IMap& map = *s_pRealm->GetMap();
  for (auto _ : st) {
    st.PauseTiming();
    found.clear();
    if (!ReplantDeleteArea(st, objects))
      break;
    st.ResumeTiming();
    map.GetObjects(DeleteArea(), found, 0, 0);
    {
      Pelgin::RealmBatch batch;
      for (Pelgin::GameObject* p : found)
        p->Done(true);
    }
    if (found.size() != size_t(kDeleteObjects)) {
      st.SkipWithError("the box query did not meet exactly the stroke's objects");
      break;
    }
  }
  for (int i = 0; i < 4; ++i)
    map.RunGC();
}
BENCHMARK(BM_BoxQueryAndEnd)->Iterations(1)->Unit(benchmark::kMillisecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(40000, {"Tree"});
  Pelgin::SetClassManager(new Bench::FlatClasses({"Tree"}));
  s_Entity.m_States.emplace_back();
  Pelgin::GetClassByName(Corvel::StrID("Tree"))->m_pEntity = &s_Entity;
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  const Pelgin::Terrain& t = *s_pRealm->GetTerrain();
  EDIT::g_nMapMetresX = t.m_nMapWidth / 100;
  EDIT::g_nMapMetresY = t.m_nMapHeight / 100;
  s_Markers.assign(size_t(EDIT::g_nMapMetresX) * size_t(EDIT::g_nMapMetresY), 0.0f);
  s_Buffers.pMetreCells = s_Markers.data();
  s_Buffers.pMetreCellsMarked = &s_Marked;
  // The script state is the current one only while the scripted stroke runs.
  s_pScripted = Pelgin::LuaCreateState();
  Pelgin::g_pLuaState = nullptr;
  if (!s_pScripted || luaL_dostring(s_pScripted, kScriptedWorld) != 0)
    return false;
  lua_settop(s_pScripted, 0);
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunInWorld(
      argc, argv, "objectbrushes", s_pRealm, SetUpWorld,
      {{"scatter step, radius 5000, spacing 100 / 16 ms", "BM_ScatterStep", "BM_FrameBudget/iterations:10/manual_time",
        "< 1"},
       {"the machine's speed: fixed CPU work / the same 16 ms", "Bench::FixedWork/160000",
        "BM_FrameBudget/iterations:10/manual_time", nullptr},
       {"area-delete stroke over 20,000 objects / one box query", "BM_AreaDeleteStroke/iterations:1", "BM_BoxQuery", "<= 3"},
       {"the same with script tables and undo entries / one box query", "BM_AreaDeleteStrokeScripted/iterations:1",
        "BM_BoxQuery", nullptr},
       {"box query and the same objects ended / one box query", "BM_BoxQueryAndEnd/iterations:1", "BM_BoxQuery",
        nullptr},
       {"area-delete stroke / box query and the same objects ended", "BM_AreaDeleteStroke/iterations:1",
        "BM_BoxQueryAndEnd/iterations:1", nullptr}});
  if (s_pScripted) {
    Pelgin::g_pLuaState = s_pScripted;
    Pelgin::LuaCloseState();
  }
  return nResult;
}
