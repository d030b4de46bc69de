// Script functions for lights (stored until the scene's lights take them),
// debug vectors, unit trails, the DSG graphs and the grass functions.
// Script thread, under the game lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"

struct lua_State;

namespace Vistra {

// The one-shot light debug request DebugLight fills; the scene's light
// gathering takes it once per frame (any thread).
struct LightDebugRequest
{
  uint32_t hObject = 0; // the light's object handle, 0 = none
  int32_t nMode = 0;
  bool bRequested = false;
  int32_t nCounter = 0;
  float fValue = 0.0f;
};
// Copies the request and clears it; false when none is pending.
bool TakeLightDebugRequest(LightDebugRequest& out);

// Game or real time for unit samples; the shell's clock.
void SetUnitLogClock(std::function<int32_t()> fn);

void RegisterDebugFunctions(lua_State* L);

} // namespace Vistra
