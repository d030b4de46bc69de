// The io library's file-system queries: listings, existence, folder
// creation, metadata, sizes and temporary file names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/loc/locTranslate.h"
#include "Corvel/os/osTempName.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaIoInternal.h"

namespace Pelgin::IoLib {

namespace {

// For failures of the argument reader: the script goes on with a single nil. Messages beyond 1023
// characters are cut.
int ReportReaderError(lua_State* L, const char* pFunction, const char* pError)
{
  char message[1024];
  snprintf(message, sizeof(message), "%s: %s", pFunction, pError);
  LuaReportError(L, 1, message);
  lua_pushnil(L);
  return 1;
}

void KeepFolders(std::vector<std::string>& paths)
{
  // Goes from the end to the start, so an erase shifts just entries already checked. The decrement
  // inside the test also copes with an empty list, as size_t can't go below 0.
  for (size_t i = paths.size(); i-- > 0;) {
    uint32_t uAttributes = 0;
    // A path whose attributes can't be read is dropped as well.
    if (Corvel::FS::GetAttributes(uAttributes, paths[i].c_str()) || !(uAttributes & Corvel::FS::ATTR_DIRECTORY))
      paths.erase(paths.begin() + ptrdiff_t(i));
  }
}

int PushDateRecord(lua_State* L, const std::string& record, bool bFormatted)
{
  Corvel::DateTime time;
  // Starting from zeros, a record shorter than 16 bytes leaves its missing fields 0; bytes after
  // the sixteenth are ignored. The copy takes the fields in the machine's own byte order.
  uint16_t fields[8] = {};
  memcpy(fields, record.data(), std::min(record.size(), sizeof(fields)));
  time.year = fields[0];
  time.month = fields[1];
  time.dayOfWeek = fields[2];
  time.day = fields[3];
  time.hour = fields[4];
  time.minute = fields[5];
  time.second = fields[6];
  time.millisecond = fields[7];
  if (bFormatted) {
    std::string text = Corvel::Loc::FormatDateTime(time);
    lua_pushlstring(L, text.data(), text.size());
  } else {
    // The weekday is left out and the milliseconds take four digits: 5 March 2024, 14:07:09.042
    // gives "2024-03-05-14-07-09-0042". With fixed widths, such texts sort by time.
    lua_pushstring(L, Corvel::Format("%04d-%02d-%02d-%02d-%02d-%02d-%04d", time.year, time.month, time.day,
                                            time.hour, time.minute, time.second, time.millisecond)
                                 .c_str());
  }
  return 1;
}

} // namespace

int l_listfiles(lua_State* L)
{
  const char* pFolder = nullptr;
  const char* pMask = "*";
  const char* pMode = "recursive";
  int nArgs = lua_gettop(L);
  // The argument count picks the reader, so the defaults above stand for what the script leaves
  // out. A count other than 1 or 2 goes to the reader of three.
  LuaArgsResult r = nArgs == 1   ? LuaReadArgs<const char*>(L, &pFolder)
                    : nArgs == 2 ? LuaReadArgs<const char*, const char*>(L, &pFolder, &pMask)
                                 : LuaReadArgs<const char*, const char*, const char*>(L, &pFolder, &pMask, &pMode);
  if (r.pError)
    return ReportReaderError(L, "Pelgin::io_listfiles", r.pError);
  std::vector<std::string> paths;
  // Any mode other than "recursive" searches the one folder without going deeper, and "folders"
  // then filters that list.
  bool bRecursive = strcmp(pMode, "recursive") == 0;
  Corvel::ErrorCategory e = bRecursive ? Corvel::FS::FindFilesRecursive(paths, pFolder, pMask)
                                       : Corvel::FS::FindFiles(paths, pFolder, pMask);
  // Nothing found is not a failure: the script gets an empty table. Other errors give nil and the
  // text, without the code that LuaPushFSError adds.
  if (e && e != Corvel::Err::FileNotFound && e != Corvel::Err::PathNotFound) {
    lua_pushnil(L);
    lua_pushstring(L, e);
    return 2;
  }
  // Drops whatever was gathered before the search ended in a not-found error.
  if (e)
    paths.clear();
  if (strcmp(pMode, "folders") == 0)
    KeepFolders(paths);
  lua_createtable(L, int(paths.size()), 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    lua_pushlstring(L, paths[i].data(), paths[i].size());
    // Lua arrays start at 1, so paths[0] goes to index 1. lua_rawseti pops the text and leaves the
    // table on top.
    lua_rawseti(L, -2, int(i + 1));
  }
  return 1;
}

int l_exists(lua_State* L)
{
  const char* pPath = luaL_checkstring(L, 1);
  lua_pushboolean(L, Corvel::FS::Exists(pPath));
  return 1;
}

int l_createpath(lua_State* L)
{
  const char* pPath = luaL_checkstring(L, 1);
  // The script gets true, or nil with the error text and code.
  return LuaPushFSResult(L, Corvel::FS::CreateDirectory(pPath));
}

int l_getmetadata(lua_State* L)
{
  const char* pPath = nullptr;
  const char* pKey = nullptr;
  bool bFormatted = false;
  // Only exactly three arguments bring in the flag; with any other count bFormatted stays false
  // and the plain digits are returned.
  LuaArgsResult r = lua_gettop(L) == 3 ? LuaReadArgs<const char*, const char*, bool>(L, &pPath, &pKey, &bFormatted)
                                       : LuaReadArgs<const char*, const char*>(L, &pPath, &pKey);
  if (r.pError)
    return ReportReaderError(L, "Pelgin::io_getmetadata", r.pError);
  // Handled apart from the time keys, because its value is text and not a date record.
  if (strcmp(pKey, "os_path") == 0) {
    Corvel::RCPtr<Corvel::IBlock> block;
    if (Corvel::ErrorCategory e = Corvel::FS::GetMetadata(pPath, Corvel::FS::KeyOSPath(), block))
      return LuaPushFSError(L, e);
    std::string text(block ? block->GetSize() : 0, '\0');
    // A missing block or a failed read gives an empty string, whereas a failed GetMetadata gives
    // nil, text and code.
    if (!text.empty() && block->Read(0, text.data(), uint32_t(text.size())))
      text.clear();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  }
  // The key must match exactly, upper and lower case included.
  const Corvel::StrID* pId = strcmp(pKey, "creation_time") == 0       ? &Corvel::FS::KeyCreationTime()
                             : strcmp(pKey, "modification_time") == 0 ? &Corvel::FS::KeyModificationTime()
                                                                      : nullptr;
  // An unknown key has no value.
  if (!pId) {
    lua_pushnil(L);
    return 1;
  }
  std::string record;
  if (Corvel::ErrorCategory e = Corvel::FS::GetMetadataString(pPath, *pId, record))
    return LuaPushFSError(L, e);
  return PushDateRecord(L, record, bFormatted);
}

int l_getsize(lua_State* L)
{
  const char* pPath = nullptr;
  // Stays false for a call that gives the path alone, which the reader accepts with its minimum of
  // one.
  bool bRaw = false;
  LuaArgsResult r = LuaReadArgsAtLeast<1, const char*, bool>(L, &pPath, &bRaw);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::io_getsize", r.pError);
    // A reader failure gives 0 rather than nil, so the result stays a number; the report is what
    // tells it from an empty file.
    lua_pushinteger(L, 0);
    return 1;
  }
  lua_pushinteger(L, int32_t(Corvel::FS::GetFileSize(pPath, bRaw)));
  return 1;
}

int l_gettmpfilename(lua_State* L)
{
  // Without arguments the current folder and the prefix "pelgin" are used; nil counts as left out
  // too.
  const char* pFolder = luaL_optstring(L, 1, ".");
  const char* pPrefix = luaL_optstring(L, 2, "pelgin");
  std::string path = Corvel::OS::CreateUniqueTempFile(pFolder, pPrefix);
  lua_pushlstring(L, path.data(), path.size());
  return 1;
}

} // namespace Pelgin::IoLib
