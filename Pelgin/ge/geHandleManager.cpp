// The object-handle table's statistics.
#include "Pelgin/ge/geHandleManager.h"

#include "Corvel/core/crChannels.h"

namespace Pelgin {

std::atomic<uint32_t> HandleManager::s_uSyncUsed{0};
std::atomic<uint32_t> HandleManager::s_uSyncTotal{0};
std::atomic<uint32_t> HandleManager::s_uAsyncUsed{0};
std::atomic<uint32_t> HandleManager::s_uAsyncTotal{0};

void HandleManager::PrintStats()
{
  CR_PRINT(Corvel::g_chHandle, "Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n", s_uSyncUsed.load(),
           s_uSyncTotal.load(), s_uAsyncUsed.load(), s_uAsyncTotal.load());
}

void HandleManager::SetCounts(uint32_t uSyncUsed, uint32_t uSyncTotal, uint32_t uAsyncUsed, uint32_t uAsyncTotal)
{
  s_uSyncUsed = uSyncUsed;
  s_uSyncTotal = uSyncTotal;
  s_uAsyncUsed = uAsyncUsed;
  s_uAsyncTotal = uAsyncTotal;
}

} // namespace Pelgin
