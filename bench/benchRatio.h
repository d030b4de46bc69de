// Ratio printing for benchmarks: each benchmark runs with repetitions, the
// reporter keeps the median time per iteration of every benchmark, and the
// ratios of chosen pairs are printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class MedianRatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        m_medians[BaseName(r.run_name.str())] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }

  // "what: a / b = ratio (goal)" from the medians; silent when one is missing.
  void PrintRatio(const char* pWhat, const std::string& a, const std::string& b, const char* pGoal)
  {
    if (!m_medians.count(a) || !m_medians.count(b) || m_medians[b] <= 0)
      return;
    std::printf("%-60s %8.3fx  (goal %s)\n", pWhat, m_medians[a] / m_medians[b], pGoal);
  }

private:
  // The name without its "/repeats:N" part.
  static std::string BaseName(const std::string& name)
  {
    size_t uAt = name.find("/repeats:");
    return uAt == std::string::npos ? name : name.substr(0, uAt);
  }

  std::map<std::string, double> m_medians;
};

// One printed ratio: the benchmark a over its reference b.
struct RatioSpec
{
  const char* pWhat;
  const char* pA;
  const char* pB;
  const char* pGoal;
};

// The main function of a ratio benchmark: runs every benchmark, then prints
// the median ratios.
inline int RunWithRatios(int argc, char** argv, std::initializer_list<RatioSpec> ratios)
{
  benchmark::Initialize(&argc, argv);
  MedianRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMedian time ratios:\n");
  for (const RatioSpec& r : ratios)
    reporter.PrintRatio(r.pWhat, r.pA, r.pB, r.pGoal);
  benchmark::Shutdown();
  return 0;
}
