// Ratios that benchmarks print about themselves: every benchmark runs several
// times in this process (15 rounds, or the program's own count of turns, or
// --benchmark_repetitions), the reporter keeps the real and the CPU time per
// iteration of each run, and a ratio compares one benchmark with another on
// each of the two clocks: the median over the rounds of the two's times in
// the same round, or the median of one over the median of the other. On a
// shared machine the real time counts the turns other processes took; the
// CPU time does not.
#pragma once

#include <benchmark/benchmark.h>

#include "benchPlacement.h"

#include "Corvel/core/crDebug.h"
#include "Corvel/os/osHeap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace Bench {

// The benchmarks' processes keep their heap as the engine's does (set before
// main, so that data built before the runs comes from the same heap);
// VERDANO_BENCH_HEAP=default leaves the allocator's own settings, to measure
// what keeping the heap changes.
inline const bool g_bBenchHeapKept = [] {
  const char* pHeap = std::getenv("VERDANO_BENCH_HEAP");
  return pHeap && std::strcmp(pHeap, "default") == 0 ? false : Corvel::OS::KeepHeap();
}();

// A path in the temporary folder of this process alone: two benchmarks run
// side by side (or one with and one without the kept heap) must not write,
// read and remove each other's files.
inline std::filesystem::path ScratchPath(const std::string& name)
{
  return std::filesystem::temp_directory_path() / ("verdano_bench_" + std::to_string(getpid()) + "_" + name);
}

// A counter, in CPU seconds per iteration, that a benchmark whose work runs
// in child processes sets: the reporter adds it to the benchmark's CPU time.
inline constexpr char kChildCpuCounter[] = "child_cpu_s";

class MedianReporter : public benchmark::ConsoleReporter
{
public:
  // The machine and the column heads once, not again for every round.
  bool ReportContext(const Context& context) override
  {
    if (m_bContextShown)
      return true;
    m_bContextShown = true;
    return ConsoleReporter::ReportContext(context);
  }

  // Each benchmark ran once per round, the rounds one after the other: the
  // k-th time of each benchmark comes from round k.
  void SetRounds(bool bRounds) { m_bRounds = bRounds; }
  bool Rounds() const { return m_bRounds; }

  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs) {
      const std::string name = BaseName(r.run_name.str());
      if (r.error_occurred) {
        m_Failed.insert(name);
      } else if (r.run_type == Run::RT_Iteration) {
        const double fUnit = benchmark::GetTimeUnitMultiplier(r.time_unit);
        m_Times[name].push_back(r.GetAdjustedRealTime() / fUnit);
        // A manual-time run reports a duration it set itself (a budget, a
        // device's own clock): that duration is its CPU side too.
        const bool bManual = name.find("/manual_time") != std::string::npos;
        auto child = r.counters.find(kChildCpuCounter);
        const double fChildCpu = child == r.counters.end() ? 0.0 : double(child->second);
        m_CpuTimes[name].push_back((bManual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) / fUnit + fChildCpu);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration, the median over the repetitions; 0 when not run.
  double Median(const std::string& name) const { return MedianOf(m_Times, name); }
  // CPU seconds per iteration, the median: the benchmark thread's own, or the
  // whole process's for a benchmark that measures process time.
  double MedianCpu(const std::string& name) const { return MedianOf(m_CpuTimes, name); }

  // True when a run of the benchmark stopped with an error (SkipWithError).
  bool Failed(const std::string& name) const { return m_Failed.count(name) != 0; }
  bool AnyFailed() const { return !m_Failed.empty(); }
  // True when a ratio named a benchmark that reported no run.
  bool AnyNotRun() const { return m_bNotRun; }

  // "what: a / b = r (goal ...)"; a ratio above 1 means a takes longer. With
  // rounds it is the median over the rounds of a's time over b's in the same
  // round: the two ran within a second of each other, so a change in the
  // host's speed that lasts longer than that falls on both. Otherwise it is
  // the median of a over the median of b. pGoal says which way the goal lies,
  // e.g. "<= 1.2". A benchmark that reported an error gets no ratio: the line
  // says so.
  void PrintRatio(const char* pWhat, const std::string& a, const std::string& b, const char* pGoal = nullptr) const
  {
    if (Failed(a) || Failed(b)) {
      std::printf("%-58s FAILED: %s reported an error\n", pWhat, (Failed(a) ? a : b).c_str());
      return;
    }
    double fA = Median(a), fB = Median(b);
    if (fA <= 0 || fB <= 0) {
      std::printf("%-58s NOT RUN: %s\n", pWhat, (fA <= 0 ? a : b).c_str());
      m_bNotRun = true;
      return;
    }
    char real[32], cpu[32] = "     n/a";
    FormatRatio(real, sizeof(real), RatioOf(m_Times, a, b));
    if (MedianCpu(a) > 0 && MedianCpu(b) > 0)
      FormatRatio(cpu, sizeof(cpu), RatioOf(m_CpuTimes, a, b));
    std::printf("%-58s real %s  cpu %s  (median of %zu %s)%s%s\n", pWhat, real, cpu, m_Times.at(a).size(),
                m_bRounds ? "rounds" : "runs each", pGoal ? "  goal " : "", pGoal ? pGoal : "");
  }

private:
  using TimeTable = std::map<std::string, std::vector<double>>;

  // Four significant digits whatever the size: a ratio of 0.001 printed with
  // three decimals moved by 100 % when its last digit did.
  static void FormatRatio(char* pOut, size_t uSize, double fRatio)
  {
    std::snprintf(pOut, uSize, "%#8.4g", fRatio);
  }

  static double MedianOf(const TimeTable& table, const std::string& name)
  {
    auto it = table.find(name);
    return it == table.end() ? 0 : MedianOfValues(it->second);
  }

  static double MedianOfValues(std::vector<double> v)
  {
    if (v.empty())
      return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  // a over b on one clock; both were run and have times above 0.
  double RatioOf(const TimeTable& table, const std::string& a, const std::string& b) const
  {
    const std::vector<double>& timesA = table.at(a);
    const std::vector<double>& timesB = table.at(b);
    if (!m_bRounds || timesA.size() != timesB.size())
      return MedianOf(table, a) / MedianOf(table, b);
    std::vector<double> ratios;
    for (size_t i = 0; i < timesA.size(); ++i)
      if (timesA[i] > 0 && timesB[i] > 0)
        ratios.push_back(timesA[i] / timesB[i]);
    return ratios.empty() ? MedianOf(table, a) / MedianOf(table, b) : MedianOfValues(std::move(ratios));
  }

  // The name without the "/min_time:T" and "/repeats:N" that a benchmark's
  // own minimum time and repetition count add.
  static std::string BaseName(const std::string& name)
  {
    std::string base = name;
    size_t uAt = base.find("/min_time:");
    if (uAt != std::string::npos) {
      size_t uEnd = base.find('/', uAt + 1);
      base.erase(uAt, uEnd == std::string::npos ? std::string::npos : uEnd - uAt);
    }
    uAt = base.find("/repeats:");
    return uAt == std::string::npos ? base : base.substr(0, uAt);
  }

  TimeTable m_Times;
  TimeTable m_CpuTimes;
  std::set<std::string> m_Failed;
  mutable bool m_bNotRun = false;
  bool m_bContextShown = false;
  bool m_bRounds = false;
};

// The engine's debug channels print nothing while benchmarks run: a line
// written inside a timed loop would be measured with the work (the engine's
// own diagnostics, e.g. one line per mounted pack, can outnumber the work).
// Each benchmark checks its results itself and stops with an error instead.
inline void QuietChannels()
{
  for (Corvel::DebugChannel* pChannel = Corvel::DebugChannel::GetFirst(); pChannel;
       pChannel = const_cast<Corvel::DebugChannel*>(pChannel->GetNext()))
    pChannel->SetEnabled(false);
}

// Where a program's benchmark thread runs. A single-threaded program is held
// on the processor it started on for the whole run: moved between processors
// of unequal speed, one side of a ratio met the slow one more often than the
// other. Threads inherit the hold, so a program whose benchmarks start
// threads (its own, or the engine's workers) places them itself.
enum class Placement
{
  OneProcessor,
  Own,
};

// The default turns: 15 of each benchmark. Many short turns give both sides
// of a ratio the same share of the machine's slow and fast spells, and the
// median of 15 moves less with one outlier.
inline constexpr int kTurns = 15;

// The names of the benchmarks the command line selects.
inline std::vector<std::string> ListBenchmarks(std::vector<char*> args)
{
  static char s_List[] = "--benchmark_list_tests=true";
  args.push_back(s_List);
  int nArgs = int(args.size());
  benchmark::Initialize(&nArgs, args.data());
  std::ostringstream listed;
  benchmark::ConsoleReporter lister;
  lister.SetOutputStream(&listed);
  lister.SetErrorStream(&listed);
  benchmark::RunSpecifiedBenchmarks(&lister);
  std::vector<std::string> names;
  std::istringstream lines(listed.str());
  for (std::string name; std::getline(lines, name);)
    names.push_back(name);
  return names;
}

// True when a benchmark sets its own repetitions or minimum time: rounds
// would multiply its turns or each round's ramp-up its time.
inline bool AnyOwnTurns(const std::vector<std::string>& names)
{
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.find("/repeats:") != std::string::npos || name.find("/min_time:") != std::string::npos;
  });
}

// Runs the benchmarks in kTurns rounds, each benchmark once a round for at
// least 0.1 s (a ramp-up of its own before each, about as long again), in a
// new random order every round.
inline void RunRounds(std::vector<char*> args, bool bMinTime, MedianReporter& reporter)
{
  static char s_Once[] = "--benchmark_repetitions=1", s_NoList[] = "--benchmark_list_tests=false",
              s_MinTime[] = "--benchmark_min_time=0.1";
  args.push_back(s_Once);
  args.push_back(s_NoList);
  if (!bMinTime)
    args.push_back(s_MinTime);
  int nArgs = int(args.size());
  benchmark::Initialize(&nArgs, args.data());
  reporter.SetRounds(true);
  for (int i = 0; i < kTurns; ++i)
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

// Runs every benchmark's turns in one random order: the command line's
// repetitions, else nRepetitions (15 of at least 0.15 s when left to the
// default, about the time the library's own 5 turns of 0.5 s took).
inline void RunTurns(std::vector<char*> args, bool bRepeat, bool bMinTime, int nRepetitions,
                     MedianReporter& reporter)
{
  static char s_NoList[] = "--benchmark_list_tests=false", s_MinTime[] = "--benchmark_min_time=0.15";
  std::string repeat = "--benchmark_repetitions=" + std::to_string(nRepetitions);
  if (!bRepeat)
    args.push_back(repeat.data());
  args.push_back(s_NoList);
  if (!bMinTime && !bRepeat && nRepetitions == kTurns)
    args.push_back(s_MinTime);
  int nArgs = int(args.size());
  benchmark::Initialize(&nArgs, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

// Holds the calling thread on its start processor when asked to and says
// where the benchmarks run.
inline void HoldThread(Placement placement, std::optional<ThreadPlacement>& held)
{
  if (placement == Placement::OneProcessor)
    held.emplace(0);
  if (!held)
    std::printf("placement: the benchmarks place their own threads\n");
  else if (held->Processor() < 0)
    std::printf("placement: the benchmark thread could not be held on one processor\n");
  else
    std::printf("placement: the benchmark thread is held on processor %d\n", held->Processor());
}

// Runs the benchmarks, then prints the ratios; 1 when a benchmark stopped
// with an error. The turns of all benchmarks are taken in a random order: a
// ratio's two sides then meet the same busy and quiet spells of a shared
// machine, where one after the other would each meet their own and the
// ratio would follow the load. Left to the default (no repetitions from the
// command line or nRepetitions, and no benchmark with its own repetitions or
// minimum time), the turns go in rounds, each benchmark once a round, and a
// ratio pairs the two sides' times round by round; otherwise each benchmark
// takes nRepetitions turns and a ratio is one of medians.
template <class PrintFn>
int RunAndPrintRatios(int argc, char** argv, PrintFn printRatios, Placement placement = Placement::OneProcessor,
                      int nRepetitions = kTurns)
{
  std::vector<char*> args(argv, argv + argc);
  static char s_Interleave[] = "--benchmark_enable_random_interleaving=true";
  bool bRepeat = false, bInterleave = false, bFiltered = false, bMinTime = false, bList = false;
  for (int i = 1; i < argc; ++i) {
    bList |= std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0;
    bFiltered |= std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
    bRepeat |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    bInterleave |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    bMinTime |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
  }
  if (bList) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  if (!bInterleave)
    args.push_back(s_Interleave);
  const bool bRounds = !bRepeat && nRepetitions == kTurns && !AnyOwnTurns(ListBenchmarks(args));
  MedianReporter reporter;
  QuietChannels();
  std::printf("heap: %s\n", g_bBenchHeapKept ? "kept (mallopt)" : "the allocator's defaults");
  std::optional<ThreadPlacement> held;
  HoldThread(placement, held);
  if (bRounds)
    RunRounds(args, bMinTime, reporter);
  else
    RunTurns(args, bRepeat, bMinTime, nRepetitions, reporter);
  held.reset();
  std::printf("\nRatios (time of the first over time of the second; real and CPU time; %s):\n",
              bRounds ? "the median over the rounds of each round's ratio" : "of the medians");
  printRatios(reporter);
  benchmark::Shutdown();
  // A benchmark that failed fails the program: its figures measure nothing.
  // So does a ratio whose benchmark never ran unless a filter left it out:
  // its name no longer matches what the benchmark reports.
  return reporter.AnyFailed() || (reporter.AnyNotRun() && !bFiltered) ? 1 : 0;
}

// One printed ratio: benchmark a over its reference b, with its goal.
struct RatioSpec
{
  const char* pWhat;
  const char* pA;
  const char* pB;
  const char* pGoal;
};

inline int RunWithRatios(int argc, char** argv, std::initializer_list<RatioSpec> ratios,
                         Placement placement = Placement::OneProcessor, int nRepetitions = kTurns)
{
  return RunAndPrintRatios(
      argc, argv,
      [&](const MedianReporter& reporter) {
        for (const RatioSpec& r : ratios)
          reporter.PrintRatio(r.pWhat, r.pA, r.pB, r.pGoal);
      },
      placement, nRepetitions);
}

} // namespace Bench
