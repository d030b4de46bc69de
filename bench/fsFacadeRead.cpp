// Reading a large file through the file-system facade against plain read()
// of the same file. Prints the ratio of the two times.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsWinFS.h"

using namespace Corvel;

namespace {

constexpr uint32_t kFileSize = 64 * 1048576;
constexpr uint32_t kChunk = 1048576;

std::string FilePath()
{
  static std::string s_path = (std::filesystem::temp_directory_path() / "verdano_bench_read.bin").string();
  return s_path;
}

void MakeFile()
{
  std::vector<char> data(kChunk);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = char(i * 131);
  FILE* pFile = fopen(FilePath().c_str(), "wb");
  for (uint32_t i = 0; i < kFileSize / kChunk; ++i)
    fwrite(data.data(), 1, data.size(), pFile);
  fclose(pFile);
}

void FacadeRead(benchmark::State& state)
{
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    RCPtr<IBlock> block;
    if (FS::Open(block, FilePath().c_str(), FS::OPEN_READ | FS::OPEN_SHARE_READ)) {
      state.SkipWithError("open failed");
      return;
    }
    uint32_t uSize = block->GetSize();
    for (uint32_t uDone = 0; uDone < uSize; uDone += kChunk)
      block->Read(uDone, buffer.data(), std::min(kChunk, uSize - uDone));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void PlainRead(benchmark::State& state)
{
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    int nFd = open(FilePath().c_str(), O_RDONLY);
    while (read(nFd, buffer.data(), buffer.size()) > 0)
      benchmark::DoNotOptimize(buffer.data());
    close(nFd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

BENCHMARK(FacadeRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

// Times both ways over the same number of passes, for the printed ratio.
double Seconds(bool bFacade, int nPasses)
{
  std::vector<char> buffer(kChunk);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < nPasses; ++i) {
    if (bFacade) {
      RCPtr<IBlock> block;
      FS::Open(block, FilePath().c_str(), FS::OPEN_READ | FS::OPEN_SHARE_READ);
      for (uint32_t uDone = 0; block && uDone < kFileSize; uDone += kChunk)
        block->Read(uDone, buffer.data(), kChunk);
    } else {
      int nFd = open(FilePath().c_str(), O_RDONLY);
      while (read(nFd, buffer.data(), buffer.size()) > 0) {
      }
      close(nFd);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
  MakeFile();
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  RCPtr<IDispatchFS> root = CreateDispatchFS();
  root->Mount(disk, "");
  FS::Init(root.Get());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Seconds(true, 1);  // warm the page cache
  double facade = Seconds(true, 10), plain = Seconds(false, 10);
  printf("facade / read() time ratio over 10 reads of %u MB: %.3f\n", kFileSize / 1048576, facade / plain);

  FS::Done();
  std::filesystem::remove(FilePath());
  return 0;
}
