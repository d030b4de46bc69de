// Script files through the engine file system: the loader, "loadfile",
// "dofile" and the module searcher of "require".
#include "Pelgin/luaLib/luaModule.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"

namespace Pelgin {

namespace {

// Compiles scripts out of engine files by feeding lua_load piece by piece, and builds three script
// calls on that one loader. LuaLoadFileFS keeps the chunk name on the Lua stack, runs
// LuaFileReader over a FileReaderState and leaves one value, a chunk or a message. LuaLoadFile
// turns a failed load into nil plus the message, while LuaDoFile and LuaModuleSearcher raise it as
// a Lua error. The searcher first turns the module name into a path with the templates of
// "package.path".
constexpr uint32_t kReadChunk = 32768;

struct FileReaderState
{
  Corvel::IBlock* pBlock;
  uint32_t uPosition = 0;
  std::vector<char> buffer = std::vector<char>(kReadChunk);
  Corvel::ErrorCategory pError = nullptr;  // of the last block read
};

// Called by lua_load until it returns null or a size of 0. A file of 70000 bytes arrives as 32768,
// 32768 and 4464 bytes; each piece is valid only until the next call refills the buffer.
const char* LuaFileReader(lua_State*, void* pData, size_t* pSize)
{
  FileReaderState& state = *static_cast<FileReaderState*>(pData);
  uint32_t uSize = state.pBlock->GetSize();
  *pSize = 0;
  if (state.uPosition >= uSize)
    return nullptr;
  uint32_t uCount = std::min(uSize - state.uPosition, kReadChunk);
  state.pError = state.pBlock->Read(state.uPosition, state.buffer.data(), uCount);
  // Null means end of input to lua_load, so only pError tells a failed read from a finished file.
  if (state.pError)
    return nullptr;
  const char* pStart = state.buffer.data();
  // A UTF-8 byte order mark is skipped at the start of the file only; Lua's parser would reject
  // it.
  bool bMark = state.uPosition == 0 && uCount >= 3 && uint8_t(pStart[0]) == 0xEF && uint8_t(pStart[1]) == 0xBB &&
               uint8_t(pStart[2]) == 0xBF;
  state.uPosition += uCount;
  *pSize = bMark ? uCount - 3 : uCount;
  return bMark ? pStart + 3 : pStart;
}

// Reads the one path argument; false after reporting a wrong call.
bool ReadModulePathArg(lua_State* L, const char* pFunction, const char** ppPath)
{
  LuaArgsResult r = LuaReadArgs<const char*>(L, ppPath);
  if (!r.pError)
    return true;
  char message[1024];
  snprintf(message, sizeof(message), "%s: %s", pFunction, r.pError);
  LuaReportError(L, 1, message);
  return false;
}

} // namespace

int LuaLoadFileFS(lua_State* L, const char* pPath)
{
  std::string lower = Corvel::ToLower(pPath ? pPath : "");
  lua_pushfstring(L, "@%s", lower.c_str());
  int nName = lua_gettop(L);
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory e =
          Corvel::FS::Open(block, pPath ? pPath : "", Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ)) {
    lua_pushfstring(L, "cannot read %s: %s", lua_tostring(L, nName) + 1, e);
    lua_remove(L, nName);
    return LUA_ERRFILE;
  }
  FileReaderState state{block.Get()};
  int nStatus = lua_load(L, &LuaFileReader, &state, lua_tostring(L, nName));
  if (state.pError) {
    // A script cut short by a read error may still compile, so whatever lua_load left is dropped
    // here.
    lua_settop(L, nName);
    lua_pushfstring(L, "cannot read %s: %s", lua_tostring(L, nName) + 1, "fff");
    nStatus = LUA_ERRFILE;
  }
  lua_remove(L, nName);
  return nStatus;
}

int LuaModuleSearcher(lua_State* L)
{
  std::string name = luaL_checkstring(L, 1);
  for (char& c : name) {
    if (c == '.')
      c = '/';
  }
  lua_getfield(L, LUA_ENVIRONINDEX, "path");
  const char* pPath = lua_tostring(L, -1);
  if (!pPath)
    luaL_error(L, "'package.%s' must be a string", "path");
  std::string templates = pPath, found, message;
  for (size_t uAt = 0; uAt <= templates.size() && found.empty();) {
    size_t uEnd = templates.find(';', uAt);
    if (uEnd == std::string::npos)
      uEnd = templates.size();
    std::string file = templates.substr(uAt, uEnd - uAt);
    uAt = uEnd + 1;
    if (file.empty())
      continue;
    // The search resumes behind the inserted name, so a "?" inside the name is not replaced again.
    // Module "a.b" with template "lib/?.lua" gives "lib/a/b.lua".
    for (size_t q = file.find('?'); q != std::string::npos; q = file.find('?', q + name.size()))
      file.replace(q, 1, name);
    if (Corvel::FS::Exists(file.c_str()))
      found = file;
    else
      message += Corvel::Format("\n\tno file '%s'", file.c_str());
  }
  if (found.empty()) {
    // "require" appends a string result to its own error text and tries the next searcher.
    lua_pushlstring(L, message.data(), message.size());
    return 1;
  }
  if (LuaLoadFileFS(L, found.c_str()) != 0)
    luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), found.c_str(),
               lua_tostring(L, -1));
  return 1;
}

int LuaLoadFile(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadModulePathArg(L, "Pelgin::LuaLoadFile", &pPath)) {
    lua_pushnil(L);
    return 1;
  }
  if (LuaLoadFileFS(L, pPath) == 0)
    return 1;
  lua_pushnil(L);
  // Puts nil below the message, so the script receives nil first.
  lua_insert(L, -2);
  return 2;
}

int LuaDoFile(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadModulePathArg(L, "Pelgin::LuaDoFile", &pPath)) {
    lua_pushnil(L);
    return 1;
  }
  int nBase = lua_gettop(L);
  if (LuaLoadFileFS(L, pPath) != 0)
    lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  // The path argument stays below the results: with three results the top is 4, and 4 - 1 gives 3.
  return lua_gettop(L) - nBase;
}

} // namespace Pelgin
