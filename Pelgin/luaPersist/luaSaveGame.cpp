// Save-game script data: the block around the persisted script world and
// the engine lookups that the scripts' permanents tables use.
#include "Pelgin/luaPersist/luaSaveGame.h"

#include <cstring>

#include "lua.hpp"
#include "lstate.h"
#include "Corvel/core/crPersist.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSerialize.h"

namespace Pelgin {

namespace {

// Has to match the first four bytes of the header that SaveScriptWorld writes.
const char s_aSignature[4] = {'L', 'U', 'A', '\0'};
// Upper limit of the room made in advance for a save, and the room used for each load.
constexpr int kRefTableRoom = 262143;

// The stream of the save or load under way (script thread only).
Corvel::IPersistStream* s_pSaveStream = nullptr;
Corvel::IPersistStream* s_pLoadStream = nullptr;
// First stream error of the running save; WriteRoot resets and reports it.
Corvel::ErrorCategory s_pWriteError = nullptr;

// The built-in functions that travel by name, taken when the lookups are
// registered so that scripts replacing the globals do not change them.
lua_CFunction s_pfnIpairsAux = nullptr;
lua_CFunction s_pfnNext = nullptr;

// State of one load, handed to SaveStreamReader. The reader returns aBuffer itself, so its bytes
// last only until the next read.
struct LoadContext
{
  Corvel::IPersistStream* pStream;
  Corvel::ErrorCategory pError;
  char aBuffer[4096];
};

// Publishes the stream for the permanents lookups until the scope ends, on early returns too. The
// slot goes back to null and not to its former value, so uses of one slot must not nest.
class CurrentStream
{
public:
  CurrentStream(Corvel::IPersistStream*& pSlot, Corvel::IPersistStream* pStream) : m_pSlot(pSlot)
  {
    m_pSlot = pStream;
  }
  ~CurrentStream() { m_pSlot = nullptr; }
  CurrentStream(const CurrentStream&) = delete;
  CurrentStream& operator=(const CurrentStream&) = delete;

private:
  Corvel::IPersistStream*& m_pSlot;
};

// A save's references go to the state's collectable values (its objects and
// strings), so the table gets a key for each of them, up to the designed
// room: a small world no longer makes, clears and collects a table of
// megabytes. Numbers and booleans written take keys too; for them the table
// may still grow.
int SaveRefTableRoom(lua_State* L)
{
  const global_State* g = G(L);
  // Lua keeps strings outside the rootgc list, so they are counted separately. 3000 strings and
  // 5000 objects give 8000; with 300000 strings the loop does not run and the result is capped at
  // 262143.
  int nRoom = static_cast<int>(g->strt.nuse);
  for (const GCObject* o = g->rootgc; o != nullptr && nRoom < kRefTableRoom; o = o->gch.next) {
    ++nRoom;
  }
  return nRoom < kRefTableRoom ? nRoom : kRefTableRoom;
}

// Puts a table with the given room where PushRefTable looks for it, or removes it so that the next
// collection can free it.
void SetRefTable(lua_State* L, bool bMake, int nRoom = kRefTableRoom)
{
  if (bMake) {
    lua_createtable(L, 0, nRoom);
  } else {
    lua_pushnil(L);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, "pluto_reftbl");
}

// Runs under lua_pcall. The stream comes as an upvalue because pluto_persist_value accepts exactly
// two values on the stack.
int PersistProtected(lua_State* L)
{
  pluto_persist_value(L, SaveStreamWriter, lua_touserdata(L, lua_upvalueindex(1)));
  return 0;
}

// Here the upvalue is a LoadContext, and the loaded root is the single result.
int SaveGameUnpersistProtected(lua_State* L)
{
  pluto_unpersist_value(L, SaveStreamReader, lua_touserdata(L, lua_upvalueindex(1)));
  return 1;
}

// Calls a global script function through the engine's reporting call; true
// with nResults values on top of the stack.
bool CallScript(lua_State* L, const char* pFunction, int nArgs, int nResults)
{
  int nBase = lua_gettop(L) - nArgs;
  LuaPrepareCall(L, nullptr, pFunction);
  // Moves the top two values below the arguments in their order: a, X, Y becomes Y, a, X and then
  // X, Y, a.
  lua_insert(L, nBase + 1);
  lua_insert(L, nBase + 1);
  if (LuaProtectedCall(L, nArgs, nResults, pFunction) != 0) {
    // Drops everything from nBase up, the arguments included.
    lua_settop(L, nBase);
    return false;
  }
  return true;
}

Corvel::ErrorCategory ScriptFailure(lua_State* L, const char* pWhat)
{
  // An error value that is neither string nor number gives null here. The message stays on the
  // stack, where the callers clear it.
  const char* pMessage = lua_tostring(L, -1);
  return Corvel::SetError(Corvel::Err::PersistError, "%s: %s", pWhat, pMessage ? pMessage : "unknown error");
}

// Expects the permanents table and the root as the top two values, in that order.
Corvel::ErrorCategory WriteRoot(lua_State* L, Corvel::IPersistStream* pStream)
{
  // Collecting first keeps dead objects out of the count in SaveRefTableRoom.
  lua_gc(L, LUA_GCCOLLECT, 0);
  s_pWriteError = nullptr;
  SetRefTable(L, true, SaveRefTableRoom(L));
  int nRoot = lua_gettop(L);
  lua_pushlightuserdata(L, pStream);
  lua_pushcclosure(L, PersistProtected, 1);
  lua_pushvalue(L, nRoot - 1);
  lua_pushvalue(L, nRoot);
  Corvel::ErrorCategory err = nullptr;
  if (lua_pcall(L, 2, 0, 0) != 0) {
    err = ScriptFailure(L, "Persisting the script world failed");
  }
  SetRefTable(L, false);
  // Userdata with a __gc function are finalized in one collection and freed in the next, hence
  // two.
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  // A script error takes precedence over a stream error.
  return err ? err : s_pWriteError;
}

} // namespace

int SaveStreamWriter(lua_State*, const void* pData, size_t uSize, void* pStream)
{
  // After the first failure the remaining blocks are dropped. The result stays 0, so the error
  // travels through s_pWriteError.
  if (s_pWriteError == nullptr) {
    s_pWriteError =
        static_cast<Corvel::IPersistStream*>(pStream)->PersistBytes(const_cast<void*>(pData), static_cast<uint32_t>(uSize));
  }
  return 0;
}

const char* SaveStreamReader(lua_State*, void* pContext, size_t* pSize)
{
  auto* pLoad = static_cast<LoadContext*>(pContext);
  // Never reads more than was asked for, since further bytes belong to whatever follows in the
  // stream. A request for 10000 yields 4096, reported through pSize.
  size_t uWant = *pSize < sizeof(pLoad->aBuffer) ? *pSize : sizeof(pLoad->aBuffer);
  *pSize = 0;
  if (pLoad->pError != nullptr || uWant == 0) {
    return nullptr;
  }
  pLoad->pError = pLoad->pStream->PersistBytes(pLoad->aBuffer, static_cast<uint32_t>(uWant));
  if (pLoad->pError != nullptr) {
    return nullptr;
  }
  *pSize = uWant;
  return pLoad->aBuffer;
}

Corvel::ErrorCategory SaveScriptWorld(Corvel::IPersistStream* pStream)
{
  lua_State* L = g_pLuaState;
  CurrentStream current(s_pSaveStream, pStream);
  char aHeader[8] = {'L', 'U', 'A', '\0', 0, 0, 0, 0};
  if (Corvel::ErrorCategory err = pStream->PersistBytes(aHeader, sizeof(aHeader))) {
    return err;
  }
  // Empties the shared script stack, so callers must not keep values on it.
  lua_settop(L, 0);
  if (!CallScript(L, "GetLuaSaveGameData", 0, 2)) {
    // The block stays readable (a nil root), but the save did not hold the world.
    char aNil[8] = {};
    // Eight zero bytes equal the two zero ints that WriteRecordHead writes for nil.
    pStream->PersistBytes(aNil, sizeof(aNil));
    return Corvel::SetError(Corvel::Err::PersistError, "GetLuaSaveGameData failed");
  }
  Corvel::ErrorCategory err = WriteRoot(L, pStream);
  lua_settop(L, 0);
  return err;
}

Corvel::ErrorCategory LoadScriptWorld(Corvel::IPersistStream* pStream)
{
  lua_State* L = g_pLuaState;
  CurrentStream current(s_pLoadStream, pStream);
  char aHeader[4];
  if (Corvel::ErrorCategory err = pStream->PersistBytes(aHeader, sizeof(aHeader))) {
    return err;
  }
  // Another signature means that nothing is loaded and no error is reported; four bytes have been
  // consumed by then.
  if (memcmp(aHeader, s_aSignature, sizeof(s_aSignature)) != 0) {
    return nullptr;
  }
  // Steps over the second half of the header; its content is not used.
  if (Corvel::ErrorCategory err = pStream->PersistBytes(aHeader, sizeof(aHeader))) {
    return err;
  }
  lua_settop(L, 0);
  if (!CallScript(L, "GetLuaLoadGamePermanents", 0, 1)) {
    return Corvel::SetError(Corvel::Err::PersistError, "GetLuaLoadGamePermanents failed");
  }
  // The number of objects is unknown before reading, so the full room is made.
  SetRefTable(L, true);
  lua_gc(L, LUA_GCCOLLECT, 0);
  LoadContext load{pStream, nullptr, {}};
  int nPerms = lua_gettop(L);
  lua_pushlightuserdata(L, &load);
  lua_pushcclosure(L, SaveGameUnpersistProtected, 1);
  lua_pushvalue(L, nPerms);
  int nStatus = lua_pcall(L, 1, 1, 0);
  Corvel::ErrorCategory err = nullptr;
  // The stream error comes first, because a failed read can itself make the script call fail.
  if (load.pError != nullptr) {
    err = load.pError;
  } else if (nStatus != 0) {
    err = ScriptFailure(L, "Loading the script world failed");
  }
  SetRefTable(L, false);
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  if (err == nullptr) {
    // The loaded root, left on top by lua_pcall, is the argument.
    CallScript(L, "LuaLoadGameData", 1, 0);
  }
  lua_settop(L, 0);
  return err;
}

namespace {

// Argument 2 is the value being saved. A nil result means that it is no permanent, and
// WriteRecordHead then leaves it to be written by content.
int l___indexSavePermanents(lua_State* L)
{
  if (lua_type(L, 2) == LUA_TLIGHTUSERDATA) {
    auto* pObject = static_cast<Corvel::IPersistent*>(lua_touserdata(L, 2));
    lua_pushinteger(L, s_pSaveStream ? s_pSaveStream->FindObjectIndex(pObject) : -1);
  } else if (lua_iscfunction(L, 2) && lua_tocfunction(L, 2) == s_pfnIpairsAux) {
    // The names have to match those in l___indexLoadPermanents.
    lua_pushliteral(L, "__ipairsaux__");
  } else if (lua_iscfunction(L, 2) && lua_tocfunction(L, 2) == s_pfnNext) {
    lua_pushliteral(L, "__luaB_next__");
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int l___indexLoadPermanents(lua_State* L)
{
  if (lua_type(L, 2) == LUA_TNUMBER) {
    lua_Integer n = lua_tointeger(L, 2);
    // A negative index, such as the -1 given without a save stream, becomes a null light userdata
    // and not nil.
    Corvel::IPersistent* pObject = s_pLoadStream && n >= 0 ? s_pLoadStream->GetObjectAt(static_cast<uint32_t>(n)) : nullptr;
    lua_pushlightuserdata(L, pObject);
  } else if (lua_type(L, 2) == LUA_TSTRING && strcmp(lua_tostring(L, 2), "__ipairsaux__") == 0 && s_pfnIpairsAux) {
    lua_pushcfunction(L, s_pfnIpairsAux);
  } else if (lua_type(L, 2) == LUA_TSTRING && strcmp(lua_tostring(L, 2), "__luaB_next__") == 0 && s_pfnNext) {
    lua_pushcfunction(L, s_pfnNext);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

} // namespace

void RegisterSaveGamePermanents(lua_State* L)
{
  int nTop = lua_gettop(L);
  // The iterator is not a global, so it is taken from the first result of calling ipairs on an
  // empty table. If that fails, the pointer keeps its value.
  lua_getglobal(L, "ipairs");
  lua_newtable(L);
  if (lua_pcall(L, 1, 1, 0) == 0 && lua_iscfunction(L, -1)) {
    s_pfnIpairsAux = lua_tocfunction(L, -1);
  }
  // Drops either the iterator or the error message.
  lua_settop(L, nTop);
  lua_getglobal(L, "next");
  if (lua_iscfunction(L, -1)) {
    s_pfnNext = lua_tocfunction(L, -1);
  }
  lua_settop(L, nTop);
  lua_register(L, "__indexSavePermanents", l___indexSavePermanents);
  lua_register(L, "__indexLoadPermanents", l___indexLoadPermanents);
}

} // namespace Pelgin
