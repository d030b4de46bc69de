// Helpers shared by the files of the script sound API.
#pragma once

#include <cstdint>
#include <span>

#include "lua.hpp"

namespace Pelgin::SoundApi {

// Reports "%s: %s" for the binding and answers nil (or false): one result.
int Fail(lua_State* L, const char* pFunction, const char* pError, bool bFalse = false);
// A script channel, or -1 when it lies outside the channels the system drives.
int32_t Channel(int32_t nChannel);

// The functions of each file, as registered.
std::span<const luaL_Reg> TypeAndChannelFunctions();
std::span<const luaL_Reg> PlayFunctions();
std::span<const luaL_Reg> ListenerFunctions();

} // namespace Pelgin::SoundApi
