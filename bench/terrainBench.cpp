// Terrain speed against references: saving and loading a 1025-sample map
// folder against zlib's compress2 and uncompress of the same bytes, row spans
// of a 2048 x 2048 bit grid against the same bits set one by one, and Hash
// and Compact of a 2048 x 2048 grid against the same walk over a plain bit
// array. Each pair is timed alternately; the median ratio (ours / reference)
// over the repetitions is printed and reported as a counter.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "Corvel/core/crHierarchicalBitGrid.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::RCPtr;
using Clock = std::chrono::steady_clock;
using Grid = Corvel::HierarchicalBitGrid<64>;

constexpr int kRepetitions = 9;
constexpr uint32_t kSide = 2048;

double Seconds(const std::function<void()>& fn)
{
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double MedianOfRatios(const std::function<void()>& ours, const std::function<void()>& reference)
{
  std::vector<double> ratios(kRepetitions);
  ours();
  reference();
  for (double& r : ratios)
    r = Seconds(ours) / Seconds(reference);
  std::nth_element(ratios.begin(), ratios.begin() + kRepetitions / 2, ratios.end());
  return ratios[kRepetitions / 2];
}

void Print(benchmark::State& state, const char* pName, double fRatio)
{
  std::printf("%-44s median ratio %.3f (%d repetitions)\n", pName, fRatio, kRepetitions);
  state.counters[pName] = fRatio;
}

// The engine file system over a pack in memory, a script state for
// "mapdata.lua", and a 1025-sample world with hills, water and pass bits.
struct World
{
  Pelgin::Terrain terrain;
  const char* paths[Pelgin::Terrain::kMapPathCount] = {
    "map/height.grid", "map/height_visible.grid", "map/water_height.grid", "map/type.grid", nullptr,
    "map/passable_water.grid", nullptr, nullptr, "map/passable.grid", "map/impassable.grid", nullptr, nullptr, nullptr};

  World()
  {
    RCPtr<Corvel::IBlock> memory;
    RCPtr<Corvel::IPool> pool;
    Corvel::CreateMemBlock(memory, 1 << 20);
    Corvel::CreateBlockPool(pool, memory);
    RCPtr<Corvel::IFileSystem> pack = Corvel::CreatePackFS(pool);
    pack->CreateDirectory("map");
    Corvel::RegisterPageDecoders();
    Corvel::FS::Init(pack);
    Pelgin::LuaSetPoolSize(8 << 20);
    Pelgin::g_pLuaState = Pelgin::LuaCreateState();
    WriteText("map/mapdata.lua", "mapdata = {Width = 1025, Height = 1025}");
    Shape();
  }
  static void WriteText(const char* pPath, const std::string& text)
  {
    RCPtr<Corvel::IBlock> file;
    Corvel::FS::Open(file, pPath, 0x0E);
    file->SetSize(uint32_t(text.size()));
    file->Write(0, text.data(), uint32_t(text.size()));
  }
  void Shape()
  {
    Pelgin::Terrain& t = terrain;
    t.Init(1025, 1025);
    uint32_t uNoise = 1;
    for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i) {
      uNoise = uNoise * 1103515245u + 12345u;
      double x = i % 1025, y = i / 1025;
      t.m_pHeightMap[i] = uint16_t(1500 + 900 * std::sin(x / 37) * std::cos(y / 53) + (uNoise >> 28));
      t.m_pVisHeightMap[i] = t.m_pHeightMap[i] ^ uint16_t(i % 97 == 0 ? 3 : 0);
    }
    for (int32_t i = 0; i < t.m_nWaterMapWidth * t.m_nWaterMapHeight; ++i)
      t.m_pWaterMap[i] = uint16_t(t.m_pHeightMap[(i / 257) * 4 * 1025 + (i % 257) * 4] < 900 ? 900 : 0);
    for (int32_t i = 0; i < t.m_nTypeMapWidth * t.m_nTypeMapHeight; ++i)
      t.m_pTypeMap[i] = t.m_pVisTypeMap[i] = uint8_t(t.m_pHeightMap[i] / 700);
    for (uint32_t y = 0; y < 4096; y += 3)
      t.m_pForceImpassMap->SetRowSpan(true, (y * 7) % 3000, (y * 7) % 3000 + 600, y);
    t.m_pWaterPassMap->SetRowSpan(false, 100, 2000, 77);
  }
  void Save()
  {
    terrain.SaveHeightGrid(paths[0], false, nullptr);
    terrain.SaveHeightGrid(paths[1], true, nullptr);
    terrain.SaveWaterGrid(paths[2], nullptr);
    terrain.SaveTypeGrid(paths[3]);
    Pelgin::Terrain::SaveBitGridFile(paths[5], terrain.m_pWaterPassMap);
    terrain.SaveForcePassGrid(paths[8]);
    terrain.SaveForceImpassGrid(paths[9]);
  }
};

// The plain bytes of each saved file, and their compress2 level-9 forms.
struct Bytes
{
  std::vector<std::vector<uint8_t>> plain, packed;
};

Bytes SavedBytes(World& world)
{
  Bytes b;
  for (const char* pPath : world.paths) {
    RCPtr<Corvel::IBlock> file;
    if (!pPath || Corvel::FS::Open(file, pPath, 0x11))
      continue;
    std::vector<uint8_t> plain(file->GetSize());
    file->Read(0, plain.data(), uint32_t(plain.size()));
    uLongf uPacked = compressBound(uLong(plain.size()));
    std::vector<uint8_t> packed(uPacked);
    compress2(packed.data(), &uPacked, plain.data(), uLong(plain.size()), 9);
    packed.resize(uPacked);
    b.plain.push_back(std::move(plain));
    b.packed.push_back(std::move(packed));
  }
  return b;
}

void BM_MapFolder(benchmark::State& state)
{
  World world;
  world.Save();
  Bytes bytes = SavedBytes(world);
  std::vector<uint8_t> scratch(bytes.plain[0].size() * 2);
  auto compressAll = [&] {
    for (const auto& plain : bytes.plain) {
      uLongf uLength = uLongf(scratch.size());
      compress2(scratch.data(), &uLength, plain.data(), uLong(plain.size()), 9);
    }
  };
  auto uncompressAll = [&] {
    for (size_t i = 0; i < bytes.packed.size(); ++i) {
      uLongf uLength = uLongf(scratch.size());
      uncompress(scratch.data(), &uLength, bytes.packed[i].data(), uLong(bytes.packed[i].size()));
    }
  };
  Pelgin::Terrain loaded;
  for (auto _ : state) {
    Print(state, "save 1025 map folder / compress2", MedianOfRatios([&] { world.Save(); }, compressAll));
    Print(state, "load 1025 map folder / uncompress",
          MedianOfRatios([&] { loaded.LoadMap(world.paths); }, uncompressAll));
  }
}
BENCHMARK(BM_MapFolder)->Iterations(1)->Unit(benchmark::kMillisecond);

// Spans of every row, 1 to 1500 cells long, alternately set and cleared.
void BM_RowSpans(benchmark::State& state)
{
  Grid spans(kSide, kSide, false), bits(kSide, kSide, false);
  auto run = [](Grid& grid, bool bBySpan) {
    for (uint32_t y = 0; y < kSide; ++y) {
      uint32_t x0 = (y * 37) % 500, x1 = x0 + (y * 101) % 1500;
      bool bValue = (y / 8) % 2 == 0;
      if (bBySpan) {
        grid.SetRowSpan(bValue, x0, x1, y);
        continue;
      }
      for (uint32_t x = x0; x <= x1; ++x)
        grid.SetBit(x, y, bValue);
    }
  };
  for (auto _ : state)
    Print(state, "SetRowSpan / SetBit per cell", MedianOfRatios([&] { run(spans, true); }, [&] { run(bits, false); }));
}
BENCHMARK(BM_RowSpans)->Iterations(1)->Unit(benchmark::kMillisecond);

// A grid of mostly uniform blocks, one in eight real, beside the same
// content as a plain array of 32-bit words.
void BM_HashAndCompact(benchmark::State& state)
{
  Grid grid(kSide, kSide, true);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t bx = 0; bx < kSide / 64; bx += 8)
      grid.SetBit(bx * 64 + y % 64, y, false);
  std::vector<uint32_t> plain(kSide * kSide / 32, 0xFFFFFFFFu);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t bx = 0; bx < kSide / 64; bx += 8)
      plain[y * (kSide / 32) + bx * 2 + (y % 64) / 32] &= ~(1u << (y % 32));
  uint32_t uSink = 0;
  auto plainHash = [&] {
    uint32_t h = 0x6F3E125Du;
    for (uint32_t w : plain)
      h = ((h >> 1) | (h << 31)) ^ w;
    uSink += h;
  };
  // The reference finds the uniform 64 x 64 blocks of the plain array.
  auto plainCompact = [&] {
    uint32_t uUniform = 0;
    for (uint32_t by = 0; by < kSide / 64; ++by) {
      for (uint32_t bx = 0; bx < kSide / 64; ++bx) {
        uint32_t uFirst = plain[by * 64 * (kSide / 32) + bx * 2];
        bool bSame = uFirst == 0 || uFirst == 0xFFFFFFFFu;
        for (uint32_t r = 0; r < 64 && bSame; ++r) {
          const uint32_t* pRow = &plain[(by * 64 + r) * (kSide / 32) + bx * 2];
          bSame = pRow[0] == uFirst && pRow[1] == uFirst;
        }
        uUniform += bSame;
      }
    }
    uSink += uUniform;
  };
  for (auto _ : state) {
    Print(state, "Hash 2048 / plain array walk", MedianOfRatios([&] { uSink += grid.Hash(); }, plainHash));
    Print(state, "Compact 2048 / plain uniform-block scan", MedianOfRatios([&] { grid.Compact(); }, plainCompact));
  }
  benchmark::DoNotOptimize(uSink);
}
BENCHMARK(BM_HashAndCompact)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
