// Pass-grid searches: the sliced exit search over a 1000 x 1000-cell
// rectangle against a plain breadth-first flood over a byte array of the
// same cells, and line-of-sight walks against the same cell walks reading a
// plain byte per cell.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/benchRatio.h"
#include "Corvel/core/crPointWalk.h"
#include "Pelgin/app/appBestDir.h"
#include "Pelgin/ge/gePassSight.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Terrain;

constexpr int32_t kCells = 1024;  // pass cells a side (257 height samples)
constexpr int32_t kRect = 1000;   // searched cells a side

// Water everywhere but for scattered rocks (about one cell in ten) and a few
// walls; the same cells as bytes for the references.
struct World
{
  Terrain t;
  std::vector<uint8_t> open; // 1 = passable, row-major

  World()
  {
    t.Init(257, 257);
    t.m_pWaterPassMap->Fill(true);
    std::mt19937 rng(5);
    open.assign(size_t(kCells) * kCells, 1);
    auto Block = [&](int32_t x, int32_t y) {
      t.m_pWaterPassMap->SetBit(uint32_t(x), uint32_t(y), false);
      open[size_t(y) * kCells + size_t(x)] = 0;
    };
    for (int32_t i = 0; i < kCells * kCells / 10; ++i)
      Block(int32_t(rng() % kCells), int32_t(rng() % kCells));
    for (int32_t w = 1; w < 8; ++w)
      for (int32_t y = 0; y < kCells - 40; ++y)
        Block(w * 128, y + (w % 2) * 40);
  }
};

World& GetWorld()
{
  static World s_World;
  return s_World;
}

const Box kBox(Point(75 * 10, 75 * 10, InvalidZ), Point(75 * (10 + kRect), 75 * (10 + kRect), InvalidZ));
const Point kStart(75 * 500 + 20, 75 * 500 + 20, InvalidZ);

void BM_ExitSearch(benchmark::State& state)
{
  World& w = GetWorld();
  std::vector<Point> targets = {Point(90000, 37000), Point(37000, 0), Point(0, 0)};
  for (auto _ : state) {
    std::unique_ptr<Pelgin::BestDirToRectEdgesWorker> p(
        Pelgin::BestDirToRectEdgesWorker::Create(w.t, kStart, kBox, targets, 50, 1 << 30));
    benchmark::DoNotOptimize(p->Process());
  }
}

// The floor: copy the cells, flood them breadth first, nothing scored.
void BM_PlainFlood(benchmark::State& state)
{
  World& w = GetWorld();
  std::vector<uint32_t> queue(size_t(kCells) * kCells);
  for (auto _ : state) {
    std::vector<uint8_t> open = w.open;
    size_t uHead = 0, uTail = 0;
    auto Visit = [&](int32_t x, int32_t y) {
      if (x < 10 || y < 10 || x > 10 + kRect || y > 10 + kRect)
        return;
      uint8_t& b = open[size_t(y) * kCells + size_t(x)];
      if (b) {
        b = 0;
        queue[uTail++] = uint32_t(x) | uint32_t(y) << 16;
      }
    };
    Visit(kStart.x / 75, kStart.y / 75);
    while (uHead < uTail) {
      uint32_t e = queue[uHead++];
      int32_t x = int32_t(e & 0xffff), y = int32_t(e >> 16);
      Visit(x + 1, y);
      Visit(x - 1, y);
      Visit(x, y + 1);
      Visit(x, y - 1);
    }
    benchmark::DoNotOptimize(uTail);
  }
}

// 2000 lines of up to 300 cells across open water.
std::vector<std::pair<Point, Point>> Lines()
{
  std::mt19937 rng(9);
  std::vector<std::pair<Point, Point>> lines;
  for (int i = 0; i < 2000; ++i) {
    Point a(int32_t(75 * (100 + rng() % 800)), int32_t(75 * (100 + rng() % 800)), InvalidZ);
    Point b(a.x + int32_t(rng() % 45000) - 22500, a.y + int32_t(rng() % 45000) - 22500, InvalidZ);
    lines.emplace_back(a, b);
  }
  return lines;
}

void BM_HasLOS(benchmark::State& state)
{
  World& w = GetWorld();
  static const auto s_Lines = Lines();
  for (auto _ : state) {
    int32_t nClear = 0;
    for (const auto& [a, b] : s_Lines)
      nClear += Pelgin::HasPassLineOfSight(w.t, a, b, 2, nullptr);
    benchmark::DoNotOptimize(nClear);
  }
}

void BM_LineBytes(benchmark::State& state)
{
  World& w = GetWorld();
  static const auto s_Lines = Lines();
  for (auto _ : state) {
    int32_t nClear = 0;
    for (const auto& [a, b] : s_Lines) {
      Point ca(a.x / 75, a.y / 75, InvalidZ), cb(b.x / 75, b.y / 75, InvalidZ), c;
      bool bClear = true;
      if (ca.NotEqual2D(cb)) {
        Corvel::LineIterator it(ca, cb);
        while (bClear && it.Next(c))
          bClear = c.x >= 0 && c.y >= 0 && c.x < kCells && c.y < kCells && w.open[size_t(c.y) * kCells + size_t(c.x)];
      }
      nClear += bClear;
    }
    benchmark::DoNotOptimize(nClear);
  }
}

BENCHMARK(BM_ExitSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFlood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasLOS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"exit search / plain byte flood (1000 x 1000 cells)", "BM_ExitSearch", "BM_PlainFlood",
                                "<= 3"},
                               {"HasLOS lines / per-cell byte reads", "BM_HasLOS", "BM_LineBytes", "<= 2"}});
}
