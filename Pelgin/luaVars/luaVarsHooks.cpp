// Installed reactions of the catalogue's change callbacks, and the callbacks
// whose work lies within the variables themselves.
#include "Pelgin/luaVars/luaVarsHooks.h"

#include <atomic>
#include <cassert>

#include "Corvel/core/crCrash.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crXInput.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Pelgin {

namespace {
// Constant-initialised, so hooks may be installed during static initialisation.
std::atomic<LuaVar::ChangeCallback> s_Hooks[size_t(VarHook::Count)];
} // namespace

// Swaps in the new reaction in one atomic step and hands back the old one, so two threads
// installing at once each get a distinct predecessor. VarHook::Count only sizes the array and is
// not a valid hook.
LuaVar::ChangeCallback SetVarHook(VarHook eHook, LuaVar::ChangeCallback pfnReaction)
{
  assert(eHook < VarHook::Count);
  return s_Hooks[size_t(eHook)].exchange(pfnReaction);
}

LuaVar::ChangeCallback GetVarHook(VarHook eHook)
{
  assert(eHook < VarHook::Count);
  return s_Hooks[size_t(eHook)].load(std::memory_order_acquire);
}

void OnShowRTChanged(LuaVar*)
{
  // The new value is not looked at, so a change of vistra.ShowRT to 0 turns the display on as
  // well.
  Var::vistra::ShowRTEnable.Set(1);
}

void OnOutputDebugStringChanged(LuaVar* pVar)
{
  // The cast is unchecked: the catalogue may attach this callback only to a LuaBool variable.
  Corvel::Debug::SetDebuggerOutput(*static_cast<LuaBool*>(pVar));
}

void OnLuaErrorMessageChanged(LuaVar* pVar)
{
  Corvel::Debug::SetAssertDialogAllowed(*static_cast<LuaBool*>(pVar));
}

void OnStatsPoolsChanged(LuaVar* pVar)
{
  // Any nonzero value counts as on, so 2 and -1 act like 1.
  Corvel::FixedSizeAllocator::SetStatsSwitch(*static_cast<LuaInt*>(pVar) != 0);
}

void OnXInputChanged(LuaVar* pVar)
{
  Corvel::SetXInputSetting(*static_cast<LuaInt*>(pVar));
}

void OnVibrationChanged(LuaVar* pVar)
{
  Corvel::SetVibrationSetting(*static_cast<LuaInt*>(pVar));
}

void OnXInputRefreshTimeChanged(LuaVar* pVar)
{
  Corvel::SetXInputRefreshTime(*static_cast<LuaInt*>(pVar));
}

} // namespace Pelgin
