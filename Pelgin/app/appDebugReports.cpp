// The object memory report and the pool counters of the developer functions.
#include "Pelgin/app/appDebugReports.h"

#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crText.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/app/appConsole.h"

namespace Pelgin {

// Turns the counts from a map visit into report text, and looks up a pool by name. The report
// reads the counts without changing them, takes its totals line from the formatter and sends the
// per-class part to the debug channel. The pool query stands apart and walks the engine's own list
// of pools.
std::string FormatObjectMemoryTotal(const ObjectMemoryCounts& counts)
{
  // 64-bit: a full map's byte counts times 100 pass 32 bits.
  int64_t nObjects = int64_t(counts.nObjectSize) * counts.nObjects;
  int64_t nEx = int64_t(counts.nExSize) * counts.nOwnEx;
  int64_t nTotal = nObjects + nEx;
  int64_t nAllWithEx = int64_t(counts.nInlineSize) * counts.nObjects;
  // With 100 objects and 10 own records, 6800 + 3070 = 9870 bytes stand against 37100 inline:
  // 27230 saved, 73 %. The result turns negative when nearly all objects have a record, since 68 +
  // 307 exceeds 371.
  int64_t nSaved = nAllWithEx - nTotal;
  int64_t nPercent = nAllWithEx > 0 ? 100 * nSaved / nAllWithEx : 0;
  return Corvel::Format("Total memory used is %lld (%lld for objects and %lld for Ex) -- %lld bytes saved (%lld%%)",
                        static_cast<long long>(nTotal), static_cast<long long>(nObjects),
                        static_cast<long long>(nEx), static_cast<long long>(nSaved), static_cast<long long>(nPercent));
}

void PrintObjectMemoryReport(const ObjectMemoryCounts& counts)
{
  ConsolePrint(Corvel::Format("On the map there are %d objects, %d of which have Ex parts", counts.nObjects,
                              counts.nOwnEx).c_str());
  ConsolePrint(Corvel::Format("\tsizeof(GameObject) = %d, sizeof(GameObjectEx) = %d", counts.nObjectSize,
                              counts.nExSize).c_str());
  ConsolePrint(FormatObjectMemoryTotal(counts).c_str());
  CR_PRINT(Corvel::g_chDebug, "%s", "Objects having Ex parts by class:");
  for (const auto& [name, nOwnEx] : counts.ownExByClass) {
    // A class that is missing from the object counts prints as 0.
    auto it = counts.objectsByClass.find(name);
    CR_PRINT(Corvel::g_chDebug, "\t\t%s - %d of %d", name.c_str(), nOwnEx,
             it == counts.objectsByClass.end() ? 0 : it->second);
  }
}

int32_t PoolBlocksInUse(const char* pName)
{
  for (Corvel::FixedSizeAllocator* pPool : Corvel::FixedSizeAllocator::GetAll()) {
    char name[128];
    uint32_t uCount = 0;
    // A pool whose GetInfo fails is passed over; the first exact name match decides.
    if (pPool->GetInfo(name, &uCount) && strcmp(name, pName) == 0)
      return int32_t(uCount - pPool->GetFreeCount());
  }
  return 0;
}

} // namespace Pelgin
