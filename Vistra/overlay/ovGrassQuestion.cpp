// The picker's grass question and the query that answers it.
#include "Vistra/overlay/ovGrassQuestion.h"

#include <atomic>

namespace Vistra {

namespace {

std::atomic<GrassQuestion> s_pfnGrassQuestion{nullptr};

} // namespace

void SetGrassQuestion(GrassQuestion pfnQuestion) { s_pfnGrassQuestion.store(pfnQuestion); }

bool PickingTakesGrassObjects()
{
  GrassQuestion pfn = s_pfnGrassQuestion.load();
  return pfn && pfn();
}

} // namespace Vistra
