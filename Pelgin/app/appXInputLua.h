// The script table "XInput": the four game pads through the process-wide
// game-pad service. Script thread, under g_GameLock.
#pragma once

struct lua_State;

namespace Pelgin {

// Registers the table "XInput" (MaxControllers, IsControllerConnected,
// SetRumble, __GetState, IsEnabled).
void RegisterXInputFunctions(lua_State* L);

} // namespace Pelgin
