// A 16 MB save image: made in memory (WriteInit, one 16 MB file written into
// "Savegame", which the image compresses page by page) and written to disk
// by WriteDone, against one compress2 of the same bytes and against a
// memcpy of them. Ratios of medians are printed at the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/app/appSaveGame.h"
#include "benchDisk.h"
#include "benchRatio.h"

namespace {

constexpr uint32_t kImageBytes = 16u << 20;

// Game-like bytes: runs of repeated records with some noise, so that the
// codec has work to do without the data being random.
std::string MakeSaveBytes()
{
  std::string bytes(kImageBytes, '\0');
  uint32_t uSeed = 12345;
  for (uint32_t i = 0; i < kImageBytes; ++i) {
    uSeed = uSeed * 1103515245u + 12345u;
    bytes[i] = char((i % 64 < 40) ? (i / 64) % 251 : (uSeed >> 16) & 0xff);
  }
  return bytes;
}

const std::string& SaveBytes()
{
  static const std::string s_Bytes = MakeSaveBytes();
  return s_Bytes;
}

void BM_SaveImage(benchmark::State& state)
{
  const std::string& bytes = SaveBytes();
  for (auto _ : state) {
    if (Pelgin::OpenSaveImageForWriting(kImageBytes + (1u << 20)) ||
        Corvel::FS::WriteFile("Savegame/world_state", bytes) || Pelgin::WriteSaveImage("disk/bench.sav", -1)) {
      state.SkipWithError("the save image failed");
      break;
    }
  }
}
BENCHMARK(BM_SaveImage)->Unit(benchmark::kMillisecond);

void BM_Compress2(benchmark::State& state)
{
  const std::string& bytes = SaveBytes();
  std::vector<Bytef> out(compressBound(kImageBytes));
  for (auto _ : state) {
    uLongf uSize = uLongf(out.size());
    compress2(out.data(), &uSize, reinterpret_cast<const Bytef*>(bytes.data()), kImageBytes, Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(uSize);
  }
}
BENCHMARK(BM_Compress2)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
  const std::string& bytes = SaveBytes();
  std::vector<char> out(kImageBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), kImageBytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  Bench::TempDisk disk("save");
  Corvel::RegisterPageDecoders();
  int nResult = Bench::RunWithRatios(argc, argv,
                                     {{"save image of 16 MB / compress2 of it", "BM_SaveImage", "BM_Compress2",
                                       "<= 1.5"},
                                      {"save image of 16 MB / memcpy of it", "BM_SaveImage", "BM_Memcpy", nullptr}},
                                     Bench::Placement::Own);
  Pelgin::CloseSaveImage();
  return nResult;
}
