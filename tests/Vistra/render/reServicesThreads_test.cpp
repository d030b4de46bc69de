// Occlusion surfaces and the influence overlay on two threads: the script
// side adds, clears and posts while the render side visits and uploads.
// Also built under ThreadSanitizer (tests/tsan/ThreadTests.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reOcclusionSurfaces.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reTracedBackend.h"

namespace Vistra {
namespace {

// Counts what a visit hands over; a visit must see a whole list: every
// surface a script added in one batch has the batch's x.
struct BatchSink final : IOcclusionSink
{
  std::vector<float> xs;
  void AddOcclusionSurface(const float a[3], const float[3]) override { xs.push_back(a[0]); }
};

TEST(RenderServicesThreads, ScriptsChangeWhileTheRenderSideReads)
{
  vd3d::TracingDevice* pTracer = nullptr;
  vd3d::DeviceConfig config;
  RenderDevice::SetBackend(Vistra::Test::TracedNullBackend(config, pTracer));
  auto pDevice = std::make_unique<RenderDevice>();
  ASSERT_TRUE(pDevice->Init(64, 64, pDevice.get(), 0x8, 60));
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();

  OcclusionSurfaces surfaces;
  surfaces.SetHeightSource([](int32_t, int32_t) { return 0; });
  InfluenceOverlay overlay;
  std::atomic<bool> bDone{false};
  std::atomic<int> nTorn{0}, nUploads{0};

  // The device answers only the thread that made it: this one renders, a
  // second thread plays the scripts.
  std::thread scripts([&] {
    std::vector<float> cells(64);
    for (int batch = 0; batch < 300; ++batch) {
      surfaces.Clear();
      for (int i = 0; i < 5; ++i)
        surfaces.Add(Corvel::Point(batch * 100, i * 100, 0), Corvel::Point(batch * 100 + 50, i * 100, 300));
      for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = float((batch + int(i)) % 7);
      overlay.PostCells(cells.data(), 8, "influence", 0, 6 * 1024, batch & 1, false);
      if (batch % 50 == 0)
        std::this_thread::yield();
    }
    bDone.store(true);
  });
  while (!bDone.load()) {
    BatchSink sink;
    surfaces.Visit(sink);
    for (float x : sink.xs)
      nTorn += x != sink.xs.front();
    nUploads += overlay.Upload(pD3D, 16, [](const char*) { return 3; }) ? 1 : 0;
  }
  scripts.join();

  EXPECT_EQ(nTorn.load(), 0) << "a visit saw a list half cleared";
  // The last post still waits or was taken: one more upload settles it.
  overlay.Upload(pD3D, 16, [](const char*) { return 3; });
  EXPECT_GE(overlay.GetWriteCount(), 1u);
  EXPECT_EQ(overlay.GetPaletteHandle(), 3);
  overlay.Release();
  pDevice.reset();
  RenderDevice::SetBackend({});
}

} // namespace
} // namespace Vistra
