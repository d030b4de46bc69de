// The inert platform functions and the "xlast" constants: catalogues of names
// with their fixed answers, registered as globals.
#include "Pelgin/online/luaInertPlatform.h"

#include "lua.hpp"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

using R = InertResult;

// Gives scripts global functions that do no platform work and answer with fixed results. A
// catalogue row pairs a global name with an InertResult, FunctionOf turns that into one of a few
// shared C functions, and RegisterFunctions stores it in the Lua state. The Get functions expose
// the same tables that the Register functions walk, so a new row shows up in both. The tables are
// constant and no state is kept between calls.
const InertFunction s_Player[] = {
    {"ResetActiveXPlayers", R::Nothing}, {"XPlayerSetActive", R::Nothing},
    {"XPlayerGetActive", R::Zero}, {"XPlayerIsActive", R::True},
    {"_XPlayerSetSigninState", R::Nothing}, {"XPlayerIsSigned", R::True},
    {"XPlayerHasLive", R::True}, {"XPlayerHasStorage", R::True},
    {"XPlayerHasMultiplayer", R::True}, {"XPlayerMultiplayerIsForbidden", R::False},
    {"XPlayerPlayWithoutStorage", R::False}, {"XPlayerSetPlayWithoutStorage", R::Nothing},
    {"XPlayerDebugDeviceName", R::DeviceName}, {"XPlayerGetXuid", R::Nothing},
    {"XPlayerGetGamertag", R::Nothing}, {"XPlayerContentMount", R::NoError},
    {"XPlayerContentUnmount", R::Nothing}, {"XPlayerIsContentMounted", R::True},
    {"XPlayerIsContentUnmounted", R::True}, {"XPlayerContentDelete", R::NoError},
    {"XPlayerIsContentDeleted", R::TrueNoError}, {"XPlayerIsOwnContent", R::True},
    {"XPlayerSetOwnContent", R::Nothing}, {"XPlayerStartEnumSavegames", R::Nothing},
    {"XPlayerGetEnumSavegames", R::Nothing}, {"XPlayerGetAchievements", R::False},
    {"XPlayerQueryAchievements", R::Nothing}, {"XPlayerUnlockAchievement", R::Nothing},
    {"XPlayerIsAchievementUnlockFinished", R::True}, {"XPlayerGetUnlockAchievementsError", R::NoError},
    {"XPlayerSetPresence", R::Nothing}, {"XPlayerSetContext", R::Nothing},
    {"XPlayerSetProperty32", R::Nothing}, {"XPlayerSetProperty64", R::Nothing},
    {"XPlayerShowInviteUI", R::Nothing}, {"XPlayerShowFriendsUI", R::Nothing},
    {"XPlayerShowPartyUI", R::Nothing}, {"XPlayerShowCommunitySessionsUI", R::Nothing},
    {"XPlayerShowGamerCard", R::Nothing}, {"XPlayerReadProfileSettings", R::Nothing},
    {"XPlayerGetYAxisInvert", R::Nothing}, {"XPlayerGetCountry", R::Nothing},
    {"XPlayerQueryFriends", R::Nothing}, {"XPlayerGetFriends", R::Nothing},
    {"XPlayerShowMarketplace", R::Nothing}, {"XPlayerHasMarketplace", R::Nothing},
    {"XPlayerStartEnumMarketplaceOffers", R::Nothing}, {"XPlayerGetMarketplaceOffers", R::Nothing},
    {"XPlayerEnableMarketplaceImageDownload", R::Nothing}, {"XPlayerQueryLeaderboardPage", R::Nothing},
    {"XPlayerGetLeaderboardPage", R::Nothing}, {"XPlayerStartTmsDownload", R::Nothing},
    {"XPlayerCancelTmsDownload", R::Nothing}, {"XPlayerTmsDownloadState", R::Nothing},
    {"XPlayerMountTmsFile", R::Nothing}, {"XPlayerUnmountTmsFile", R::Nothing},
    {"XPlayerGetTmsFile", R::Nothing},
};

// XSessionState says "Deleted" and XSessionGetError gives the no-error code, so a polling script
// sees a session that is gone, not one that failed. The remaining rows return no value.
const InertFunction s_Session[] = {
    {"XSessionNew", R::Nothing}, {"XSessionCreateHost", R::Nothing},
    {"XSessionCreateInvite", R::Nothing}, {"XSessionCreateFromSearch", R::Nothing},
    {"XSessionState", R::SessionDeleted}, {"XSessionGetError", R::NoError},
    {"XSessionRemoteIp", R::Nothing}, {"XSessionStart", R::Nothing},
    {"XSessionEnd", R::Nothing}, {"XSessionHasPresence", R::Nothing},
    {"XSessionAddRemotePlayerInfo", R::Nothing}, {"XSessionJoinLocal", R::Nothing},
    {"XSessionJoinRemote", R::Nothing}, {"XSessionRemoteState", R::Nothing},
    {"XSessionLeaveLocal", R::Nothing}, {"XSessionLeaveRemote", R::Nothing},
    {"XSessionModify", R::Nothing}, {"XSessionGetNumRemotePlayers", R::Nothing},
    {"XSessionSetCustomGameData", R::Nothing}, {"XSessionSubmitStats", R::Nothing},
    {"_PrintSessions", R::Nothing},
};

// Here even XSearchNumResults returns no value: after n = XSearchNumResults() a script holds nil,
// not 0, and arithmetic on it raises a Lua error.
const InertFunction s_Search[] = {
    {"XSearchNew", R::Nothing}, {"XSearchState", R::Nothing}, {"XSearchSetContext", R::Nothing},
    {"XSearchSetProperty", R::Nothing}, {"XSearchStart", R::Nothing}, {"XSearchNumResults", R::Nothing},
    {"XSearchGetResults", R::Nothing}, {"XSearchDelete", R::Nothing}, {"XSearchShowGamercard", R::Nothing},
};

// Xbox360IsUIOpen answers false, so a script waiting for a dialog to close goes on at once.
// Xbox360IsTextInputComplete returns no value, which a Lua condition also takes as false.
const InertFunction s_Console[] = {
    {"Xbox360ShowSignInUI", R::Nothing}, {"Xbox360IsUIOpen", R::False},
    {"Xbox360ShowSaveDeviceUI", R::SaveDeviceUI}, {"Xbox360RequestTextInput", R::Nothing},
    {"Xbox360IsTextInputComplete", R::Nothing}, {"Xbox360ClearLiveError", R::Nothing},
    {"Xbox360LastLiveError", R::Nothing}, {"Xbox360GetCurrentDialog", R::Nothing},
    {"Xbox360SetCurrentDialog", R::Nothing}, {"XEnumContentPackages", R::Nothing},
    {"XGetContentPackages", R::Nothing}, {"XMountContentPackage", R::Nothing},
    {"XPartyNumUsers", R::Zero}, {"Xbox360RestartTitle", R::Nothing},
    {"XContentCalculateSize", R::Nothing}, {"Xbox360OverrideBackgroundMusic", R::Nothing},
    {"Xbox360RestoreBackgroundMusic", R::Nothing},
};

// These give a real false, not an absent value, so a script's comparison with false holds as well
// as a plain condition.
const InertFunction s_Distribution[] = {
    {"IsSteamAvailable", R::False},
    {"IsSteamLoggedIn", R::False},
};

// The first four rows return no value and the rest false. OnLiveGetAchList therefore yields false
// and not an empty table, and a script must test the result before walking it.
const InertFunction s_Streaming[] = {
    {"OnLiveSaveGameStarted", R::Nothing}, {"OnLiveSaveGameEnded", R::Nothing},
    {"OnLiveLog", R::Nothing}, {"OnLiveError", R::Nothing},
    {"OnLiveIsUserBound", R::False}, {"OnLiveReadyToBind", R::False},
    {"OnLiveFrameRendered", R::False}, {"OnLiveGetUserData", R::False},
    {"OnLiveGetContent", R::False}, {"OnLiveSetAch", R::False},
    {"OnLiveGetAch", R::False}, {"OnLiveGetAchList", R::False},
    {"OnLiveGetAchPoints", R::False}, {"OnLiveSetPrivate", R::False},
    {"OnLiveRequestTextInput", R::False},
};

// The map-name fields name the demo's eighteen maps.
const XlastConstant s_Xlast[] = {
    {"Context_AVATAR_INFORMATION", 1},
    {"Context_GAME_MODE", 32779},
    {"Context_GAME_TYPE", 32778},
    {"Context_MAP_NAME", 0},
    {"Context_AVATAR_INFORMATION_Calming protesters", 8},
    {"Context_AVATAR_INFORMATION_Elections", 4},
    {"Context_AVATAR_INFORMATION_Fighting an Uprising", 2},
    {"Context_AVATAR_INFORMATION_Giving medals", 10},
    {"Context_AVATAR_INFORMATION_Holding a speech", 7},
    {"Context_AVATAR_INFORMATION_Idle", 13},
    {"Context_AVATAR_INFORMATION_Just assumed office", 11},
    {"Context_AVATAR_INFORMATION_Last years in power", 12},
    {"Context_AVATAR_INFORMATION_On diplomatic mission", 9},
    {"Context_AVATAR_INFORMATION_Online Challenge", 14},
    {"Context_AVATAR_INFORMATION_Ruling", 0},
    {"Context_AVATAR_INFORMATION_Rushing construction", 5},
    {"Context_AVATAR_INFORMATION_Stopping the rebels", 3},
    {"Context_AVATAR_INFORMATION_Suppressing a Coup", 1},
    {"Context_AVATAR_INFORMATION_Visiting a building", 6},
    {"Context_AVATAR_INFORMATION_default", 0},
    {"Context_GAME_MODE_Campaign", 0},
    {"Context_GAME_MODE_Challenge", 1},
    {"Context_GAME_MODE_Sandbox", 2},
    {"Context_GAME_MODE_default", 0},
    {"Context_GAME_TYPE_RANKED", 0},
    {"Context_GAME_TYPE_STANDARD", 1},
    {"Context_GAME_TYPE_default", 0},
    {"Context_MAP_NAME_Desert", 0},
    {"Context_MAP_NAME_Harbour", 1},
    {"Context_MAP_NAME_Valley", 2},
    {"Context_MAP_NAME_Plateau", 3},
    {"Context_MAP_NAME_Lagoon", 4},
    {"Context_MAP_NAME_Canyon", 5},
    {"Context_MAP_NAME_Delta", 6},
    {"Context_MAP_NAME_Highlands", 7},
    {"Context_MAP_NAME_Savanna", 8},
    {"Context_MAP_NAME_Archipelago", 9},
    {"Context_MAP_NAME_Coast", 10},
    {"Context_MAP_NAME_Mesa", 11},
    {"Context_MAP_NAME_Marsh", 12},
    {"Context_MAP_NAME_Ridge", 13},
    {"Context_MAP_NAME_Oasis", 14},
    {"Context_MAP_NAME_Peninsula", 15},
    {"Context_MAP_NAME_Riverside", 16},
    {"Context_MAP_NAME_Volcano", 17},
    {"Context_MAP_NAME_default", 0},
    {"Presence_Idle", 0},
    {"Presence_Playing", 1},
    {"Property_ChallengeName", 0x10000005},
    {"Property_ScoreCampaign", 0x20000002},
    {"Property_ScoreChallenge", 0x20000003},
    {"Query_Friends", -1},
};

// A C function's return value tells Lua how many results it left on the stack. With 0 an
// assignment receives nil, but a call such as tostring(f()) gets no argument at all and raises an
// error.
int l_Nothing(lua_State*)
{
  return 0;
}

int l_True(lua_State* L)
{
  // The push helper's result is passed on as the number of Lua results, so it has to equal the
  // count of values pushed.
  return LuaPushBool(L, 1);
}

int l_False(lua_State* L)
{
  return LuaPushBool(L, 0);
}

int l_Zero(lua_State* L)
{
  // Lua treats 0 as true in a condition, so scripts have to compare this answer with a number.
  return LuaPushInt(L, 0);
}

int l_NoError(lua_State* L)
{
  // A null error stands for success; asking ErrorToLuaCode keeps the answer in step with the codes
  // other script functions return.
  return LuaPushInt(L, ErrorToLuaCode(nullptr));
}

int l_TrueNoError(lua_State* L)
{
  // Pushed first, the boolean becomes the first result and the code the second, as in ok, err =
  // XPlayerIsContentDeleted().
  LuaPushBool(L, 1);
  // The 1 counts the boolean already on the stack, giving 2 in all. Lua takes results from the
  // top, so a count of 1 would hand back the code alone.
  return 1 + LuaPushInt(L, ErrorToLuaCode(nullptr));
}

int l_DeviceName(lua_State* L)
{
  lua_pushstring(L, "pc HDD");
  return 1;
}

int l_SessionDeleted(lua_State* L)
{
  lua_pushstring(L, "Deleted");
  return 1;
}

int l_Xbox360ShowSaveDeviceUI(lua_State* L)
{
  int32_t nUser = 0, nBytes = 0;
  bool bForce = false;
  // The arguments are read just to check them; their values go unused. A bad argument is reported
  // under this function's name and yields one nil, while a good call yields no value.
  LuaArgsResult r = LuaReadArgs<int32_t, int32_t, bool>(L, &nUser, &nBytes, &bForce);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_Xbox360ShowSaveDeviceUI", r.pError);
    return LuaPushNil(L);
  }
  return 0;
}

lua_CFunction FunctionOf(InertResult eResult)
{
  // Without a default label, a compiler that checks enum switches can point out an InertResult
  // that has no case. The return below the switch covers a value outside the enumerators.
  switch (eResult) {
  case R::Nothing: return &l_Nothing;
  case R::True: return &l_True;
  case R::False: return &l_False;
  case R::Zero: return &l_Zero;
  case R::NoError: return &l_NoError;
  case R::TrueNoError: return &l_TrueNoError;
  case R::DeviceName: return &l_DeviceName;
  case R::SessionDeleted: return &l_SessionDeleted;
  case R::SaveDeviceUI: return &l_Xbox360ShowSaveDeviceUI;
  }
  return &l_Nothing;
}

// Names are not checked for duplicates: a later row or table with the same name replaces the
// earlier global.
void RegisterFunctions(lua_State* L, std::span<const InertFunction> functions)
{
  for (const InertFunction& f : functions) {
    // The function carries no upvalue, so rows with the same answer share one C function, which
    // cannot tell under which name it was called.
    lua_pushcfunction(L, FunctionOf(f.eResult));
    // Setting the global pops the function, so each turn leaves the stack as it was. Otherwise the
    // player table alone would outgrow the 20 free slots Lua guarantees a C function.
    lua_setglobal(L, f.pName);
  }
}

} // namespace

// This span and those below view static arrays, so they stay valid for the whole run and callers
// own nothing.
std::span<const InertFunction> GetInertPlayerFunctions() { return s_Player; }
std::span<const InertFunction> GetInertSessionFunctions() { return s_Session; }
std::span<const InertFunction> GetInertSearchFunctions() { return s_Search; }
std::span<const InertFunction> GetInertConsoleFunctions() { return s_Console; }
std::span<const InertFunction> GetInertDistributionFunctions() { return s_Distribution; }
std::span<const InertFunction> GetInertStreamingFunctions() { return s_Streaming; }
std::span<const XlastConstant> GetXlastConstants() { return s_Xlast; }

void RegisterConsolePlatformLua(lua_State* L)
{
  RegisterFunctions(L, s_Player);
  RegisterFunctions(L, s_Session);
  RegisterFunctions(L, s_Search);
  // The constants go into the table "xlast", not among the globals. Names with spaces need the
  // bracket form, as in xlast["Context_GAME_MODE_default"] without them or
  // xlast["Context_AVATAR_INFORMATION_Holding a speech"] with them. Values repeat, with Campaign
  // and default both 0 for the game mode, so a value cannot be turned back into one name.
  for (const XlastConstant& c : s_Xlast)
    LuaSetConst(L, "xlast", c.pName, c.nValue);
  RegisterFunctions(L, s_Console);
}

void RegisterDistributionClientLua(lua_State* L)
{
  // The console step does not cover these names; unless this step or another definition supplies
  // them, calling IsSteamAvailable raises a Lua error on a nil value.
  RegisterFunctions(L, s_Distribution);
}

void RegisterStreamingServiceLua(lua_State* L)
{
  // Globals of the same names are overwritten, so the order of this step and any script
  // definitions decides which one stays.
  RegisterFunctions(L, s_Streaming);
}

} // namespace Pelgin
