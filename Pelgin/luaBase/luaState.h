// The one main script state of the process: its memory pool, panic handler,
// libraries in their fixed opening order, and its memory statistics.
// Created once at boot on the main thread before the worker threads start,
// closed once at shutdown after they have ended; in between it is used only
// by the thread holding the global game lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Corvel/core/crStats.h"

struct lua_State;

namespace Pelgin {

// The main script state, null before creation and after closing.
extern lua_State* g_pLuaState;

// Creates the state over the 128 MB pool and opens the libraries; the caller
// stores it in g_pLuaState. The engine's binding tables come later, from the
// application's registration. Null when the state can't be created at all.
lua_State* LuaCreateState();
// The size of the pool the next LuaCreateState lays out (default 128 MB);
// tools and tests that need less memory set it first.
void LuaSetPoolSize(size_t uBytes);
// Closes g_pLuaState and releases the pool.
void LuaCloseState();
// The state's allocation function (Lua's contract; the user data is ignored).
void* LuaPoolAlloc(void* pUser, void* pBlock, size_t uOldSize, size_t uNewSize);
// The state's panic handler.
int LuaPanic(lua_State* L);
// True while a script state's string table allocates its new bucket array
// (on any thread). Allocation hooks that place large blocks in memory lent
// for a while pass such requests through: the table keeps its array for as
// long as the state lives. LuaCreateState installs what keeps it.
bool LuaStringTableGrowing();

// The statistics line of the script memory; its counters are fed by the
// allocation function. Lives while a state exists. The counters are atomic:
// the state allocates on the thread holding the game lock, while the
// statistics are printed (and the count restarted) on the main thread.
class CLuaStatsSender : public Corvel::StatsSender
{
public:
  CLuaStatsSender() : Corvel::StatsSender(1200) {}
  // Nothing below level 1; else the memory line, and the count restarts.
  uint32_t PrintStats(float fElapsed, uint32_t uValue, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

  std::atomic<int32_t> nAllocCount{0}; // allocations since the last report
  std::atomic<int64_t> nBytesInUse{0}; // 64 bits: the heap behind the pool lets scripts pass 2 GB
  std::atomic<int64_t> nPeakBytes{0};
};
// The sender, or null while no state exists (or it could not be allocated).
CLuaStatsSender* GetLuaStatsSender();

} // namespace Pelgin
