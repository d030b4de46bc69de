// The utility globals of the scripts: integer math and angles, geometry
// tests, colours and flags, localisation, text encodings, random numbers and
// system queries. All run on the thread holding the global game lock.
#pragma once

#include <atomic>
#include <cstdint>

struct lua_State;

namespace Corvel {
class IRandomGenerator;
}

namespace Pelgin {

// Registers every utility function as a global; the table of globals is
// left on the stack for the caller to clear. Returns 1.
int RegisterUtilityLib(lua_State* L);

// Services of the application that the utility functions use; each owner
// fills its entry at boot. An empty entry gives the fallback noted.
struct LuaUtilLinks
{
  // The game session's generator for SyncRand and SyncSetSeed; while there
  // is none, SyncRand gives 0 and SyncSetSeed does nothing.
  std::atomic<Corvel::IRandomGenerator*> pSyncRandom{nullptr};
  // The application's safe-mode check. Empty: nothing.
  void (*pfnCheckSafeMode)() = nullptr;
  // The program version's first two numbers. Empty: 1 and 5.
  void (*pfnGetVersion)(int32_t* pMajor, int32_t* pMinor) = nullptr;
};
LuaUtilLinks& GetLuaUtilLinks();

// The process-wide generator of AsyncRand, created on first use and seeded
// with the run time in microseconds.
Corvel::IRandomGenerator& GetAsyncRandom();

// The network prefix InternalRange tests the machine's addresses against.
extern const char kInternalNetworkPrefix[];

} // namespace Pelgin
