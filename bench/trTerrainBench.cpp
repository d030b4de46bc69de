// The terrain's per-view patch walk and its slot refills against the plain
// ways: the quadtree walk of one main view and 96 shadow views over 513 and
// 1025 sample terrains next to testing every patch's box against each
// frustum, and the slot pool's refill after a one-patch camera move next to
// refilling every patch in range, sorted by distance, each frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/render/reBuffers.h"
#include "benchRatio.h"

namespace {

using Corvel::Vec3F;

// Heights stay between 500 and 2500, well inside uint16_t. Both height maps get the same values,
// and the water map is all zero.
std::unique_ptr<Pelgin::Terrain> MakeHills(int32_t nSide)
{
  auto p = std::make_unique<Pelgin::Terrain>();
  p->Init(nSide, nSide);
  for (int32_t y = 0; y < nSide; ++y)
    for (int32_t x = 0; x < nSide; ++x)
      p->m_pHeightMap[y * nSide + x] = p->m_pVisHeightMap[y * nSide + x] =
          uint16_t(1500 + 1000 * std::sin(x * 0.05) * std::cos(y * 0.07));
  std::fill_n(p->m_pWaterMap, p->m_nWaterMapWidth * p->m_nWaterMapHeight, uint16_t(0));
  return p;
}

// Far plane, field of view and transform are set before UpdateMatrices, and the volume is built
// from the camera only after that.
Vistra::ClipVolume Frustum(const Vec3F& target, const Vec3F& eye, float fFar, float fFov)
{
  Vistra::Camera camera;
  camera.Init();
  camera.m_fFarZ = fFar;
  camera.SetHorizontalFov(fFov);
  camera.m_Transform.LookAt(target, eye, {0, 0, 1});
  camera.UpdateMatrices();
  Vistra::ClipVolume v;
  v.BuildFrustum(camera);
  return v;
}

struct Views
{
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  Vistra::TerrainQuadtree tree;
  std::vector<Vistra::ClipVolume> volumes; // the main view, then 96 shadow views
  std::vector<Vistra::PatchView> views;

  explicit Views(int32_t nSide)
  {
    pTerrain = MakeHills(nSide);
    tree.Init(*pTerrain);
    // Samples lie 3 units apart, so 513 samples span 1536 units and c, the centre, is 768.
    const float fSide = float(nSide - 1) * 3.0f, c = fSide * 0.5f;
    volumes.push_back(Frustum({c, c + 200, 0}, {c, c - 100, 120}, 2000, 1.4f));
    for (int i = 0; i < 96; ++i) {
      // 96 steps of 0.0654 make about one full turn, at radii from 40 to 250. The eye keeps the
      // same offset from each target, so all these views look in one direction.
      const float a = float(i) * 0.0654f, r = 40.0f + float(i % 8) * 30.0f;
      const Vec3F t{c + r * std::cos(a), c + r * std::sin(a), 0};
      volumes.push_back(Frustum(t, {t.x + 300, t.y + 200, 600}, 900, 0.25f));
    }
    for (size_t i = 0; i < volumes.size(); ++i) {
      Vistra::PatchView v;
      // Points into the vector, so the views are made only once volumes has stopped growing; a
      // later push_back could move the elements and leave these pointers dangling.
      v.pVolume = &volumes[i];
      // Shadow views also carry the main camera's position, not the eye their own frustum was
      // built from.
      v.cameraPos = v.eye = {c, c - 100, 120};
      views.push_back(v);
    }
  }
};

Views& GetViews(int32_t nSide)
{
  // The first call builds both sizes, whichever was asked for. Callers make it ahead of their
  // timed loop, and any side other than 513 gets the 1025 world.
  static Views s_513(513), s_1025(1025);
  return nSide == 513 ? s_513 : s_1025;
}

void BM_CollectVisiblePatches(benchmark::State& state)
{
  Views& v = GetViews(int32_t(state.range(0)));
  std::vector<Vistra::TerrainPatchEntry> list;
  for (auto _ : state)
    for (const Vistra::PatchView& view : v.views) {
      v.tree.Collect(view, list);
      benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_CollectVisiblePatches)->Arg(513)->Arg(1025)->Unit(benchmark::kMillisecond);

// Every patch's box against every view's frustum.
void BM_EveryPatchBox(benchmark::State& state)
{
  Views& v = GetViews(int32_t(state.range(0)));
  // A patch is 16 cells or 48 units wide, so 513 samples give 32 patches a side and 1025 give 64.
  // Each view therefore tests 1024 or 4096 boxes, all with the same height range of 0 to 30.
  const int32_t n = (int32_t(state.range(0)) - 1) / 16;
  std::vector<int32_t> visible;
  for (auto _ : state)
    for (const Vistra::ClipVolume& volume : v.volumes) {
      visible.clear();
      for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
          if (volume.ClassifyBox({48.0f * c, 48.0f * r, 0.0f}, {48.0f * (c + 1), 48.0f * (r + 1), 30.0f}, 0x3F) !=
              Vistra::ClipVolume::Outside)
            visible.push_back(r * n + c);
      benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_EveryPatchBox)->Arg(513)->Arg(1025)->Unit(benchmark::kMillisecond);

struct SlotWorld
{
  Vistra::vd3d::CoreDevice* pDevice = nullptr;
  std::unique_ptr<Pelgin::Terrain> pTerrain = MakeHills(513);

  SlotWorld()
  {
    Vistra::vd3d::DeviceConfig config;
    Vistra::vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    pDevice = new Vistra::vd3d::NullDevice(config, params);
    // The device is set here, so a benchmark has to call GetSlotWorld before its pool creates
    // buffers.
    Vistra::VertexBuffer::SetDevice(pDevice);
  }
};

SlotWorld& GetSlotWorld()
{
  static SlotWorld s_World;
  return s_World;
}

// The camera walks east one patch a frame, back to the west edge at the end.
float WalkX(int64_t nStep) { return 400.0f + 48.0f * float(nStep % 14); }

void BM_UpdatePatchSlots(benchmark::State& state)
{
  SlotWorld& w = GetSlotWorld();
  Vistra::PatchSlotPool pool;
  pool.Create(Vistra::PatchSlotPool::RadiusFromSettings());
  pool.CreateBuffers();
  int64_t nStep = 0;
  // The untimed first update is at x = 400 and the timed ones start at 448. After 1024 the camera
  // returns to 400, so one step in 14 is a jump of 624 units instead of 48.
  pool.Update(WalkX(nStep), 700.0f, *w.pTerrain);
  for (auto _ : state)
    pool.Update(WalkX(++nStep), 700.0f, *w.pTerrain);
  pool.Destroy();
}
BENCHMARK(BM_UpdatePatchSlots)->Unit(benchmark::kMicrosecond);

// Every patch in range, nearest first, written again each frame.
void BM_RefillAllSorted(benchmark::State& state)
{
  SlotWorld& w = GetSlotWorld();
  const float R = float(Vistra::PatchSlotPool::RadiusFromSettings());
  std::vector<std::pair<float, int32_t>> order;
  // Has room for as many patches as SlotCount gives for the same radius the pool is created with.
  std::vector<uint32_t> data(size_t(Vistra::PatchSlotPool::SlotCount(int32_t(R))) * Vistra::kPatchVertices);
  int64_t nStep = 0;
  for (auto _ : state) {
    const float cx = WalkX(++nStep), cy = 700.0f;
    order.clear();
    for (int32_t r = 0; r < 32; ++r)
      for (int32_t c = 0; c < 32; ++c) {
        // Distance to the 96-unit block of 2 x 2 patches that holds this one, zero inside it. For
        // c = 5 the block spans 192 to 288, so a camera at x = 400 is 112 away.
        const float dx = std::max({48.0f * float(c & ~1) - cx, 0.0f, cx - 48.0f * float(c & ~1) - 96.0f});
        const float dy = std::max({48.0f * float(r & ~1) - cy, 0.0f, cy - 48.0f * float(r & ~1) - 96.0f});
        // Both sides are squared, which saves the root and leaves the order unchanged.
        if (dx * dx + dy * dy <= R * R)
          order.push_back({dx * dx + dy * dy, r * 32 + c});
      }
    // The four patches of a block tie on distance, and the pair's second member, the patch index,
    // then decides.
    std::sort(order.begin(), order.end());
    // Stops when data is full, which drops the farthest patches. The index splits back into column
    // and row by 32, the patch count per side of the 513 terrain, so both must change together.
    for (size_t i = 0; i < order.size() && (i + 1) * Vistra::kPatchVertices <= data.size(); ++i)
      Vistra::FillPatchVertices(order[i].second % 32, order[i].second / 32, *w.pTerrain,
                                &data[i * Vistra::kPatchVertices]);
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(BM_RefillAllSorted)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  // The /513 and /1025 endings are the names Google Benchmark gives the Arg variants, so a changed
  // Arg needs its name changed here too.
  return Bench::RunWithRatios(
    argc, argv,
    {{"CollectVisiblePatches 513^2, main + 96 shadow views / every patch's box", "BM_CollectVisiblePatches/513",
      "BM_EveryPatchBox/513", "<= 0.5"},
     {"CollectVisiblePatches 1025^2, main + 96 shadow views / every patch's box", "BM_CollectVisiblePatches/1025",
      "BM_EveryPatchBox/1025", "<= 0.5"},
     {"UpdatePatchSlots after a one-patch move / refill all in range sorted", "BM_UpdatePatchSlots",
      "BM_RefillAllSorted", "<= 0.5"}});
}
