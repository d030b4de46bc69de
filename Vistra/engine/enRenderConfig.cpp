#include "Vistra/engine/enRenderConfig.h"

#include <atomic>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsHooks.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

namespace {

std::atomic<bool> g_bLimitedAdapter{false};
// Written by the script thread's reaction, read at frame start.
std::atomic<int32_t> g_nRequestedDeferred{-1};
std::atomic<int32_t> g_nDeferredInEffect{-1};

void OnMaxInstanceCapChanged(Pelgin::LuaVar*)
{
  int32_t n = Pelgin::Var::vistra::MaxInstanceCap;
  SetQueueInstanceCap(uint32_t(ClampInstanceCount(n, IsLimitedAdapter())));
}

void OnDeferredRenderingTypeChanged(Pelgin::LuaVar*)
{
  int32_t n = Pelgin::Var::vistra::DeferredRenderingType;
  int32_t nType = n < 1 ? 1 : n > 2 ? 2 : n;
  if (nType != n)
    CR_PRINT(Corvel::g_chDebug, "\nERROR: Invalid value for DeferredRenderingType: %d, must be in [1,2]\n", n);
  g_nRequestedDeferred.store(nType);
  int32_t nUnset = -1;
  // The first type set takes effect at once: the effect variants and the
  // ops made before the first frame follow it.
  if (g_nDeferredInEffect.compare_exchange_strong(nUnset, nType))
    SetActiveDeferredType(Pelgin::Var::vistra::RenderDeferred != 0 ? nType : 0);
}

} // namespace

int32_t ClampInstanceCount(int32_t n, bool bLimitedAdapter)
{
  if (bLimitedAdapter)
    return 1;
  return n >= 1 && n <= 32 ? n : 32;
}

void SetLimitedAdapter(bool bLimited) { g_bLimitedAdapter.store(bLimited); }
bool IsLimitedAdapter() { return g_bLimitedAdapter.load(); }

void InstallRenderConfigHooks()
{
  Pelgin::SetVarHook(Pelgin::VarHook::MaxInstanceCap, OnMaxInstanceCapChanged);
  Pelgin::SetVarHook(Pelgin::VarHook::DeferredRenderingType, OnDeferredRenderingTypeChanged);
  OnMaxInstanceCapChanged(nullptr);
  // An unset type stays unset until a script or the configuration sets one.
  if (int32_t(Pelgin::Var::vistra::DeferredRenderingType) != -1)
    OnDeferredRenderingTypeChanged(nullptr);
  // DitherLights and ExpDeferredLighting are hooked by the light shaders;
  // the shadow-map sizes (ShadowSetting) are followed at each frame start.
}

void RemoveRenderConfigHooks()
{
  Pelgin::SetVarHook(Pelgin::VarHook::MaxInstanceCap, nullptr);
  Pelgin::SetVarHook(Pelgin::VarHook::DeferredRenderingType, nullptr);
}

void SetQueueInstanceCapFromConfig() { OnMaxInstanceCapChanged(nullptr); }

int32_t GetDeferredRenderingType() { return g_nDeferredInEffect.load(); }
int32_t GetRequestedDeferredRenderingType() { return g_nRequestedDeferred.load(); }

bool TakeDeferredRenderingTypeChange()
{
  int32_t nWanted = g_nRequestedDeferred.load();
  return nWanted != -1 && g_nDeferredInEffect.exchange(nWanted) != nWanted;
}

void ResetDeferredRenderingType()
{
  g_nRequestedDeferred.store(-1);
  g_nDeferredInEffect.store(-1);
  SetActiveDeferredType(0);
}

} // namespace Vistra
