// The heap's settings through glibc's mallopt.
#include "Corvel/os/osHeap.h"

#include <malloc.h>

namespace Corvel::OS {

namespace {

// glibc refuses an mmap threshold above half its largest arena heap.
constexpr int kMmapThreshold = 32 << 20;
constexpr int kTrimThreshold = 1 << 30;
constexpr int kTopPad = 64 << 20;

} // namespace

bool KeepHeap()
{
  // mallopt returns 1 on success; a fixed threshold also stops glibc from
  // raising it on its own as blocks are freed.
  const bool bMmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  const bool bTrim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  const bool bPad = mallopt(M_TOP_PAD, kTopPad) == 1;
  return bMmap && bTrim && bPad;
}

} // namespace Corvel::OS
