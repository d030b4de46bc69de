// A full-map height stroke's own copying on a 1025 x 1025 terrain: the press
// copies of the height, visible-height and water grids with the cleared
// weights, and the height operation built at the release, against memcpy of
// the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edHeightBrushes.h"
#include "Pelgin/terrain/terTerrain.h"
#include "benchPageBytes.h"
#include "benchRatio.h"

namespace {

struct BigTerrain
{
  BigTerrain()
  {
    terrain.Init(1025, 1025);
    size_t n = size_t(terrain.m_nHeightMapWidth) * terrain.m_nHeightMapHeight;
    size_t w = size_t(terrain.m_nWaterMapWidth) * terrain.m_nWaterMapHeight;
    for (size_t i = 0; i < n; ++i)
      terrain.m_pHeightMap[i] = terrain.m_pVisHeightMap[i] = uint16_t(i * 7 % 5000);
    std::memset(terrain.m_pWaterMap, 0, w * 2);
    heights.resize(n);
    visible.resize(n);
    water.resize(w);
    heightWeights.resize(n);
    passWeights.resize(size_t(terrain.m_nPassMapWidth) * terrain.m_nPassMapHeight);
    buffers = {heights.data(), visible.data(), water.data(), heightWeights.data(), passWeights.data(), nullptr};
    state.BrushSize = state.OuterRadius = 400000;  // the whole map
    state.InnerRadius = 200000;
  }
  // Press copies and clears, the grids of the operation (before and after).
  size_t StrokeBytes() const
  {
    size_t n = heights.size(), w = water.size();
    return (n * 2 * 2 + w * 2) * 3 + n * 4 + passWeights.size() * 4;
  }

  Pelgin::Terrain terrain;
  std::vector<uint16_t> heights, visible, water;
  std::vector<float> heightWeights, passWeights;
  EDIT::StrokeBuffers buffers;
  EDIT::EditorState state;
};

void PressAndRelease(EDIT::BrushPtr& pBrush)
{
  pBrush->OnMouseDown(Corvel::Point(153600, 153600));
  EDIT::EditOpPtr op;
  pBrush->OnMouseUp(Corvel::Point(153600, 153600), op);
  benchmark::DoNotOptimize(op.Get());
}

// Both sides' data, made in one order whichever side runs first: made by the
// first side to run, the terrain's grids, the stroke's undo copies and the
// reference's buffers took places in the heap that changed with the random
// order of the benchmarks, and with them the distances within a page of the
// copies' sources and destinations, which memcpy's speed hangs on. The
// reference's buffers start on a page (benchPageBytes.h). The brush has made
// one stroke: the first stroke on a new brush took several times a warm one.
struct Sides
{
  Sides() : from(world.StrokeBytes()), to(world.StrokeBytes())
  {
    std::memset(from.Data(), 1, world.StrokeBytes());
    pBrush->Attach(&world.terrain, world.buffers);
    PressAndRelease(pBrush);
    std::memcpy(to.Data(), from.Data(), world.StrokeBytes());
  }

  BigTerrain world;
  EDIT::BrushPtr pBrush = EDIT::CreateSetHeightBrush(world.state);
  Bench::PageBytes from, to;
};

Sides& Both()
{
  static Sides s_Sides;
  return s_Sides;
}

// Each turn starts warm, as the other side's does. Both sides stream some
// 85 MB (most of the stroke's is the 67 MB of pass weights cleared at the
// press), which other processes' memory traffic slows by up to half from one
// turn to the next, so the two take the default rounds: the ratio is taken
// round by round, both sides within the same second's traffic.
void BM_PressAndOperation(benchmark::State& st)
{
  Sides& sides = Both();
  PressAndRelease(sides.pBrush);
  for (auto _ : st)
    PressAndRelease(sides.pBrush);
}
BENCHMARK(BM_PressAndOperation)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& st)
{
  Sides& sides = Both();
  const size_t uBytes = sides.world.StrokeBytes();
  std::memcpy(sides.to.Data(), sides.from.Data(), uBytes);
  for (auto _ : st) {
    std::memcpy(sides.to.Data(), sides.from.Data(), uBytes);
    benchmark::DoNotOptimize(sides.to.Data());
  }
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv, {{"full-map stroke: press copies + height operation / memcpy", "BM_PressAndOperation",
                    "BM_MemcpySameBytes", "<= 1.5"}});
}
