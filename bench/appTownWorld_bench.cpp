// The demo's own world 300 ticks in (benchDemoTown.h), each tick's scene
// frame drawn on the recorder. Two ratios: one tick against a tenth of a
// 33 ms frame (beside fixed CPU work against the same budget, for the
// machine's speed: benchFixedWork.h), and one save of the world (state,
// cameras and header into a save image, written to disk) against compress2
// of the bytes it saves. The save's time includes its crash-safe write (a
// temporary file, fdatasync, the rename); compress2 works in memory only, so
// a third line shows that write alone against compress2: on a busy disk
// fdatasync alone can take as long as the compression.
//
// The demo's content is read from the source tree's demo folder, its
// generated parts included (./build.sh run or scripts/pack-demo.sh makes
// them). Without them the benchmarks refuse to run: the program names the
// first file missing and exits 2, since figures of another world would be
// read as the demo's. Only the soak below runs a stand-in town of its own
// then, drawing nothing: 60 workers walking and turning, crates made and
// destroyed (at most 40 at a time) on a 257 x 257 map, every worker
// humming, and smoke rising from 8 chimneys; its memory is what it checks.
//
// With VERDANO_SOAK_TICKS=n set, the program instead runs the world for n
// ticks and compares its resident memory at the end with that at a tenth
// of the way (the nightly soak); it exits 1 when the end is more than 5 %
// above.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/benchDemoTown.h"
#include "bench/benchRatio.h"
#include "bench/benchFixedWork.h"

namespace {

using Bench::MissingDemoFile;
using Bench::RunText;
using Bench::Town;

Town* s_pTown = nullptr;

// The town stays at tick 300 on average: each run starts from where the
// last left, a few hundred ticks further at most.
void BM_TownTick(benchmark::State& state)
{
  Town& town = *s_pTown;
  town.fBuildSeconds = town.fDrawSeconds = town.fWorldSeconds = 0;
  for (auto _ : state)
    town.Tick();
  // Microseconds a tick in each part.
  const double fPerTick = 1e6 / double(state.iterations());
  state.counters["build_us"] = town.fBuildSeconds * fPerTick;
  state.counters["draw_us"] = town.fDrawSeconds * fPerTick;
  state.counters["world_us"] = town.fWorldSeconds * fPerTick;
}
// The world moves on with every tick: five turns of 200 keep the ticks timed
// those of its first 1,000.
BENCHMARK(BM_TownTick)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5);

// A tenth of a 33 ms frame, the budget of a tick.
void BM_TickBudget(benchmark::State& state)
{
  for (auto _ : state)
    state.SetIterationTime(0.0033);
}
BENCHMARK(BM_TickBudget)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(Bench::FixedWork)->Arg(33000)->Unit(benchmark::kMicrosecond);

void BM_TownSave(benchmark::State& state)
{
  for (auto _ : state)
    if (!s_pTown->Save(nullptr)) {
      state.SkipWithError("the save failed");
      break;
    }
}
// Its pages are compressed on helper threads: the CPU column counts theirs too.
BENCHMARK(BM_TownSave)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_Compress2(benchmark::State& state)
{
  std::string bytes;
  if (!s_pTown->Save(&bytes)) {
    state.SkipWithError("the save failed");
    return;
  }
  std::vector<Bytef> out(compressBound(uLong(bytes.size())));
  for (auto _ : state) {
    uLongf uSize = uLongf(out.size());
    compress2(out.data(), &uSize, reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()),
              Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(uSize);
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_Compress2)->Unit(benchmark::kMicrosecond);

// The disk's share of a save: the saved file's bytes written again the way
// the save writes them (a temporary file beside it, fdatasync, the rename).
void BM_SaveFileWrite(benchmark::State& state)
{
  // Read past the engine's file system, which would decode the file.
  std::string bytes;
  if (s_pTown->Save(nullptr)) {
    std::ifstream file(s_pTown->disk.Dir() / "town.sav", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (bytes.empty()) {
    state.SkipWithError("the save failed");
    return;
  }
  for (auto _ : state)
    if (Corvel::FS::SaveFileReplacing("disk/town_again.sav", [&](Corvel::RCPtr<Corvel::IBlock> out) {
          Corvel::ErrorCategory err = out->SetSize(uint32_t(bytes.size()));
          return err ? err : out->Write(0, bytes.data(), uint32_t(bytes.size()));
        })) {
      state.SkipWithError("the write failed");
      break;
    }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_SaveFileWrite)->Unit(benchmark::kMicrosecond);

// Resident memory in kB.
long ResidentKb()
{
  std::ifstream statm("/proc/self/statm");
  long nPages = 0, nResident = 0;
  statm >> nPages >> nResident;
  return nResident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Soak(long nTicks)
{
  const long nMark = nTicks / 10;
  long nAtMark = 0;
  for (long t = 1; t <= nTicks; ++t) {
    s_pTown->Tick();
    if (t == nMark)
      nAtMark = ResidentKb();
  }
  const long nAtEnd = ResidentKb();
  const double fGrowth = nAtMark ? double(nAtEnd - nAtMark) / double(nAtMark) : 0;
  std::printf("soak: %ld ticks, resident %ld kB at tick %ld, %ld kB at the end (%+.2f %%, limit +5 %%), town tick %s\n",
              nTicks, nAtMark, nMark, nAtEnd, 100 * fGrowth, RunText(s_pTown->tickExpr).c_str());
  return fGrowth <= 0.05 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
  const char* pSoakTicks = std::getenv("VERDANO_SOAK_TICKS");
  const std::string missing = MissingDemoFile();
  if (!pSoakTicks && !missing.empty()) {
    std::fprintf(stderr, "the demo's content is missing (%s; ./build.sh run or scripts/pack-demo.sh makes it): "
                 "nothing measured\n", missing.c_str());
    return 2;
  }
  Town town;
  if (!town.Start()) {
    std::fprintf(stderr, "the %s did not start\n", town.bDemo ? "demo world" : "stand-in town");
    return 2;
  }
  s_pTown = &town;
  if (pSoakTicks)
    return Soak(std::atol(pSoakTicks));
  std::printf("the save includes writing its image to disk (temporary file, fdatasync, rename); "
              "compress2 only compresses in memory\n");
  return Bench::RunWithRatios(
      argc, argv,
      {{"demo world tick at 300 / a tenth of 33 ms", "BM_TownTick/iterations:200",
        "BM_TickBudget/iterations:10/manual_time", "<= 1"},
       {"the machine's speed: fixed CPU work / the same tenth of 33 ms", "Bench::FixedWork/33000",
        "BM_TickBudget/iterations:10/manual_time", nullptr},
       {"demo world save / compress2 of its bytes", "BM_TownSave/process_time", "BM_Compress2", "<= 1.5"},
       {"  of which the saved file's crash-safe write / compress2", "BM_SaveFileWrite", "BM_Compress2", nullptr}},
      Bench::Placement::Own);
}
