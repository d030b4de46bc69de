// Boot and shutdown of the engine's subsystems.
#include "Pelgin/app/appBoot.h"

#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crVersion.h"
#include "Corvel/core/crXInput.h"
#include "Corvel/fs/fsChangeNotify.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMulti.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Corvel/loc/locTranslate.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaDebugger/luaDebugger.h"
#include "Pelgin/luaDebugger/luaProfiler.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaOsHooks.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSaveGame.h"
#include "Pelgin/luaPersist/luaSerialize.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "lua.hpp"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::RCPtr;

std::unique_ptr<Corvel::IAsyncReader> s_pReader;
bool s_bWatching = false;

// Mounts every pack of a folder into the dispatcher at its top.
ErrorCategory MountPackFolder(RCPtr<Corvel::IDispatchFS> target, const char* pFolder)
{
  std::vector<std::string> packs;
  if (!Corvel::FS::Exists(pFolder))
    return nullptr;
  if (ErrorCategory err = Corvel::FS::FindFiles(packs, pFolder, "*.qpk"))
    return err;
  for (const std::string& path : packs) {
    RCPtr<Corvel::IBlock> file;
    RCPtr<Corvel::IPool> pool;
    ErrorCategory err = Corvel::FS::Open(file, path.c_str(), Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ |
                                                                   Corvel::FS::OPEN_RAW);
    if (!err)
      err = Corvel::OpenBlockPool(pool, file);
    if (err)
      return err;
    target->Mount(Corvel::CreatePackFS(pool), "");
    CR_PRINT(Corvel::g_chCore, "Mounted pack %s", path.c_str());
  }
  return nullptr;
}

bool AssertDialogLink(const char* pMessage, const char* pDetails)
{
  return Corvel::Debug::AssertFailed(pMessage, pDetails);
}

void FillScriptLinks()
{
  LuaInstallEngineLibraries();
  LuaLinks& links = GetLuaLinks();
  links.pfnOpenProfiler = &OpenProfilerLib;
  links.pfnErrorDialog = &AssertDialogLink;
}

} // namespace

ErrorCategory MountBootPacks(const char* pRootFolder)
{
  RCPtr<Corvel::IFileSystem> disk;
  if (ErrorCategory err = Corvel::CreateWinFS(disk))
    return err;
  RCPtr<Corvel::IFileSystem> folder = Corvel::CreateTransFS(pRootFolder, disk);
  RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
  RCPtr<Corvel::IDispatchFS> maps = Corvel::CreateDispatchFS();
  RCPtr<Corvel::IDispatchFS> packs = Corvel::CreateDispatchFS();
  RCPtr<Corvel::IMultiFS> multi = Corvel::CreateMultiFS();
  if (!folder || !root || !maps || !packs || !multi)
    return Corvel::Err::OutOfMemory;
  // Union members are asked from the last added: the folders come first,
  // then the packs, then the maps.
  multi->Add(folder);
  multi->Add(maps);
  multi->Add(packs);
  multi->Add(folder);
  Corvel::RegisterPageDecoders();
  Corvel::FS::Init(root);
  root->Mount(multi, "");
  root->Mount(folder, "write");
  for (const char* pFolder : {"Packs/Boot", "Packs/Boot/Persist", "Packs/Boot/Preload"})
    if (ErrorCategory err = MountPackFolder(packs, pFolder))
      return err;
  return nullptr;
}

void RegisterLua(lua_State* L)
{
  RegisterUtilityLib(L);
  lua_pop(L, 1);
  RegisterPointType(L);
  RegisterBoxType(L);
  RegisterVarFunctions(L);
  LuaSetConst(L, "const", "BacktraceDisable", 1);
  RegisterDebuggerControl(L);
  RegisterDebuggerThreadHooks(L);
  RegisterSaveGamePermanents(L);
  LuaSetConst(L, "const", "GoldMaster", 0);
  LuaSetConst(L, "const", "PELGIN_EDITOR", 0);
  LuaSetConst(L, "const", "TCFG_USE_VISIBLE_HEIGHTMAP", 1);
  RegisterSerializeLib(L);
  lua_pushcfunction(L, &luaopen_pluto);
  lua_call(L, 0, 0);
  if (Corvel::FS::Exists("pelgin/core/autorun.lua")) {
    int nTop = lua_gettop(L);
    LuaRunFile("pelgin/core/autorun.lua", true);
    lua_settop(L, nTop);
  }
}

bool BootEngine(const char* pRootFolder)
{
  Corvel::SetAppKeyName("Verdano");
  if (ErrorCategory err = MountBootPacks(pRootFolder)) {
    CR_PRINT_ERROR(Corvel::g_chCore, "Boot failed: %s", err);
    return false;
  }
  Corvel::SetLanguageFromBoot("English");
  s_pReader.reset(Corvel::CreateAsyncReader("", 2));
  Corvel::CreateXInput();
  Corvel::Version::Load();
  Corvel::Loc::CreateTranslationTable();
  s_bWatching = Corvel::StartChangeNotifications({"AppData/ShaderCache"});
  FillScriptLinks();
  g_pLuaState = LuaCreateState();
  if (g_pLuaState) {
    LuaRegisterChangeMonitor();
    RegisterLua(g_pLuaState);
  }
  return true;
}

void ShutdownEngine()
{
  if (s_bWatching)
    Corvel::StopChangeNotifications();
  s_bWatching = false;
  LuaCloseState();
  Corvel::ReleaseXInput();
  s_pReader.reset();
  Corvel::FS::Done();
}

} // namespace Pelgin
