// Movie decoding and uploads. A 640 x 360 key frame decoded into planes and
// copied to the drawn copies, against a plain copy of its planes and against
// a quarter of a 30 fps frame (8.3 ms); and the upload of a frame whose tenth
// of blocks changed, region by region as the dirty rects give them, against
// copying the whole planes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/benchRatio.h"
#include "tests/common/testMovies.h"

namespace {

constexpr uint32_t kW = 640, kH = 360;

struct Planes
{
  std::vector<uint8_t> bytes[3];
  Planes()
  {
    bytes[0].resize(size_t(kW) * kH);
    bytes[1].resize(size_t(kW / 2) * (kH / 2));
    bytes[2].resize(bytes[1].size());
  }
};

// Key frames only, so every decode inflates and writes the whole picture.
std::vector<uint8_t> KeyMovie()
{
  return testmov::MakeMovie({kW, kH, 2, 1, 30, false, {}});
}

// Frame 2 changes a tenth of the blocks: a 12 x 8 block region, as a moving
// object does (scattered changes past 64 row runs merge into one rect).
std::vector<uint8_t> TenthMovie()
{
  std::vector<vmov::Picture> pics = {testmov::MakePicture(kW, kH, 0, false), testmov::MakePicture(kW, kH, 0, false)};
  for (uint32_t by = 6; by < 14; ++by)
    for (uint32_t bx = 10; bx < 22; ++bx)
      pics[1].Y[size_t(by * 16 + 1) * kW + bx * 16 + 1] ^= 0x5A;
  std::vector<uint8_t> bytes;
  std::string error;
  vmov::Encode({kW, kH, 30, 1, 30, false}, pics, {}, bytes, error);
  return bytes;
}

void CopyPlanes(const testmov::Planes& from, Planes& to)
{
  std::memcpy(to.bytes[0].data(), from.Y.data(), to.bytes[0].size());
  std::memcpy(to.bytes[1].data(), from.Cr.data(), to.bytes[1].size());
  std::memcpy(to.bytes[2].data(), from.Cb.data(), to.bytes[2].size());
}

void BM_DecodeAndUpload(benchmark::State& state)
{
  std::vector<uint8_t> file = KeyMovie();
  vmov::Movie* pMovie = vmov::OpenMemory(file.data(), file.size(), vmov::OPEN_OWN_BUFFERS);
  testmov::Planes planes(*pMovie);
  Planes drawn;
  for (auto _ : state) {
    vmov::DoFrame(*pMovie);
    CopyPlanes(planes, drawn);
    benchmark::DoNotOptimize(drawn.bytes[0].data());
  }
  vmov::Close(pMovie);
}
BENCHMARK(BM_DecodeAndUpload)->Unit(benchmark::kMillisecond);

void BM_CopyPlanes(benchmark::State& state)
{
  std::vector<uint8_t> file = KeyMovie();
  vmov::Movie* pMovie = vmov::OpenMemory(file.data(), file.size(), vmov::OPEN_OWN_BUFFERS);
  testmov::Planes planes(*pMovie);
  Planes drawn;
  for (auto _ : state) {
    CopyPlanes(planes, drawn);
    benchmark::DoNotOptimize(drawn.bytes[0].data());
  }
  vmov::Close(pMovie);
}
BENCHMARK(BM_CopyPlanes)->Unit(benchmark::kMillisecond);

// The changed frame decoded once; its dirty rects (luma, halved for chroma) copied.
struct TenthFrame
{
  std::vector<uint8_t> file = TenthMovie();
  vmov::Movie* pMovie = vmov::OpenMemory(file.data(), file.size(), vmov::OPEN_OWN_BUFFERS);
  testmov::Planes planes{*pMovie};
  std::vector<vmov::Rect> rects;
  TenthFrame()
  {
    vmov::Goto(*pMovie, 2, 0);
    vmov::DoFrame(*pMovie);
    for (int32_t i = 0; i < vmov::GetRects(*pMovie, 0); ++i)
      rects.push_back(pMovie->FrameRects[i]);
  }
  ~TenthFrame() { vmov::Close(pMovie); }
};

void CopyRect(const std::vector<uint8_t>& from, std::vector<uint8_t>& to, uint32_t uPitch, int32_t x, int32_t y,
              int32_t w, int32_t h)
{
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(&to[size_t(y + r) * uPitch + x], &from[size_t(y + r) * uPitch + x], size_t(w));
}

void BM_UploadDirtyRects(benchmark::State& state)
{
  TenthFrame f;
  Planes drawn;
  for (auto _ : state) {
    for (const vmov::Rect& r : f.rects) {
      CopyRect(f.planes.Y, drawn.bytes[0], kW, r.nLeft, r.nTop, r.nWidth, r.nHeight);
      int32_t x0 = r.nLeft >> 1, y0 = r.nTop >> 1, x1 = (r.nLeft + r.nWidth) >> 1, y1 = (r.nTop + r.nHeight) >> 1;
      CopyRect(f.planes.Cr, drawn.bytes[1], kW / 2, x0, y0, x1 - x0, y1 - y0);
      CopyRect(f.planes.Cb, drawn.bytes[2], kW / 2, x0, y0, x1 - x0, y1 - y0);
    }
    benchmark::DoNotOptimize(drawn.bytes[0].data());
  }
  state.counters["rects"] = double(f.rects.size());
}
BENCHMARK(BM_UploadDirtyRects)->Unit(benchmark::kMicrosecond);

void BM_UploadWholePlanes(benchmark::State& state)
{
  TenthFrame f;
  Planes drawn;
  for (auto _ : state) {
    CopyPlanes(f.planes, drawn);
    benchmark::DoNotOptimize(drawn.bytes[0].data());
  }
}
BENCHMARK(BM_UploadWholePlanes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    r.PrintRatio("decode + upload of a 640x360 frame / copy of its planes", "BM_DecodeAndUpload", "BM_CopyPlanes");
    double fDecode = r.Median("BM_DecodeAndUpload");
    if (fDecode > 0)
      std::printf("%-58s %8.3f  goal < 1\n", "decode + upload / a quarter of a 30 fps frame (8.3 ms)",
                  fDecode / 0.0083);
    r.PrintRatio("dirty-rect upload / whole-plane upload (a tenth changed)", "BM_UploadDirtyRects",
                 "BM_UploadWholePlanes", "<= 0.3");
  });
}
