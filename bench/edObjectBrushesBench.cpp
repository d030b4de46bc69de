// The brushes that paint objects, on a flat 38,400-unit map: one scatter step
// at radius 5000 and spacing 100 (a full pass over the stroke's area, which
// already holds its ~7,850 objects) against the 16 ms frame budget, and an
// area-delete stroke over 20,000 objects (collect, hide, record and delete)
// against one box query of the map over the same area.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Pelgin/editor/edDeleteBrush.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "benchWorld.h"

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

void BM_AreaDeleteStroke(benchmark::State& st)
{
  EDIT::EditorState state;
  state.OuterRadius = 16000;
  state.ObjClassList = "Tree";
  EDIT::DeleteObjectsBrush brush(state);
  brush.Attach(s_pRealm->GetTerrain(), s_Buffers);
  Corvel::Box area = DeleteArea();
  Corvel::Point a(area.min.x + 2000, 19200, Corvel::InvalidZ), b(area.max.x - 2000, 19200, Corvel::InvalidZ);
  std::vector<Pelgin::GameObject*> objects;
  for (auto _ : st) {
    st.PauseTiming();
    // Deleted objects die in the fourth collection after they were queued;
    // the emptied chunks go back, so that any number of strokes finds room.
    Pelgin::IMap& map = *s_pRealm->GetMap();
    for (int i = 0; i < 4; ++i)
      map.RunGC();
    for (int i = 0; i < 300; ++i)
      map.CompactCells();
    map.FreeReleasedChunks();
    objects.clear();
    if (!Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Tree", kDeleteObjects, 141, kDeleteSpacing, kDeleteOrigin,
                                objects)) {
      st.SkipWithError("objects could not be made");
      break;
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
}
// A few strokes per run: the map keeps the cells' emptied chunks until it compacts them.
BENCHMARK(BM_AreaDeleteStroke)->Iterations(1)->Unit(benchmark::kMillisecond);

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
  if (!Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Tree", kDeleteObjects, 141, kDeleteSpacing, kDeleteOrigin,
                              objects))
    st.SkipWithError("objects could not be made");
  Corvel::Box area = DeleteArea();
  for (auto _ : st) {
    Count count;
    s_pRealm->GetMap()->EnumObjects(area, count);
    benchmark::DoNotOptimize(count.n);
  }
  for (Pelgin::GameObject* p : objects)
    p->Done(false);
  for (int i = 0; i < 4; ++i)
    s_pRealm->GetMap()->RunGC();
}
BENCHMARK(BM_BoxQuery)->Unit(benchmark::kMillisecond);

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
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunInWorld(
      argc, argv, "objectbrushes", s_pRealm, SetUpWorld,
      {{"scatter step, radius 5000, spacing 100 / 16 ms", "BM_ScatterStep", "BM_FrameBudget/iterations:10/manual_time",
        "< 1"},
       {"area-delete stroke over 20,000 objects / one box query", "BM_AreaDeleteStroke/iterations:1", "BM_BoxQuery", "<= 3"}});
}
