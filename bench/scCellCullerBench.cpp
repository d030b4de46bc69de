// The cell index of static objects: a view query over 50,000 objects
// against a brute-force walk of every object with the same fade and clip
// tests; the plane-mask box test against a plain six-plane loop over 1M
// boxes; and an incremental update of 10 dirty cells against a full
// rebuild (also with the node bounds refreshed once per scanned bit rather
// than once per update). Prints the ratios of median times.
#include <random>
#include <vector>

#include "bench/benchRatio.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scCellCuller.h"

namespace {

using Corvel::Vec3F;
using Vistra::CellCandidate;
using Vistra::CellCuller;

// Sets up a flat world of objects with a fixed seed and runs the cell index and the plain methods
// over the same data. World plays the map: it keeps its own list of objects per cell and hands one
// out when CellCuller asks for a cell. Scene joins it with the index, a camera and the frustum
// built from that camera, and the benchmarks share the one instance. Benchmarks that change the
// index or its settings therefore act on what later ones see, which is why IncrementalUpdate
// restores its switch.
constexpr int32_t kObjects = 50000;
// A cell is 4,800 units, or 48 m at 0.01 m a unit: 64 cells make 3,072 m.
constexpr int32_t kCells = 64; // 3 km a side

struct World final : Vistra::ICellCullerWorld
{
  struct Obj
  {
    Corvel::Point at;
    CellCandidate c;
  };
  World()
  {
    std::mt19937 rng(82);
    objs.resize(kObjects);
    byCell.resize(size_t(kCells) * kCells);
    for (int32_t i = 0; i < kObjects; ++i) {
      Obj& o = objs[size_t(i)];
      o.at = Corvel::Point(int32_t(rng() % (kCells * 4800)), int32_t(rng() % (kCells * 4800)), 0);
      // A made-up, nonzero address, different for each object. There is no GameObject behind it,
      // so it may serve as an identity but must not be dereferenced.
      o.c.pObject = reinterpret_cast<Pelgin::GameObject*>(uintptr_t(i + 1) * 16);
      o.c.uGameFlags = 0x4;
      // Ranges of 50 to 299 above the low five bits; the largest, 299 * 32 = 9568, fits 16 bits.
      // BruteForceWalk shifts them back down.
      o.c.uFade = uint16_t((50 + rng() % 250) << 5);
      o.c.centre = Vec3F{float(o.at.x) * 0.01f, float(o.at.y) * 0.01f, 1.0f};
      o.c.fRadius = 1.0f + float(rng() % 8);
      // Row times 64 plus column: a point at x 9700, y 4900 falls in column 2 of row 1, list 66.
      byCell[size_t(o.at.y / 4800) * kCells + size_t(o.at.x / 4800)].push_back(i);
    }
  }
  bool HasRealm() const override { return true; }
  Corvel::Point GetMapSize() const override { return Corvel::Point(kCells * 4800, kCells * 4800, 0); }
  // Looks at the box's minimum corner alone, so the box has to be one cell of the grid and lie on
  // the map. Adds to out without clearing it.
  void CollectCell(const Corvel::Box& box, std::vector<CellCandidate>& out) override
  {
    for (int32_t i : byCell[size_t(box.min.y / 4800) * kCells + size_t(box.min.x / 4800)])
      out.push_back(objs[size_t(i)].c);
  }
  void ClearCulledByMap(Pelgin::GameObject*) override {}
  std::vector<Obj> objs;
  std::vector<std::vector<int32_t>> byCell; // the map's own cell lists
};

// Takes each queued object as a mere count, which keeps the work of real queueing out of the
// query's time.
struct Counter final : Vistra::ICellCullerSink
{
  void Queue(Pelgin::GameObject*, int32_t, int32_t, uint32_t) override { ++n; }
  size_t n = 0;
};

struct Scene
{
  // world is declared before cells, so its objects exist by the time the index is constructed on
  // it.
  Scene() : cells(world)
  {
    camera.Init();
    camera.m_fFarZ = 1000.0f;
    // Stands over the middle of the map, 1536 m along both sides. The matrices are updated before
    // the frustum is built from them.
    camera.m_Transform.LookAt({1536.0f, 1536.0f, 20.0f}, {1636.0f, 1586.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
    volume.BuildFrustum(camera);
    // The view points at volume and reduced in this same Scene, so a copied or moved Scene would
    // still refer to the old one.
    view = Vistra::CellQueryView{&volume, &reduced, camera.m_Transform.position, nullptr};
  }
  World world;
  CellCuller cells;
  Vistra::Camera camera;
  Vistra::ClipVolume volume, reduced;
  Vistra::CellQueryView view;
};

Scene& TheScene()
{
  static Scene s_Scene;
  return s_Scene;
}

void CellQuery(benchmark::State& state)
{
  Scene& s = TheScene();
  for (auto _ : state) {
    Counter c;
    s.cells.QueueVisible(s.view, c, false);
    benchmark::DoNotOptimize(c.n);
  }
}

void BruteForceWalk(benchmark::State& state)
{
  Scene& s = TheScene();
  const Vec3F cam = s.view.camera;
  for (auto _ : state) {
    size_t n = 0;
    for (const World::Obj& o : s.world.objs) {
      // The distance is taken on the ground plane, without z, and compared squared to save the
      // root. It comes before the dearer sphere test.
      float fEnd = float(o.c.uFade >> 5), dx = o.c.centre.x - cam.x, dy = o.c.centre.y - cam.y;
      if (dx * dx + dy * dy > fEnd * fEnd)
        continue;
      n += s.volume.TestSphere(o.c.centre, o.c.fRadius) != Vistra::ClipVolume::Outside;
    }
    benchmark::DoNotOptimize(n);
  }
}

std::vector<Vistra::CullBox>& Boxes()
{
  static std::vector<Vistra::CullBox> s_Boxes = [] {
    std::mt19937 rng(7);
    std::vector<Vistra::CullBox> v(1000000);
    for (Vistra::CullBox& b : v)
      for (int i = 0; i < 3; ++i) {
        // x and y start between -1000 and 1999; z is lifted by 1000, to between 0 and 2999.
        b.min[i] = float(rng() % 3000) - 1000.0f + (i == 2 ? 1000.0f : 0.0f);
        b.max[i] = b.min[i] + 1.0f + float(rng() % 60);
      }
    return v;
  }();
  return s_Boxes;
}

void MaskedBoxTest(benchmark::State& state)
{
  Scene& s = TheScene();
  for (auto _ : state) {
    uint32_t uSum = 0;
    for (const Vistra::CullBox& b : Boxes())
      uSum += Vistra::FrustumTestBox(s.volume, b, Vistra::ClipVolume::kAllPlanes);
    benchmark::DoNotOptimize(uSum);
  }
}

// Every plane, both corners, no early mask.
void SixPlaneLoop(benchmark::State& state)
{
  Scene& s = TheScene();
  for (auto _ : state) {
    uint32_t uSum = 0;
    for (const Vistra::CullBox& b : Boxes()) {
      uint32_t r = 0;
      for (uint32_t i = 0; i < 6; ++i) {
        const Corvel::PlaneF& p = s.volume.m_Planes[i];
        // The corner farthest along the plane's normal. If even that one is not in front, the box
        // is outside, and bits gathered from earlier planes are dropped.
        float fPos = p.a * (p.a >= 0 ? b.max[0] : b.min[0]) + p.b * (p.b >= 0 ? b.max[1] : b.min[1]) +
                     p.c * (p.c >= 0 ? b.max[2] : b.min[2]) + p.d;
        // The opposite corner. Behind the plane, it means the box straddles it: for a = 1, d = -10
        // and x from 5 to 15, fPos is 5 and fNeg is -5, so the plane's bit is set.
        float fNeg = p.a * (p.a >= 0 ? b.min[0] : b.max[0]) + p.b * (p.b >= 0 ? b.min[1] : b.max[1]) +
                     p.c * (p.c >= 0 ? b.min[2] : b.max[2]) + p.d;
        if (fPos < 0.001f) {
          r = Vistra::ClipVolume::Outside;
          break;
        }
        r |= fNeg <= -0.001f ? 1u << i : 0u;
      }
      uSum += r;
    }
    benchmark::DoNotOptimize(uSum);
  }
}

// Steps of 4,099 reach index 36,891, inside the 50,000. Nothing is moved. Two of the objects may
// share a cell, so ten is the upper limit of dirty cells.
void MarkTen(CellCuller& c, const World& w)
{
  for (int32_t i = 0; i < 10; ++i)
    c.MarkObjectDirty(w.objs[size_t(i * 4099)].c, w.objs[size_t(i * 4099)].at);
}

void IncrementalUpdate(benchmark::State& state)
{
  Scene& s = TheScene();
  s.cells.m_bRefreshOnce = state.range(0) != 0;
  for (auto _ : state) {
    // The marking is part of the measured time.
    MarkTen(s.cells, s.world);
    s.cells.Update(false);
  }
  s.cells.m_bRefreshOnce = true;
}

void FullRebuild(benchmark::State& state)
{
  Scene& s = TheScene();
  for (auto _ : state)
    s.cells.Update(true);
}

BENCHMARK(CellQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BruteForceWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(MaskedBoxTest)->Unit(benchmark::kMillisecond);
BENCHMARK(SixPlaneLoop)->Unit(benchmark::kMillisecond);
// The argument becomes part of the benchmark's name, and main looks the results up as
// IncrementalUpdate/0 and IncrementalUpdate/1.
BENCHMARK(IncrementalUpdate)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(IncrementalUpdate)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  TheScene();
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& reporter) {
    reporter.PrintRatio("cell query over 50,000 objects / brute-force walk", "CellQuery", "BruteForceWalk", "<= 0.3");
    reporter.PrintRatio("masked box test / six-plane loop, 1M boxes", "MaskedBoxTest", "SixPlaneLoop", "<= 1.0");
    reporter.PrintRatio("update of 10 dirty cells / full rebuild", "IncrementalUpdate/1", "FullRebuild", "<= 0.1");
    reporter.PrintRatio("same, node bounds refreshed per scanned bit", "IncrementalUpdate/0", "FullRebuild",
                        "<= 0.1");
  });
}
