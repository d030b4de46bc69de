// The camera functions' argument readers.
#include "Vistra/camera/camLua.h"

#include "lua.hpp"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"

namespace Pelgin {

namespace {

// Reads the camera functions' arguments from the Lua stack. Each reader first sets the view index
// to -1, then uses the argument count to choose which types to read, and converts a trailing view
// number if there was one. Report turns a failed read into a script error message and a false
// result. Optional times and flags that were not passed are left untouched, so callers must
// initialise them.
bool Report(const LuaArgsResult& result)
{
  if (!result.pError)
    return true;
  LuaReportError(result.L, 1, result.pError);
  return false;
}

void TakeView(int32_t nRead, int32_t& nView)
{
  // View 1 becomes index 0, and an explicit 0 becomes -1, the same as an omitted view.
  nView = ViewIndexFromScript(nRead);
}

} // namespace

bool LuaCameraReadViewArg(lua_State* L, int32_t& nView)
{
  nView = -1;
  // The count includes an explicit nil, so only a call with no arguments at all skips the read.
  if (lua_gettop(L) == 0)
    return true;
  int32_t n = 0;
  if (!Report(LuaReadArgs<int32_t>(L, &n)))
    return false;
  TakeView(n, nView);
  return true;
}

bool LuaCameraReadIntArg(lua_State* L, int32_t& n, int32_t& nView)
{
  nView = -1;
  // Any count other than 1, zero included, takes the two-value read below.
  if (lua_gettop(L) == 1)
    return Report(LuaReadArgs<int32_t>(L, &n));
  int32_t v = 0;
  if (!Report(LuaReadArgs<int32_t, int32_t>(L, &n, &v)))
    return false;
  TakeView(v, nView);
  return true;
}

bool LuaCameraReadBoxArg(lua_State* L, const Corvel::Box*& pBox, int32_t& nView)
{
  nView = -1;
  if (lua_gettop(L) == 1)
    return Report(LuaReadArgs<const Corvel::Box*>(L, &pBox));
  int32_t v = 0;
  if (!Report(LuaReadArgs<const Corvel::Box*, int32_t>(L, &pBox, &v)))
    return false;
  TakeView(v, nView);
  return true;
}

bool LuaCameraReadPointArg(lua_State* L, Corvel::Point& pt, int32_t& nTime, int32_t& nView)
{
  nView = -1;
  switch (lua_gettop(L)) {
  // With one argument nTime keeps the caller's value, which is 0 in the point setters of camera3p.
  case 1: return Report(LuaReadArgs<Corvel::Point>(L, &pt));
  case 2: return Report(LuaReadArgs<Corvel::Point, int32_t>(L, &pt, &nTime));
  // Takes zero arguments as well as three or more, so the full signature is what such a call is
  // checked against.
  default: {
    int32_t v = 0;
    if (!Report(LuaReadArgs<Corvel::Point, int32_t, int32_t>(L, &pt, &nTime, &v)))
      return false;
    TakeView(v, nView);
    return true;
  }
  }
}

bool LuaCameraReadIntArgs(lua_State* L, int32_t& n, int32_t& nTime, int32_t& nView)
{
  nView = -1;
  switch (lua_gettop(L)) {
  case 1: return Report(LuaReadArgs<int32_t>(L, &n));
  case 2: return Report(LuaReadArgs<int32_t, int32_t>(L, &n, &nTime));
  default: {
    int32_t v = 0;
    if (!Report(LuaReadArgs<int32_t, int32_t, int32_t>(L, &n, &nTime, &v)))
      return false;
    TakeView(v, nView);
    return true;
  }
  }
}

bool LuaCameraReadObjectArg(lua_State* L, uint32_t& uHandle, int32_t& nView)
{
  nView = -1;
  GameObject* pObject = nullptr;
  int32_t v = 0;
  bool bRead = lua_gettop(L) == 1 ? Report(LuaReadArgs<GameObject*>(L, &pObject))
                                  : Report(LuaReadArgs<GameObject*, int32_t>(L, &pObject, &v));
  if (!bRead)
    return false;
  if (lua_gettop(L) != 1)
    TakeView(v, nView);
  // A null object is not a failed read: it yields handle 0 and true, and the caller decides what
  // that means.
  uHandle = pObject ? pObject->m_handle : 0;
  return true;
}

bool LuaCameraReadBoolArg(lua_State* L, bool& b, int32_t& nView)
{
  nView = -1;
  if (lua_gettop(L) == 1)
    return Report(LuaReadArgs<bool>(L, &b));
  int32_t v = 0;
  if (!Report(LuaReadArgs<bool, int32_t>(L, &b, &v)))
    return false;
  TakeView(v, nView);
  return true;
}

bool LuaCameraReadPitchArgs(lua_State* L, int32_t& nPitch, bool& bNow, int32_t& nView)
{
  nView = -1;
  switch (lua_gettop(L)) {
  case 1: return Report(LuaReadArgs<int32_t>(L, &nPitch));
  case 2: return Report(LuaReadArgs<int32_t, bool>(L, &nPitch, &bNow));
  default: {
    int32_t v = 0;
    if (!Report(LuaReadArgs<int32_t, bool, int32_t>(L, &nPitch, &bNow, &v)))
      return false;
    TakeView(v, nView);
    return true;
  }
  }
}

// Matches LuaCameraReadPitchArgs except for the bool in front; OverrideDefaultPitch chooses
// between the two by the type of its first argument.
bool LuaCameraReadPitchBoolArgs(lua_State* L, bool& b, bool& bNow, int32_t& nView)
{
  nView = -1;
  switch (lua_gettop(L)) {
  case 1: return Report(LuaReadArgs<bool>(L, &b));
  case 2: return Report(LuaReadArgs<bool, bool>(L, &b, &bNow));
  default: {
    int32_t v = 0;
    if (!Report(LuaReadArgs<bool, bool, int32_t>(L, &b, &bNow, &v)))
      return false;
    TakeView(v, nView);
    return true;
  }
  }
}

} // namespace Pelgin
