// Change reactions that the variable catalogue names but that belong to
// subsystems built on top of it. Such a subsystem installs its reaction with
// SetVarHook when it starts; until then a change only stores the value and
// sets the variable's changed flag. Hooks may be installed from any thread.
#pragma once

#include <cstdint>

#include "Pelgin/luaVars/luaVar.h"

namespace Pelgin {

enum class VarHook : uint8_t
{
  DitherLights,          // vistra.DitherLights: drop the deferred-light shader cache
  ShadowSetting,         // vistra.ShadowmapSize, vistra.LightShadowmapSize, vistra.Esm
  MaxInstanceCap,        // vistra.MaxInstanceCap: recompute the instancing batch size
  DeferredRenderingType, // vistra.DeferredRenderingType: clamp to 1..2 and apply
  ExpDeferredLighting,   // vistra.ExpDeferredLighting: re-register the map's lights
  DtmSetting,            // DTM. sizes, memory, DXT1 and slot weights: request a slot rebuild
  Developer,             // config.Developer
  LuaDebugger,           // config.LuaDebugger
  AssertMessage,         // config.AssertMessage
  Count
};

// Installs the reaction for a hook (null removes it); returns the previous one.
LuaVar::ChangeCallback SetVarHook(VarHook eHook, LuaVar::ChangeCallback pfnReaction);
// The installed reaction, or null.
LuaVar::ChangeCallback GetVarHook(VarHook eHook);

// The change callback the catalogue declares for a hook: runs its reaction.
template <VarHook H> void RunVarHook(LuaVar* pVar)
{
  if (LuaVar::ChangeCallback pfn = GetVarHook(H))
    pfn(pVar);
}

// vistra.ShowRT: a new target to show also switches the display on.
void OnShowRTChanged(LuaVar* pVar);
// config.OutputDebugString: mirrors the switch into the log writer.
void OnOutputDebugStringChanged(LuaVar* pVar);
// config.XInput, config.Vibration, config.XInputRefreshTime: the game-pad
// service's settings.
void OnXInputChanged(LuaVar* pVar);
void OnVibrationChanged(LuaVar* pVar);
void OnXInputRefreshTimeChanged(LuaVar* pVar);
// vistra.StatsPools: every fixed-size pool prints its statistics line.
void OnStatsPoolsChanged(LuaVar* pVar);
// config.LuaErrorMessage: allows or suppresses the assertion dialog.
void OnLuaErrorMessageChanged(LuaVar* pVar);

} // namespace Pelgin
