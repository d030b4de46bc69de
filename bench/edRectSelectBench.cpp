// The selection rectangle over 20,000 objects: one update (the deselect
// pass over the old rectangle, the select pass over the new one, about
// 6,400 objects inside) against one box query of the map over the same
// rectangle that only counts what it visits.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kObjects = 20000;

std::unique_ptr<Pelgin::Realm> s_pRealm;
EDIT::EditorState s_State;
Pelgin::ObjList s_Selection, s_Dragging;
// It is declared after the state and both lists it is built with, so at static destruction it
// would go before them.
Corvel::RCPtr<EDIT::SelectObjectsBrush> s_pBrush;

// Crate derives from CObject, the filter's class.
class BenchClasses : public Pelgin::IClassManager
{
public:
  // Strict ancestry: HasAncestor("Crate", "CObject") is true, while a class asked about itself
  // gives false.
  bool HasAncestor(Corvel::StrID cls, Corvel::StrID base) override
  {
    return cls == Corvel::StrID("Crate") && base == Corvel::StrID("CObject");
  }
  // True at the first base that matches; an empty list gives false.
  bool HasAnyAncestor(Corvel::StrID cls, const std::vector<Corvel::StrID>& bases) override
  {
    for (Corvel::StrID base : bases)
      if (HasAncestor(cls, base))
        return true;
    return false;
  }
  void GetParents(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  void GetAncestors(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  bool IsClass(Corvel::StrID name) override
  {
    return name == Corvel::StrID("Crate") || name == Corvel::StrID("CObject");
  }
  void EnumClasses(Pelgin::IClassEnum& visitor) override
  {
    visitor.Visit(Corvel::StrID("CObject"));
    visitor.Visit(Corvel::StrID("Crate"));
  }
};

const Corvel::Point kStart(5000, 5000, Corvel::InvalidZ);
// The cursor swings between two corners so that every update changes the rectangle.
const Corvel::Point kEnds[2] = {Corvel::Point(25000, 25000, Corvel::InvalidZ),
                                Corvel::Point(25000, 24700, Corvel::InvalidZ)};

// The first update runs before the timing, so every timed one already has an old rectangle to
// deselect. That update ends at kEnds[0], hence k starts at 1; starting at 0 would time one update
// that changes nothing.
void BM_RectangleUpdate(benchmark::State& st)
{
  s_pBrush->SetRectangleStart(kStart, false);
  s_pBrush->UpdateRectangle(kEnds[0]);
  int k = 1;
  for (auto _ : st) {
    s_pBrush->UpdateRectangle(kEnds[k]);
    k ^= 1;
  }
  // Read after the last update, so the figure depends on the number of turns: an odd number ends
  // at kEnds[1], an even one at kEnds[0], the taller rectangle.
  st.counters["selected"] = double(s_Selection.GetCount());
}
BENCHMARK(BM_RectangleUpdate)->Unit(benchmark::kMicrosecond);

class Count : public Pelgin::IMapEnum
{
public:
  int32_t Visit(Pelgin::GameObject*) override
  {
    ++n;
    return kContinue;
  }
  int64_t n = 0;
};

void BM_BoxQuery(benchmark::State& st)
{
  // The larger of the brush's two rectangles: 20,000 units a side at 250 units a crate is about 80
  // x 80, or 6,400 crates.
  Corvel::Box box(kStart, kEnds[0]);
  for (auto _ : st) {
    // A new visitor each turn, so the count starts from 0 and never adds up over turns.
    Count visitor;
    s_pRealm->GetMap()->EnumObjects(box, visitor);
    benchmark::DoNotOptimize(visitor.n);
  }
}
BENCHMARK(BM_BoxQuery)->Unit(benchmark::kMicrosecond);

// False stops the set-up when the realm does not open, the grid cannot be placed or the brush does
// not bind. The brush comes last because it attaches to the realm's terrain.
bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kObjects, {"CObject", "Crate"});
  Pelgin::SetClassManager(new BenchClasses());
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  std::vector<Pelgin::GameObject*> objects;
  if (!Bench::PlaceObjectGrid(*s_pRealm->GetTerrain(), "Crate", kObjects, 142, 250, 1000, objects))
    return false;
  s_pBrush = Corvel::RCPtr<EDIT::SelectObjectsBrush>(new EDIT::SelectObjectsBrush(s_State, s_Selection, s_Dragging));
  s_pBrush->Attach(s_pRealm->GetTerrain(), EDIT::StrokeBuffers());
  return s_pBrush->IsBound();
}

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunInWorld(argc, argv, "rectselect", s_pRealm, SetUpWorld,
                                  {{"selection rectangle update over 20,000 objects / one box query of the map",
                                    "BM_RectangleUpdate", "BM_BoxQuery", "<= 3"}});
  // Lets go of the brush here, before main returns, rather than at static destruction.
  s_pBrush.Reset();
  return nResult;
}
