// Terrain speed against references: saving and loading a 1025-sample map
// folder against zlib's compress2 and uncompress of the same bytes, row spans
// of a 2048 x 2048 bit grid against the same bits set one by one, and Hash
// and Compact of a 2048 x 2048 grid against the same walk over a plain bit
// array. No goal was set for these. The benchmarks take the runner's paired
// rounds: in turns of their own a change in the host's speed fell on more
// turns of one side than of the other.
#include <cmath>
#include <cstdio>
#include <cstring>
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
#include "benchRatio.h"

namespace {

using Corvel::RCPtr;
using Grid = Corvel::HierarchicalBitGrid<64>;

constexpr uint32_t kSide = 2048;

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

World& TheWorld()
{
  static World s_world;
  return s_world;
}

// The saved files' plain bytes and their compress2 level-9 forms, read once
// after a first save.
struct Saved
{
  std::vector<std::vector<uint8_t>> plain, packed;
  std::vector<uint8_t> scratch;

  Saved()
  {
    World& world = TheWorld();
    world.Save();
    for (const char* pPath : world.paths) {
      RCPtr<Corvel::IBlock> file;
      if (!pPath || Corvel::FS::Open(file, pPath, 0x11))
        continue;
      std::vector<uint8_t> bytes(file->GetSize());
      file->Read(0, bytes.data(), uint32_t(bytes.size()));
      uLongf uPacked = compressBound(uLong(bytes.size()));
      std::vector<uint8_t> deflated(uPacked);
      compress2(deflated.data(), &uPacked, bytes.data(), uLong(bytes.size()), 9);
      deflated.resize(uPacked);
      plain.push_back(std::move(bytes));
      packed.push_back(std::move(deflated));
    }
    scratch.resize(plain.empty() ? 0 : plain[0].size() * 2);
  }
};

Saved& TheSaved()
{
  static Saved s_saved;
  return s_saved;
}

void BM_SaveMapFolder(benchmark::State& state)
{
  for (auto _ : state)
    TheWorld().Save();
}

void BM_Compress2(benchmark::State& state)
{
  Saved& saved = TheSaved();
  for (auto _ : state)
    for (const auto& plain : saved.plain) {
      uLongf uLength = uLongf(saved.scratch.size());
      compress2(saved.scratch.data(), &uLength, plain.data(), uLong(plain.size()), 9);
    }
}

void BM_LoadMapFolder(benchmark::State& state)
{
  Pelgin::Terrain loaded;
  for (auto _ : state)
    if (loaded.LoadMap(TheWorld().paths)) {
      state.SkipWithError("the map folder did not load");
      break;
    }
}

void BM_Uncompress(benchmark::State& state)
{
  Saved& saved = TheSaved();
  for (auto _ : state)
    for (const auto& packed : saved.packed) {
      uLongf uLength = uLongf(saved.scratch.size());
      uncompress(saved.scratch.data(), &uLength, packed.data(), uLong(packed.size()));
    }
}

// Spans of every row, 1 to 1500 cells long, alternately set and cleared.
void SetRows(Grid& grid, bool bBySpan)
{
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
}

void BM_SetRowSpan(benchmark::State& state)
{
  Grid grid(kSide, kSide, false);
  for (auto _ : state)
    SetRows(grid, true);
}

void BM_SetBitPerCell(benchmark::State& state)
{
  Grid grid(kSide, kSide, false);
  for (auto _ : state)
    SetRows(grid, false);
}

// A grid of mostly uniform blocks, one in eight real, beside the same
// content as a plain array of 32-bit words.
struct Blocks
{
  Grid grid{kSide, kSide, true};
  std::vector<uint32_t> plain = std::vector<uint32_t>(kSide * kSide / 32, 0xFFFFFFFFu);

  Blocks()
  {
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t bx = 0; bx < kSide / 64; bx += 8) {
        grid.SetBit(bx * 64 + y % 64, y, false);
        plain[y * (kSide / 32) + bx * 2 + (y % 64) / 32] &= ~(1u << (y % 32));
      }
  }
};

Blocks& TheBlocks()
{
  static Blocks s_blocks;
  return s_blocks;
}

void BM_Hash(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(TheBlocks().grid.Hash());
}

void BM_PlainHash(benchmark::State& state)
{
  const std::vector<uint32_t>& plain = TheBlocks().plain;
  for (auto _ : state) {
    uint32_t h = 0x6F3E125Du;
    for (uint32_t w : plain)
      h = ((h >> 1) | (h << 31)) ^ w;
    benchmark::DoNotOptimize(h);
  }
}

// No real block of this grid is uniform (each has a clear bit in every row),
// so Compact frees nothing and every call does the same walk: the table and
// the first word of each real block.
void BM_Compact(benchmark::State& state)
{
  for (auto _ : state)
    TheBlocks().grid.Compact();
}

// The reference finds the uniform 64 x 64 blocks of the plain array.
void BM_PlainCompact(benchmark::State& state)
{
  const std::vector<uint32_t>& plain = TheBlocks().plain;
  for (auto _ : state) {
    uint32_t uUniform = 0;
    for (uint32_t by = 0; by < kSide / 64; ++by)
      for (uint32_t bx = 0; bx < kSide / 64; ++bx) {
        uint32_t uFirst = plain[by * 64 * (kSide / 32) + bx * 2];
        bool bSame = uFirst == 0 || uFirst == 0xFFFFFFFFu;
        for (uint32_t r = 0; r < 64 && bSame; ++r) {
          const uint32_t* pRow = &plain[(by * 64 + r) * (kSide / 32) + bx * 2];
          bSame = pRow[0] == uFirst && pRow[1] == uFirst;
        }
        uUniform += bSame;
      }
    benchmark::DoNotOptimize(uUniform);
  }
}

BENCHMARK(BM_SaveMapFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMapFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRowSpan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetBitPerCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCompact)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  if (TheSaved().plain.empty()) {
    std::fprintf(stderr, "the map folder could not be saved\n");
    return 1;
  }
  return Bench::RunWithRatios(
      argc, argv,
      {{"save 1025 map folder / compress2", "BM_SaveMapFolder", "BM_Compress2", "none set"},
       {"load 1025 map folder / uncompress", "BM_LoadMapFolder", "BM_Uncompress", "none set"},
       {"SetRowSpan / SetBit per cell", "BM_SetRowSpan", "BM_SetBitPerCell", "none set"},
       {"Hash 2048 / plain array walk", "BM_Hash", "BM_PlainHash", "none set"},
       {"Compact 2048 / plain uniform-block scan", "BM_Compact", "BM_PlainCompact", "none set"}});
}
