// The object sound manager's tick over 2,000 audible objects around the
// listener (each with a sound of its own that has played out, so every tick
// examines them all and starts nothing) against one map query of the same
// circle. The ratio of medians is printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Pelgin/app/appGameSession.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/ge/geRealm.h"
#include "benchDisk.h"
#include "benchRatio.h"
#include "benchSoundView.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kObjects = 2000;
const Corvel::Point kCentre(19000, 19000, 0);
constexpr int32_t kRadius = 5000; // the hearing radius of 50 m

std::unique_ptr<Pelgin::Realm> s_pRealm;

Bench::OneSoundView s_View({190.0f, 190.0f, 0.0f});

void BM_EmitterUpdate(benchmark::State& state)
{
  Pelgin::ObjectSound manager(&s_View);
  manager.ApplyConfig(); // no configured heights: 50 m at any listener height
  manager.SetUpdateInterval(0);
  manager.Update();
  if (manager.GetRadius() * 100.0f < float(kRadius))
    state.SkipWithError("the hearing radius does not cover the objects");
  for (auto _ : state)
    manager.Update();
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_MapQuery(benchmark::State& state)
{
  Pelgin::ObjectVector found;
  found.reserve(kObjects);
  for (auto _ : state) {
    found.clear();
    s_pRealm->GetMap()->GetObjects(kCentre, kRadius, found, Pelgin::efAudible, 0);
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_EmitterUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapQuery)->Unit(benchmark::kMicrosecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kObjects, {"Object", "Hummer"}, kObjects + 100);
  Pelgin::GetClassByName(Corvel::StrID("Hummer"))->m_uClassFlags = Pelgin::cfAudible;
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  Pelgin::SetGameSession(new Pelgin::GameSession());
  for (int32_t i = 0; i < kObjects; ++i) {
    // A sunflower spiral fills the circle evenly.
    double fRadius = (kRadius - 10) * std::sqrt((i + 0.5) / kObjects), fAngle = i * 2.39996323;
    Corvel::Point p(kCentre.x + int32_t(fRadius * std::cos(fAngle)), kCentre.y + int32_t(fRadius * std::sin(fAngle)),
                    Corvel::InvalidZ);
    Pelgin::GameObject* pObject = Pelgin::CreateObject(Corvel::StrID("Hummer"), p);
    if (!pObject)
      return false;
    Pelgin::PlayObjectSound(pObject, Corvel::StrID("hum.wav"), Corvel::StrID(), 0);
    if (!pObject->Ex().m_pSoundState)
      return false;
    pObject->m_pEx->m_pSoundState->nDuration = 1;
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  Bench::TempDisk disk("objsound");
  int nResult = 1;
  if (SetUpWorld(disk.Dir())) {
    nResult = Bench::RunWithRatios(
        argc, argv, {{"emitter update of 2,000 audible objects / map query", "BM_EmitterUpdate", "BM_MapQuery", nullptr}});
  } else {
    std::fprintf(stderr, "the benchmark world could not be made\n");
  }
  delete Pelgin::g_pGameSession;
  Pelgin::SetGameSession(nullptr);
  Pelgin::SetCurrentRealm(nullptr);
  s_pRealm.reset();
  return nResult;
}
