// The influence overlay: posting a 256x256 float grid and uploading it into
// the L8 texture on the null device, against a plain copy of the grid's
// cells. A second run posts the same grid again and again: the hash keeps
// every upload after the first from writing texels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Vistra/device/vdConfig.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reRenderDevice.h"
#include "benchRatio.h"

namespace {

constexpr int32_t kSide = 256;
uint32_t g_uRepostWrites = 0;

std::vector<float>& Cells()
{
  static std::vector<float> s_Cells = [] {
    std::vector<float> c(size_t(kSide) * kSide);
    for (size_t i = 0; i < c.size(); ++i)
      c[i] = float(i % 977) / 977.0f;
    return c;
  }();
  return s_Cells;
}

Vistra::RenderDevice& Device()
{
  static std::unique_ptr<Vistra::RenderDevice> s_pDevice = [] {
    Vistra::RenderDevice::SetBackend({[] { return Vistra::vd3d::Direct3DCreate9Null(Vistra::vd3d::DeviceConfig()); }, {}, {}});
    auto p = std::make_unique<Vistra::RenderDevice>();
    p->Init(64, 64, p.get(), 0x8, 60);
    return p;
  }();
  return *s_pDevice;
}

void PostAndUpload(benchmark::State& state)
{
  Device();
  Vistra::InfluenceOverlay overlay;
  int32_t n = 0;
  for (auto _ : state) {
    // A new range each time, so every upload writes.
    overlay.PostCells(Cells().data(), kSide, "palette", 0, 1024 + (n++ & 1), false, false);
    overlay.Upload(Vistra::RenderDevice::GetDevice(), kSide, {});
  }
}

void RepostSameGrid(benchmark::State& state)
{
  Device();
  Vistra::InfluenceOverlay overlay;
  overlay.PostCells(Cells().data(), kSide, "palette", 0, 1024, false, false);
  overlay.Upload(Vistra::RenderDevice::GetDevice(), kSide, {});
  uint32_t uFirst = overlay.GetWriteCount();
  for (auto _ : state) {
    overlay.PostCells(Cells().data(), kSide, "palette", 0, 1024, false, false);
    overlay.Upload(Vistra::RenderDevice::GetDevice(), kSide, {});
  }
  g_uRepostWrites += overlay.GetWriteCount() - uFirst;
}

void CopyCells(benchmark::State& state)
{
  std::vector<float> copy(Cells().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), Cells().data(), Cells().size() * sizeof(float));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(PostAndUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(RepostSameGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyCells)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& reporter) {
    reporter.PrintRatio("256x256 influence grid: post+upload / memcpy", "PostAndUpload", "CopyCells", "<= 3");
    std::printf("%-58s %8u  goal 0\n", "texels written by re-posting the same grid", g_uRepostWrites);
  });
}
