// The "io" library's registration, file handles, open modes, default files
// and the script error codes of file-system failures.
#include "Pelgin/luaLib/luaIo.h"

#include <cstring>
#include <new>
#include <string>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaLib/luaIoInternal.h"

namespace Pelgin {

namespace {

// Opens a path for io.input/io.output; raises the "%s: %s" argument error.
void OpenDefaultFile(lua_State* L, const char* pMode)
{
  const char* pPath = lua_tostring(L, 1);
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory e = Corvel::FS::Open(block, pPath, LuaOpenModeBits(pMode))) {
    CR_PRINT(Corvel::g_chDebug, "oops\n");
    lua_pushfstring(L, "%s: %s", pPath, e);
    // luaL_argerror doesn't return, so a failed open never reaches the push below and the old
    // default stays in place.
    luaL_argerror(L, 1, lua_tostring(L, -1));
  }
  // The handle takes its own reference; the one in block ends with this function.
  LuaPushFileHandle(L, block.Get(), 0);
}

// The defaults live as fields of the handle metatable, which is upvalue 1 of the io functions.
// Replacing one doesn't close the old file: it stays open until a script closes it or the
// collector runs l_gc. Without an argument the current default is just returned.
int SetDefaultFile(lua_State* L, const char* pKey, const char* pMode)
{
  if (!lua_isnoneornil(L, 1)) {
    // Numbers pass as paths too, since lua_tostring turns them into strings in place.
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
      OpenDefaultFile(L, pMode);
    } else {
      LuaCheckOpenFile(L, 1);
      // lua_setfield pops the value it stores, so it gets a copy of the argument.
      lua_pushvalue(L, 1);
    }
    lua_setfield(L, lua_upvalueindex(1), pKey);
  }
  lua_getfield(L, lua_upvalueindex(1), pKey);
  return 1;
}

int l_input(lua_State* L)
{
  return SetDefaultFile(L, "_input", "r");
}

int l_output(lua_State* L)
{
  return SetDefaultFile(L, "_output", "w");
}

int l_open(lua_State* L)
{
  const char* pPath = luaL_checkstring(L, 1);
  const char* pMode = luaL_optstring(L, 2, "r");
  // The handle is made before the open, so a Lua memory error strikes while no block is held. When
  // the open fails, this closed handle stays below the three results and is left to the collector.
  TFileHandle* pHandle = LuaPushFileHandle(L, nullptr, 0);
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory e = Corvel::FS::Open(block, pPath, LuaOpenModeBits(pMode)))
    return LuaPushFSError(L, e);
  pHandle->pBlock = block.Get();
  // This reference belongs to the handle and is given back by ReleaseFileHandle; block drops its
  // own at the return.
  pHandle->pBlock->AddRef();
  // Appending is just a starting position at the end of the file; a later seek can move it.
  pHandle->uPosition = strchr(pMode, 'a') ? pHandle->pBlock->GetSize() : 0;
  return 1;
}

// io.close and file:close; only io.close has the upvalue with the defaults.
int l_close(lua_State* L)
{
  // Without an argument the default output is put at index 1, as if it had been passed. Called as
  // a method function there is no upvalue table, so the nil left at index 1 ends in the "bad file"
  // error.
  if (lua_gettop(L) == 0) {
    lua_pushvalue(L, lua_upvalueindex(1));
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "_output");
      lua_replace(L, 1);
    }
    lua_settop(L, 1);
  }
  IoLib::ReleaseFileHandle(LuaCheckOpenFile(L, 1));
  lua_pushboolean(L, 1);
  return 1;
}

int l_gc(lua_State* L)
{
  // An already closed handle has a null pBlock, so its block isn't released a second time.
  if (TFileHandle* pHandle = LuaToFileHandle(L, 1))
    IoLib::ReleaseFileHandle(pHandle);
  return 0;
}

int l_IoToString(lua_State* L)
{
  TFileHandle* pHandle = LuaToFileHandle(L, 1);
  if (!pHandle)
    lua_pushstring(L, "file (invalid handle)");
  else if (!pHandle->pBlock)
    lua_pushstring(L, "file (closed file)");
  else
    lua_pushfstring(L, "file (%p)", static_cast<void*>(pHandle->pBlock));
  return 1;
}

int l_type(lua_State* L)
{
  // A call with no argument raises an error, while an explicit nil goes on and gives nil.
  luaL_checkany(L, 1);
  TFileHandle* pHandle = LuaToFileHandle(L, 1);
  if (!pHandle)
    lua_pushnil(L);
  else
    lua_pushstring(L, pHandle->pBlock ? "file" : "closed file");
  return 1;
}

int l_tmpfile(lua_State* L)
{
  return luaL_error(L, "`tmpfile' not supported");
}

int l_popen(lua_State* L)
{
  return luaL_error(L, "`popen' not supported");
}

// These get no upvalue, unlike the io functions. l_close and IoLib::l_flush stand in both tables
// and have to work either way.
const luaL_Reg kMethods[] = {
    {"flush", &IoLib::l_flush},       {"read", &IoLib::l_file_read}, {"lines", &IoLib::l_file_lines},
    {"seek", &IoLib::l_file_seek},    {"write", &IoLib::l_file_write}, {"close", &l_close},
    {"__gc", &l_gc},                  {"__tostring", &l_IoToString},    {nullptr, nullptr},
};

const luaL_Reg kIoFunctions[] = {
    {"input", &l_input},
    {"output", &l_output},
    {"lines", &IoLib::l_lines},
    {"close", &l_close},
    {"flush", &IoLib::l_flush},
    {"open", &l_open},
    {"popen", &l_popen},
    {"read", &IoLib::l_read},
    {"tmpfile", &l_tmpfile},
    {"gettmpfilename", &IoLib::l_gettmpfilename},
    {"type", &l_type},
    {"write", &IoLib::l_write},
    {"listfiles", &IoLib::l_listfiles},
    {"exists", &IoLib::l_exists},
    {"createpath", &IoLib::l_createpath},
    {"getmetadata", &IoLib::l_getmetadata},
    {"getsize", &IoLib::l_getsize},
    {nullptr, nullptr},
};

} // namespace

int LuaPushFSError(lua_State* L, Corvel::ErrorCategory pError)
{
  lua_pushnil(L);
  // A null pointer would make lua_pushstring push nil; the empty text keeps the second result a
  // string.
  lua_pushstring(L, pError ? pError : "");
  lua_pushinteger(L, ErrorToLuaCode(pError));
  return 3;
}

int LuaPushFSResult(lua_State* L, Corvel::ErrorCategory pError)
{
  if (pError)
    return LuaPushFSError(L, pError);
  lua_pushboolean(L, 1);
  return 1;
}

uint32_t LuaOpenModeBits(const char* pMode)
{
  using namespace Corvel::FS;
  // The letters are tested separately and their bits add up: "~r" gives both share bits, OPEN_READ
  // and OPEN_RAW. The plus counts only directly after its letter, and that form is tested first
  // because the bare letter matches it too.
  uint32_t uBits = OPEN_SHARE_READ | OPEN_SHARE_WRITE;
  if (strstr(pMode, "r+"))
    uBits |= OPEN_READ | OPEN_WRITE;
  else if (strchr(pMode, 'r'))
    uBits |= OPEN_READ;
  if (strstr(pMode, "w+"))
    uBits |= OPEN_READ | OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE;
  else if (strchr(pMode, 'w'))
    uBits |= OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE;
  // No OPEN_TRUNCATE, so the existing content survives.
  if (strstr(pMode, "a+"))
    uBits |= OPEN_READ | OPEN_WRITE | OPEN_CREATE;
  else if (strchr(pMode, 'a'))
    uBits |= OPEN_WRITE | OPEN_CREATE;
  if (strchr(pMode, '~'))
    uBits |= OPEN_RAW;
  return uBits;
}

TFileHandle* LuaToFileHandle(lua_State* L, int nIndex)
{
  return static_cast<TFileHandle*>(LuaCheckNamedUserdata(nIndex, L, kFileHandleMeta));
}

TFileHandle* LuaCheckOpenFile(lua_State* L, int nIndex)
{
  TFileHandle* pHandle = LuaToFileHandle(L, nIndex);
  if (!pHandle)
    luaL_argerror(L, nIndex, "bad file");
  if (!pHandle->pBlock)
    luaL_argerror(L, nIndex, "attempt to use a closed file");
  return pHandle;
}

TFileHandle* LuaPushFileHandle(lua_State* L, Corvel::IBlock* pBlock, uint32_t uPosition)
{
  void* pMemory = lua_newuserdata(L, sizeof(TFileHandle));
  // The fields are set to null before the metatable brings in __gc, so a collected handle that
  // never got a block releases nothing. Lua frees the memory without running a destructor, which
  // leaves the clean-up to l_gc.
  TFileHandle* pHandle = new (pMemory) TFileHandle;
  luaL_getmetatable(L, kFileHandleMeta);
  lua_setmetatable(L, -2);
  if (pBlock) {
    pBlock->AddRef();
    pHandle->pBlock = pBlock;
    pHandle->uPosition = uPosition;
  }
  return pHandle;
}

void LuaCreateFileMeta(lua_State* L)
{
  luaL_newmetatable(L, kFileHandleMeta);
  lua_pushvalue(L, -1);
  // The metatable is its own __index, so file:read() finds the methods registered into it below.
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, kMethods);
}

void LuaRegisterOs(lua_State* L)
{
  IoLib::RegisterOs(L);
}

int LuaOpenOsIo(lua_State* L)
{
  LuaRegisterOs(L);
  LuaCreateFileMeta(L);
  // luaI_openlib pops this copy and shares it as upvalue 1 among the io functions, which is how
  // they reach "_input" and "_output".
  lua_pushvalue(L, -1);
  luaI_openlib(L, "io", kIoFunctions, 1);
  return 0;
}

namespace IoLib {

TFileHandle* CheckDefaultFile(lua_State* L, const char* pKey, int nArg)
{
  // Methods have no upvalue: called without a handle they have no default.
  TFileHandle* pHandle = nullptr;
  // A missing upvalue reads as no table and ends in "bad file", just like a default that was never
  // set.
  if (lua_istable(L, lua_upvalueindex(1))) {
    lua_getfield(L, lua_upvalueindex(1), pKey);
    pHandle = LuaToFileHandle(L, -1);
    lua_pop(L, 1);  // the metatable keeps the handle alive
  }
  if (!pHandle)
    luaL_argerror(L, nArg, "bad file");
  if (!pHandle->pBlock)
    luaL_argerror(L, nArg, "attempt to use a closed file");
  return pHandle;
}

} // namespace IoLib

} // namespace Pelgin
