// Camera controller updates against a budget of 20 us each: 10,000 updates
// of the strategy camera scrolling at the screen's edge while a glide is
// prepared, and of the third-person camera following two objects with its
// collision on a flat realm. Fixed CPU work against the same budget shows
// how much of a move between runs is the machine's (benchFixedWork.h).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "Pelgin/collide/colCamera.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"
#include "benchDisk.h"
#include "benchFixedWork.h"
#include "benchWorld.h"

namespace {

// Times the two camera controllers inside a ViewsLayout, with what they ask of the game answered
// by BenchCameraWorld. SetUpWorld opens the realm and installs s_World before a benchmark runs,
// and main takes it out again afterwards. kUpdates sets both the length of the update loops and
// the size of the budget, so the ratios keep their meaning if it changes. The ratio table in main
// finds benchmarks by full name, including the suffixes that their settings add.
constexpr int kUpdates = 10000;

std::unique_ptr<Pelgin::Realm> s_pRealm;

// The realm's terrain and collision, objects moved by the benchmark, and a
// cursor held beyond the right edge.
class BenchCameraWorld : public Vistra::ICameraWorld
{
public:
  // Looked up on each call because s_World is built before a realm exists. Only HasTerrain allows
  // for null; the other methods that use it need the realm open.
  Pelgin::Terrain* T() { return Pelgin::GetTerrain(); }
  bool HasTerrain() override { return T() != nullptr; }
  int32_t MapWidth() override { return T()->m_nMapWidth; }
  int32_t MapHeight() override { return T()->m_nMapHeight; }
  int32_t GroundHeight(const Corvel::Point& p) override { return T()->GetMaxHeightAt(p); }
  int32_t SampleHeight(const Corvel::Point& p) override
  {
    Pelgin::Terrain* t = T();
    return t->SampleHeight(p, t->m_pHeightMap, t->m_nHeightMapWidth, t->m_nHeightMapHeight, 300);
  }
  bool Collide(Corvel::Point& eye, const Corvel::Point& look, int32_t a, int32_t b, int32_t c) override
  {
    return Pelgin::CameraCollide(eye, look, a, b, c);
  }
  bool IsEditorActive() override { return false; }
  // Both clocks are one counter. Only the third-person benchmark moves it on, so time stands still
  // through the strategy updates.
  int32_t GameTime() override { return nTime; }
  int32_t RealTime() override { return nTime; }
  bool GetObject(uint32_t uHandle, int32_t, Vistra::CameraObjectState& out) override
  {
    auto it = objects.find(uHandle);
    if (it == objects.end())
      return false;
    out = it->second;
    return true;
  }
  bool GetSelectionSphere(Corvel::Vec3F&, float&) override { return false; }
  bool CursorWorldPoint(Corvel::Point&) override { return false; }
  bool IsWindowActive() override { return true; }
  bool IsKeyDown(int32_t) override { return false; }
  bool IsLeftButtonDown() override { return false; }
  bool IsMiddleButtonDown() override { return false; }
  void GetMouseRelPos(float& fX, float& fY) override { fX = 1.0f, fY = 0.0f; }
  void SetMouseRelPos(float, float) override {}
  // At a width of 800 the client columns are 0 to 799, so 800 is just past the right edge, while
  // 300 is mid-height. The cursor setters do nothing, so a controller cannot move it away.
  void GetCursorClientPos(int32_t& nX, int32_t& nY) override { nX = 800, nY = 300; }
  void SetCursorClientPos(int32_t, int32_t) override {}
  void CenterCursor() override {}
  int32_t ClientWidth() override { return 800; }
  int32_t ClientHeight() override { return 600; }
  void SetCursorHidden(bool) override {}

  int32_t nTime = 0;
  std::map<uint32_t, Vistra::CameraObjectState> objects;
};

BenchCameraWorld s_World;

void BM_StrategyUpdates(benchmark::State& state)
{
  Pelgin::ViewsLayout layout;
  layout.SetViewCount(1);
  layout.GetView(0).transform.LookAt({100, 140, 0}, {100, 100, 40}, {0, 0, 1});
  layout.SetControllerByKind(0, Vistra::kRtsCamKind);
  Vistra::RtsCam& cam = layout.GetView(0).rtsCam;
  for (auto _ : state) {
    // Both poses are set anew so that each iteration starts from the same place, not from where
    // the last one ended.
    cam.SetCamera({10000, 10000, 4000}, {10000, 14000, 0}, 0.0f, false);
    cam.SetCamera({30000, 20000, 4000}, {30000, 24000, 0}, 5.0f, false);
    for (int i = 0; i < kUpdates; ++i) {
      cam.Update(0.016f);
      // The lock follows the update at i = 5000, so 5001 updates run before it and 4999 after it.
      if (i == kUpdates / 2)
        cam.Lock();  // the second half plays the glide
    }
    cam.Unlock();
    benchmark::DoNotOptimize(layout.GetView(0).transform);
  }
}
BENCHMARK(BM_StrategyUpdates)->Unit(benchmark::kMillisecond);

void BM_ThirdPersonUpdates(benchmark::State& state)
{
  Pelgin::ViewsLayout layout;
  layout.SetViewCount(1);
  layout.SetControllerByKind(0, Vistra::kThirdPersonCamKind);
  Vistra::ThirdPersonCam& cam = layout.GetView(0).thirdPersonCam;
  // These are keys of s_World.objects. On the first run the entries appear only inside the loop,
  // where they are written before Update is called.
  cam.AttachObject(1);
  cam.AttachObject(2);
  for (auto _ : state) {
    for (int i = 0; i < kUpdates; ++i) {
      s_World.nTime += 16;
      // x runs from 5000 to 24,990 in steps of 10 and then jumps back, five sweeps in 10,000
      // updates. The second object stays 300 ahead and 200 to the side.
      int32_t x = 5000 + (i % 2000) * 10;
      s_World.objects[1].pos = {x, 10000, 0};
      s_World.objects[2].pos = {x + 300, 10200, 0};
      cam.Update(0.016f);
    }
    benchmark::DoNotOptimize(layout.GetView(0).transform);
  }
}
BENCHMARK(BM_ThirdPersonUpdates)->Unit(benchmark::kMillisecond);

void BM_Budget(benchmark::State& state)
{
  // No work is done here; each iteration just reports 10,000 x 20 us = 0.2 s. A camera median of
  // 50 ms would give a ratio of 0.25, or 5 us an update.
  for (auto _ : state)
    state.SetIterationTime(kUpdates * 20e-6);
}
BENCHMARK(BM_Budget)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Bench::FixedWork)->Arg(2000000)->Unit(benchmark::kMillisecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(16, {});
  s_pRealm = Bench::OpenFlatRealm(dir);
  Vistra::SetCameraWorld(&s_World);
  return s_pRealm != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunInWorld(
    argc, argv, "cameras", s_pRealm, SetUpWorld,
    {{"Strategy camera, 10,000 updates / 20 us each", "BM_StrategyUpdates", "BM_Budget/iterations:10/manual_time",
      "<= 1"},
     {"Third-person camera, 10,000 updates / 20 us each", "BM_ThirdPersonUpdates",
      "BM_Budget/iterations:10/manual_time", "<= 1"},
     {"the machine's speed: fixed CPU work / the same budget", "Bench::FixedWork/2000000",
      "BM_Budget/iterations:10/manual_time", nullptr}});
  // Needed even when the set-up failed, because SetUpWorld installs the world before it reports
  // that there is no realm.
  Vistra::SetCameraWorld(nullptr);
  return nResult;
}
