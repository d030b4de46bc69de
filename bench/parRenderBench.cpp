// Particle vertex building: one op writing 6,000 billboards (480 KB of
// vertices) next to a plain copy of as many bytes, and the depth sort of
// 6,000 particles next to std::sort of 6,000 {float, int} pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDynVBStack.h"
#include "benchRatio.h"

namespace {

// Measures vertex filling and depth sorting of one particle set, each against a standard library
// baseline. A single Fixture, built on first use, holds the null device, the renderer, the
// instance and the draw op that the fill and both sorts share. The copy baseline needs only its
// own two buffers.
constexpr int kParticles = 6000;

// Construction order matters: the buffer classes get their device before the renderer is made, and
// the op is set up only once the instance has its particles.
struct Fixture
{
  Vistra::vd3d::CoreDevice* pDevice;
  std::unique_ptr<Vistra::ParRenderer> pRenderer;
  Vistra::Particles::RenderObj instance;
  Vistra::ParRenderOp op;

  Fixture()
  {
    Vistra::vd3d::DeviceConfig config;
    Vistra::vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    pDevice = new Vistra::vd3d::NullDevice(config, params);
    Vistra::VertexBuffer::SetDevice(pDevice);
    Vistra::IndexBuffer::SetDevice(pDevice);
    pRenderer = std::make_unique<Vistra::ParRenderer>(pDevice, nullptr);
    instance.AddBehavior(new Vistra::Particles::PlainEmitter());
    instance.AssignBins();
    // The fixed seed gives the same particles on each run with the same standard library, so
    // timings can be compared between runs.
    std::mt19937 rng(93);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f), size(0.1f, 2.0f), angle(-720.0f, 720.0f);
    auto& list = instance.GetParticles();
    list.resize(kParticles);
    for (auto& p : list) {
      p.position = {pos(rng), pos(rng), pos(rng)};
      p.afSize[0] = p.afSize[1] = size(rng);
      p.fAngle = angle(rng);
      p.uColor = 0x80FFFFFFu;
    }
    op.Setup(nullptr, instance, 0, 0);
  }
};

// Benchmarks call this ahead of their timed loop, which keeps the one-time construction out of the
// measurement.
Fixture& Get()
{
  static Fixture s_Fixture;
  return s_Fixture;
}

void BM_FillVertices(benchmark::State& state)
{
  Fixture& f = Get();
  for (auto _ : state) {
    f.op.FillVertices(f.instance, Corvel::Mat4Identity(), nullptr, 0);
    benchmark::DoNotOptimize(f.pRenderer->GetCpuArray(0));
  }
  // A fill that wrote fewer particles would look fast against the full-size copy, so a wrong count
  // is reported as an error instead.
  if (f.op.Back.uCount != uint32_t(kParticles))
    state.SkipWithError("not every particle was written");
}
BENCHMARK(BM_FillVertices)->Unit(benchmark::kMicrosecond);

void BM_CopyVertexBytes(benchmark::State& state)
{
  // 6000 particles at 80 bytes each make 480,000 bytes. Both vectors are written here, so the
  // timed copy is not the first to touch their memory.
  std::vector<uint8_t> from(size_t(kParticles) * 80, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyVertexBytes)->Unit(benchmark::kMicrosecond);

void BM_SortParticles(benchmark::State& state)
{
  Fixture& f = Get();
  for (auto _ : state) {
    // The direction has to equal the one in BM_SortPairs, or the two sorts would order different
    // depths.
    Vistra::SortParticleDepths(f.instance.GetParticles(), {0.3f, 0.5f, 0.8f}, f.pRenderer->GetSortArray());
    benchmark::DoNotOptimize(f.pRenderer->GetSortArray().data());
  }
}
BENCHMARK(BM_SortParticles)->Unit(benchmark::kMicrosecond);

void BM_SortPairs(benchmark::State& state)
{
  Fixture& f = Get();
  std::vector<std::pair<float, int>> pairs(kParticles);
  for (auto _ : state) {
    // The pairs are rebuilt in each iteration because the sort leaves them ordered, and later
    // rounds would otherwise sort sorted data. Computing the depths is therefore part of the timed
    // work.
    const auto& list = f.instance.GetParticles();
    for (int i = 0; i < kParticles; ++i)
      pairs[size_t(i)] = {Corvel::Vec3Dot(list[size_t(i)].position, {0.3f, 0.5f, 0.8f}), i};
    // Larger depths come first; pairs of equal depth may end up in either order.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    benchmark::DoNotOptimize(pairs.data());
  }
}
BENCHMARK(BM_SortPairs)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"FillVertices, 6,000 billboards / memcpy of 480 KB", "BM_FillVertices", "BM_CopyVertexBytes", "<= 8"},
       {"SortParticles, 6,000 / std::sort of 6,000 pairs", "BM_SortParticles", "BM_SortPairs", "<= 1.3"}});
}
