// The scripts' file functions over the engine file system: sizes, copies,
// folder trees, operating-system paths and path pieces.
#include "Pelgin/app/appScriptApi.h"

#include "lua.hpp"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/app/appFolders.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terTextures.h"

namespace Pelgin {

namespace {

void PushString(lua_State* L, const std::string& text)
{
  lua_pushlstring(L, text.data(), text.size());
}

// The path of the texture beside it: its extension (after the last '.' of
// its name) replaced by "dds"; empty when the name has no extension.
std::string DdsPath(const std::string& path)
{
  size_t uDot = path.rfind('.');
  size_t uSlash = path.rfind('/');
  if (uDot == std::string::npos || (uSlash != std::string::npos && uDot < uSlash))
    return std::string();
  return path.substr(0, uDot) + ".dds";
}

// Reads the one path argument; false after reporting the failure.
bool ReadPath(lua_State* L, const char* pFunction, const char** ppPath)
{
  if (const char* pError = LuaReadArgs<const char*>(L, ppPath).pError) {
    LuaReportFuncError(L, pFunction, pError);
    return false;
  }
  return true;
}

} // namespace

// A missing file is looked for as the DDS texture of the same name; a
// missing path without an extension gives nil.
int l_FileSize(lua_State* L)
{
  const char* pPath = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  if (!pPath || lua_gettop(L) != 1)
    return LuaPushInt(L, 0);
  if (Corvel::FS::Exists(pPath))
    return LuaPushUInt(L, Corvel::FS::GetFileSize(pPath));
  std::string dds = DdsPath(pPath);
  if (dds.empty()) {
    lua_pushnil(L);
    return 1;
  }
  return LuaPushUInt(L, Corvel::FS::GetFileSize(dds.c_str()));
}

int l_CopyFile(lua_State* L)
{
  const char *pSource = nullptr, *pDestination = nullptr;
  bool bRaw = false;
  if (const char* pError = LuaReadArgsAtLeast<2, const char*, const char*, bool>(L, &pSource, &pDestination, &bRaw).pError)
    return LuaFailNil(L, "Pelgin::l_CopyFile", pError);
  Corvel::ErrorCategory err = Corvel::FS::CopyFile(pSource, pDestination, bRaw);
  lua_pushboolean(L, err == nullptr);
  if (!err)
    return 1;
  lua_pushstring(L, err);
  return 2;
}

int l_DeleteFolderTree(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Pelgin::l_DeleteFolderTree", &pPath))
    return LuaPushNil(L);
  lua_pushboolean(L, Corvel::FS::Exists(pPath) && Corvel::FS::DeleteFolderTree(pPath) == nullptr);
  return 1;
}

int l_ConvertToOSPath(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Pelgin::l_ConvertToOSPath", &pPath))
    return LuaPushNil(L);
  std::string osPath;
  Corvel::FS::GetMetadataString(pPath, Corvel::FS::KeyOSPath(), osPath);
  PushString(L, osPath.empty() ? std::string(pPath) : osPath);
  return 1;
}

// An operating-system path inside the program's folder that the file system
// knows becomes its engine path; anything else comes back unchanged.
int l_ConvertFromOSPath(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Pelgin::l_ConvertFromOSPath", &pPath))
    return LuaPushNil(L);
  std::string path = Corvel::FS::FromWinPath(pPath);
  std::string exec = Corvel::FS::FromWinPath(Corvel::GetExecDirectory());
  if (path.size() >= exec.size() && Corvel::FS::EqualNoCase(path.c_str(), exec.c_str(), exec.size())) {
    std::string rest = path.substr(exec.size());
    if (Corvel::FS::Exists(rest.c_str())) {
      PushString(L, rest);
      return 1;
    }
  }
  lua_pushstring(L, pPath);
  return 1;
}

int l_SplitPath(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Pelgin::l_SplitPath", &pPath))
    return LuaPushNil(L);
  std::string folder, name, ext;
  Corvel::FS::SplitPathExt(pPath, folder, name, ext);
  PushString(L, folder);
  PushString(L, name);
  PushString(L, ext);
  return 3;
}

int l_IsFolderUnpacked(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Pelgin::l_IsFolderUnpacked", &pPath))
    return LuaPushBool(L, false);
  return LuaPushBool(L, Corvel::FS::IsFolderUnpacked(pPath));
}

int l_IsFolderSynched(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPath(L, "Pelgin::l_IsFolderSynched", &pPath))
    return LuaPushBool(L, false);
  return LuaPushBool(L, Corvel::FS::IsFolderSynched(pPath));
}

int l_SetupDirectories(lua_State* L)
{
  bool bLocal = false;
  if (const char* pError = LuaReadArgs<bool>(L, &bLocal).pError)
    return LuaFailNil(L, "Pelgin::l_SetupDirectories", pError);
  SetupDirectories(bLocal);
  return 0;
}

// The diffuse, normal and specular files of the record the terrain type
// uses, the empty ones left out; nothing for a type outside the table.
int l_GetTerrainTextureFiles(lua_State* L)
{
  int32_t nIndex = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nIndex).pError)
    return LuaFailNothing(L, "Pelgin::l_GetTerrainTextureFiles", pError);
  const TerrainTextureDef* pRecord = GetTerrainTexture(nIndex);
  if (!pRecord)
    return 0;
  lua_createtable(L, 3, 0);
  int nKey = 1;
  for (const std::string* pFile : {&pRecord->m_Diffuse, &pRecord->m_Normal, &pRecord->m_Specular}) {
    if (pFile->empty())
      continue;
    lua_pushstring(L, pFile->c_str());
    lua_rawseti(L, -2, nKey++);
  }
  return 1;
}

} // namespace Pelgin
