// The script object "Pelgin.Bink" over a UI movie.
#include "Vistra/ui/uiBinkObject.h"

#include <string>
#include <vector>

#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/ui/uiBinkWrapper.h"
#include "lua.hpp"

namespace Vistra {

namespace {

const char* const kMetatable = "Pelgin.Bink";

// The payload's wrapper; raises the argument error for anything else.
BinkWrapper* Check(lua_State* L)
{
  // The userdata counts only if its metatable is the very table registered under kMetatable. A
  // value without a metatable pushes nothing, so the two pops belong inside the branch.
  void* p = lua_touserdata(L, 1);
  bool bOk = false;
  if (p && lua_getmetatable(L, 1)) {
    lua_getfield(L, LUA_REGISTRYINDEX, kMetatable);
    bOk = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
  }
  // luaL_argerror does not return, so p is dereferenced only after the match. The stored pointer
  // itself may still be null, which is why the methods below test it.
  if (!bOk)
    luaL_argerror(L, 1, "'bink' expected");
  return *static_cast<BinkWrapper**>(p);
}

// Prints the reader's type error on the console through the script's print.
void PrintError(lua_State* L, const char* pText)
{
  lua_getglobal(L, "print");
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, pText);
    // The call is protected, so an error inside the script's print does not break off the method
    // that is reporting.
    lua_pcall(L, 1, 0, 0);
  } else {
    lua_pop(L, 1);
  }
}

// Numbers only: a numeric string is a type error here.
const char* ReadNumber(lua_State* L, int i, int32_t& n)
{
  // lua_type is used because lua_isnumber would also accept a string such as "12". On an error n
  // keeps the caller's value; null means success.
  if (lua_type(L, i) != LUA_TNUMBER)
    return Pelgin::LuaTypeError(i, L, "number");
  n = int32_t(lua_tointeger(L, i));
  return nullptr;
}

int l_Close(lua_State* L)
{
  if (BinkWrapper* p = Check(L))
    p->RequestClose();
  return 0;
}

int l_gc(lua_State* L)
{
  // Collection may come at any moment on the script thread, so the wrapper is only told that the
  // script has let go; nothing is deleted here.
  if (BinkWrapper* p = Check(L))
    p->ReleaseFromScript();
  return 0;
}

int l_Measure(lua_State* L)
{
  BinkWrapper* p = Check(L);
  return Pelgin::LuaReturnPoint(L, p ? p->Measure() : Corvel::Point(0, 0));
}

int l_GetFrameCount(lua_State* L)
{
  BinkWrapper* p = Check(L);
  lua_pushnumber(L, p ? p->GetFrameCount() : 0);
  return 1;
}

int l_GetFrame(lua_State* L)
{
  BinkWrapper* p = Check(L);
  // Without a movie the answer is -1, which no frame number can be confused with, while the count
  // above falls back to 0.
  lua_pushnumber(L, p ? p->GetFrame() : -1);
  return 1;
}

int l_GetFrameRate(lua_State* L)
{
  BinkWrapper* p = Check(L);
  // The rate is returned as two numbers, a numerator and a divisor; the divisor starts at 1 so
  // that a script can divide even when there is no wrapper.
  uint32_t uNum = 0, uDiv = 1;
  if (p)
    p->GetFrameRate(uNum, uDiv);
  lua_pushnumber(L, uNum);
  lua_pushnumber(L, uDiv);
  return 2;
}

int l_Draw(lua_State* L)
{
  BinkWrapper* p = Check(L);
  const Corvel::Box* pBox = nullptr;
  // The reader's own text is dropped in favour of a uniform type error. The script carries on
  // after the message, and nothing is queued.
  if (const char* pError = Pelgin::LuaGetBoxPtr(L, 2, &pBox)) {
    PrintError(L, Pelgin::LuaTypeError(2, L, "box"));
    (void)pError;
    return 0;
  }
  // Going through int64_t keeps all 32 bits: 4294967295 stays 0xFFFFFFFF, and -1 wraps to the same
  // value. A direct cast of a negative double to an unsigned type is undefined.
  uint32_t uColor = lua_isnoneornil(L, 3) ? 0xFFFFFFFFu : uint32_t(int64_t(lua_tonumber(L, 3)));
  uint8_t nMode = uint8_t(lua_isnoneornil(L, 4) ? 0 : int64_t(lua_tonumber(L, 4)));
  if (p)
    UIL::AddMovieFrame(*pBox, p, uColor, nMode);
  return 0;
}

int l_Pause(lua_State* L)
{
  BinkWrapper* p = Check(L);
  // Only an explicit false resumes; a missing argument or any other type pauses.
  bool bPause = lua_type(L, 2) != LUA_TBOOLEAN || lua_toboolean(L, 2);
  if (p)
    p->Pause(bPause);
  return 0;
}

int l_SetLooping(lua_State* L)
{
  BinkWrapper* p = Check(L);
  // The reverse default of Pause: anything but a literal true switches looping off.
  if (p)
    p->SetLooping(lua_type(L, 2) == LUA_TBOOLEAN && lua_toboolean(L, 2));
  return 0;
}

int l_GetLoopPoints(lua_State* L)
{
  BinkWrapper* p = Check(L);
  int32_t nStart = 0, nEnd = 0;
  if (p)
    p->GetLoopPoints(nStart, nEnd);
  lua_pushnumber(L, nStart);
  lua_pushnumber(L, nEnd);
  return 2;
}

int l_SetLoopPoints(lua_State* L)
{
  BinkWrapper* p = Check(L);
  int32_t nStart = 0, nEnd = 0;
  // Both points are read before either is applied, so a bad second argument leaves the old pair in
  // force. Only the first error is printed.
  const char* pError = ReadNumber(L, 2, nStart);
  if (!pError)
    pError = ReadNumber(L, 3, nEnd);
  if (pError)
    PrintError(L, pError);
  else if (p)
    p->SetLoopPoints(nStart, nEnd);
  return 0;
}

int l_GetVolume(lua_State* L)
{
  BinkWrapper* p = Check(L);
  lua_pushnumber(L, p ? p->GetVolume() : 0);
  return 1;
}

int l_SetVolume(lua_State* L)
{
  BinkWrapper* p = Check(L);
  int32_t nVolume = 0;
  if (const char* pError = ReadNumber(L, 2, nVolume))
    PrintError(L, pError);
  else if (p)
    p->SetVolume(nVolume);
  return 0;
}

const luaL_Reg kMethods[] = {
    {"__gc", l_gc},         {"Close", l_Close},
    {"Measure", l_Measure}, {"GetFrameCount", l_GetFrameCount},
    {"GetFrame", l_GetFrame}, {"GetFrameRate", l_GetFrameRate},
    {"Draw", l_Draw},       {"Pause", l_Pause},
    {"SetLooping", l_SetLooping}, {"GetLoopPoints", l_GetLoopPoints},
    {"SetLoopPoints", l_SetLoopPoints}, {"GetVolume", l_GetVolume},
    {"SetVolume", l_SetVolume}, {nullptr, nullptr}};

} // namespace

void RegisterBinkMetatable(lua_State* L)
{
  luaL_newmetatable(L, kMetatable);
  // The metatable serves as its own __index, so method lookups on the userdata land in the table
  // that luaL_register fills next. The null name makes it fill the table on top of the stack.
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, kMethods);
  lua_pop(L, 1);
}

int PushBinkFromScript(lua_State* L)
{
  if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
    Pelgin::LuaReportError(L, 1, "missing argument #1 in function OpenBink");
    return 0;
  }
  std::string name = lua_tostring(L, 1);
  std::vector<uint32_t> tracks;
  // An argument that is not a number becomes track 0 and keeps its place: (name, 3, "x") gives the
  // tracks 3 and 0. Numeric strings count as numbers here.
  for (int i = 2; i <= lua_gettop(L); ++i)
    tracks.push_back(lua_isnumber(L, i) ? uint32_t(int64_t(lua_tonumber(L, i))) : 0u);
  auto** ppPayload = static_cast<BinkWrapper**>(lua_newuserdata(L, sizeof(BinkWrapper*)));
  *ppPayload = BinkWrapper::Create();
  luaL_getmetatable(L, kMetatable);
  // The metatable goes on before Open, so the wrapper is given back through __gc even when opening
  // fails and the userdata is dropped.
  lua_setmetatable(L, -2);
  if (!tracks.empty())
    (*ppPayload)->SetSoundTracks(tracks);
  if (!(*ppPayload)->Open(name.c_str())) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  return 1;
}

} // namespace Vistra
