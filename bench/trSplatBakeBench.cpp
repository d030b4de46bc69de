// The splat mask encoder against libsquish on the same 20 × 20 tiles, and
// re-baking one 64 × 64 patch against a whole 2048² bake (tile drawing
// stubbed: a fill, so the bookkeeping, mips and copies are what is timed).
#include <squish.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "benchRatio.h"
#include "Vistra/landscape/trTerrainBake.h"
#include "Vistra/landscape/trTerrainSplats.h"

namespace {

constexpr int32_t kTile = 20, kTiles = 64;

// Blurred-looking masks: soft discs of varying size and place.
const std::vector<uint8_t>& Masks()
{
  static std::vector<uint8_t> s;
  if (s.empty()) {
    s.resize(size_t(kTiles) * kTile * kTile);
    for (int32_t n = 0; n < kTiles; ++n)
      for (int32_t y = 0; y < kTile; ++y)
        for (int32_t x = 0; x < kTile; ++x) {
          const float d = std::hypot(float(x - n % 17), float(y - n % 13)) / float(4 + n % 9);
          s[size_t(n * kTile * kTile + y * kTile + x)] = uint8_t(255.0f * std::max(0.0f, 1.0f - d));
        }
  }
  return s;
}

void BM_SplatEncoder(benchmark::State& state)
{
  const std::vector<uint8_t>& masks = Masks();
  std::vector<uint8_t> out(size_t(kTiles) * 25 * 8);
  for (auto _ : state) {
    for (int32_t n = 0; n < kTiles; ++n)
      for (int32_t b = 0; b < 25; ++b)
        Vistra::EncodeSplatBlock(&masks[size_t(n * kTile * kTile + (b / 5) * 4 * kTile + (b % 5) * 4)], kTile,
                                 &out[size_t((n * 25 + b) * 8)]);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SplatEncoder)->Unit(benchmark::kMicrosecond);

// libsquish takes RGBA blocks: the mask goes into green, as the encoder
// writes it; block by block, like the encoder (its image call spreads work
// over threads on this machine's build, which the render thread cannot).
void BM_SquishEncoder(benchmark::State& state)
{
  const std::vector<uint8_t>& masks = Masks();
  std::vector<uint8_t> blocks(size_t(kTiles) * 25 * 64, 0);
  for (int32_t n = 0; n < kTiles; ++n)
    for (int32_t b = 0; b < 25; ++b)
      for (int32_t i = 0; i < 16; ++i) {
        uint8_t* p = &blocks[size_t((n * 25 + b) * 64 + i * 4)];
        p[1] = masks[size_t(n * kTile * kTile + ((b / 5) * 4 + i / 4) * kTile + (b % 5) * 4 + i % 4)];
        p[3] = 255;
      }
  std::vector<uint8_t> out(size_t(kTiles) * 25 * 8);
  for (auto _ : state) {
    for (size_t k = 0; k < size_t(kTiles) * 25; ++k)
      squish::Compress(&blocks[k * 64], &out[k * 8], squish::kDxt1 | squish::kColourRangeFit);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SquishEncoder)->Unit(benchmark::kMicrosecond);

constexpr int32_t kExtent = 32 * 4800;

void Fill(int32_t, int32_t, int32_t, int32_t, std::vector<uint16_t>& out)
{
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint16_t(i * 2654435761u >> 16);
}

void BM_RebakePatch(benchmark::State& state)
{
  Vistra::TerrainBaker baker;
  baker.Bake(Corvel::Box(), kExtent, kExtent, Fill, {});
  const Corvel::Box patch({5 * 4800, 7 * 4800, 0}, {6 * 4800, 8 * 4800, 0});
  for (auto _ : state)
    benchmark::DoNotOptimize(baker.Bake(patch, kExtent, kExtent, Fill, {}));
}
BENCHMARK(BM_RebakePatch)->Unit(benchmark::kMicrosecond);

void BM_BakeWhole(benchmark::State& state)
{
  Vistra::TerrainBaker baker;
  for (auto _ : state) {
    baker.RequestWholeMap();
    benchmark::DoNotOptimize(baker.Bake(Corvel::Box(), kExtent, kExtent, Fill, {}));
  }
}
BENCHMARK(BM_BakeWhole)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
    argc, argv,
    {{"Splat mask DXT1 encoder / libsquish (range fit), 64 tiles", "BM_SplatEncoder", "BM_SquishEncoder", "<= 0.25"},
     {"Re-bake one 64 x 64 patch / whole 2048^2 bake", "BM_RebakePatch", "BM_BakeWhole", "<= 0.05"}});
}
