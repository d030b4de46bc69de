// Undoing and redoing the deletion of 5,000 objects: the undo makes them
// anew from their records, the redo finds each record's object on the map
// again and ends it. The reference builds a hash index of the same records
// keyed by (class, x, y) and looks every record up in it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Pelgin/editor/edObjectRecord.h"
#include "Pelgin/editor/edObjectsEditOps.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geRealm.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kObjects = 5000;

std::unique_ptr<Pelgin::Realm> s_pRealm;
EDIT::EditOpPtr s_pDelete;
EDIT::RecordList s_Records;

size_t CountOnMap()
{
  struct Count : Pelgin::IMapEnum
  {
    int32_t Visit(Pelgin::GameObject* p) override
    {
      n += !p->IsDone();
      return kContinue;
    }
    size_t n = 0;
  } count;
  s_pRealm->GetMap()->EnumAllObjects(count);
  return count.n;
}

// What the game's frames do between edits: the ended objects die, the
// cells are packed and their spare chunks go back.
void Collect(Pelgin::IMap& map)
{
  for (int i = 0; i < 4; ++i)
    map.RunGC();
  for (int i = 0; i < 300; ++i)
    map.CompactCells();
  map.FreeReleasedChunks();
}

void BM_UndoRedoDelete(benchmark::State& state)
{
  Pelgin::IMap* pMap = s_pRealm->GetMap();
  for (auto _ : state) {
    s_pDelete->Undo(s_pRealm.get());
    state.PauseTiming();
    size_t nBack = CountOnMap();
    state.ResumeTiming();
    s_pDelete->Redo(s_pRealm.get());
    state.PauseTiming();
    if (nBack != size_t(kObjects) || CountOnMap() != 0) {
      state.SkipWithError("the undo or the redo left objects out");
      break;
    }
    Collect(*pMap);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

struct PlaceHash
{
  size_t operator()(const std::tuple<const void*, int32_t, int32_t>& k) const
  {
    return std::hash<const void*>()(std::get<0>(k)) ^ (size_t(uint32_t(std::get<1>(k))) * 0x9e3779b97f4a7c15ull) ^
           size_t(uint32_t(std::get<2>(k)));
  }
};

void BM_HashIndexOfRecords(benchmark::State& state)
{
  for (auto _ : state) {
    std::unordered_multimap<std::tuple<const void*, int32_t, int32_t>, size_t, PlaceHash> index;
    index.reserve(s_Records.m_Records.size());
    for (size_t i = 0; i < s_Records.m_Records.size(); ++i) {
      const EDIT::ObjectUndoRecord& r = s_Records.m_Records[i];
      index.emplace(std::make_tuple(r.m_Class.c_str(), r.m_Pos.x, r.m_Pos.y), i);
    }
    size_t nFound = 0;
    for (const EDIT::ObjectUndoRecord& r : s_Records.m_Records)
      nFound += index.count(std::make_tuple(r.m_Class.c_str(), r.m_Pos.x, r.m_Pos.y));
    benchmark::DoNotOptimize(nFound);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_UndoRedoDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashIndexOfRecords)->Unit(benchmark::kMillisecond);

// 5,000 crates 170 units apart, recorded by a delete operation and ended.
bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kObjects * 2, {"Object", "Crate"}, kObjects * 2);
  s_pRealm = Bench::OpenFlatRealm(dir);
  std::vector<Pelgin::GameObject*> crates;
  if (!s_pRealm || !Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Crate", kObjects, 71, 170, 200, crates))
    return false;
  Pelgin::ObjList list;
  for (Pelgin::GameObject* p : crates)
    list.Add(p->m_handle);
  s_Records = EDIT::BuildObjectUndoRecords(&list, false, false);
  s_pDelete = EDIT::CreateDeleteObjectsEditOp(&list);
  s_pDelete->Redo(s_pRealm.get());
  Collect(*s_pRealm->GetMap());
  // Both directions must do their whole work, or the times mean nothing.
  size_t nGone = CountOnMap();
  s_pDelete->Undo(s_pRealm.get());
  size_t nBack = CountOnMap();
  s_pDelete->Redo(s_pRealm.get());
  Collect(*s_pRealm->GetMap());
  std::fprintf(stderr, "objects: %zu deleted, %zu after the undo, %zu after the redo\n", nGone, nBack, CountOnMap());
  return nGone == 0 && nBack == size_t(kObjects) && CountOnMap() == 0;
}

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunInWorld(
      argc, argv, "objectundo", s_pRealm, SetUpWorld,
      {{"undo + redo of a 5,000-object delete / hash index of the records", "BM_UndoRedoDelete",
        "BM_HashIndexOfRecords", "<= 4"}});
  s_pDelete.Reset();
  s_Records = EDIT::RecordList();
  return nResult;
}
