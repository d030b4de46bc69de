// One upsampled screenshot sample: a 1280x720 frame of 32-bit pixels added
// into the 16-bit sums of a factor-4 picture at its sub-pixel offset, against
// a plain copy of the frame's bytes into a buffer of the sums' size at the
// same place. Both walk the 16 offsets in turn, so both meet memory the last
// sample left behind, as a real screenshot's samples do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Vistra/render/reScreenshotState.h"
#include "benchRatio.h"

namespace {

constexpr int32_t kW = 1280, kH = 720, kFactor = 4;

std::vector<uint8_t>& Frame()
{
  static std::vector<uint8_t> s_Frame = [] {
    std::vector<uint8_t> f(size_t(kW) * kH * 4);
    for (size_t i = 0; i < f.size(); ++i)
      f[i] = uint8_t(i * 7 + 3);
    return f;
  }();
  return s_Frame;
}

// The 118 MB of sums, made once: made anew for every call of a benchmark,
// their pages were first touched inside the timed loop, and the zeroing took
// longer than the turn itself.
std::vector<uint16_t>& Sums()
{
  static std::vector<uint16_t> s_Sums(size_t(kFactor) * kFactor * kW * kH * 4);
  return s_Sums;
}

void AddUpsampledSample(benchmark::State& state)
{
  std::vector<uint16_t>& sums = Sums();
  int32_t n = 0;
  for (auto _ : state) {
    Vistra::AddSampleToAccumulation(sums.data(), kFactor, kW, kH, n % kFactor, (n / kFactor) % kFactor,
                                    Frame().data(), kW * 4);
    ++n;
    benchmark::DoNotOptimize(sums.data());
  }
}

void CopyFrameBytes(benchmark::State& state)
{
  size_t uPlane = size_t(kW) * kH * 4; // u16 values of one offset's sums
  std::vector<uint16_t>& sums = Sums();
  int32_t n = 0;
  for (auto _ : state) {
    std::memcpy(sums.data() + size_t(n % (kFactor * kFactor)) * uPlane, Frame().data(), Frame().size());
    ++n;
    benchmark::DoNotOptimize(sums.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(AddUpsampledSample)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyFrameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
      argc, argv,
      {{"1280x720 sample at factor 4: add / memcpy", "AddUpsampledSample", "CopyFrameBytes", "<= 4"}});
}
