// Maps, saving and loading from scripts: the list of maps, the current map,
// the change of map, and the save, load and asset-reload requests that the
// script thread carries out at its next rendered frame; the entities read
// again from their binary file.
#include <mutex>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/app/appSaveGame.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// One string, or exactly two by any other count: a third argument fails
// with the count of the two-string reader.
LuaArgsResult ReadOneOrTwoStrings(lua_State* L, const char*& pFirst, const char*& pSecond)
{
  // A null second string tells the callers that only one argument was given.
  pSecond = nullptr;
  if (lua_gettop(L) == 1)
    return LuaReadArgs<const char*>(L, &pFirst);
  return LuaReadArgs<const char*, const char*>(L, &pFirst, &pSecond);
}

// The maps lying as packs in "packs/maps/", by name without ".qpk".
void ListMapPacks(std::vector<std::string>& names)
{
  std::vector<std::string> paths;
  // A missing folder simply adds no names.
  if (Corvel::FS::Exists("packs/maps"))
    Corvel::FS::FindFiles(paths, "packs/maps", "*.qpk");
  for (const std::string& path : paths) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // "packs/maps/Isle.qpk" is listed as "Isle"; the size test keeps the subtraction from wrapping
    // on names under four characters.
    names.push_back(name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string());
  }
}

// The folders under "Maps", where the map packs are mounted by name.
void ListMapFolders(std::vector<std::string>& names)
{
  // Held until the function returns, so it covers the whole enumeration.
  Corvel::FS::ScopedFSLock lock;
  Corvel::RCPtr<Corvel::FS::IEnum> entries;
  if (Corvel::FS::FindFirst(entries, "Maps"))
    return;
  for (; entries->IsValid(); entries->Next())
    if (entries->GetAttributes() & Corvel::FS::ATTR_DIRECTORY)
      names.push_back(entries->GetName());
}

bool MapExists(const std::string& map)
{
  // For "Maps/Isle/" the slash is dropped first, otherwise the short name would be empty. The pack
  // "packs/maps/Isle.qpk" is tried, then the path exactly as the script gave it.
  std::string path = map;
  if (!path.empty() && path.back() == '/')
    path.pop_back();
  std::string shortName = path.substr(path.find_last_of('/') + 1);
  return Corvel::FS::Exists(("packs/maps/" + shortName + ".qpk").c_str()) || Corvel::FS::Exists(map.c_str());
}

// The whole file in memory, so that the entities are read from a copy.
Corvel::ErrorCategory ReadIntoMemory(const char* pPath, Corvel::RCPtr<Corvel::IBlock>& memory)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ))
    return err;
  Corvel::CreateMemBlock(memory, 256);
  // A null block after CreateMemBlock is reported as an allocation error instead of being copied
  // into.
  return memory ? Corvel::CopyBlock(file, memory) : Corvel::Err::AllocationError;
}

} // namespace

int l_ListMaps(lua_State* L)
{
  std::vector<std::string> names;
  // Packs come first, then folders, with no check for duplicates: a map found both ways is in the
  // list twice.
  ListMapPacks(names);
  ListMapFolders(names);
  return LuaPushStringArray(L, names);
}

int l_GetMapPath(lua_State* L)
{
  // GetRealm is asked only while a game session exists; otherwise the script gets an empty string,
  // not nil.
  Realm* pRealm = g_pGameSession ? GetRealm() : nullptr;
  std::string name = pRealm ? pRealm->GetMapName() : std::string();
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int l_EngineChangeMap(lua_State* L)
{
  const char* pMap = nullptr;
  const char* pSecond = nullptr;
  LuaArgsResult r = ReadOneOrTwoStrings(L, pMap, pSecond);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::l_ChangeMap", r.pError);
  std::string map = pMap;
  // An empty name skips the existence check and goes on to ChangeWorld.
  if (!map.empty() && !MapExists(map)) {
    LuaReportError(L, 1, ("ChangeMap - can't find map named " + map).c_str());
    lua_pushboolean(L, 0);
    return 1;
  }
  // Checked before ChangeWorld so that a second change is refused with a report and false while
  // one is running.
  if (IsWorldChanging()) {
    LuaReportError(L, 1, ("ChangeMap - a change of world runs already, " + map + " is refused").c_str());
    lua_pushboolean(L, 0);
    return 1;
  }
  std::string second = pSecond ? pSecond : "";
  // Null keeps a missing second argument distinct from an empty one.
  bool bChanged = ChangeWorld(map.c_str(), pSecond ? second.c_str() : nullptr);
  lua_pushboolean(L, bChanged);
  return 1;
}

int l_SaveGame(lua_State* L)
{
  const char* pFolder = nullptr;
  const char* pFile = nullptr;
  LuaArgsResult r = ReadOneOrTwoStrings(L, pFolder, pFile);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::l_SaveGame", r.pError);
  // An empty folder stands for "AppData/". Folder and file are joined as they are, so the folder
  // must bring its own slash: "Saves/" and "a.sav" give "Saves/a.sav".
  std::string folder = *pFolder ? pFolder : "AppData/";
  std::string path;
  if (pFile) {
    path = folder + pFile;
  } else if (Corvel::ErrorCategory err = NextSaveFileName(folder.c_str(), path)) {
    // No free name means no request: the script gets nil, the error text and its code, and
    // SetSaveName is not reached.
    lua_pushnil(L);
    lua_pushstring(L, err);
    lua_pushinteger(L, ErrorToLuaCode(err));
    return 3;
  }
  // This only files the request, so the returned path names a save that is still to be written.
  // Scripts follow it with IsGameSaving and LastSaveError.
  SetSaveName(path.c_str());
  lua_pushlstring(L, path.data(), path.size());
  return 1;
}

int l_LoadGame(lua_State* L)
{
  const char* pPath = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pPath);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::l_LoadGame", r.pError);
  // The path is not checked here; the call returns no result, and IsGameLoading tells whether the
  // request is still pending.
  SetLoadName(pPath);
  return 0;
}

int l_LoadBinAssets(lua_State*)
{
  RequestAssetReload();
  return 0;
}

int l_IsGameLoading(lua_State* L)
{
  lua_pushboolean(L, IsLoadPending());
  return 1;
}

int l_IsGameSaving(lua_State* L)
{
  lua_pushboolean(L, IsSavePending());
  return 1;
}

int l_AreBinAssetsLoading(lua_State* L)
{
  lua_pushboolean(L, IsAssetReloadPending());
  return 1;
}

int l_IsSettingNewTerrain(lua_State* L)
{
  lua_pushboolean(L, IsNewMapPending());
  return 1;
}

int l_LastSaveError(lua_State* L)
{
  // Uses the same mapping as the third result of a failed SaveGame, so scripts can compare the
  // codes.
  lua_pushinteger(L, ErrorToLuaCode(GetLastSaveError()));
  return 1;
}

int l_ReloadEntities(lua_State* L)
{
  const char* pPath = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pPath);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::l_ReloadEntities", r.pError);
  Corvel::RCPtr<Corvel::IBlock> memory;
  // The file is read before the entities are touched and before the game lock is taken. A failed
  // read therefore leaves the entities as they were and returns the error text; success returns
  // nothing.
  if (Corvel::ErrorCategory err = ReadIntoMemory(pPath, memory)) {
    lua_pushstring(L, err);
    return 1;
  }
  CR_PRINT(Corvel::g_chDebug, "Loading entities from %s", pPath);
  // Held over both steps, so a thread that takes this lock can't see the entities between them.
  // The mutex is recursive, so a caller that already holds it doesn't block itself.
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  Entity::ReloadAll();
  Entity::LoadAllFromFile(memory);
  return 0;
}

} // namespace Pelgin
