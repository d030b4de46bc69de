/*
 * Gives scripts global functions that hold or skip frames, switch post-processing predicates and
 * query the render device. The functions reach the renderer through process-wide state: an atomic
 * engine pointer, atomic request flags, and two hook sets guarded by mutexes. What has no receiver
 * yet is kept: predicates in a map that is replayed when hooks are installed, requests in flags
 * until a Take function collects them. Engine and hooks are looked up at call time, so they may be
 * set before or after RegisterRendererFunctions fills a Lua state.
 */
#include "Vistra/engine/enRendererLua.h"

#include <atomic>
#include <map>
#include <mutex>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Vistra/engine/enMinimapLua.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enRoadLua.h"
#include "Pelgin/grid/gridGrid.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reOcclusionSurfaces.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

namespace {

// Not owned. Users load it once into a local and test that copy, so a clear between test and use
// cannot turn their pointer null; the engine itself has to outlive such a call.
std::atomic<Engine*> g_pScriptEngine{nullptr};
std::atomic<bool> g_bRunUnfocused{false}, g_bClearRequest{false};
// Guards g_PPHooks and g_Predicates together. It is held while a post-processing hook runs and is
// not recursive, so a hook must not call SetPostProcScriptHooks or the predicate functions.
std::mutex g_HookLock;
PostProcScriptHooks g_PPHooks;
// Predicates as scripts left them, answered while no owner is installed.
std::map<std::string, bool> g_Predicates;

// Falls back to the current device both when no engine is set and when the engine has no device.
// The result can still be null.
RenderDevice* ScriptDevice()
{
  Engine* pEngine = g_pScriptEngine.load();
  RenderDevice* pDevice = pEngine ? pEngine->GetDevice() : nullptr;
  return pDevice ? pDevice : RenderDevice::GetCurrent();
}

// An optional integer: a missing or unreadable one keeps the default.
int32_t OptionalInt(lua_State* L, int nIndex, int32_t nDefault)
{
  int32_t n = nDefault;
  // A failed read puts the default back, so the result does not depend on what LuaGetInt left in
  // n. The error text is dropped: an unreadable argument to CancelRendering acts like a missing
  // one and passes 0.
  if (lua_gettop(L) >= nIndex && Pelgin::LuaGetInt(L, nIndex, &n) != nullptr)
    n = nDefault;
  return n;
}

int l_CancelRendering(lua_State* L)
{
  int32_t nMs = OptionalInt(L, 1, 0);
  if (Engine* pEngine = g_pScriptEngine.load())
    pEngine->HoldFramesFor(nMs);
  return 0;
}

int l_CancelRenderingSkipFrames(lua_State* L)
{
  int32_t n = OptionalInt(L, 1, 0);
  if (Engine* pEngine = g_pScriptEngine.load())
    pEngine->SkipFrames(n);
  return 0;
}

int l_ResumeRendering(lua_State*)
{
  if (Engine* pEngine = g_pScriptEngine.load())
    pEngine->ClearFrameHold();
  return 0;
}

int l_ForceRunUnfocused(lua_State* L)
{
  // Lua truth applies: only nil and false count as false, so ForceRunUnfocused(0) switches it on.
  // A call without arguments switches it off.
  g_bRunUnfocused.store(lua_gettop(L) >= 1 && lua_toboolean(L, 1));
  return 0;
}

int l_ClearPostprocRegisters(lua_State*)
{
  std::lock_guard<std::mutex> lock(g_HookLock);
  // With a hook the clear is handed over inside this call. Without one, as after
  // ConnectPostProcess, only the flag is set, and several requests before the next
  // TakePostProcClearRequest merge into one.
  if (g_PPHooks.clearRegisters)
    g_PPHooks.clearRegisters();
  else
    g_bClearRequest.store(true);
  return 0;
}

int l_SetPostProcPredicate(lua_State* L)
{
  const char* pName = nullptr;
  bool bOn = false;
  if (const char* pError = Pelgin::LuaReadArgs<const char*, bool>(L, &pName, &bOn).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_SetPostProcPredicate", pError);
  std::lock_guard<std::mutex> lock(g_HookLock);
  // Stored even when a hook takes the value as well, so a later owner can be given the last value
  // of each name.
  g_Predicates[pName] = bOn;
  if (g_PPHooks.setPredicate)
    g_PPHooks.setPredicate(pName, bOn);
  return 0;
}

int l_GetPostProcPredicate(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = Pelgin::LuaReadArgs<const char*>(L, &pName).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_GetPostProcPredicate", pError);
  std::lock_guard<std::mutex> lock(g_HookLock);
  if (g_PPHooks.getPredicate)
    return Pelgin::LuaPushBool(L, g_PPHooks.getPredicate(pName));
  // find instead of operator[], so asking for a name that was never set answers false without
  // adding it to the map.
  auto it = g_Predicates.find(pName);
  return Pelgin::LuaPushBool(L, it != g_Predicates.end() && it->second);
}

int l_DoResourceFailed(lua_State* L) { return Pelgin::LuaPushBool(L, RenderDevice::HasResourceFailed()); }

int l_ClearResourceFailureStatus(lua_State*)
{
  RenderDevice::ClearResourceFailure();
  return 0;
}

// Keeps the names bound to it callable: the script gets no values instead of an error for calling
// nil.
int l_Nothing(lua_State*) { return 0; }

int l_GetRenderStatistics(lua_State* L)
{
  uint32_t uDraws = 0, uKTris = 0, uKVerts = 0;
  if (RenderDevice* pDevice = ScriptDevice())
    pDevice->GetRenderStatistics(uDraws, uKTris, uKVerts);
  Pelgin::LuaPushUInt(L, uDraws);
  Pelgin::LuaPushUInt(L, uKTris);
  Pelgin::LuaPushUInt(L, uKVerts);
  return 3;
}

int l_GetNumAntialiasingModes(lua_State* L) { return Pelgin::LuaPushInt(L, RenderDevice::GetNumAntialiasingModes()); }

// Mode 0 (no anti-aliasing) is there on every device.
int l_IsAntialiasingModeSupported(lua_State* L)
{
  // The default of -1 keeps a missing argument apart from mode 0, which answers true even without
  // a device.
  int32_t n = OptionalInt(L, 1, -1);
  RenderDevice* pDevice = ScriptDevice();
  return Pelgin::LuaPushBool(L, n == 0 || (pDevice && pDevice->IsAntialiasingModeSupported(n)));
}

int l_DepthTextureType(lua_State* L)
{
  DeviceInfo::Init();
  return Pelgin::LuaPushInt(L, DeviceInfo::GetDepthTextureType());
}

int l_DepthTexturePermitsAA(lua_State* L) { return Pelgin::LuaPushBool(L, DeviceInfo::GetVendorClass() != 0); }

int l_GetGpuDescription(lua_State* L)
{
  RenderDevice* pDevice = ScriptDevice();
  lua_pushstring(L, pDevice ? pDevice->GetAdapterDescription() : "");
  return 1;
}

int l_GetGpuDriverVersion(lua_State* L) { return Pelgin::LuaPushUInt(L, DeviceInfo::GetDriverVersion()); }

// The palette name is kept whole, however long.
int l_UpdateInfluenceGrid(lua_State* L)
{
  Pelgin::CXMGrid* pGrid = nullptr;
  const char* pPalette = nullptr;
  int32_t nLow = 0, nHigh = 0;
  bool bFlag1 = false, bFlag2 = false;
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgsAtLeast<4, Pelgin::CXMGrid*, const char*, int32_t, int32_t, bool, bool>(
      L, &pGrid, &pPalette, &nLow, &nHigh, &bFlag1, &bFlag2);
  if (r.pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_UpdateInfluenceGrid", r.pError);
  if (pGrid)
    GetInfluenceOverlay().Post(*pGrid, pPalette, nLow, nHigh, bFlag1, bFlag2);
  return 0;
}

int l_ClearOcclusionSurfaces(lua_State*)
{
  GetOcclusionSurfaces().Clear();
  return 0;
}

int l_AddOcclusionSurface(lua_State* L)
{
  Corvel::Point a, b;
  Pelgin::LuaReadArgs<Corvel::Point, Corvel::Point>(L, &a, &b);
  GetOcclusionSurfaces().Add(a, b);
  return 0;
}

// The scene culler is not there yet: a full rebuild asked for waits for it.
std::atomic<bool> g_bCullerRebuild{false};

int l_SceneCullerRebuild(lua_State*)
{
  // Repeated calls before TakeSceneCullerRebuild merge into one rebuild.
  g_bCullerRebuild.store(true);
  CR_PRINT(Corvel::g_chVistra, "SceneCullerRebuild: no scene culler yet, its full rebuild is kept for it\n");
  return 0;
}

// The scene's answers; swapped whole under their own lock.
std::mutex g_SceneHookLock;
SceneScriptHooks g_SceneHooks;

// Returns a copy so that the lock is free again before a hook runs; a hook may then install other
// hooks without deadlock. A copy taken just before a swap can still call the old functions, so
// they must remain callable for that moment.
SceneScriptHooks SceneHooks()
{
  std::lock_guard<std::mutex> lock(g_SceneHookLock);
  return g_SceneHooks;
}

int l_SceneCullerPrintStats(lua_State*)
{
  SceneScriptHooks hooks = SceneHooks();
  if (!hooks.printCullerStats || !hooks.printCullerStats())
    CR_PRINT(Corvel::g_chVistra, "SceneCullerPrintStats: no scene culler\n");
  return 0;
}

// Objects handed on, queued and hidden by occlusion in the last main-view gathering.
int l_GetSceneGatherCounts(lua_State* L)
{
  int32_t nGathered = 0, nQueued = 0, nOccluded = 0;
  SceneScriptHooks hooks = SceneHooks();
  if (hooks.getGatherCounts)
    hooks.getGatherCounts(nGathered, nQueued, nOccluded);
  lua_pushinteger(L, nGathered);
  lua_pushinteger(L, nQueued);
  lua_pushinteger(L, nOccluded);
  return 3;
}

// There is no closing null entry: the loop in RegisterRendererFunctions runs over the array's own
// bounds and would try to register one.
const luaL_Reg kRendererFunctions[] = {
    {"SceneCullerRebuild", l_SceneCullerRebuild},
    {"SceneCullerPrintStats", l_SceneCullerPrintStats},
    {"GetSceneGatherCounts", l_GetSceneGatherCounts},
    {"UpdateInfluenceGrid", l_UpdateInfluenceGrid},
    {"ClearOcclusionSurfaces", l_ClearOcclusionSurfaces},
    {"AddOcclusionSurface", l_AddOcclusionSurface},
    {"CancelRendering", l_CancelRendering},
    {"CancelRenderingSkipFrames", l_CancelRenderingSkipFrames},
    {"ResumeRendering", l_ResumeRendering},
    {"ForceRunUnfocused", l_ForceRunUnfocused},
    {"ClearPostprocRegisters", l_ClearPostprocRegisters},
    {"SetPostProcPredicate", l_SetPostProcPredicate},
    {"GetPostProcPredicate", l_GetPostProcPredicate},
    {"DoResourceFailed", l_DoResourceFailed},
    {"ClearResourceFailureStatus", l_ClearResourceFailureStatus},
    {"DumpDXLeaks", l_Nothing},
    {"PrintFpsOffenders", l_Nothing},
    {"GetRenderStatistics", l_GetRenderStatistics},
    {"GetNumAntialiasingModes", l_GetNumAntialiasingModes},
    {"IsAntialiasingModeSupported", l_IsAntialiasingModeSupported},
    {"DepthTextureType", l_DepthTextureType},
    {"DepthTexturePermitsAA", l_DepthTexturePermitsAA},
    {"GetGpuDescription", l_GetGpuDescription},
    {"GetGpuDriverVersion", l_GetGpuDriverVersion},
};

} // namespace

void SetScriptEngine(Engine* pEngine) { g_pScriptEngine.store(pEngine); }

// Clears only if the given engine is still the stored one. If engine B was set after A, a late
// clear by A leaves B in place, where a plain store of null would drop it.
void ClearScriptEngine(Engine* pEngine) { g_pScriptEngine.compare_exchange_strong(pEngine, nullptr); }
Engine* GetScriptEngine() { return g_pScriptEngine.load(); }
RenderDevice* GetScriptDevice() { return ScriptDevice(); }

void SetPostProcScriptHooks(const PostProcScriptHooks& hooks)
{
  std::lock_guard<std::mutex> lock(g_HookLock);
  // Swap and replay share one lock, so a script's change is either already in the map and
  // replayed, or reaches the new hook directly. Empty hooks send later queries back to the map.
  g_PPHooks = hooks;
  if (g_PPHooks.setPredicate)
    for (const auto& [name, bOn] : g_Predicates)
      g_PPHooks.setPredicate(name, bOn);
}

bool IsRunUnfocusedForced() { return g_bRunUnfocused.load(); }
// exchange reads and resets in one step, so a request made at the same moment is either returned
// now or left for the next call.
bool TakeSceneCullerRebuild() { return g_bCullerRebuild.exchange(false); }
bool TakePostProcClearRequest() { return g_bClearRequest.exchange(false); }

void SetSceneScriptHooks(const SceneScriptHooks& hooks)
{
  std::lock_guard<std::mutex> lock(g_SceneHookLock);
  g_SceneHooks = hooks;
}

void RegisterRendererFunctions(lua_State* L)
{
  for (const luaL_Reg& fn : kRendererFunctions)
    lua_register(L, fn.name, fn.func);
  RegisterScreenshotFunctions(L);
  RegisterMaterialFunctions(L);
  RegisterRoadFunctions(L);
  RegisterMinimapFunctions(L);
}

} // namespace Vistra
