// The script side of a game object: its script table, made by its class's
// "new" and found again through "__cobjectToCObject", the members the engine
// reads and writes, and the scripts' copy hook. Every reader leaves the
// script stack as it found it.
#include <string>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

namespace {

// The readers' answer for "no integer here". A member that really holds this number can't be told
// from a missing one.
constexpr int32_t kNoInt = int32_t(0x80000001);

// The text of the error value on the stack top (a number is converted).
const char* ErrorValue(lua_State* L)
{
  // An error value that is neither string nor number, such as a table, gives "", so the %s of the
  // callers gets a valid pointer.
  return lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
}

// Pushes the member on top of the object's table; runs read with the stack
// restored to its height before.
template <class Read>
auto ReadMember(GameObject* pObject, const char* pMember, Read read)
{
  // PushLuaField adds the object's table and then the member, or one value alone when there is no
  // table, and the height tells read which. From height 5 the table is slot 6 and the member slot
  // 7, so 7 > 6 means there is a member to look at, though it may still be nil.
  lua_State* L = g_pLuaState;
  int nTop = pObject->PushLuaField(L, pMember);
  auto value = read(L, lua_gettop(L) > nTop + 1);
  lua_settop(L, nTop);
  return value;
}

} // namespace

// With bKeep exactly one value stays on the stack, the result of "new" or nil after a failed call;
// PushLuaTable relies on that. Without bKeep the stack goes back to its old height.
void GameObject::CreateLuaTable(bool bKeep, lua_State* L)
{
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, "g_Classes");
  LuaLookupField(L, -1, m_pClass ? m_pClass->m_Name.c_str() : "");
  LuaLookupField(L, -1, "new");
  // The lookups leave g_Classes, class, new. The insert turns this into g_Classes, new, class, and
  // the remove leaves new, class. With the two pushes below, the call becomes new(class, nil,
  // this).
  lua_insert(L, -2);
  lua_remove(L, -3);
  lua_pushnil(L);
  lua_pushlightuserdata(L, this);
  if (lua_pcall(L, 3, 1, 0) != 0) {
    if (Corvel::g_chDebug.IsEnabled())
      CR_PRINT(Corvel::g_chDebug, "Error creating game object - couldn't call 'PlaceObject' Lua function: %s",
               ErrorValue(L));
    // This drops the error value, so its text has to be printed before.
    lua_settop(L, nTop);
    if (bKeep)
      lua_pushnil(L);
    return;
  }
  if (!bKeep)
    lua_settop(L, nTop);
}

namespace {

// The tables of ended objects whose records are not freed yet, by record
// address, in the registry: scripts may still hold them.
const char kEndedTables = 0;

// Leaves one table on the stack, made on first use. The registry key is the address of
// kEndedTables, not its value, so no other key can clash with it.
void PushEndedTables(lua_State* L)
{
  lua_pushlightuserdata(L, const_cast<char*>(&kEndedTables));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1))
    return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kEndedTables));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace

// Moves the object's table from the global map to the ended tables. Afterwards PushLuaTable no
// longer finds it and would call the class's "new" again.
void GameObject::ForgetLuaTable(lua_State* L)
{
  L = L ? L : g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, "__cobjectToCObject");
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, this);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      // Kept aside until the record is freed (DetachLuaTable).
      PushEndedTables(L);
      lua_pushlightuserdata(L, this);
      // The stack is map, object table, ended tables, address, so -3 is the object table.
      lua_pushvalue(L, -3);
      lua_rawset(L, -3);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, this);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_settop(L, nTop);
}

void GameObject::DetachLuaTable(lua_State* L)
{
  L = L ? L : g_pLuaState;
  if (!L)
    return;
  // A table still in the global map goes to the ended tables first, so the lookup below finds it
  // whether or not ForgetLuaTable ran earlier.
  ForgetLuaTable(L);
  int nTop = lua_gettop(L);
  PushEndedTables(L);
  lua_pushlightuserdata(L, this);
  lua_rawget(L, -2);
  if (lua_istable(L, -1)) {
    // Only a table that still names this record lets go of it.
    lua_pushboolean(L, 1);
    lua_rawget(L, -2);
    const bool bOurs = lua_touserdata(L, -1) == this;
    lua_pop(L, 1);
    if (bOurs) {
      lua_pushboolean(L, 1);
      lua_pushnil(L);
      lua_rawset(L, -3);
    }
  }
  lua_pop(L, 1);
  // The entry goes even if the table names another record; otherwise a later record at the same
  // address would meet a stale table.
  lua_pushlightuserdata(L, this);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_settop(L, nTop);
}

// Leaves one value above the returned height, which the caller passes to lua_settop when done.
// That value may not be a table, so callers test it before use.
int GameObject::PushLuaTable(lua_State* L)
{
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, "__cobjectToCObject");
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, this);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
  // Nil means either no global map or no entry for this object; both lead to a new table.
  if (lua_isnil(L, -1)) {
    lua_settop(L, nTop);
    CreateLuaTable(true, L);
  }
  return nTop;
}

int GameObject::PushLuaField(lua_State* L, const char* pMember)
{
  int nTop = PushLuaTable(L);
  if (lua_istable(L, -1))
    LuaLookupField(L, -1, pMember);
  return nTop;
}

int32_t GameObject::GetLuaInt(const char* pMember)
{
  return ReadMember(this, pMember, [](lua_State* L, bool bHas) {
    if (!bHas || lua_isnil(L, -1))
      return kNoInt;
    // The exact type is tested because lua_isnumber would also take a string such as "12", which
    // here gives kNoInt. A boolean reads as 1 or 0.
    if (lua_type(L, -1) == LUA_TNUMBER)
      return int32_t(lua_tointeger(L, -1));
    if (lua_isboolean(L, -1))
      return int32_t(lua_toboolean(L, -1));
    return kNoInt;
  });
}

bool GameObject::GetLuaBool(const char* pMember)
{
  return ReadMember(this, pMember,
                    [](lua_State* L, bool bHas) { return bHas && lua_isboolean(L, -1) && lua_toboolean(L, -1); });
}

const char* GameObject::GetLuaString(const char* pMember)
{
  // The table keeps the string alive after the stack is restored.
  return ReadMember(this, pMember, [](lua_State* L, bool bHas) -> const char* {
    // Numbers give null too: lua_tostring would convert one on the stack, and the table would not
    // hold the resulting string.
    return bHas && lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  });
}

Corvel::Point GameObject::GetLuaOffset()
{
  return ReadMember(this, "offset", [](lua_State* L, bool bHas) {
    Corvel::Point p(int32_t(0x80000000), int32_t(0x80000000), Corvel::InvalidZ);
    // LuaGetPoint answers null on success. After a failure the point is set again, so nothing half
    // read gets out.
    if (bHas && LuaGetPoint(L, lua_gettop(L), &p) != nullptr)
      p = Corvel::Point(int32_t(0x80000000), int32_t(0x80000000), Corvel::InvalidZ);
    return p;
  });
}

// All or nothing: if the second of three points is bad, the first is dropped too and an error is
// reported. A missing member or one that is no table gives an empty list without an error.
void GameObject::GetLuaPoints(const char* pMember, std::vector<Corvel::Point>& out)
{
  out.clear();
  bool bBad = ReadMember(this, pMember, [&out](lua_State* L, bool bHas) {
    if (!bHas || !lua_istable(L, -1))
      return false;
    int nTable = lua_gettop(L);
    int nCount = int(lua_objlen(L, nTable));
    for (int i = 1; i <= nCount; ++i) {
      lua_rawgeti(L, nTable, i);
      Corvel::Point p;
      bool bPoint = LuaGetPoint(L, nTable + 1, &p) == nullptr;
      // Back to the table's own slot, so the next element lands at nTable + 1 again.
      lua_settop(L, nTable);
      if (!bPoint)
        return true;
      out.push_back(p);
    }
    return false;
  });
  if (bBad) {
    out.clear();
    std::string text = std::string("member '") + pMember + "': 'point' expected";
    LuaReportFuncError(g_pLuaState, "Pelgin::GameObject::GetLuaPoints", text.c_str());
  }
}

void GameObject::GetLuaColors(std::vector<uint32_t>& out)
{
  out.clear();
  ReadMember(this, "__colors", [&out](lua_State* L, bool bHas) {
    // The result is unused; ReadMember stores what read returns, so it can't be void.
    if (!bHas || !lua_istable(L, -1))
      return 0;
    int nTable = lua_gettop(L);
    int nCount = int(lua_objlen(L, nTable));
    for (int i = 1; i <= nCount; ++i) {
      lua_rawgeti(L, nTable, i);
      // Entries that are not numbers are skipped, so later colors move up: {1, {}, 3} gives two
      // values.
      if (lua_isnumber(L, -1))
        out.push_back(uint32_t(lua_tointeger(L, -1)));
      lua_settop(L, nTable);
    }
    return 0;
  });
}

void GameObject::SetLuaFalse(const char* pMember)
{
  lua_State* L = g_pLuaState;
  int nTop = PushLuaTable(L);
  if (lua_istable(L, -1)) {
    // Stores a real false, not nil, so the key stays in the table.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, pMember);
  }
  lua_settop(L, nTop);
}

void GameObject::SetLuaEntityName(Corvel::StrID name)
{
  lua_State* L = g_pLuaState;
  int nTop = PushLuaTable(L);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "entity");
  }
  lua_settop(L, nTop);
}

void GameObject::CopyLuaState(GameObject* a, GameObject* b)
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, "CopyObj");
  // Each call leaves one value, a table or nil, which makes up the two arguments in the order a,
  // b.
  a->PushLuaTable(L);
  b->PushLuaTable(L);
  if (lua_pcall(L, 2, 0, 0) != 0 && Corvel::g_chDebug.IsEnabled())
    CR_PRINT(Corvel::g_chDebug, "Error while copying objects - couldn't call 'CopyObj()' Lua function: %s",
             ErrorValue(L));
  lua_settop(L, nTop);
}

} // namespace Pelgin
