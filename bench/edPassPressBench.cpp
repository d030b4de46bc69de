// The passability brush's press on a 4096 x 4096 pass grid: deep copies of
// both forced grids, mostly uniform with a few painted areas, against memcpy
// of the same bits stored dense. Uniform blocks copy as table entries.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Pelgin/editor/edPaintBrushes.h"
#include "Pelgin/terrain/terForcePaint.h"
#include "Pelgin/terrain/terTerrain.h"
#include "benchPageBytes.h"
#include "benchRatio.h"

namespace {

struct PassWorld
{
  PassWorld()
  {
    terrain.Init(1025, 1025);
    // A few dozen painted discs: blocked cliffs and opened passes.
    for (int32_t i = 0; i < 40; ++i) {
      Corvel::Point c(7000 + i * 7300 % 290000, 9000 + i * 5100 % 290000);
      Pelgin::PaintForceImpassCircle(terrain, c, 1500 + i * 37, 1);
      Pelgin::PaintForcePassCircle(terrain, Corvel::Point(c.x + 900, c.y), 600, 1);
    }
  }
  size_t DenseBytes() const { return size_t(terrain.m_nPassMapWidth) * terrain.m_nPassMapHeight / 8 * 2; }

  Pelgin::Terrain terrain;
  Pelgin::PassGrid impass, pass;
};

PassWorld& World()
{
  static PassWorld s_World;
  return s_World;
}

void BM_PassPress(benchmark::State& st)
{
  PassWorld& w = World();
  for (auto _ : st) {
    bool bCopied = EDIT::CopyForcedGrids(w.terrain, w.impass, w.pass);
    benchmark::DoNotOptimize(bCopied);
  }
}
BENCHMARK(BM_PassPress)->Unit(benchmark::kMicrosecond);

// The reference's buffers start on a page and stay for the run
// (benchPageBytes.h): made anew on the heap in each turn, they lay at
// distances that changed run to run, and memcpy's speed with them.
void BM_MemcpyDenseBits(benchmark::State& st)
{
  static const size_t s_uBytes = World().DenseBytes();
  static Bench::PageBytes s_From(s_uBytes), s_To(s_uBytes);
  std::memset(s_From.Data(), 1, s_uBytes);
  for (auto _ : st) {
    std::memcpy(s_To.Data(), s_From.Data(), s_uBytes);
    benchmark::DoNotOptimize(s_To.Data());
  }
}
BENCHMARK(BM_MemcpyDenseBits)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                                         {{"passability press: both forced grids copied / memcpy of dense bits",
                                           "BM_PassPress", "BM_MemcpyDenseBits", "<= 1.0"}});
}
