// The one main script state of the process: its memory pool, panic handler,
// libraries in their fixed opening order, and its memory statistics.
// Created once at boot on the main thread before the worker threads start,
// closed once at shutdown after they have ended; in between it is used only
// by the thread holding the global game lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace Pelgin {

// The main script state, null before creation and after closing.
extern lua_State* g_pLuaState;

// Creates the state over the 128 MB pool and opens the libraries; the caller
// stores it in g_pLuaState. Null when the state can't be created at all.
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

// Script allocation counters, fed by the allocation function.
struct LuaMemStats
{
  int32_t nAllocCount = 0; // allocations since the last statistics report
  int32_t nBytesInUse = 0;
  int32_t nPeakBytes = 0;
};
// The counters, or null while no state exists.
LuaMemStats* GetLuaMemStats();

} // namespace Pelgin
