// The scripts' developer functions: log output, pool and render counters,
// object reports, table sizes, timing markers and the profiler report.
#include "Pelgin/app/appScriptApi.h"

#include <array>

#include "lua.hpp"
#include "lobject.h"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crProfiler.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/app/appDebugReports.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Vistra/texture/txTextureManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectStats.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/granny/grnObjectPool.h"

namespace Pelgin {

namespace {

constexpr int32_t kMaxPerfMarkers = 128;
constexpr uint64_t kMarkerUnitsPerSecond = 10000;  // 0.1 ms

// Time stamps of the markers; only the script thread touches them.
std::array<uint32_t, kMaxPerfMarkers> s_Markers{};

uint32_t MarkerClock()
{
  return uint32_t(Corvel::GetTimeUnits(kMarkerUnitsPerSecond));
}

// The marker slot of the script's number 1..128; false after a report.
bool ReadMarkerSlot(lua_State* L, const char* pFunction, size_t& uSlot)
{
  int32_t nMarker = 0;
  const char* pError = LuaReadArgs<int32_t>(L, &nMarker).pError;
  if (!pError && nMarker < 1)
    pError = "i >= 0";
  else if (!pError && nMarker > kMaxPerfMarkers)
    pError = "i < MAX_PERF_MARKERS";
  if (pError) {
    LuaReportFuncError(L, pFunction, pError);
    return false;
  }
  uSlot = size_t(nMarker - 1);
  return true;
}

int PushPoolCount(lua_State* L, const char* pPool)
{
  lua_pushinteger(L, PoolBlocksInUse(pPool));
  return 1;
}

} // namespace

int l___InternalLuaAssertTest(lua_State* L)
{
  CR_PRINT_ERROR(Corvel::g_chAssert, "%s", "luaExports(154): Assertion failed: false");
  std::string stack = LuaBuildTraceback(L, 1, false);
  Corvel::Debug::AssertFailed("luaExports(154): false", stack.c_str());
  CR_PRINT(Corvel::g_chDebug, "%s", "__InternalLuaAssertTest called");
  return 0;
}

int l_ResetMemStats(lua_State*)
{
  if (Corvel::GlobalAllocator)
    Corvel::ResetAllocStats();
  return 0;
}

int l_GetGameObjectStats(lua_State* L) { return PushPoolCount(L, "GameObject"); }
int l_GetGameObjectExStats(lua_State* L) { return PushPoolCount(L, "GameObjectEx"); }
int l_GetGameRenderObjStats(lua_State* L) { return PushPoolCount(L, "GameRenderObj"); }
int l_GetObjectTransformStats(lua_State* L) { return PushPoolCount(L, "ObjectTransform"); }
int l_GetGrannyRenderObjStats(lua_State* L)
{
  lua_pushinteger(L, lua_Integer(Vistra::GrannyObjectPool::GetUsedCount()));
  return 1;
}
int l_GetChunkAllocator(lua_State* L) { return PushPoolCount(L, "ChunkAllocator"); }

int l_GetMaxStrIDMemoryStats(lua_State* L)
{
  return LuaPushUInt(L, Corvel::StrID::GetMemoryUsed());
}

int l_ResetProfile(lua_State* L)
{
  const char* pFile = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pFile).pError)
    return LuaFailNil(L, "Pelgin::l_ResetProfile", pError);
  Corvel::Profiler& profiler = Corvel::Profiler::Get();
  if (!profiler.IsRunning())
    return 0;
  if (*pFile)
    profiler.WriteReport(pFile);
  profiler.Reset();
  return 0;
}

// Bytes of the table's two parts (8 per array slot, 20 per hash node), then
// the slots of each part.
int l_gettablesizes(lua_State* L)
{
  const char* pError = LuaReadArgs<LuaAny>(L).pError;
  if (!pError && !lua_istable(L, 1))
    pError = LuaTypeError(1, L, "table");
  if (pError)
    return LuaFailNil(L, "Pelgin::l_gettablesizes", pError);
  const Table* pTable = static_cast<const Table*>(lua_topointer(L, 1));
  int32_t nArray = pTable->sizearray, nHash = sizenode(pTable);
  lua_pushinteger(L, 8 * nArray + 20 * nHash);
  lua_pushinteger(L, nArray);
  lua_pushinteger(L, nHash);
  return 3;
}

int l_DebugPrint(lua_State* L)
{
  const char* pText = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pText).pError)
    return LuaFailNil(L, "Pelgin::l_DebugPrint", pError);
  CR_PRINT(Corvel::g_chDebug, "%s", pText);
  return 0;
}

int l_GetLogFile(lua_State* L)
{
  lua_pushstring(L, Corvel::Debug::GetLogPath());
  return 1;
}

int l_FlushLogFile(lua_State*)
{
  Corvel::Debug::FlushLog();
  return 0;
}

int l_IsErrorRaised(lua_State* L)
{
  lua_pushboolean(L, Corvel::Debug::WasErrorRaised());
  return 1;
}

// Draw calls, triangles and vertices of the last frame and the milliseconds
// between the last two presents.
// All zero while there is no render device.
int l_GetRenderPerformanceStats(lua_State* L)
{
  const Vistra::RenderDevice* pDevice = Vistra::RenderDevice::GetCurrent();
  lua_pushinteger(L, pDevice ? lua_Integer(pDevice->GetLastFrameDIPs()) : 0);
  lua_pushinteger(L, pDevice ? lua_Integer(pDevice->GetLastFrameTris()) : 0);
  lua_pushinteger(L, pDevice ? lua_Integer(pDevice->GetLastFrameVerts()) : 0);
  lua_pushinteger(L, pDevice ? lua_Integer(pDevice->GetFrameTime()) : 0);
  return 4;
}

int l_PerformanceMarker(lua_State* L)
{
  size_t uSlot = 0;
  if (!ReadMarkerSlot(L, "Pelgin::l_PerformanceMarker", uSlot))
    return LuaPushBool(L, false);
  s_Markers[uSlot] = MarkerClock();
  return 0;
}

int l_GetPerformanceMarkerElapsedTime(lua_State* L)
{
  size_t uSlot = 0;
  if (!ReadMarkerSlot(L, "Pelgin::l_PerformanceMarkerElapsedTime", uSlot))
    return LuaPushBool(L, false);
  return LuaPushUInt(L, MarkerClock() - s_Markers[uSlot]);
}

// Nothing without a realm.
int l_dbgReportObjectMemory(lua_State*)
{
  IMap* pMap = GetRealmMap();
  if (!pMap)
    return 0;
  ReportObjectMemoryEnum visit;
  pMap->EnumAllObjects(visit);
  ObjectMemoryCounts counts;
  counts.nObjects = visit.m_nObjects;
  counts.nOwnEx = visit.m_nOwnEx;
  for (const auto& [name, nCount] : visit.m_Objects)
    counts.objectsByClass[name.c_str()] = nCount;
  for (const auto& [name, nCount] : visit.m_OwnEx)
    counts.ownExByClass[name.c_str()] = nCount;
  PrintObjectMemoryReport(counts);
  return 0;
}

// The texture store's records: size and path of every loaded texture.
int l_TexLLDump(lua_State*)
{
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine.load())
    pEngine->GetTextures().DumpStore();
  return 0;
}

int l_GameObjectStats(lua_State* L)
{
  std::string text = GatherGameObjectStats();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The usage report of the current realm's object map; "" without one.
int l_MapObjectStats(lua_State* L)
{
  IMap* pMap = GetRealmMap();
  std::string text = pMap ? pMap->UsageReport() : std::string();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The current realm's map compacts its cells, then frees the chunks that
// compaction released.
int l_CompactMapSlotsDuringRMGOrCrash(lua_State*)
{
  if (IMap* pMap = GetRealmMap()) {
    pMap->CompactCells();
    pMap->FreeReleasedChunks();
  }
  return 0;
}

} // namespace Pelgin
