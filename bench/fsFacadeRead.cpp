// Reading a file stored in a pack on the disk, through the file-system facade
// (the pack mounted in the root), against read() of the same bytes from a
// plain file, in pieces of 4 KB, 64 KB and 1 MB. Ratios of medians are
// printed at the end.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsWinFS.h"
#include "benchRatio.h"

using namespace Corvel;

namespace {

// Compares reading a 32 MB file out of a mounted pack with plain read() calls on the same bytes.
// main writes both files first, then mounts the pack at the root of the facade, and only then runs
// the benchmarks, which depend on that order. Each iteration opens its file and reads it to the
// end in pieces of the size given as the benchmark's argument. Afterwards the facade is closed
// before the two files are deleted.
constexpr uint32_t kFileSize = 32 * 1048576;

std::string TempPath(const char* pName)
{
  return Bench::ScratchPath(pName).string();
}

std::vector<char> Content()
{
  std::vector<char> data(kFileSize);
  // The first term repeats every 256 bytes, and the second adds one for each 4 KB, so neighbouring
  // 4 KB pieces differ: byte 0 is 0 and byte 4096 is 1. The whole pattern repeats after 1 MB.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = char(i * 131 + (i >> 12));
  return data;
}

// The plain file and a pack holding the same bytes as "data/big.bin".
void MakeFiles()
{
  std::vector<char> data = Content();
  FILE* pFile = fopen(TempPath("read.bin").c_str(), "wb");
  fwrite(data.data(), 1, data.size(), pFile);
  fclose(pFile);
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  RCPtr<IBlock> file, big;
  RCPtr<IPool> pool;
  disk->Open(file, TempPath("read.qpk").c_str(), 0x0F);
  CreateBlockPool(pool, file);
  RCPtr<IFileSystem> pack = CreatePackFS(pool);
  pack->CreateDirectory("data");
  pack->Open(big, "data/big.bin", 0x0E);
  big->SetSize(kFileSize);
  big->Write(0, data.data(), kFileSize);
  // The inner file is let go before the flush, so it is no longer held open here when the pack is
  // written out.
  big.Reset();
  pack->Flush();
}

void MountPack()
{
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  RCPtr<IBlock> file;
  RCPtr<IPool> pool;
  // The pack is opened afresh: the references MakeFiles held were locals and ended with it.
  disk->Open(file, TempPath("read.qpk").c_str(), 0x51);
  OpenBlockPool(pool, file);
  RCPtr<IDispatchFS> root = CreateDispatchFS();
  root->Mount(CreatePackFS(pool), "");
  FS::Init(root.Get());
}

void PackRead(benchmark::State& state)
{
  uint32_t uChunk = uint32_t(state.range(0));
  std::vector<char> buffer(uChunk);
  for (auto _ : state) {
    RCPtr<IBlock> block;
    // A nonzero result means failure. The open sits inside the loop, so its cost is measured, as
    // it is in PlainRead.
    if (FS::Open(block, "data/big.bin", FS::OPEN_READ | FS::OPEN_SHARE_READ)) {
      state.SkipWithError("open failed");
      return;
    }
    uint32_t uSize = block->GetSize();
    // The last piece is cut to what remains. With the sizes registered below, 32 MB divides
    // evenly: 8192 reads of 4 KB or 32 of 1 MB.
    for (uint32_t uDone = 0; uDone < uSize; uDone += uChunk)
      block->Read(uDone, buffer.data(), std::min(uChunk, uSize - uDone));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void PlainRead(benchmark::State& state)
{
  std::vector<char> buffer(size_t(state.range(0)));
  for (auto _ : state) {
    int nFd = open(TempPath("read.bin").c_str(), O_RDONLY);
    // read() returns 0 at the end of the file, so each iteration makes one call more than there
    // are pieces.
    while (read(nFd, buffer.data(), buffer.size()) > 0)
      benchmark::DoNotOptimize(buffer.data());
    close(nFd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

BENCHMARK(PackRead)->Arg(4096)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Arg(4096)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  MakeFiles();
  MountPack();
  // The plain read is the numerator here, so higher is better for the pack: 9 ms against 10 ms
  // gives 0.9, just meeting the goal.
  int nResult = Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    for (const char* pSize : {"4096", "65536", "1048576"})
      r.PrintRatio((std::string("read() / pack file read, pieces of ") + pSize).c_str(),
                   std::string("PlainRead/") + pSize, std::string("PackRead/") + pSize, ">= 0.9");
  });
  FS::Done();
  std::filesystem::remove(TempPath("read.bin"));
  std::filesystem::remove(TempPath("read.qpk"));
  return nResult;
}
