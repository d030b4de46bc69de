// The select module: sockets gathered from the argument tables through their
// "getfd" and "dirty" methods, as LuaSocket does, then one poll over all of
// them, so neither the count nor the descriptor values meet a 1024 ceiling.
#include "third_party/luasocket/luaSelect.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "lua.hpp"
#include "Corvel/os/osPoll.h"

namespace Pelgin {

namespace {

using Corvel::OS::PollEntry;

SocketList s_ReadList, s_WriteList;

// One wait's descriptors: up to a full set to read, then a full set to write.
// The wait runs on the script thread only, so one static array serves.
PollEntry s_aEntries[2 * kSocketSetSize];
bool s_bWaiting = false;

// Clears the busy mark however the wait ends (script errors unwind).
struct WaitGuard
{
  WaitGuard() { s_bWaiting = true; }
  ~WaitGuard() { s_bWaiting = false; }
};

// The value on the stack top's descriptor through its "getfd" method; -1 for
// a value without one. The stack is left as it was.
int32_t GetFd(lua_State* L)
{
  int nType = lua_type(L, -1);
  if (nType != LUA_TTABLE && nType != LUA_TUSERDATA)
    return -1;
  int32_t nFd = -1;
  lua_getfield(L, -1, "getfd");
  if (!lua_isnil(L, -1)) {
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    if (lua_isnumber(L, -1) && lua_tointeger(L, -1) >= 0)
      nFd = int32_t(lua_tointeger(L, -1));
  }
  lua_pop(L, 1);
  return nFd;
}

// True when the socket on the stack top holds buffered data already.
bool IsDirty(lua_State* L)
{
  lua_getfield(L, -1, "dirty");
  bool bDirty = false;
  if (!lua_isnil(L, -1)) {
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    bDirty = lua_toboolean(L, -1) != 0;
  }
  lua_pop(L, 1);
  return bDirty;
}

void Append(lua_State* L, int nTable)
{
  lua_rawseti(L, nTable, int(lua_objlen(L, nTable)) + 1);
}

struct SetArgs
{
  int nTable;     // the argument table (or nil)
  int nIndex;     // descriptor -> socket, for the results
  int16_t nEvents;
  PollEntry* pEntries;
  int32_t nCount = 0;
};

// Gathers the sockets of one argument table; each descriptor once, at most a
// full set. With nDirty, sockets holding buffered data go straight to that
// result table and are not waited on. Returns the count of those.
int CollectSet(lua_State* L, SetArgs& set, int nDirty)
{
  if (lua_isnil(L, set.nTable))
    return 0;
  luaL_checktype(L, set.nTable, LUA_TTABLE);
  int nDirtyCount = 0;
  for (int i = 1;; ++i) {
    lua_pushinteger(L, i);
    lua_gettable(L, set.nTable);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      return nDirtyCount;
    }
    int32_t nFd = GetFd(L);
    lua_rawgeti(L, set.nIndex, nFd);
    bool bKnown = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (nFd >= 0 && !bKnown && set.nCount < kSocketSetSize) {
      lua_pushvalue(L, -1);
      lua_rawseti(L, set.nIndex, nFd);
      bool bDirty = nDirty && IsDirty(L);
      set.pEntries[set.nCount++] = PollEntry{bDirty ? -1 : nFd, set.nEvents, 0};
      if (bDirty) {
        lua_pushvalue(L, -1);
        Append(L, nDirty);
        ++nDirtyCount;
      }
    }
    lua_pop(L, 1);
  }
}

// Appends the sockets of the ready entries to the result table; false when
// an entry's descriptor was not open.
bool ReturnReady(lua_State* L, const SetArgs& set, int nResult, int16_t nReadyMask)
{
  for (int32_t i = 0; i < set.nCount; ++i) {
    const PollEntry& e = set.pEntries[i];
    if (e.nReady & Corvel::OS::PollInvalid)
      return false;
    if (!(e.nReady & nReadyMask))
      continue;
    lua_rawgeti(L, set.nIndex, e.nFd);
    Append(L, nResult);
  }
  return true;
}

// Each socket of the array also becomes a key with its position as value.
void MakeAssociative(lua_State* L, int nTable)
{
  int nCount = int(lua_objlen(L, nTable));
  for (int i = 1; i <= nCount; ++i) {
    lua_rawgeti(L, nTable, i);
    lua_pushinteger(L, i);
    lua_rawset(L, nTable);
  }
}

int32_t SecondsToMs(double fSeconds)
{
  if (std::isnan(fSeconds) || fSeconds < 0)
    return -1;
  double fMs = std::ceil(fSeconds * 1000.0);
  return fMs >= double(INT_MAX) ? INT_MAX : int32_t(fMs);
}

// The shared body of select and select_ms: results rtab, wtab[, message].
int Select(lua_State* L, int32_t nTimeoutMs, bool bAssociative)
{
  if (s_bWaiting)
    return luaL_error(L, "select: called again from a socket's method");
  WaitGuard guard;
  lua_settop(L, 3);
  lua_newtable(L);
  lua_newtable(L);
  lua_newtable(L);  // 4, 5: descriptor -> socket of each set; 6: readable
  lua_newtable(L);  // 7: writable
  SetArgs readSet{1, 4, Corvel::OS::PollIn, s_aEntries};
  SetArgs writeSet{2, 5, Corvel::OS::PollOut, s_aEntries + kSocketSetSize};
  int nDirty = CollectSet(L, readSet, 6);
  CollectSet(L, writeSet, 0);
  // The write entries move down behind the read entries: one poll takes both.
  for (int32_t i = 0; i < writeSet.nCount; ++i)
    s_aEntries[readSet.nCount + i] = writeSet.pEntries[i];
  writeSet.pEntries = s_aEntries + readSet.nCount;
  int nReady = Corvel::OS::Poll(s_aEntries, size_t(readSet.nCount + writeSet.nCount), nDirty ? 0 : nTimeoutMs);
  const int16_t nDone = Corvel::OS::PollError | Corvel::OS::PollHangUp;
  bool bOk = nReady >= 0 && ReturnReady(L, readSet, 6, Corvel::OS::PollIn | nDone) &&
             ReturnReady(L, writeSet, 7, Corvel::OS::PollOut | nDone);
  if (bAssociative) {
    MakeAssociative(L, 6);
    MakeAssociative(L, 7);
  }
  if (!bOk || (nReady == 0 && nDirty == 0)) {
    lua_pushstring(L, bOk ? "timeout" : "error");
    return 3;
  }
  return 2;
}

int l_select(lua_State* L)
{
  int32_t nTimeoutMs = -1;
  int nType = lua_type(L, 3);
  if (nType == LUA_TSTRING || nType == LUA_TNUMBER)
    nTimeoutMs = SecondsToMs(strtod(lua_tostring(L, 3), nullptr));
  return Select(L, nTimeoutMs, true);
}

int l_select_ms(lua_State* L)
{
  int32_t nTimeoutMs = -1;
  if (lua_isnumber(L, 3)) {
    lua_Integer nMs = lua_tointeger(L, 3);
    nTimeoutMs = nMs < 0 ? -1 : nMs > INT_MAX ? INT_MAX : int32_t(nMs);
  }
  return Select(L, nTimeoutMs, false);
}

int32_t ArgumentFd(lua_State* L)
{
  lua_settop(L, 1);
  return GetFd(L);
}

void AddTo(SocketList& list, int32_t nFd)
{
  if (list.nCount < kSocketSetSize)
    list.aFds[list.nCount++] = nFd;
}

void RemoveFrom(SocketList& list, int32_t nFd)
{
  for (int32_t i = 0; i < list.nCount; ++i) {
    if (list.aFds[i] != nFd)
      continue;
    for (int32_t j = i + 1; j < list.nCount; ++j)
      list.aFds[j - 1] = list.aFds[j];
    --list.nCount;
    return;
  }
}

int l_add_read(lua_State* L)
{
  AddTo(s_ReadList, ArgumentFd(L));
  return 0;
}

int l_remove_read(lua_State* L)
{
  RemoveFrom(s_ReadList, ArgumentFd(L));
  return 0;
}

int l_add_write(lua_State* L)
{
  AddTo(s_WriteList, ArgumentFd(L));
  return 0;
}

int l_remove_write(lua_State* L)
{
  RemoveFrom(s_WriteList, ArgumentFd(L));
  return 0;
}

int l_clearsets(lua_State*)
{
  s_ReadList.nCount = 0;
  s_WriteList.nCount = 0;
  return 0;
}

const luaL_Reg s_Functions[] = {
    {"select", &l_select},         {"select_ms", &l_select_ms},     {"add_read", &l_add_read},
    {"remove_read", &l_remove_read}, {"add_write", &l_add_write},   {"remove_write", &l_remove_write},
    {"clearsets", &l_clearsets},
};

} // namespace

const SocketList& GetSelectReadList()
{
  return s_ReadList;
}

const SocketList& GetSelectWriteList()
{
  return s_WriteList;
}

} // namespace Pelgin

extern "C" int select_open(lua_State* L)
{
  lua_pushinteger(L, Pelgin::kSocketSetSize);
  lua_setfield(L, -2, "_SETSIZE");
  lua_pushinteger(L, -1);
  lua_setfield(L, -2, "_SOCKETINVALID");
  for (const luaL_Reg& f : Pelgin::s_Functions) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  return 0;
}
