// Linked into every pixel-test program. ctest's per-test environment does
// not survive test discovery as a list, so the settings these programs need
// are made here, before Mesa starts.
#include <cstdlib>

// The leak check at exit stops every thread, and Mesa's rasteriser threads,
// still running then, have crashed its tracer now and again; the pixel tests
// keep every other address check.
extern "C" int __lsan_is_turned_off()
{
  return 1;
}

namespace {

struct MesaThreads
{
  // llvmpipe would start a thread per core; two keep the pixel tests light
  // beside the rest of the suite. A value from the caller wins.
  MesaThreads() { setenv("LP_NUM_THREADS", "2", 0); }
};
const MesaThreads s_MesaThreads;

} // namespace
