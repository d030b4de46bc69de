// Typed value readers of scalars, strings, game objects, containers and
// entity states and spots.
#include "Pelgin/luaBase/luaGet.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGetInternal.h"
#include "Pelgin/luaBase/luaLinks.h"

namespace Pelgin {

namespace {

// Turns values on the Lua stack into engine values and answers with null or an error text. A
// reader checks the Lua type first, converts, and on a mismatch lets LuaTypeError write the text
// into a shared static buffer. List readers come in pairs: a bool version does the work and a
// wrapper adds the text. Names of states and spots are resolved through global script tables,
// entities through the hooks in LuaLinks. Helpers that push values pop them again, except
// LuaGetTableField, which leaves its result for the caller.
char s_ArgError[kLuaArgErrorSize];
// Spot, state and entity name errors have their own buffers, so a later type error does not
// overwrite them.
char s_SpotError[512];
char s_StateError[512];
char s_EntityError[512];

// Tells a missing argument from an explicit nil: an index past the top gives "no value", a nil
// gives "nil".
const char* FoundTypeName(lua_State* L, int nIndex)
{
  int nType = lua_type(L, nIndex);
  return nType == LUA_TNONE ? "no value" : lua_typename(L, nType);
}

// The object pointer in the raw field `true` of the table at the index.
GameObject* ReadObjectField(lua_State* L, int nIndex)
{
  if (!lua_istable(L, nIndex))
    return nullptr;
  lua_pushboolean(L, 1);
  // The pushed key has moved a relative index by one, so -1 must become -2; absolute and pseudo
  // indices stay as they are. The raw read bypasses metamethods.
  lua_rawget(L, nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? nIndex - 1 : nIndex);
  void* p = lua_touserdata(L, -1);
  lua_pop(L, 1);
  return static_cast<GameObject*>(p);
}

// Looks a name up in the global name-to-number table; false when the table
// or the name is missing or maps to no number.
bool LookupIndexByName(lua_State* L, const char* pTable, const char* pName, int32_t* pOut)
{
  // Restoring the saved top removes the table and the field on each path, whether or not the field
  // was looked up.
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, pTable);
  bool bFound = false;
  if (lua_istable(L, -1)) {
    LuaLookupField(L, -1, pName);
    if (lua_type(L, -1) == LUA_TNUMBER) {
      *pOut = static_cast<int32_t>(lua_tointeger(L, -1));
      bFound = true;
    }
  }
  lua_settop(L, nTop);
  return bFound;
}

} // namespace

bool g_bLuaElementMode = false;

char* LuaArgErrorBuffer()
{
  return s_ArgError;
}

const char* LuaTypeError(int nIndex, lua_State* L, const char* pExpected)
{
  const char* pFound = FoundTypeName(L, nIndex);
  // In element mode the index is a stack position such as -1 and no argument number, so it is left
  // out of the text.
  if (g_bLuaElementMode)
    snprintf(s_ArgError, sizeof(s_ArgError), "expected '%s', got '%s'.", pExpected, pFound);
  else
    snprintf(s_ArgError, sizeof(s_ArgError), "\narg %d - '%s' expected, got '%s'.", nIndex, pExpected, pFound);
  return s_ArgError;
}

const char* LuaArgError(const char* pFormat, ...)
{
  va_list args;
  va_start(args, pFormat);
  // Longer texts are cut to the buffer. The arguments must not point into s_ArgError, because
  // formatting overwrites it while they are read.
  vsnprintf(s_ArgError, sizeof(s_ArgError), pFormat, args);
  va_end(args);
  return s_ArgError;
}

const char* LuaGetInt(lua_State* L, int nIndex, int32_t* pOut)
{
  // The exact type test refuses numeric strings such as "5", which lua_isnumber would accept. The
  // cast then drops the fraction: 2.9 gives 2 and -2.9 gives -2.
  if (lua_type(L, nIndex) != LUA_TNUMBER)
    return LuaTypeError(nIndex, L, "number");
  *pOut = static_cast<int32_t>(lua_tonumber(L, nIndex));
  return nullptr;
}

const char* LuaGetUInt(lua_State* L, int nIndex, uint32_t* pOut)
{
  if (lua_type(L, nIndex) != LUA_TNUMBER)
    return LuaTypeError(nIndex, L, "number");
  *pOut = static_cast<uint32_t>(lua_tonumber(L, nIndex));
  return nullptr;
}

const char* LuaGetNumberAtTop(lua_State* L, int32_t* pOut)
{
  return LuaGetInt(L, -1, pOut);
}

const char* LuaGetFloat(lua_State* L, int nIndex, float* pOut)
{
  if (lua_type(L, nIndex) != LUA_TNUMBER)
    return LuaTypeError(nIndex, L, "number");
  *pOut = static_cast<float>(lua_tonumber(L, nIndex));
  return nullptr;
}

const char* LuaGetBool(lua_State* L, int nIndex, bool* pOut)
{
  if (lua_type(L, nIndex) != LUA_TBOOLEAN)
    return LuaTypeError(nIndex, L, "boolean");
  *pOut = lua_toboolean(L, nIndex) != 0;
  return nullptr;
}

const char* LuaGetString(lua_State* L, int nIndex, const char** pOut)
{
  // Testing the type first also protects the stack, since lua_tostring would turn a number into a
  // string in place.
  if (lua_type(L, nIndex) != LUA_TSTRING)
    return LuaTypeError(nIndex, L, "string");
  *pOut = lua_tostring(L, nIndex);
  return nullptr;
}

const char* LuaGetGameObject(lua_State* L, int nIndex, GameObject** pOut)
{
  // Only a literal false means no object; nil, true or a missing argument falls through to the
  // type error.
  if (lua_type(L, nIndex) == LUA_TBOOLEAN && !lua_toboolean(L, nIndex)) {
    *pOut = nullptr;
    return nullptr;
  }
  GameObject* pObject = ReadObjectField(L, nIndex);
  if (!pObject)
    return LuaTypeError(nIndex, L, "luaGameObject");
  *pOut = pObject;
  return nullptr;
}

bool LuaReadObjList(lua_State* L, int nIndex, std::vector<GameObject*>* pOut)
{
  pOut->clear();
  if (!lua_istable(L, nIndex))
    return false;
  // The pushes below would shift a relative index, so it is made absolute: with 5 values on the
  // stack, -1 becomes 5.
  int nTable = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + nIndex + 1 : nIndex;
  lua_getfield(L, nTable, "userdatatype__");
  // The type test must come first: lua_tostring gives null for a missing marker, and strcmp cannot
  // take null.
  bool bList = lua_type(L, -1) == LUA_TSTRING && strcmp(lua_tostring(L, -1), "objlist") == 0;
  lua_pop(L, 1);
  if (!bList)
    return false;
  size_t n = lua_objlen(L, nTable);
  pOut->resize(n);
  // Counts the objects kept and is the next free slot: for three elements whose second is a
  // number, slots 0 and 1 are filled and the list shrinks to 2.
  size_t nStored = 0;
  for (size_t i = 1; i <= n; ++i) {
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lua_gettable(L, nTable);
    // Elements that are no object tables are skipped: the list stays dense.
    if (GameObject* pObject = ReadObjectField(L, -1))
      (*pOut)[nStored++] = pObject;
    lua_pop(L, 1);
  }
  pOut->resize(nStored);
  return true;
}

const char* LuaGetObjList(lua_State* L, int nIndex, std::vector<GameObject*>* pOut)
{
  return LuaReadObjList(L, nIndex, pOut) ? nullptr : LuaTypeError(nIndex, L, "objlist");
}

// Positions are kept, unlike in LuaReadObjList: an element that is no number leaves 0 in its slot,
// so {4, "x", 6} gives 4, 0, 6. Numeric strings count as numbers here, so "7" gives 7.
bool LuaReadNumberVector(lua_State* L, int nIndex, std::vector<int>* pOut)
{
  pOut->clear();
  if (!lua_istable(L, nIndex))
    return false;
  int nTable = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + nIndex + 1 : nIndex;
  size_t n = lua_objlen(L, nTable);
  pOut->resize(n, 0);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, nTable, static_cast<int>(i));
    if (lua_isnumber(L, -1))
      (*pOut)[i - 1] = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  return true;
}

const char* LuaGetNumberVector(lua_State* L, int nIndex, std::vector<int>* pOut)
{
  return LuaReadNumberVector(L, nIndex, pOut) ? nullptr : LuaTypeError(nIndex, L, "vector<number>");
}

const char* LuaGetEntity(lua_State* L, Entity** pOut)
{
  *pOut = nullptr;
  const LuaLinks& links = GetLuaLinks();
  if (lua_type(L, 1) == LUA_TSTRING) {
    const char* pName = lua_tostring(L, 1);
    // The lookup hook is promised a name that is never empty, so "" is turned away here and fails
    // like an unknown name.
    Entity* pEntity = pName[0] && links.pfnFindEntityByName ? links.pfnFindEntityByName(pName) : nullptr;
    if (!pEntity) {
      snprintf(s_EntityError, sizeof(s_EntityError), "\narg %d - no such entity \"%s\"", 1, pName);
      return s_EntityError;
    }
    *pOut = pEntity;
    return nullptr;
  }
  GameObject* pObject = nullptr;
  // Unlike LuaGetGameObject, this refuses false, because an entity needs an actual object.
  if (lua_type(L, 1) != LUA_TTABLE || !(pObject = ReadObjectField(L, 1)))
    return LuaTypeError(1, L, "string or object");
  Entity* pEntity = links.pfnGetObjectEntity ? links.pfnGetObjectEntity(pObject) : nullptr;
  if (!pEntity) {
    if (g_bLuaElementMode)
      return LuaArgError("%s.", "the object given has no entity");
    return LuaArgError("\narg %d - %s.", 1, "the object given has no entity");
  }
  *pOut = pEntity;
  return nullptr;
}

const char* LuaGetEntityState(lua_State* L, int nIndex, EntityStateIdx* pOut)
{
  int nType = lua_type(L, nIndex);
  // A number is taken as the index without a look at "EntityStates", so its range is for the
  // caller to check.
  if (nType == LUA_TNUMBER) {
    pOut->nIndex = static_cast<int32_t>(lua_tonumber(L, nIndex));
    return nullptr;
  }
  if (nType != LUA_TSTRING)
    return LuaTypeError(nIndex, L, "string or number");
  const char* pName = lua_tostring(L, nIndex);
  if (!LookupIndexByName(L, "EntityStates", pName, &pOut->nIndex)) {
    snprintf(s_StateError, sizeof(s_StateError), "\narg %d - Invalid state \"%s\"", nIndex, pName);
    return s_StateError;
  }
  return nullptr;
}

const char* LuaGetEntityStateUnchecked(lua_State* L, int nIndex, EntityStateIdxUnchecked* pOut)
{
  int nType = lua_type(L, nIndex);
  if (nType == LUA_TNUMBER) {
    pOut->nIndex = static_cast<int32_t>(lua_tonumber(L, nIndex));
    return nullptr;
  }
  if (nType != LUA_TSTRING)
    return LuaTypeError(nIndex, L, "string or number");
  // Only an unknown name becomes -1; a value that is neither string nor number still fails and
  // leaves out untouched.
  if (!LookupIndexByName(L, "EntityStates", lua_tostring(L, nIndex), &pOut->nIndex))
    pOut->nIndex = -1;
  return nullptr;
}

const char* LuaGetEntitySpot(lua_State* L, int nIndex, EntitySpotIdx* pOut)
{
  int nType = lua_type(L, nIndex);
  if (nType == LUA_TNUMBER) {
    pOut->nIndex = static_cast<int32_t>(lua_tonumber(L, nIndex));
    pOut->bValid = 1;
    return nullptr;
  }
  // Cleared before the type test, so a failed read cannot leave an earlier call's valid mark
  // behind.
  pOut->bValid = 0;
  if (nType != LUA_TSTRING)
    return LuaTypeError(nIndex, L, "string or number");
  const char* pName = lua_tostring(L, nIndex);
  if (LookupIndexByName(L, "EntitySpots", pName, &pOut->nIndex)) {
    pOut->bValid = 1;
    return nullptr;
  }
  // Succeeds with bValid still 0 and nIndex unchanged, so callers that allow missing spots must
  // test bValid before using the index.
  if (pOut->bAllowMissing)
    return nullptr;
  snprintf(s_SpotError, sizeof(s_SpotError), "\narg %d - Invalid spot \"%s\"", nIndex, pName);
  return s_SpotError;
}

void* LuaCheckTypedUserdata(int nIndex, lua_State* L, int nKey)
{
  void* p = lua_touserdata(L, nIndex);
  // lua_getmetatable pushes nothing when there is no metatable, so this return needs no pop.
  if (!p || !lua_getmetatable(L, nIndex))
    return nullptr;
  lua_rawgeti(L, LUA_REGISTRYINDEX, nKey);
  // Compares the registered metatable with the value's own by identity, without metamethods. If
  // nothing is registered under the key, nil is compared with a table and the check fails.
  bool bSame = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return bSame ? p : nullptr;
}

// Works like LuaCheckTypedUserdata, but finds the expected metatable under a string key in the
// registry.
void* LuaCheckNamedUserdata(int nIndex, lua_State* L, const char* pName)
{
  void* p = lua_touserdata(L, nIndex);
  if (!p || !lua_getmetatable(L, nIndex))
    return nullptr;
  lua_getfield(L, LUA_REGISTRYINDEX, pName);
  bool bSame = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return bSame ? p : nullptr;
}

int LuaGetTableField(lua_State* L, const char* pTable, const char* pField)
{
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, pTable);
  if (!lua_istable(L, -1)) {
    // Replaces the value that is no table with nil, so the result is on top in both cases. From a
    // top of 4 the stack ends at 6 with a table and at 5 without; lua_settop with the returned 4
    // clears either.
    lua_pop(L, 1);
    lua_pushnil(L);
    return nTop;
  }
  LuaLookupField(L, -1, pField);
  return nTop;
}

} // namespace Pelgin
