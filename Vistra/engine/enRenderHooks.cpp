// The process-wide set of render hooks.
#include "Vistra/engine/enRenderHooks.h"

#include <mutex>
#include <set>
#include <vector>

namespace Vistra {

namespace {

struct HookSet
{
  std::mutex lock;
  std::set<IRenderHook*> hooks;
};

HookSet& Hooks()
{
  static HookSet s_Hooks;
  return s_Hooks;
}

} // namespace

IRenderHook::IRenderHook() { AddRenderHook(this); }
IRenderHook::~IRenderHook() { RemoveRenderHook(this); }

void AddRenderHook(IRenderHook* pHook)
{
  std::lock_guard<std::mutex> guard(Hooks().lock);
  Hooks().hooks.insert(pHook);
}

void RemoveRenderHook(IRenderHook* pHook)
{
  std::lock_guard<std::mutex> guard(Hooks().lock);
  Hooks().hooks.erase(pHook);
}

void CallRenderHooks(int32_t nStage)
{
  // A hook may take itself out while it runs: call a copy of the set.
  std::vector<IRenderHook*> hooks;
  {
    std::lock_guard<std::mutex> guard(Hooks().lock);
    hooks.assign(Hooks().hooks.begin(), Hooks().hooks.end());
  }
  for (IRenderHook* pHook : hooks)
    pHook->OnRenderStage(nStage);
}

} // namespace Vistra
