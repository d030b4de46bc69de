// The main script state: creation, library opening order, panic handler and
// closing.
#include "Pelgin/luaBase/luaState.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaPool.h"

extern "C" int luaopen_socket_core(lua_State* L);
extern "C" int luaopen_lfs(lua_State* L);

namespace Pelgin {

lua_State* g_pLuaState = nullptr;

namespace {

// States created and not yet closed. The step from 0 to 1 creates s_pStats and the step back to 0
// deletes it.
int s_nStateCount = 0;
size_t s_uPoolSize = kLuaPoolSize;
CLuaStatsSender* s_pStats = nullptr;
// Nesting of the panic handler: a panic inside its report is not reported.
int s_nPanicDepth = 0;
// Bucket allocations in progress: a count, so that two states growing on
// two threads at once do not clear it for each other.
std::atomic<int> s_nBucketAllocations{0};

// A nonzero argument adds one and zero takes one away, so entering and leaving calls have to pair
// up for LuaStringTableGrowing to become false again.
void OnBucketAllocation(int nEntering)
{
  s_nBucketAllocations.fetch_add(nEntering ? 1 : -1);
}

void SetEmptyTable(lua_State* L, const char* pName)
{
  lua_newtable(L);
  lua_setglobal(L, pName);
}

// Stands in when no profiler opener is linked: scripts that index "profiler" then find an empty
// table instead of nil.
int OpenProfilerPlaceholder(lua_State* L)
{
  SetEmptyTable(L, "profiler");
  return 0;
}

int OpenOsIoPlaceholder(lua_State* L)
{
  SetEmptyTable(L, "os");
  SetEmptyTable(L, "io");
  return 0;
}

int OpenTableExtrasPlaceholder(lua_State*)
{
  return 0;
}

int OpenBaseExtrasPlaceholder(lua_State* L)
{
  SetEmptyTable(L, "utf8");
  return 0;
}

// An unprotected call: an error here goes to the panic handler.
void OpenLibrary(lua_State* L, lua_CFunction pfnOpen)
{
  // The opener has to run as a function called by Lua, because openers such as luaopen_package use
  // the environment of the running C function.
  lua_pushcfunction(L, pfnOpen);
  lua_call(L, 0, 0);
}

// The links are read once, here, so they have to be filled in before LuaCreateState. An absent
// link falls back to its placeholder. The package library must be open before PreloadSocketCore
// reads package.preload.
void OpenLibraries(lua_State* L)
{
  const LuaLinks& links = GetLuaLinks();
  OpenLibrary(L, &luaopen_base);
  OpenLibrary(L, &luaopen_table);
  OpenLibrary(L, &luaopen_package);
  OpenLibrary(L, &luaopen_string);
  OpenLibrary(L, links.pfnOpenProfiler ? links.pfnOpenProfiler : &OpenProfilerPlaceholder);
  OpenLibrary(L, links.pfnOpenOsIo ? links.pfnOpenOsIo : &OpenOsIoPlaceholder);
  OpenLibrary(L, links.pfnOpenTableExtras ? links.pfnOpenTableExtras : &OpenTableExtrasPlaceholder);
  OpenLibrary(L, &luaopen_debug);
  OpenLibrary(L, &luaopen_lfs);
  OpenLibrary(L, links.pfnOpenBaseExtras ? links.pfnOpenBaseExtras : &OpenBaseExtrasPlaceholder);
}

// Reads the count without restarting it, so a script sees the allocations since the last
// PrintStats that restarted it.
int l_GetAllocationsCount(lua_State* L)
{
  lua_pushinteger(L, s_pStats ? s_pStats->nAllocCount.load(std::memory_order_relaxed) : 0);
  return 1;
}

void PreloadSocketCore(lua_State* L)
{
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  // Only registers the opener; it runs when a script first requires "socket.core".
  lua_pushcfunction(L, &luaopen_socket_core);
  lua_setfield(L, -2, "socket.core");
  lua_pop(L, 2);
}

// Books the size change: growing a block from 100 to 160 bytes adds 60, freeing it then subtracts
// 160. Only brand-new blocks raise the allocation count.
void CountAllocation(size_t uOldSize, size_t uNewSize, bool bNew)
{
  if (!s_pStats)
    return;
  if (bNew)
    s_pStats->nAllocCount.fetch_add(1, std::memory_order_relaxed);
  const int64_t nDelta = static_cast<int64_t>(uNewSize) - static_cast<int64_t>(uOldSize);
  const int64_t nInUse = s_pStats->nBytesInUse.fetch_add(nDelta, std::memory_order_relaxed) + nDelta;
  int64_t nPeak = s_pStats->nPeakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads nPeak, so the loop ends as soon as another thread has stored a peak
  // at least this high.
  while (nInUse > nPeak && !s_pStats->nPeakBytes.compare_exchange_weak(nPeak, nInUse, std::memory_order_relaxed)) {
  }
}

void ReleaseStateCount()
{
  // The check for a positive count keeps it from going negative when LuaCloseState runs without a
  // created state.
  if (s_nStateCount > 0 && --s_nStateCount == 0) {
    delete s_pStats;
    s_pStats = nullptr;
  }
}

} // namespace

uint32_t CLuaStatsSender::PrintStats(float fElapsed, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  if (nLevel < 1)
    return 0;
  // The count restarts in the same step that reads it: allocations made
  // meanwhile go into the next report.
  const int32_t nCount = nAllocCount.exchange(0, std::memory_order_relaxed);
  // 300 allocations in 2 seconds give 150.00; an elapsed time of zero gives 0 instead of a
  // division by zero.
  double fRate = fElapsed > 0 ? nCount / static_cast<double>(fElapsed) : 0.0;
  uint32_t uWritten = FormatStats(pBuffer, uSize, "Lua memory: %lldK of %dK (%lldK peak), %0.2f allocations per second\n",
                                  static_cast<long long>(nBytesInUse.load(std::memory_order_relaxed) / 1024),
                                  static_cast<int32_t>(kLuaPoolSize / 1024),
                                  static_cast<long long>(nPeakBytes.load(std::memory_order_relaxed) / 1024), fRate);
  return uWritten;
}

CLuaStatsSender* GetLuaStatsSender()
{
  return s_pStats;
}

bool LuaStringTableGrowing()
{
  return s_nBucketAllocations.load() > 0;
}

void* LuaPoolAlloc(void*, void* pBlock, size_t uOldSize, size_t uNewSize)
{
  if (!pBlock)
    uOldSize = 0;
  void* pResult = GetLuaPool().Realloc(pBlock, uOldSize, uNewSize);
  // When a request fails, the old block stays as it was, so the counters must not move.
  if (uNewSize == 0 || pResult)
    CountAllocation(uOldSize, uNewSize, !pBlock && uNewSize);
  return pResult;
}

int LuaPanic(lua_State* L)
{
  // Reached when LuaReportError below panics itself: the text goes straight to the channel, as
  // another report could panic again.
  if (s_nPanicDepth == 1) {
    const char* pText = lua_tostring(L, -1);
    CR_PRINT_ERROR(Corvel::g_chDebug, "Recursive call of LuaPanic: %s", pText ? pText : "");
    return 0;
  }
  if (s_nPanicDepth != 0)
    return 0;
  s_nPanicDepth = 1;
  char buffer[64];
  const char* pMessage = "unknown lua panic error";
  if (!lua_isnoneornil(L, 1)) {
    pMessage = lua_tostring(L, 1);
    // Only strings and numbers convert; a table, for instance, is reported as "(error object is a
    // table value)".
    if (!pMessage) {
      snprintf(buffer, sizeof(buffer), "(error object is a %s value)", luaL_typename(L, 1));
      pMessage = buffer;
    }
  }
  LuaReportError(L, 1, pMessage);
  s_nPanicDepth = 0;
  return 0;
}

void LuaSetPoolSize(size_t uBytes)
{
  s_uPoolSize = uBytes;
}

lua_State* LuaCreateState()
{
  if (s_nStateCount++ == 0)
    s_pStats = new (std::nothrow) CLuaStatsSender();
  GetLuaPool().Create(s_uPoolSize);
  lua_setbuckethook(&OnBucketAllocation);
  // The pool and the statistics sender have to exist by now, because creating the state already
  // allocates through LuaPoolAlloc.
  lua_State* L = lua_newstate(&LuaPoolAlloc, nullptr);
  if (!L) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Lua state could not be created");
    GetLuaPool().Destroy();
    ReleaseStateCount();
    return nullptr;
  }
  // Set before OpenLibraries, whose unprotected calls rely on this handler to report errors.
  lua_atpanic(L, &LuaPanic);
  LuaInstallDebuggerSwitch();
  OpenLibraries(L);
  lua_register(L, "GetAllocationsCount", &l_GetAllocationsCount);
  PreloadSocketCore(L);
  return L;
}

void LuaCloseState()
{
  if (g_pLuaState) {
    if (auto pfnClosing = GetLuaLinks().pfnStateClosing)
      pfnClosing(g_pLuaState);
    // Closing frees the state's blocks through LuaPoolAlloc, so the pool and the sender are
    // released only afterwards.
    lua_close(g_pLuaState);
    g_pLuaState = nullptr;
  }
  GetLuaPool().Destroy();
  ReleaseStateCount();
}

} // namespace Pelgin
