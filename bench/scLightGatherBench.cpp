// Gathering a frame's visible lights from 200 active lights (copy under the
// registry lock, distance fades, shadow casters first, the cut) next to
// copying the 200 records and sorting them by distance with std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scLightGather.h"
#include "benchRatio.h"

namespace {

using namespace Vistra::Lights;

constexpr int kLights = 200;

struct Registry
{
  std::deque<LightOwner> owners;
  std::vector<LightRecord> records;
  LightEye eye;

  Registry()
  {
    ResetForTest();
    Init();
    for (int i = 0; i < kLights; ++i) {
      LightOwner& o = owners.emplace_back();
      o.words[0] = o.words[1] = 100u << 24 | 0xffc080;
      o.words[4] = 800;
      o.words[5] = o.words[6] = uint32_t(-1);
      o.words[7] = 4000;
      o.world = Corvel::Mat4Translation(float(i % 20) * 7.0f, float(i / 20) * 7.0f, 3.0f);
      RegisterLight(o);
      SetFlags(o, eLightTypeSpot | elfSeen | elfHasSpecular | (i % 7 == 0 ? elfCastShadow : 0u));
    }
    UpdateAll(0, 0, SceneColors{});
    for (const LightOwner& o : owners) {
      LightRecord r;
      GetRecord(o.nSlot, r);
      records.push_back(r);
    }
    eye.eye = {60.0f, -20.0f, 30.0f};
  }
};

Registry& GetRegistry()
{
  static Registry s_Registry;
  return s_Registry;
}

void BM_GatherVisibleLights(benchmark::State& state)
{
  Registry& reg = GetRegistry();
  LightFrame frame;
  for (auto _ : state) {
    GatherVisibleLights(frame, reg.eye);
    benchmark::DoNotOptimize(frame.nCount);
  }
  // All are taken; the list is then cut to "vistra.MaxLights" (180).
  if (frame.nCount != std::min(kLights, int(Pelgin::Var::vistra::MaxLights)))
    state.SkipWithError("not every light was gathered");
}
BENCHMARK(BM_GatherVisibleLights)->Unit(benchmark::kMicrosecond);

// The reference: the records copied and sorted by their distance to the eye.
void BM_CopyAndSortByDistance(benchmark::State& state)
{
  Registry& reg = GetRegistry();
  std::vector<LightRecord> copy;
  for (auto _ : state) {
    copy = reg.records;
    const Corvel::Vec3F eye = reg.eye.eye;
    std::sort(copy.begin(), copy.end(), [&](const LightRecord& a, const LightRecord& b) {
      Corvel::Vec3F da = Corvel::Vec3Sub(a.m_pos, eye), db = Corvel::Vec3Sub(b.m_pos, eye);
      return Corvel::Vec3Dot(da, da) < Corvel::Vec3Dot(db, db);
    });
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyAndSortByDistance)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
    argc, argv,
    {{"GatherVisibleLights, 200 lights / copy and std::sort by distance", "BM_GatherVisibleLights",
      "BM_CopyAndSortByDistance", "<= 2"}});
}
