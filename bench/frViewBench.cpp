// The view math of culling and the per-frame parameter step: classifying a
// million boxes against a camera frustum next to a plain loop over its six
// planes, and one frame's parameter setup against a 50 us budget, with fixed
// CPU work against the same budget for the machine's speed (benchFixedWork.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/frame/frFrameParams.h"
#include "Vistra/frame/frSceneParams.h"
#include "Vistra/shader/reStandardParams.h"
#include "benchRatio.h"
#include "benchFixedWork.h"

namespace {

using Corvel::Vec3F;

// Checks and times box classification against a straightforward six-plane loop, and times the
// per-frame parameter setup against a fixed budget. The two classification benchmarks share one
// scene, built on first use from a constant seed, so they see the same boxes. The budget is itself
// registered as a benchmark that reports a made-up time, which lets main print it through the same
// ratio table as real measurements.
constexpr size_t kBoxes = 1000000;

struct Scene
{
  Vistra::ClipVolume frustum;
  std::vector<Vec3F> lo, hi;

  Scene()
  {
    Vistra::Camera camera;
    camera.Init();
    camera.m_fAspect = 16.0f / 9.0f;
    camera.m_fFarZ = 400.0f;
    camera.SetHorizontalFov(1.4f);
    camera.m_Transform.LookAt({100, 100, 0}, {0, 0, 60}, {0, 0, 1});
    // The matrices are updated after the projection and placement settings and before the frustum
    // is built from the camera.
    camera.UpdateMatrices();
    frustum.BuildFrustum(camera);
    std::mt19937 rng(71);
    std::uniform_real_distribution<float> pos(-300.0f, 400.0f), size(0.2f, 30.0f);
    lo.resize(kBoxes);
    hi.resize(kBoxes);
    for (size_t i = 0; i < kBoxes; ++i) {
      // Heights are scaled by 0.1, giving a flat world: x and y start between -300 and 400, z
      // between -30 and 40.
      lo[i] = {pos(rng), pos(rng), pos(rng) * 0.1f};
      // Sizes start at 0.2, so hi exceeds lo on each axis. ClassifyPlain relies on that when it
      // picks corners by the sign of the plane's normal.
      hi[i] = {lo[i].x + size(rng), lo[i].y + size(rng), lo[i].z + size(rng)};
    }
  }
};

const Scene& GetScene()
{
  static const Scene s_Scene;
  return s_Scene;
}

// The reference: every plane in turn with both corners written out.
uint32_t ClassifyPlain(const Vistra::ClipVolume& v, const Vec3F& lo, const Vec3F& hi)
{
  uint32_t uBits = 0;
  for (uint32_t i = 0; i < 6; ++i) {
    const Corvel::PlaneF& p = v.m_Planes[i];
    // fNear is the signed distance of the corner furthest against the normal, fFar of the one
    // furthest along it. For a plane with a = 1, b = c = 0, d = -10, a box with x from 8 to 15
    // gives -2 and 5 and so crosses; x from 12 to 15 gives 2 and 5, inside; x from 3 to 8 gives -7
    // and -2, outside.
    float fNear = p.a * (p.a >= 0 ? lo.x : hi.x) + p.b * (p.b >= 0 ? lo.y : hi.y) + p.c * (p.c >= 0 ? lo.z : hi.z) + p.d;
    float fFar = p.a * (p.a >= 0 ? hi.x : lo.x) + p.b * (p.b >= 0 ? hi.y : lo.y) + p.c * (p.c >= 0 ? hi.z : lo.z) + p.d;
    if (fNear > -0.001f)
      continue;
    // One plane with the whole box behind it settles the answer, whatever bits were gathered
    // before.
    if (fFar < 0.001f)
      return Vistra::ClipVolume::Outside;
    // A set bit means the box crosses that plane, so crossing planes 0 and 3 gives 9, and 0 means
    // inside the six planes.
    uBits |= 1u << i;
  }
  return uBits;
}

void BM_ClassifyBox(benchmark::State& state)
{
  const Scene& s = GetScene();
  // An untimed pass first proves that both ways agree on each box; on a mismatch no time is
  // reported. The mask 0x3F has the six low bits set, one for each plane the plain loop tests.
  for (size_t i = 0; i < kBoxes; ++i)
    if (s.frustum.ClassifyBox(s.lo[i], s.hi[i], 0x3F) != ClassifyPlain(s.frustum, s.lo[i], s.hi[i])) {
      state.SkipWithError("ClassifyBox and the plain loop disagree");
      return;
    }
  for (auto _ : state) {
    uint32_t uSum = 0;
    for (size_t i = 0; i < kBoxes; ++i)
      uSum += s.frustum.ClassifyBox(s.lo[i], s.hi[i], 0x3F);
    // The sum is handed to the library so that the compiler cannot drop the calls as unused.
    benchmark::DoNotOptimize(uSum);
  }
}
BENCHMARK(BM_ClassifyBox)->Unit(benchmark::kMillisecond);

void BM_PlainSixPlanes(benchmark::State& state)
{
  const Scene& s = GetScene();
  for (auto _ : state) {
    uint32_t uSum = 0;
    for (size_t i = 0; i < kBoxes; ++i)
      uSum += ClassifyPlain(s.frustum, s.lo[i], s.hi[i]);
    benchmark::DoNotOptimize(uSum);
  }
}
BENCHMARK(BM_PlainSixPlanes)->Unit(benchmark::kMillisecond);

void BM_SetupFrameParams(benchmark::State& state)
{
  Pelgin::SceneParams sp;
  sp.SetParam("FogColor", 0, 0x00406080, 0, 0);
  sp.SetParam("SunColor", 0, 0x00FFE0C0, 0, 5000);
  Vistra::StandardParams params;
  Vistra::Camera camera;
  camera.Init();
  Vistra::FrameParamInputs in;
  in.pCamera = &camera;
  in.nMapWidth = in.nMapHeight = 51200;
  Vistra::FrameParamResults out;
  for (auto _ : state) {
    // Both clocks move on by 33 per iteration, so no two calls get the same time.
    in.nTime += 33;
    in.nRealTime += 33;
    Vistra::SetupFrameParams(sp, params, in, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SetupFrameParams)->Unit(benchmark::kMicrosecond);

void BM_FrameParamsBudget(benchmark::State& state)
{
  // Reports 50e-6 seconds, the 50 us budget, as the time of an iteration that does no work.
  for (auto _ : state)
    state.SetIterationTime(50e-6);
}
// The fixed iteration count and manual time become part of the reported name,
// "BM_FrameParamsBudget/iterations:10/manual_time"; main looks the result up by that text, so both
// must change together.
BENCHMARK(BM_FrameParamsBudget)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bench::FixedWork)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
    argc, argv,
    {{"ClassifyBox, 1,000,000 boxes / plain six-plane loop", "BM_ClassifyBox", "BM_PlainSixPlanes", "<= 1"},
     {"SetupFrameParams / 50 us budget", "BM_SetupFrameParams", "BM_FrameParamsBudget/iterations:10/manual_time",
      "<= 1"},
     {"the machine's speed: fixed CPU work / the same budget", "Bench::FixedWork/500",
      "BM_FrameParamsBudget/iterations:10/manual_time", nullptr}});
}
