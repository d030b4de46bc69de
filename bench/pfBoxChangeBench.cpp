// A passability change reaching 10,000 live paths: the A* pathfinder's
// OnBoxChanged, which rejects most paths by their bounds before testing any
// segment, against testing every segment of every path with the same
// crossing test. Routes of 8 points wander over a 150,000-unit world; the
// boxes are building-sized and land at random.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/benchRatio.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kPaths = 10000;
constexpr int32_t kPointsPerPath = 8;
constexpr int32_t kWorld = 150000;
constexpr int32_t kBoxes = 64;

// The crossing test of one segment: the segment's extent overlaps the box
// and the box's corners lie on both sides of its line.
bool SegmentCrosses(const Point& a, const Point& b, const Corvel::Box& box)
{
  if (!(std::min(a.x, b.x) < box.max.x && std::min(a.y, b.y) < box.max.y && std::max(a.x, b.x) > box.min.x &&
        std::max(a.y, b.y) > box.min.y))
    return false;
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  auto side = [&](int64_t x, int64_t y) { return (x - a.x) * dy - (y - a.y) * dx; };
  const int64_t c0 = side(box.min.x, box.min.y);
  for (int64_t c : {side(box.max.x, box.min.y), side(box.max.x, box.max.y), side(box.min.x, box.max.y)})
    if ((c0 < 0 && c > 0) || (c0 > 0 && c < 0))
      return true;
  return false;
}

struct World
{
  Pelgin::Terrain terrain;
  Pelgin::PathfindSettings settings;
  std::unique_ptr<Pelgin::AStarPathfinder> pPathfinder;
  std::vector<std::unique_ptr<Pelgin::CPath>> paths;
  std::vector<std::vector<Point>> copies;  // the same points for the reference
  std::vector<Corvel::Box> boxes;

  World()
  {
    terrain.Init(17, 17);
    terrain.ResetPassGrids();
    settings.nPqInitSize = 16;
    pPathfinder = std::make_unique<Pelgin::AStarPathfinder>(&terrain, &settings, nullptr);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32_t> where(0, kWorld), step(-1500, 1500), size(300, 900);
    for (int32_t i = 0; i < kPaths; ++i) {
      std::vector<Point> points;
      Point p(where(rng), where(rng), InvalidZ);
      for (int32_t k = 0; k < kPointsPerPath; ++k) {
        points.push_back(p);
        p = Point(std::clamp(p.x + step(rng), 0, kWorld), std::clamp(p.y + step(rng), 0, kWorld), InvalidZ);
      }
      copies.push_back(points);
      const Point target = points.front();
      paths.push_back(std::make_unique<Pelgin::CPath>(pPathfinder.get(), &pPathfinder->GetLiveList(), 50, &target,
                                                      &target + 1, 0, 0, 0, 0, std::move(points), false));
    }
    for (int32_t i = 0; i < kBoxes; ++i) {
      Point lo(where(rng), where(rng), InvalidZ);
      boxes.emplace_back(lo, Point(lo.x + size(rng), lo.y + size(rng), InvalidZ));
    }
  }
};

World& GetWorld()
{
  static World s_World;
  return s_World;
}

void BM_OnBoxChangedBoundsFirst(benchmark::State& state)
{
  World& w = GetWorld();
  size_t i = 0;
  for (auto _ : state) {
    w.pPathfinder->OnBoxChanged(w.boxes[i++ % w.boxes.size()]);
    benchmark::ClobberMemory();
  }
  int32_t nMarked = 0;
  for (const auto& p : w.paths)
    nMarked += p->NeedsRepath();
  state.counters["marked"] = nMarked;
}

void BM_EverySegment(benchmark::State& state)
{
  World& w = GetWorld();
  std::vector<uint8_t> marked(w.copies.size(), 0);
  size_t i = 0;
  for (auto _ : state) {
    const Corvel::Box& box = w.boxes[i++ % w.boxes.size()];
    for (size_t k = 0; k < w.copies.size(); ++k) {
      const std::vector<Point>& points = w.copies[k];
      for (size_t s = 1; s < points.size(); ++s)
        if (SegmentCrosses(points[s - 1], points[s], box)) {
          marked[k] = 1;
          break;
        }
    }
    benchmark::DoNotOptimize(marked.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_OnBoxChangedBoundsFirst);
BENCHMARK(BM_EverySegment);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"box change over 10,000 paths: bounds first / every segment",
                                "BM_OnBoxChangedBoundsFirst", "BM_EverySegment", "< 1"}});
}
