// The adapter probe asked from several threads at once, under the thread
// checker: it runs once, on a thread of its own, and every caller sees the
// same names. Built from the probe, EGL context and entry-point sources only.
// Exits non-zero on a wrong answer (the checker on a race); 77 (skipped)
// without EGL unless REQUIRE_GL=1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Vistra/device/gl/vdGLDevice.h"

int main()
{
  constexpr int kThreads = 4;
  std::vector<Vistra::vd3d::AdapterStrings> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&seen, i] { seen[size_t(i)] = Vistra::vd3d::ProbeGLAdapter(); });
  for (std::thread& t : threads)
    t.join();
  for (const auto& s : seen) {
    if (s.renderer != seen[0].renderer || s.vendor != seen[0].vendor) {
      std::fprintf(stderr, "callers saw different adapters: '%s' and '%s'\n", s.renderer.c_str(),
                   seen[0].renderer.c_str());
      return 1;
    }
  }
  if (seen[0].renderer.empty()) {
    const char* pRequire = std::getenv("REQUIRE_GL");
    bool bRequired = pRequire && std::string(pRequire) == "1";
    std::fprintf(stderr, "no EGL device: the probe found no renderer%s\n", bRequired ? " (REQUIRE_GL=1)" : "");
    return bRequired ? 1 : 77;
  }
  // A later call answers from the first probe.
  if (Vistra::vd3d::ProbeGLAdapter().renderer != seen[0].renderer)
    return 1;
  std::printf("probed once: %s\n", seen[0].renderer.c_str());
  return 0;
}
