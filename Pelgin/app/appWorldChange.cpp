// The change of world, the new-map request and the world hand-over between
// the script thread and the render loop.
#include "Pelgin/app/appRequests.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/app/appEditor.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/app/appRequestsInternal.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/particles/parManager.h"

namespace Pelgin {

namespace {

// A hand-over is pending while the render side has served fewer requests
// than were made; the render side serves the latest one.
struct HandOver
{
  std::mutex lock;
  IMap* pMap = nullptr;
  Terrain* pTerrain = nullptr;
  uint32_t uRequested = 0;
  uint32_t uServed = 0;
};
HandOver s_HandOver;
std::atomic<bool> s_bWorldAttached{false};
// The "Packs/dirs" job that the first attach waits for.
std::atomic<bool> s_bDirsJobStarted{false};
std::atomic<bool> s_bDirsJobFinished{false};

// Script thread only.
std::string s_WorldFolder;      // with a trailing '/'
std::string s_WorldFolderGiven; // as given
struct NewMapRequest
{
  Corvel::Point size;
  int32_t nHeight = 0;
  int32_t nType = 0;
  std::string saveFolder;  // "Write/Maps/<name>/<name>"
  std::string realmFolder; // "Maps/<name>/<name>"
};
NewMapRequest s_NewMap;
std::atomic<bool> s_bNewMap{false};
// A change of world is under way: one asked for meanwhile (from the map's
// "mapdata.lua" or the settings hook) is refused, since it would wait for the
// render side while this one holds the frame lock.
std::atomic<bool> s_bChanging{false};

struct ChangeInProgress
{
  bool bEntered = !s_bChanging.exchange(true);
  ~ChangeInProgress()
  {
    if (bEntered)
      s_bChanging = false;
  }
};

void SetWorldFolder(const char* pFolder)
{
  s_WorldFolderGiven = pFolder ? pFolder : "";
  s_WorldFolder = s_WorldFolderGiven;
  if (!s_WorldFolder.empty() && s_WorldFolder.back() != '/')
    s_WorldFolder += '/';
}

// The first attach waits until "Packs/dirs" is mounted; then the packs kept
// for the splash are dropped.
bool DirsJobFinished()
{
  if (s_bDirsJobFinished)
    return true;
  if (!s_bDirsJobStarted.exchange(true) && g_pAsyncReader)
    g_uDirsJob = g_pAsyncReader->PostJob("Packs/dirs", &MountDirsPacks, nullptr);
  if (IsDirsJobPending())
    return false;
  UnloadKeptPacks();
  s_bDirsJobFinished = true;
  return true;
}

// Heights of the new map's grids: a multiple of 16 cells plus one sample.
int32_t NewMapSamples(int32_t nMetres)
{
  int64_t nCells = int64_t(nMetres) * 100 / Terrain::kHeightTile;
  return int32_t(std::min<int64_t>((std::max<int64_t>(nCells, 0) + 15) / 16 * 16, 1 << 20)) + 1;
}

void CallSaveRealm(lua_State* L, const std::string& world, const std::string& target)
{
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, "game", "SaveRealm");
  lua_pushlstring(L, world.data(), world.size());
  lua_pushlstring(L, target.data(), target.size());
  LuaProtectedCall(L, 2, 0, "SaveRealm");
  lua_settop(L, nTop);
}

bool ChangeWorldSteps(Requests::LockSet& locks, const char* pBaseFolder)
{
  GameState* pState = g_pGameState;
  if (!pState)
    return false;
  if (pState->GetState() == GameState::kRunning &&
      (pState->Stop() || pState->DoneRealm() || pState->ClearRealmName()))
    return false;
  if (s_WorldFolderGiven.empty())
    return true;
  std::string folder = s_WorldFolderGiven;
  if (lua_State* L = g_pLuaState)
    LuaCallWithString(L, nullptr, "ApplyMapEngineSettings", folder);
  bool bAssets = Corvel::FS::Exists((folder + "/binassets").c_str());
  Requests::ReloadAssetsFor(bAssets ? folder + "/binassets/" : std::string(), locks);
  if (pState->SetRealmName(s_WorldFolder.c_str()) || pState->CreateRealm(Corvel::StrID(folder.c_str()), pBaseFolder) ||
      pState->Start())
    return false;
  // The new session's clocks start from 0; the scripts resume them once the
  // world is set up.
  Vistra::Particles::ClearWorldClocks();
  if (GameSession* pSession = g_pGameSession) {
    pSession->SetGamePaused(true);
    pSession->SetAnimPaused(true);
  }
  return true;
}

} // namespace

namespace Requests {

bool RenderLoopServes()
{
  return IsRenderLoopElsewhere();
}

} // namespace Requests

const std::string& GetWorldFolder()
{
  return s_WorldFolderGiven;
}

void RequestWorldHandOver(IMap* pMap, Terrain* pTerrain)
{
  std::lock_guard<std::mutex> guard(s_HandOver.lock);
  s_HandOver.pMap = pMap;
  s_HandOver.pTerrain = pTerrain;
  ++s_HandOver.uRequested;
}

bool IsHandOverPending()
{
  std::lock_guard<std::mutex> guard(s_HandOver.lock);
  return s_HandOver.uRequested != s_HandOver.uServed;
}

void ApplyWorldHandOver()
{
  IMap* pMap = nullptr;
  Terrain* pTerrain = nullptr;
  uint32_t uNumber = 0;
  {
    std::lock_guard<std::mutex> guard(s_HandOver.lock);
    if (s_HandOver.uRequested == s_HandOver.uServed)
      return;
    pMap = s_HandOver.pMap;
    pTerrain = s_HandOver.pTerrain;
    uNumber = s_HandOver.uRequested;
  }
  bool bAttach = pMap || pTerrain;
  if (bAttach && !DirsJobFinished())
    return;
  // The renderer loads nothing of its own yet, so nothing else holds an attach back.
  if (s_bDirsJobFinished)
    s_bWorldAttached = true;
  std::lock_guard<std::recursive_mutex> frame(g_FrameLock);
  // The renderer's world (queued frames, terrain and map) is handed over here.
  std::lock_guard<std::mutex> guard(s_HandOver.lock);
  s_HandOver.uServed = uNumber;
}

void AttachRealmToGame()
{
  Realm* pRealm = GetRealm();
  if (!pRealm)
    return;
  // The editor starts on the realm with an empty undo queue: a loaded world
  // is not the one its edits were made in.
  OnEditorRealm(pRealm);
  RequestWorldHandOver(pRealm->GetMap(), pRealm->GetTerrain());
  Requests::WaitForRenderSide([] { return s_bWorldAttached.load(); });
  if (ViewsLayout* pViews = g_pViewsLayout)
    pViews->GetTerrainCursor().pRealm = pRealm;
}

bool ChangeWorld(const char* pFolder, const char* pBaseFolder)
{
  ChangeInProgress change;
  if (!change.bEntered) {
    Corvel::SetError(Err::GameStateError, "a change of world to %s was asked for during another", pFolder);
    CR_PRINT_ERROR(Corvel::g_chDebug, "Can't change world to %s while another change runs", pFolder);
    return false;
  }
  SetWorldFolder(pFolder);
  Requests::LockSet locks;
  locks.LetGo();
  RequestWorldHandOver(nullptr, nullptr);
  Requests::WaitForRenderSide([] { return !IsHandOverPending(); });
  locks.Take();
  if (ChangeWorldSteps(locks, pBaseFolder))
    return true;
  CR_PRINT_ERROR(Corvel::g_chDebug, "%s", "Can't change world");
  Requests::RenewGameSession();
  Requests::SetWaitCursor(false);
  return false;
}

bool IsWorldChanging()
{
  return s_bChanging;
}

void RequestNewMapTerrain(const char* pName, const Corvel::Point& size, int32_t nHeight, int32_t nType)
{
  std::string name = pName ? pName : "";
  SetWorldFolder(("Maps/" + name).c_str());
  s_NewMap.size = size;
  s_NewMap.nHeight = nHeight;
  s_NewMap.nType = nType;
  s_NewMap.saveFolder = "Write/Maps/" + name + "/" + name;
  s_NewMap.realmFolder = "Maps/" + name + "/" + name;
  s_bNewMap = true;
}

void InstallNewMapService()
{
  GetTerrainTableServices().pfnNewMap = &RequestNewMapTerrain;
}

bool IsNewMapPending()
{
  return s_bNewMap;
}

// Runs on the script thread, where the world and the scripts belong; it
// waits until the render side has served any hand-over first. The realm's
// grids are replaced in place: as for a change of world, the renderer lets
// go of the world first, and the frame lock keeps the frame builder and the
// minimap out while the grids change; then the world is handed over again.
void DoPendingNewMap()
{
  Realm* pRealm = GetRealm();
  if (!s_bNewMap || !pRealm || !g_pGameSession || IsHandOverPending())
    return;
  int32_t nWidth = NewMapSamples(s_NewMap.size.x), nHeight = NewMapSamples(s_NewMap.size.y);
  int64_t nGround = int64_t(s_NewMap.nHeight) * 100;
  bool bReset = false;
  {
    Requests::LockSet locks;
    locks.LetGo();
    RequestWorldHandOver(nullptr, nullptr);
    if (!Requests::WaitForRenderSide([] { return !IsHandOverPending(); }))
      return;
    locks.Take();
    bReset = pRealm->ResetWorld(nWidth, nHeight, uint16_t(std::clamp<int64_t>(nGround, 0, 0xffff)),
                                uint8_t(s_NewMap.nType));
    RequestWorldHandOver(pRealm->GetMap(), pRealm->GetTerrain());
  }
  if (!bReset) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "new map of %d x %d samples refused", nWidth, nHeight);
    s_bNewMap = false;
    return;
  }
  OnEditorRealm(pRealm);  // the grids changed size
  if (lua_State* L = g_pLuaState) {
    CallSaveRealm(L, s_WorldFolderGiven, s_NewMap.saveFolder);
    LuaCallWithString(L, "game", "SetRealmFolder", s_NewMap.realmFolder);
  }
  s_bNewMap = false;
}

} // namespace Pelgin
