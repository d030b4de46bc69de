// The rotate gizmo's per-frame update with 1000 selected objects (filter,
// centre, size, rebuilding rings, rods, sphere and the view ring, drawing
// both passes into a counting sink) against one pass of the selection's
// centre over the same objects. Allocations after the first frame are
// counted through the process-wide allocator and reported as an error.
#include <benchmark/benchmark.h>

#include <vector>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edGizmoRotate.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovGrSink.h"
#include "benchAllocCount.h"
#include "benchWorld.h"

namespace {

// Takes every primitive and keeps only a sum, so drawing costs no storage.
class CountingSink final : public Vistra::IGrSink
{
public:
  void Reset() override {}
  void SetDepthTest(bool) override {}
  void SetDepthWrite(bool) override {}
  void SetMatrix(const float*) override {}
  void EnableAlphaBlend() override {}
  void Begin(int32_t, int32_t, int32_t) override { m_nOpen = 0; }
  void Color(uint32_t u) override { m_uSum += u; }
  void TexCoord(float, float) override {}
  void Vertex(float x, float y, float z) override
  {
    ++m_nOpen;
    m_fSum += x + y + z;
  }
  int32_t VertexCount() override { return m_nOpen; }
  void Flush() override { m_uVertices += uint64_t(m_nOpen); }

  uint64_t m_uVertices = 0, m_uSum = 0;
  double m_fSum = 0;
  int32_t m_nOpen = 0;
};

struct GizmoWorld
{
  std::unique_ptr<Pelgin::Realm> pRealm;
  std::vector<Pelgin::GameObject*> objects;
  Corvel::RCPtr<EDIT::IEditor> pEditor;
  EDIT::GizmoRotateBrush* pGizmo = nullptr;
  Pelgin::ViewsLayout layout;
  CountingSink sink;

  bool Make(const std::filesystem::path& dir)
  {
    Bench::PrepareObjects(1200, {"BenchCrate"});
    pRealm = Bench::OpenFlatRealm(dir);
    if (!pRealm || !Bench::PlaceObjectGrid(*pRealm->GetTerrain(), "BenchCrate", 1000, 40, 300, 3000, objects))
      return false;
    Pelgin::g_pViewsLayout = &layout;
    layout.GetCamera(0).m_Transform.LookAt({90, 60, 0}, {90, 0, 60}, {0, 0, 1});
    pEditor = EDIT::CreateEditor();
    pEditor->Activate();
    Pelgin::Var::EditorState::Active.Set(1);
    Pelgin::Var::const_::ebtGizmoRotate.Set(14);
    Pelgin::Var::EditorState::BrushType.Set(14);
    EDIT::g_pEditor->Reload(true);
    pGizmo = static_cast<EDIT::GizmoRotateBrush*>(EDIT::GetCurrentGizmo(EDIT::kGizmoRotate));
    if (!pGizmo)
      return false;
    // Without a class manager a class is a kind only of itself.
    pGizmo->SetFilter({Corvel::StrID("BenchCrate")});
    for (Pelgin::GameObject* pObject : objects) {
      EDIT::g_pEditor->GetSelection().Add(pObject->m_handle);
      pObject->SetFlags(Pelgin::gofEditorSelection);
    }
    Vistra::SetOvGrSink(&sink);
    return true;
  }
};

GizmoWorld s_World;

void BM_RotateGizmoUpdate(benchmark::State& st)
{
  s_World.pGizmo->Update();  // the first frame sizes every list
  uint64_t uBefore = Bench::g_uAllocations.load(std::memory_order_relaxed);
  for (auto _ : st) {
    s_World.pGizmo->Update();
    benchmark::DoNotOptimize(s_World.sink.m_fSum);
  }
  uint64_t uNews = Bench::g_uAllocations.load(std::memory_order_relaxed) - uBefore;
  st.counters["allocs"] = double(uNews);
  if (uNews != 0)
    st.SkipWithError("the update allocated after the first frame");
  if (EDIT::g_pEditor->GetSelection().GetCount() != 1000)
    st.SkipWithError("the filter dropped selected objects");
}
BENCHMARK(BM_RotateGizmoUpdate)->Unit(benchmark::kMicrosecond);

void BM_SelectionCentre(benchmark::State& st)
{
  Pelgin::ObjList& list = EDIT::g_pEditor->GetSelection();
  for (auto _ : st) {
    Corvel::Point c = EDIT::GetSelectionCentre(list);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_SelectionCentre)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  Bench::InstallCountingAllocator();
  int nResult = Bench::RunInWorld(argc, argv, "gizmo", s_World.pRealm, [](const auto& dir) { return s_World.Make(dir); },
                                  {{"rotate gizmo update, 1000 selected / one selection-centre pass",
                                    "BM_RotateGizmoUpdate", "BM_SelectionCentre", "<= 4"}});
  Vistra::SetOvGrSink(nullptr);
  return nResult;
}
