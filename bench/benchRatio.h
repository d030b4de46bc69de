// Ratios that benchmarks print about themselves: every benchmark runs several
// times in this process (5 unless --benchmark_repetitions says otherwise),
// the reporter keeps the time per iteration of each run, and a ratio is the
// median of one benchmark over the median of the other.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Bench {

class MedianReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs) {
      if (r.error_occurred)
        m_Failed.insert(BaseName(r.run_name.str()));
      else if (r.run_type == Run::RT_Iteration)
        m_Times[BaseName(r.run_name.str())].push_back(r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration, the median over the repetitions; 0 when not run.
  double Median(const std::string& name) const
  {
    auto it = m_Times.find(name);
    if (it == m_Times.end() || it->second.empty())
      return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  // True when a run of the benchmark stopped with an error (SkipWithError).
  bool Failed(const std::string& name) const { return m_Failed.count(name) != 0; }
  bool AnyFailed() const { return !m_Failed.empty(); }

  // "what: a / b = r (goal ...)" with the medians of the two; a ratio above 1
  // means a takes longer. pGoal says which way the goal lies, e.g. "<= 1.2".
  // A benchmark that reported an error gets no ratio: the line says so.
  void PrintRatio(const char* pWhat, const std::string& a, const std::string& b, const char* pGoal = nullptr) const
  {
    if (Failed(a) || Failed(b)) {
      std::printf("%-58s FAILED: %s reported an error\n", pWhat, (Failed(a) ? a : b).c_str());
      return;
    }
    double fA = Median(a), fB = Median(b);
    if (fA <= 0 || fB <= 0)
      return;
    std::printf("%-58s %8.3f  (median of %zu runs each)%s%s\n", pWhat, fA / fB, m_Times.at(a).size(),
                pGoal ? "  goal " : "", pGoal ? pGoal : "");
  }

private:
  // The name without the "/repeats:N" that a benchmark's own repetition
  // count adds.
  static std::string BaseName(const std::string& name)
  {
    size_t uAt = name.find("/repeats:");
    return uAt == std::string::npos ? name : name.substr(0, uAt);
  }

  std::map<std::string, std::vector<double>> m_Times;
  std::set<std::string> m_Failed;
};

// Runs the benchmarks with repetitions, then prints the ratios; 1 when a
// benchmark stopped with an error.
template <class PrintFn> int RunAndPrintRatios(int argc, char** argv, PrintFn printRatios)
{
  std::vector<char*> args(argv, argv + argc);
  static char s_Repeat[] = "--benchmark_repetitions=5";
  bool bRepeat = false;
  for (int i = 1; i < argc; ++i)
    bRepeat |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!bRepeat)
    args.push_back(s_Repeat);
  int nArgs = int(args.size());
  benchmark::Initialize(&nArgs, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios of medians (time of the first over time of the second):\n");
  printRatios(reporter);
  benchmark::Shutdown();
  // A benchmark that failed fails the program: its figures measure nothing.
  return reporter.AnyFailed() ? 1 : 0;
}

// One printed ratio: benchmark a over its reference b, with its goal.
struct RatioSpec
{
  const char* pWhat;
  const char* pA;
  const char* pB;
  const char* pGoal;
};

inline int RunWithRatios(int argc, char** argv, std::initializer_list<RatioSpec> ratios)
{
  return RunAndPrintRatios(argc, argv, [&](const MedianReporter& reporter) {
    for (const RatioSpec& r : ratios)
      reporter.PrintRatio(r.pWhat, r.pA, r.pB, r.pGoal);
  });
}

// As RunWithRatios, with the repetitions of the benchmarks taking turns, so
// that a busy machine slows a measured side and its reference alike.
inline int RunInterleavedWithRatios(int argc, char** argv, std::initializer_list<RatioSpec> ratios)
{
  std::vector<char*> args(argv, argv + argc);
  static char s_Interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(s_Interleave);
  return RunWithRatios(int(args.size()), args.data(), ratios);
}

} // namespace Bench
