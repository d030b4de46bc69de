// The object-handle table's statistics. Handles are counted as the table
// hands them out and takes them back.
#pragma once

#include <atomic>
#include <cstdint>

namespace Pelgin {

class HandleManager
{
public:
  // Prints the handles in use and available on the "Handle" channel.
  static void PrintStats();
  // The counts the table keeps up to date.
  static void SetCounts(uint32_t uSyncUsed, uint32_t uSyncTotal, uint32_t uAsyncUsed, uint32_t uAsyncTotal);

private:
  static std::atomic<uint32_t> s_uSyncUsed, s_uSyncTotal, s_uAsyncUsed, s_uAsyncTotal;
};

} // namespace Pelgin
