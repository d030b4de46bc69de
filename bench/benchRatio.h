// Shared by the benchmarks: a console reporter that keeps the time of every
// repetition of every benchmark and prints ratios of their medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class MedianRatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        m_Times[BaseName(r.run_name.str())].push_back(r.GetAdjustedRealTime() /
                                             benchmark::GetTimeUnitMultiplier(r.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }
  // Median time per iteration of a benchmark (seconds), 0 when it did not run.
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
  void PrintRatio(const char* pWhat, const std::string& a, const std::string& b) const
  {
    double fA = Median(a), fB = Median(b);
    if (fA > 0 && fB > 0)
      std::printf("%-56s %8.3fx (median of %zu runs)\n", pWhat, fA / fB, m_Times.at(a).size());
  }

private:
  // The name without the "/repeats:N" that repetitions add.
  static std::string BaseName(const std::string& name)
  {
    size_t uAt = name.find("/repeats:");
    return uAt == std::string::npos ? name : name.substr(0, uAt);
  }

  std::map<std::string, std::vector<double>> m_Times;
};
