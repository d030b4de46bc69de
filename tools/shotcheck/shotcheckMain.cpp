// shotcheck <log file> <shots folder>: the demo's shot check (scPanels.h).
// Exits 0 when the run's shots pass, 1 when they do not, 2 on wrong use.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/shotcheck/scPanels.h"

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: shotcheck <log file> <shots folder>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "shotcheck: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string report;
  bool bOk = ShotCheck::CheckRun(text.str(), argv[2], report);
  std::fputs(report.c_str(), stdout);
  return bOk ? 0 : 1;
}
