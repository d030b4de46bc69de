// Unpacking a flat pack of 10,000 small files into an empty folder, as
// `qpk extract` does it, against `tar xf` of the same files (the program
// started and waited for in each iteration). The extracted folder is removed
// outside the timing. Ratio of medians printed; tar's CPU side is the CPU
// the child used (user and system) on top of this thread's own.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "Corvel/fs/fsPackTool.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osSpawn.h"
#include "benchRatio.h"

using namespace Corvel;
namespace fsys = std::filesystem;

namespace {

constexpr int kFiles = 10000;

fsys::path Root()
{
  static fsys::path s_root = fsys::temp_directory_path() / ("verdano_bench_extract_" + std::to_string(getpid()));
  return s_root;
}

int Run(const std::vector<std::string>& args)
{
  int nPid = 0;
  std::string error;
  if (!OS::SpawnChild(args, Root().c_str(), -1, -1, -1, nPid, error))
    return -1;
  return OS::WaitChild(nPid);
}

// The source folder, its pack and its tar archive, made once.
bool MakeSources()
{
  fsys::create_directories(Root() / "src");
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(Root() / "src" / ("File" + std::to_string(i) + ".lua")) << "-- file " << i << "\nreturn " << i << "\n";
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  if (PackTool::Create(disk, (Root() / "flat.qpk").c_str(), (Root() / "src").c_str(), PackTool::Codec::None))
    return false;
  return Run({"tar", "cf", "flat.tar", "-C", "src", "."}) == 0;
}

void RemoveOutput(const fsys::path& out)
{
  std::error_code ec;
  fsys::remove_all(out, ec);
}

void BM_QpkExtract(benchmark::State& state)
{
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  fsys::path out = Root() / "qpk_out";
  for (auto _ : state) {
    state.PauseTiming();
    RemoveOutput(out);
    state.ResumeTiming();
    if (PackTool::Extract(disk, (Root() / "flat.qpk").c_str(), out.c_str(), false))
      state.SkipWithError(GetThreadErrorText());
  }
  if (!fsys::exists(out / ("File" + std::to_string(kFiles - 1) + ".lua")))
    state.SkipWithError("the last file was not extracted");
  RemoveOutput(out);
}
BENCHMARK(BM_QpkExtract)->Unit(benchmark::kMillisecond);

// CPU seconds of the children waited for so far.
double ChildrenCpu()
{
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_TarExtract(benchmark::State& state)
{
  fsys::path out = Root() / "tar_out";
  double fChildCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveOutput(out);
    fsys::create_directories(out);
    state.ResumeTiming();
    double fBefore = ChildrenCpu();
    if (Run({"tar", "xf", "flat.tar", "-C", "tar_out"}) != 0)
      state.SkipWithError("tar failed");
    fChildCpu += ChildrenCpu() - fBefore;
  }
  state.counters[Bench::kChildCpuCounter] = benchmark::Counter(fChildCpu, benchmark::Counter::kAvgIterations);
  RemoveOutput(out);
}
// The run length follows the real time: this thread's CPU is only the
// spawn and the wait, and would ask for a hundred extractions a run.
BENCHMARK(BM_TarExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  if (!MakeSources()) {
    std::fprintf(stderr, "could not make the pack and the tar archive under %s\n", Root().c_str());
    fsys::remove_all(Root());
    return 1;
  }
  int nResult = Bench::RunWithRatios(argc, argv,
                                     {{"qpk extract of 10,000 files / tar xf of the same", "BM_QpkExtract",
                                       "BM_TarExtract/real_time", "<= 3"}});
  fsys::remove_all(Root());
  return nResult;
}
