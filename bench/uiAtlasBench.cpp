// The UI atlas packer against stb_rect_pack: 500 images of 8 to 256 pixels a
// side and 2,000 text lines of 8-300 x 12-24 pixels, each with its padding
// pixel, offered in the atlas's order (images by decreasing area, then texts)
// to a 2048 x 1024 atlas. Prints the time ratio and the ratio of placed areas.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "Vistra/ui/uiRectPacker.h"
#include "bench/benchRatio.h"

namespace {

constexpr int32_t kAtlasW = 2048, kAtlasH = 1024;

struct Size
{
  int32_t w, h;
};

// Built once and returned by reference, so both packers get the same 2,500 sizes in the same order
// and the timed loops don't pay for generating them.
const std::vector<Size>& Sizes()
{
  static std::vector<Size> s_Sizes = [] {
    std::mt19937 rng(89);
    // Both ends are included: pick(8, 256) gives 8 to 256, and the padding pixel added below makes
    // that 9 to 257.
    auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
    std::vector<Size> images, all;
    for (int i = 0; i < 500; ++i)
      images.push_back({pick(8, 256) + 1, pick(8, 256) + 1});
    std::stable_sort(images.begin(), images.end(), [](Size a, Size b) { return a.w * a.h > b.w * b.h; });
    all = images;
    for (int i = 0; i < 2000; ++i)
      all.push_back({pick(8, 300) + 1, pick(12, 24) + 1});
    return all;
  }();
  return s_Sizes;
}

int64_t PackOurs()
{
  static Vistra::RectPacker s_Packer;
  s_Packer.Init(Corvel::Box(Corvel::Point(0, 0), Corvel::Point(kAtlasW, kAtlasH)));
  // Takes its space before the sizes do and is left out of the area; PackStb mirrors it with its
  // rectangle 0.
  s_Packer.Insert(3, 3, 0x12345678);
  int64_t nArea = 0;
  int32_t nOwner = 0;
  for (const Size& s : Sizes())
    if (s_Packer.Insert(s.w, s.h, nOwner++) != -1)
      nArea += int64_t(s.w) * s.h;
  return nArea;
}

int64_t PackStb()
{
  static std::vector<stbrp_node> s_Nodes(kAtlasW);
  static std::vector<stbrp_rect> s_Rects;
  const std::vector<Size>& sizes = Sizes();
  s_Rects.resize(sizes.size() + 1);
  s_Rects[0] = stbrp_rect{0, 3, 3, 0, 0, 0};
  for (size_t i = 0; i < sizes.size(); ++i)
    s_Rects[i + 1] = stbrp_rect{int(i + 1), sizes[i].w, sizes[i].h, 0, 0, 0};
  stbrp_context context;
  // With at least as many nodes as the target is wide, stb_rect_pack works in single pixels
  // instead of rounding widths up.
  stbrp_init_target(&context, kAtlasW - 1, kAtlasH - 1, s_Nodes.data(), int(s_Nodes.size()));
  // stb sorts by height internally, then restores the caller's order, so index 0 is still the 3 x
  // 3 rectangle that the sum skips.
  stbrp_pack_rects(&context, s_Rects.data(), int(s_Rects.size()));
  int64_t nArea = 0;
  for (size_t i = 1; i < s_Rects.size(); ++i)
    if (s_Rects[i].was_packed)
      nArea += int64_t(s_Rects[i].w) * s_Rects[i].h;
  return nArea;
}

void AtlasPacker(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(PackOurs());
}

void StbRectPack(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(PackStb());
}

BENCHMARK(AtlasPacker)->Unit(benchmark::kMicrosecond);
BENCHMARK(StbRectPack)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunWithRatios(
      argc, argv, {{"UI atlas: 500 images + 2,000 texts, packer / stb_rect_pack", "AtlasPacker", "StbRectPack", "<= 3"}});
  // One untimed pass each; the area ratio is only printed and does not change the exit code.
  int64_t nOurs = PackOurs(), nStb = PackStb();
  std::printf("%-58s %8.3f  (%lld / %lld pixels placed)  goal >= 0.9\n", "UI atlas: placed area, packer / stb_rect_pack",
              double(nOurs) / double(nStb), static_cast<long long>(nOurs), static_cast<long long>(nStb));
  return nResult;
}
