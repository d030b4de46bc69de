// The utility globals' registration table and the system, clock, random
// number and console functions.
#include "Pelgin/luaLib/luaUtil.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crCPUInfo.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/os/osAffinity.h"
#include "Corvel/os/osClock.h"
#include "Corvel/os/osNetwork.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaLib/luaFileProcess.h"
#include "Pelgin/luaLib/luaTexture.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

// Puts the scripts' utility functions into Lua's global table and implements those for the system,
// the clock, random numbers and the console. RegisterUtilityLib walks one table of names and
// functions, many of which live in sibling sources. Services of the application come through
// GetLuaUtilLinks, which is read at each call, so an owner may fill its entry after registration.
// The start tick count and the AsyncRand generator are shared by the whole process, not kept per
// Lua state. LuaUtilFail and ToWorld at the end serve the sibling sources too.
const char kInternalNetworkPrefix[] = "192.168.100.";
// sizeof counts the terminating zero, hence 13 for 12 characters.
static_assert(sizeof(kInternalNetworkPrefix) == 13, "a three-octet prefix of 12 characters");

namespace {

// Taken while the program's static data is initialised.
const uint32_t s_uStartTicks = Corvel::OS::GetTickCount();

// lua_tointeger gives 0 for a missing or non-numeric argument, so callers see 0 instead of an
// error.
int32_t ArgInt(lua_State* L, int nArg) { return static_cast<int32_t>(lua_tointeger(L, nArg)); }

int l_IsThereInternetConnection(lua_State* L)
{
  lua_pushboolean(L, Corvel::OS::HasNetworkConnection());
  return 1;
}

int l_IsDeveloper(lua_State* L)
{
  lua_pushboolean(L, 0);
  return 1;
}

int l_GetClock(lua_State* L)
{
  // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
  // current count of 0x10 give 32. The signed result turns negative once 2^31 ticks have passed.
  lua_pushinteger(L, static_cast<int32_t>(Corvel::OS::GetTickCount() - s_uStartTicks));
  return 1;
}

int l_CheckStartInSafeMode(lua_State*)
{
  // The entry is null until its owner fills it, so it has to be tested before the call.
  if (auto pfn = GetLuaUtilLinks().pfnCheckSafeMode)
    pfn();
  return 0;
}

int l_GetBuildType(lua_State* L)
{
  lua_pushstring(L, "goldmaster");
  lua_pushstring(L, "retail");
  return 2;
}

int l_GetProcessorDescription(lua_State* L)
{
  // The description is read on the first call and kept. The plain bool guard is enough because
  // these functions run under the global game lock; without that lock two threads could fill
  // s_Info at once.
  static Corvel::CPUInfo s_Info;
  static bool s_bRead = false;
  if (!s_bRead) {
    Corvel::GetCPUNameFromRegistry(s_Info);
    s_bRead = true;
  }
  uint64_t uProcess = 0, uSystem = 0;
  // Counts the processors this process may run on, not those installed: an affinity mask of 0xF
  // gives 4. If the mask can't be read, the answer is 1. Unlike the description, this is asked
  // again on each call.
  int nCount = Corvel::OS::GetProcessAffinity(uProcess, uSystem) ? std::popcount(uProcess) : 1;
  lua_pushstring(L, s_Info.GetDescription().c_str());
  lua_pushinteger(L, nCount);
  return 2;
}

// GetStack([thread,] [level,] [flag]).
int l_GetStack(lua_State* L)
{
  lua_State* pTarget = L;
  int nFirst = 1;
  // A leading thread argument moves the other arguments up by one place and makes that thread's
  // stack the one traced; the text is still pushed on the caller's stack.
  if (lua_isthread(L, 1)) {
    pTarget = lua_tothread(L, 1);
    nFirst = 2;
  }
  int nLevel = lua_isnumber(L, nFirst) ? ArgInt(L, nFirst) : 1;
  if (nLevel < 1)
    nLevel = 1;
  // The flag is read from the place after the level, even when no level was given, so a script
  // that skips the level has to pass nil there.
  bool bFlag = lua_toboolean(L, nFirst + 1) != 0;
  std::string text = LuaBuildTraceback(pTarget, nLevel, bFlag);
  // Pushed with its length, so a zero byte inside the text does not cut it short.
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int l_OutputDebugString(lua_State* L)
{
  // luaL_checkstring raises a Lua error and does not return when the argument is neither a string
  // nor a number.
  Corvel::OS::DebugOutput(luaL_checkstring(L, 1));
  return 0;
}

// A script's own line is a plain console line: an error tag here would mark
// every normal line of a run as an error in the log.
int l_ConsolePrint(lua_State* L)
{
  ConsoleLog(luaL_checkstring(L, 1));
  return 0;
}

int l_InternalRange(lua_State* L)
{
  std::vector<std::string> addresses;
  bool bInside = false;
  if (Corvel::OS::GetLocalIPv4Addresses(addresses)) {
    // The prefix ends in a dot, so the third octet has to match in full and not just in its first
    // digits. strlen leaves the terminator out of the comparison, and an address shorter than the
    // prefix compares unequal. One matching address is enough.
    for (const std::string& address : addresses)
      bInside = bInside || address.compare(0, strlen(kInternalNetworkPrefix), kInternalNetworkPrefix) == 0;
  }
  lua_pushboolean(L, bInside);
  return 1;
}

int l_ExtractVideoModeEx(lua_State* L)
{
  Corvel::DateTime now;
  Corvel::GetLocalTime(now);
  // This draws from the generator behind AsyncRand, so a call here also moves that sequence on by
  // one number.
  uint32_t r = static_cast<uint32_t>(GetAsyncRandom().Next());
  // Random bits fill places 0-2 and 29-31. The low two bits of the month go to 3-4, the day to
  // 8-12, the hour to 15-19 and the minute to 23-28; the other places stay zero. The masks keep
  // the fields from overlapping. A month value of 6 leaves 2, which adds 16, and day 17 adds 4352.
  uint32_t uStamp = (r & 0xE0000007u) | (uint32_t(now.month & 3) << 3) | (uint32_t(now.day & 31) << 8) |
                    (uint32_t(now.hour & 31) << 15) | (uint32_t(now.minute & 63) << 23);
  int32_t nMajor = 1, nMinor = 5;
  if (auto pfn = GetLuaUtilLinks().pfnGetVersion)
    pfn(&nMajor, &nMinor);
  lua_pushinteger(L, static_cast<int32_t>(uStamp));
  // The major number sits above the low 16 bits: the defaults 1 and 5 give 65541.
  lua_pushinteger(L, static_cast<int32_t>((static_cast<uint32_t>(nMajor) << 16) + static_cast<uint32_t>(nMinor)));
  return 2;
}

int Draw(lua_State* L, Corvel::IRandomGenerator* pGen)
{
  int32_t n = ArgInt(L, 1);
  // Range is asked only with a generator present and a limit of at least 1. A missing argument
  // reads as 0 and so also gives 0, without drawing a number.
  lua_pushinteger(L, pGen && n >= 1 ? pGen->Range(0, n) : 0);
  return 1;
}

int l_AsyncRand(lua_State* L) { return Draw(L, &GetAsyncRandom()); }
// The pointer is loaded once, so the value Draw tests is the same one it uses, even if the entry
// changes meanwhile.
int l_SyncRand(lua_State* L) { return Draw(L, GetLuaUtilLinks().pSyncRandom.load()); }

int l_AsyncSetSeed(lua_State* L)
{
  // A missing or non-numeric argument seeds with 0, which makes the following numbers repeatable.
  GetAsyncRandom().Seed(static_cast<uint32_t>(ArgInt(L, 1)));
  return 0;
}

int l_SyncSetSeed(lua_State* L)
{
  if (Corvel::IRandomGenerator* pGen = GetLuaUtilLinks().pSyncRandom.load())
    pGen->Seed(static_cast<uint32_t>(ArgInt(L, 1)));
  return 0;
}

// The registration order.
const luaL_Reg s_UtilFunctions[] = {
  {"WcharToUtf8", &l_WcharToUtf8},
  {"UnicodeEscapeCharactersToUtf8", &l_UnicodeEscapeCharactersToUtf8},
  {"ConsolePrint", &l_ConsolePrint},
  {"OutputDebugString", &l_OutputDebugString},
  {"SyncRand", &l_SyncRand},
  {"AsyncRand", &l_AsyncRand},
  {"SyncSetSeed", &l_SyncSetSeed},
  {"AsyncSetSeed", &l_AsyncSetSeed},
  {"SuperFastHash", &l_SuperFastHash},
  {"IsDeveloper", &l_IsDeveloper},
  {"InternalRange", &l_InternalRange},
  {"abs", &l_abs},
  {"sqrt", &l_sqrt},
  {"sin", &l_sin},
  {"cos", &l_cos},
  {"sincos", &l_sincos},
  {"asin", &l_asin},
  {"acos", &l_acos},
  {"atan", &l_atan},
  {"AngleNormalize", &l_AngleNormalize},
  {"AngleBetweenVectors", &l_AngleBetweenVectors},
  {"TestRaySphere", &l_TestRaySphere},
  {"RayIntersectsSphere", &l_RayIntersectsSphere},
  {"SegmentIntersectsSphere", &l_SegmentIntersectsSphere},
  {"SphereTestSphere", &l_SphereTestSphere},
  {"RayIntersectsAABB", &l_RayIntersectsAABB},
  {"SegmentIntersectsAABB", &l_SegmentIntersectsAABB},
  {"AABBTestAABB", &l_AABBTestAABB},
  {"AABBTestSphere", &l_AABBTestSphere},
  {"HermiteSpline", &l_HermiteSpline},
  {"CatmullRomSpline", &l_CatmullRomSpline},
  {"CheckStartInSafeMode", &l_CheckStartInSafeMode},
  {"IsFlagSet", &l_IsFlagSet},
  {"SetFlag", &l_SetFlag},
  {"Min", &l_Min},
  {"Max", &l_Max},
  {"Clamp", &l_Clamp},
  {"GetRGB", &l_GetRGB},
  {"GetRGBA", &l_GetRGBA},
  {"SetR", &l_SetR},
  {"SetG", &l_SetG},
  {"SetB", &l_SetB},
  {"SetA", &l_SetA},
  {"RGB", &l_RGB},
  {"RGBA", &l_RGBA},
  {"InterpolateRGB", &l_InterpolateRGB},
  {"GetProcessorDescription", &l_GetProcessorDescription},
  {"GetBuildType", &l_GetBuildType},
  {"GetUserUpdateString", &l_GetUserUpdateString},
  {"ExtractVideoModeEx", &l_ExtractVideoModeEx},
  {"AuthenticateFile", &l_AuthenticateFile},
  {"GetLanguage", &l_GetLanguage},
  {"GetVoiceLanguage", &l_GetVoiceLanguage},
  {"GetLocale", &l_GetLocale},
  {"IsBracketed", &l_IsBracketed},
  {"IsEntangled", &l_IsEntangled},
  {"ContainsEntangleCharacter", &l_ContainsEntangleCharacter},
  {"Entangle", &l_Entangle},
  {"Disentangle", &l_Disentangle},
  {"Translate", &l_Translate},
  {"Translatef", &l_Translatef},
  {"GetFsStats", &l_GetFsStats},
  {"DumpFsLog", &l_DumpFsLog},
  {"SaveLoadOrder", &l_SaveLoadOrder},
  {"SaveAllocStats", &l_SaveAllocStats},
  {"ResetAllocStats", &l_ResetAllocStats},
  {"GetClock", &l_GetClock},
  {"IsThereInternetConnection", &l_IsThereInternetConnection},
  {"FileAgeOlderThanDays", &l_FileAgeOlderThanDays},
  {"ObfuscateData", &l_ObfuscateData},
  {"UnobfuscateData", &l_UnobfuscateData},
  {"Obfuscate", &l_Obfuscate},
  {"Unobfuscate", &l_Unobfuscate},
  {"GetTextureId", &l_GetTextureId},
  {"CreateSynthTex", &l_CreateSynthTex},
  {"DestroySynthTex", &l_DestroySynthTex},
  {"GetTextureSize", &l_GetTextureSize},
  {"GetTextureFormat", &l_GetTextureFormat},
  {"SaveTextureToFile", &l_SaveTextureToFile},
  {"LoadBlendImage", &l_LoadBlendImage},
  {"FreeBlendImage", &l_FreeBlendImage},
  {"BlendImages", &l_BlendImages},
  {"MeasureBlendImage", &l_MeasureBlendImage},
  {"WritePlayerProfile", &l_WritePlayerProfile},
  {"ReadPlayerProfile", &l_ReadPlayerProfile},
  {"CreateCustomTexture", &l_CreateCustomTexture},
  {"LoadCustomTexture", &l_LoadCustomTexture},
  {"GetCustomTextureStatus", &l_GetCustomTextureStatus},
  {"StringToLuaCode", &l_StringToLuaCode},
  {"TableStrlen", &l_TableStrlen},
  {"GetStack", &l_GetStack},
  {"Encode64", &l_Encode64},
  {"Decode64", &l_Decode64},
  {"Encode16", &l_Encode16},
  {"Decode16", &l_Decode16},
  {"WaitProcess", &l_WaitProcess},
  {"MD5File", &l_MD5File},
  {nullptr, nullptr},
};

} // namespace

LuaUtilLinks& GetLuaUtilLinks()
{
  // Built on the first call, so owners can fill entries during start-up whatever the order in
  // which static data is initialised.
  static LuaUtilLinks s_Links;
  return s_Links;
}

Corvel::IRandomGenerator& GetAsyncRandom()
{
  // The generator is created once and deliberately has no delete, so the reference stays valid
  // while other static objects are destroyed at exit.
  static Corvel::RandomGenMercenneTwister* s_pGen = [] {
    auto* pGen = new Corvel::RandomGenMercenneTwister();
    pGen->Seed(static_cast<uint32_t>(Corvel::GetTimeUnits(1000000)));
    return pGen;
  }();
  return *s_pGen;
}

void LuaUtilFail(lua_State* L, const char* pName, const char* pError)
{
  LuaReportFuncError(L, pName, pError);
}

int32_t ToWorld(float f)
{
  // A metre is 100 world units. The cast below drops the fraction, so the added 0.1 keeps a
  // product that lands just under a whole number from losing a unit: 149.99998 becomes about 150.1
  // and then 150.
  float v = f * 100.0f + 0.1f;
  // Only NaN differs from itself. It and values outside the int32 range must be caught first,
  // since casting them would be undefined behaviour.
  if (v != v)
    return 0;
  if (v >= 2147483648.0f)
    return INT32_MAX;
  if (v <= -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(v);
}

int RegisterUtilityLib(lua_State* L)
{
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  // With a null name luaL_register fills the table on top of the stack, here the globals, and
  // leaves it there. It stops at the null pair that ends the list, so that entry has to stay last.
  luaL_register(L, nullptr, s_UtilFunctions);
  return 1;
}

} // namespace Pelgin
