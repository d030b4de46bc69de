// Script functions named after console and online-platform services that the
// engine does not use: each answers at once with a fixed result that tells
// the scripts the service is absent or has nothing to do. Script thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct lua_State;

namespace Pelgin {

// The fixed answer of an inert function.
enum class InertResult : uint8_t
{
  Nothing,        // no value
  True,
  False,
  Zero,
  NoError,        // the script error code of no error
  TrueNoError,    // true and the no-error code
  DeviceName,     // "pc HDD"
  SessionDeleted, // "Deleted"
  SaveDeviceUI,   // reads (integer, integer, boolean), returns nothing
};

struct InertFunction
{
  const char* pName;
  InertResult eResult;
};

struct XlastConstant
{
  const char* pName;
  int32_t nValue;
};

// The catalogues, in registration order.
std::span<const InertFunction> GetInertPlayerFunctions();
std::span<const InertFunction> GetInertSessionFunctions();
std::span<const InertFunction> GetInertSearchFunctions();
std::span<const InertFunction> GetInertConsoleFunctions();
std::span<const InertFunction> GetInertDistributionFunctions();
std::span<const InertFunction> GetInertStreamingFunctions();
std::span<const XlastConstant> GetXlastConstants();

// The player, session and search functions, the table "xlast" and the
// console functions: one registration step.
void RegisterConsolePlatformLua(lua_State* L);
// IsSteamAvailable and IsSteamLoggedIn.
void RegisterDistributionClientLua(lua_State* L);
// The fifteen OnLive functions.
void RegisterStreamingServiceLua(lua_State* L);

} // namespace Pelgin
