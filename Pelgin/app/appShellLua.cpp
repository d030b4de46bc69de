// The scripts' ways out of the game's own data: values of the game's
// registry key, the clipboard, the desktop's file dialogs and web addresses.
#include "Pelgin/app/appScriptApi.h"

#include <algorithm>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crClipboard.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crRegKey.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osFileDialog.h"
#include "Corvel/os/osShell.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace Pelgin {

namespace {

constexpr size_t kFilterBytes = 4096;    // the filter list a dialog takes
constexpr size_t kFileNameBytes = 2048;  // the longest name a save dialog proposes
constexpr uint32_t kAddressChars = 4096;

// The path is relative to the current user's key. Reading and writing share it, so a script reads
// back the values it wrote.
std::string GameKeyPath()
{
  return "Software\\Quillford Games\\" + Corvel::GetAppKeyName();
}

// The argument as a byte string of at most uLimit bytes, zeros included.
std::string BoundedString(lua_State* L, int nIndex, size_t uLimit)
{
  // The length comes from Lua because a filter list holds zeros, and a plain C string would end
  // after the first description. A value that is neither string nor number gives an empty result.
  size_t uLength = 0;
  const char* p = lua_tolstring(L, nIndex, &uLength);
  return p ? std::string(p, std::min(uLength, uLimit)) : std::string();
}

// "description\0patterns\0..." as (description, patterns) pairs; a last piece
// without its pair serves as both.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter)
{
  std::vector<std::string> pieces;
  for (size_t uAt = 0; uAt < filter.size();) {
    // Without a further zero, find returns npos, which min turns into the end of the text, so the
    // last piece needs no terminator.
    size_t uEnd = std::min(filter.find('\0', uAt), filter.size());
    // Empty pieces are dropped, so closing zeros add no pair: "Maps\0*.map\0\0" gives the single
    // pair ("Maps", "*.map"). A lone "*.sav" becomes ("*.sav", "*.sav").
    if (uEnd > uAt)
      pieces.push_back(filter.substr(uAt, uEnd - uAt));
    uAt = uEnd + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < pieces.size(); i += 2)
    pairs.emplace_back(pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : pieces[i]);
  return pairs;
}

// The initial folder on the disk; false after pushing nil, the error text and
// its script error code.
bool ResolveFolder(lua_State* L, const char* pFolder, std::string& diskFolder, int& nResults)
{
  Corvel::ErrorCategory err = nullptr;
  // An empty folder is not converted and counts as success, so the dialog request simply carries
  // no folder.
  diskFolder = *pFolder ? Corvel::CWinFS::ToDiskPath(pFolder, err) : std::string();
  if (!err)
    return true;
  // The three values stay on the stack, so the caller must return nResults at once without pushing
  // more.
  lua_pushnil(L);
  lua_pushstring(L, err);
  lua_pushinteger(L, ErrorToLuaCode(err));
  nResults = 3;
  return false;
}

int PushChosen(lua_State* L, const std::vector<std::string>& chosen, bool bTable)
{
  // The single form reads chosen[0], so the list must not be empty. Both callers come here only
  // after ShowFileDialog has returned true.
  if (!bTable) {
    std::string path = Corvel::FS::FromWinPath(chosen[0].c_str());
    lua_pushlstring(L, path.data(), path.size());
    return 1;
  }
  lua_createtable(L, int(chosen.size()), 0);
  for (size_t i = 0; i < chosen.size(); ++i) {
    std::string path = Corvel::FS::FromWinPath(chosen[i].c_str());
    lua_pushlstring(L, path.data(), path.size());
    // The path just pushed is on top and the table below it, hence -2. Storing pops the path, and
    // Lua arrays count from 1.
    lua_rawseti(L, -2, int(i + 1));
  }
  return 1;
}

} // namespace

int l_RegistryRead(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError)
    return LuaFailNil(L, "Pelgin::l_RegistryRead", pError);
  Corvel::CRegKey key;
  std::string value;
  // Open returns an error, so the negation means success. If the key does not open, the script
  // receives an empty string.
  if (!key.Open(Corvel::GetCurrentUserKey(), GameKeyPath().c_str(), Corvel::CRegKey::FlagRead))
    value = key.GetValue(pName);
  lua_pushlstring(L, value.data(), value.size());
  return 1;
}

int l_RegistryWrite(lua_State* L)
{
  // The setting is tested before the arguments, so while it is 0 even a call with wrong arguments
  // returns without a report.
  if (Var::config::WriteToRegistry == 0)
    return 0;
  const char *pName = nullptr, *pValue = nullptr;
  if (const char* pError = LuaReadArgs<const char*, const char*>(L, &pName, &pValue).pError)
    return LuaFailNil(L, "Pelgin::l_RegistryWrite", pError);
  Corvel::CRegKey key;
  if (!key.Open(Corvel::GetCurrentUserKey(), GameKeyPath().c_str(),
                Corvel::CRegKey::FlagRead | Corvel::CRegKey::FlagWrite))
    key.SetValue(pName, pValue);
  return 0;
}

int l_CopyToClipboard(lua_State* L)
{
  const char* pText = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pText).pError)
    return LuaFailNil(L, "Pelgin::l_CopyToClipboard", pError);
  Corvel::SetClipboardText(pText);
  return 0;
}

int l_GetFromClipboard(lua_State* L)
{
  const char* pText = Corvel::GetClipboardText();
  if (!pText)
    return 0;
  // Lua makes its own copy of the text, so the clipboard's pointer is not needed after this call.
  lua_pushstring(L, pText);
  return 1;
}

int l_OpenBrowseDialog(lua_State* L)
{
  const char *pFolder = nullptr, *pFilter = nullptr;
  // These values hold when the script passes only the folder and the filter, the two required
  // arguments.
  bool bMustExist = true, bMultiple = false;
  if (const char* pError = LuaReadArgsAtLeast<2, const char*, const char*, bool, bool>(L, &pFolder, &pFilter,
                                                                                     &bMustExist, &bMultiple).pError)
    return LuaFailNil(L, "Pelgin::l_OpenBrowseDialog", pError);
  Corvel::OS::FileDialogRequest request;
  int nResults = 0;
  if (!ResolveFolder(L, pFolder, request.folder, nResults))
    return nResults;
  // The filter is taken from the stack again because pFilter, read as a C string, would stop at
  // its first zero.
  request.filters = ParseFilter(BoundedString(L, 2, kFilterBytes));
  request.bMustExist = bMustExist;
  request.bMultiple = bMultiple;
  std::vector<std::string> chosen;
  if (!Corvel::OS::ShowFileDialog(request, chosen))
    return 0;
  // The shape follows the request, not the number of files: with bMultiple set, even one chosen
  // file comes back in a table.
  return PushChosen(L, chosen, bMultiple);
}

// Two or three strings; any other count opens the dialog with empty defaults.
int l_SaveBrowseDialog(lua_State* L)
{
  // The defaults are empty strings, not null, because ResolveFolder dereferences the folder and a
  // std::string is built from the name.
  const char *pFolder = "", *pFilter = "", *pName = "";
  int nArgs = lua_gettop(L);
  if (nArgs == 2 || nArgs == 3) {
    if (const char* pError = LuaReadArgsMin<const char*, const char*, const char*>(L, nArgs, &pFolder, &pFilter,
                                                                                    &pName).pError)
      return LuaFailNil(L, "Pelgin::l_SaveBrowseDialog", pError);
  }
  Corvel::OS::FileDialogRequest request;
  int nResults = 0;
  if (!ResolveFolder(L, pFolder, request.folder, nResults))
    return nResults;
  // Only with these counts has the second argument been read as a string above, so otherwise the
  // filter list stays empty.
  if (nArgs == 2 || nArgs == 3)
    request.filters = ParseFilter(BoundedString(L, 2, kFilterBytes));
  request.fileName = std::string(pName).substr(0, kFileNameBytes);
  request.bSave = true;
  std::vector<std::string> chosen;
  if (!Corvel::OS::ShowFileDialog(request, chosen))
    return 0;
  return PushChosen(L, chosen, false);
}

// Web and mail addresses only; anything else is refused and logged.
int l_OpenAddress(lua_State* L)
{
  const char* pAddress = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pAddress).pError)
    return LuaFailNil(L, "Pelgin::l_OpenAddress", pError);
  // The limit counts UTF-8 characters, not bytes. A longer address is dropped here without a log
  // line, before its kind is examined.
  if (Corvel::Utf8Length(pAddress) > kAddressChars)
    return 0;
  // The log shows at most the first 200 bytes of a refused address.
  if (!Corvel::OS::IsOpenableAddress(pAddress))
    CR_PRINT(Corvel::g_chDebug, "OpenAddress: not a web or mail address: %.200s", pAddress);
  else
    Corvel::OS::OpenAddress(pAddress);
  return 0;
}

} // namespace Pelgin
