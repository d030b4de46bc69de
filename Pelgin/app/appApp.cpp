// The application object: initialisation, run body and shutdown.
#include "Pelgin/app/appApp.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crXInput.h"
#include "Corvel/fs/fsChangeNotify.h"
#include "Corvel/loc/locTranslate.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osThread.h"
#include "Corvel/snd/sndFacade.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/app/appFolders.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVar.h"
#include "Pelgin/online/luaWeb.h"
#include "Pelgin/terrain/terScriptPack.h"

namespace Pelgin {

CGameApp* g_pApp = nullptr;
GameState* g_pGameState = nullptr;
GameSession* g_pGameSession = nullptr;

namespace {
// Held while the session pointer changes and while another thread reads the
// clocks through it; a leaf lock: nothing else is taken under it.
std::mutex s_SessionSwap;
} // namespace

void SetGameSession(GameSession* pSession)
{
  std::lock_guard<std::mutex> swap(s_SessionSwap);
  g_pGameSession = pSession;
  g_pGameClock = pSession;
}

GameClockReading ReadGameSessionClock()
{
  std::lock_guard<std::mutex> swap(s_SessionSwap);
  GameClockReading reading;
  if (const GameSession* pSession = g_pGameSession) {
    const ClockRecord& clock = pSession->GetClock();
    reading.bSession = true;
    reading.bGamePaused = clock.bGamePaused;
    reading.nGameTime = clock.nGameTime;
    reading.nRealTime = clock.nRealTime;
  }
  return reading;
}

namespace {

CGameApp* s_pRunning = nullptr;

void RunBodyOfRunning()
{
  s_pRunning->RunBody();
}

// Creates the folder and every missing parent; results are not checked.
void CreateFolderTree(const std::string& path)
{
  for (size_t uPos = path.find('/', 1); uPos != std::string::npos; uPos = path.find('/', uPos + 1))
    Corvel::OS::CreateFolder(path.substr(0, uPos).c_str());
  Corvel::OS::CreateFolder(path.c_str());
}

std::string WithSlash(std::string path)
{
  if (path.empty() || (path.back() != '/' && path.back() != '\\'))
    path += '/';
  return path;
}

} // namespace

void CGameApp::Init(const char* pTitle)
{
  // Storing the title empties the cached application name and language.
  Corvel::SetAppKeyName(pTitle);
  Corvel::Debug::InitPaths();
  InitFolders();
  InstallMirrorFlags();
  m_bInitialised = true;
  g_pApp = this;
}

void CGameApp::InitFolders()
{
  std::string base = WithSlash(Corvel::GetAppDataFolder());
  base = WithSlash(base + Corvel::GetCachedAppName(false));
  CreateFolderTree(base);
  Corvel::Debug::Init((base + "logs/").c_str(), (base + "crashes/").c_str(), (base + "logs/default.dmp").c_str());
  // The log no longer lies beside the program: say where it went.
  std::printf("Log file: %s\n", Corvel::Debug::GetLogPath());
  std::fflush(stdout);
}

void CGameApp::Run()
{
  s_pRunning = this;
  if (Corvel::OS::IsDebuggerAttached())
    RunBody();
  else
    Corvel::Debug::RunProtected(&RunBodyOfRunning);
  s_pRunning = nullptr;
}

void CGameApp::RunBody()
{
  if (!Boot()) {
    m_nExitCode = kExitStartFailed;
    return;
  }
  g_pGame = new (std::nothrow) Game();
  BootSplash();
  // A quit during boot skips the game but not its tear-down: the render
  // engine and its shader cache must be gone before the process ends.
  if (!g_bQuit)
    RunGame();
  NoteShutdownBegun();
  DestroyGameSession();
  DoneGame();
  delete g_pGame.exchange(nullptr);
}

CGameApp::~CGameApp()
{
  if (!m_bInitialised)
    return;
  NoteShutdownBegun();
  NoteRunMoment("shutdown");
  g_pApp = nullptr;
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  if (g_pLuaState)
    LuaCallWithCString(g_pLuaState, "Msg", "Autodone");
  // A pack the scripts left open keeps what they wrote into it.
  if (Corvel::ErrorCategory err = UnmountPackFile())
    CR_PRINT_ERROR(Corvel::g_chDebug, "Script pack: %s", err);
  StopFolderWatching();
  EndWebTransfers();
  // Nothing when the game ended it; a run that quit during boot, or a
  // restart from "Autodone", leaves a system that reads through the scripts.
  Corvel::DoneSoundSystem();
  // Entities and class records may hold script data and files: they go first.
  Entity::DeleteAll();
  DeleteAllClasses();
  Corvel::Debug::Done();
  LuaCloseState();
  Corvel::Loc::DestroyTranslationTable();
  Corvel::Debug::SetFatalMessageHandler(nullptr);
  if (!IsDeveloperMode())
    DeleteRunMarker();
  UnmapFolderTranslations();
  DoneFileSystems();
  Corvel::ReleaseXInput();
  delete g_pGameState;
  g_pGameState = nullptr;
  LuaVar::Done();
  Corvel::StrID::DoneSystem();
}

Corvel::ErrorCategory CGameApp::PersistGameData(Corvel::IPersistStream*)
{
  return nullptr;
}

GameState* CGameApp::CreateGameState()
{
  return new (std::nothrow) GameState();
}

GameSession* CGameApp::CreateGameSession()
{
  return new (std::nothrow) GameSession();
}

Realm* CGameApp::CreateRealm(const char* pFolder, const char* pBaseFolder)
{
  return Realm::Create(pFolder, pBaseFolder);
}

// The session leaves the pointer before it is deleted: a reader on another
// thread either finished with it or finds none.
void DestroyGameSession()
{
  GameSession* pSession = g_pGameSession;
  SetGameSession(nullptr);
  delete pSession;
}

void ShowSplashEnding()
{
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  if (g_pLuaState)
    LuaCallGlobal(g_pLuaState, nullptr, "ShowSplashEnding");
}

} // namespace Pelgin
