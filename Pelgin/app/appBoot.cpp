// Boot, the splash phase and the boot jobs.
#include "Pelgin/app/appBoot.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crRegKey.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crVersion.h"
#include "Corvel/core/crXInput.h"
#include "Corvel/fs/fsChangeNotify.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Corvel/loc/locTranslate.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osSocket.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appConsole.h"
#include "Pelgin/app/appFolders.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaDebugger/luaProfiler.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/online/luaWeb.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/granny/grnPackedList.h"
#include "Vistra/particles/parBehavior.h"
#include "Vistra/particles/parManager.h"

namespace Pelgin {

// Takes the program from an empty process to a running script state, then loads the remaining data
// behind a splash screen. Boot works in a fixed order: it mounts the boot packs, makes sure the
// start-up script can be read, then creates the reader, the version, the script links and the Lua
// state. BootSplash follows on the same globals, queues jobs that wait on each other by id, and
// draws frames until the autorun job ends. The entity and autorun jobs enter the game only under
// g_GameLock, so a thread that waits for them must not hold it. g_bBootDone closes the phase and
// releases the last job.
Corvel::IAsyncReader* g_pAsyncReader = nullptr;
std::atomic<bool> g_bBootDone{false};
std::atomic<uint32_t> g_uDirsJob{0};

namespace {

constexpr const char kEntityFile[] = "Packs/Entities.dat";
constexpr const char kStartUpScript[] = "pelgin/core/autorun.lua";
constexpr uint32_t kOpenFileLimit = 16640;

// Null until Boot loads it. GetVersionLink answers 1.5 until then, and GetBootVersion hands out a
// plain pointer whose reference stays here.
Corvel::RCPtr<Corvel::Version> s_pVersion;
bool s_bWatching = false;
// Job ids, 0 until QueueBootJobs has posted them; IsJobPending reads 0 as "no such job".
std::atomic<uint32_t> s_uAutorunJob{0};
std::atomic<uint32_t> s_uBootDoneJob{0};

bool AssertDialogLink(const char* pMessage, const char* pDetails)
{
  return Corvel::Debug::AssertFailed(pMessage, pDetails);
}

void GetVersionLink(int32_t* pMajor, int32_t* pMinor)
{
  *pMajor = s_pVersion ? s_pVersion->GetMajor() : 1;
  *pMinor = s_pVersion ? s_pVersion->GetMinor() : 5;
}

// Boot calls this before LuaCreateState, so whatever runs while the state is being created already
// finds the function pointers in place.
void FillScriptLinks()
{
  LuaInstallEngineLibraries();
  InstallEntityLinks();
  InstallObjectLinks();
  InstallSurfaceLinks();
  InstallPassabilityLinks();
  InstallNewMapService();
  LuaLinks& links = GetLuaLinks();
  links.pfnOpenProfiler = &OpenProfilerLib;
  links.pfnErrorDialog = &AssertDialogLink;
  links.pfnConsoleAddPrompt = &ConsoleFlush;
  LuaUtilLinks& util = GetLuaUtilLinks();
  util.pfnCheckSafeMode = &CGameApp::CheckSafeMode;
  util.pfnGetVersion = &GetVersionLink;
  GetEntityServices().pfnTerrainTypeIndex = &GetTerrainTypeIndex;
}

void StartFolderWatching()
{
  g_FolderMap[GetInstallFolder()] = "";
  // The result is kept so that StopFolderWatching ends only a watch that really started.
  s_bWatching = Corvel::StartChangeNotifications({"AppData/ShaderCache"});
}

// The file of all entities, when the packs hold one; the start-up script's
// "Autorun" waits for it.
int32_t EntitiesJob(void*)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  // A true value from Open is an error. A missing file and one that can't be opened both end the
  // job quietly, and the jobs chained to it go on.
  if (!Corvel::FS::Exists(kEntityFile) || Corvel::FS::Open(file, kEntityFile, Corvel::FS::OPEN_READ))
    return 0;
  // Taken only after the file is open, so the splash frames are not held up by the opening, just
  // by the loading itself.
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  Entity::LoadAllFromFile(file);
  return 0;
}

int32_t AutorunJob(void* pArg)
{
  // The wait has to come before the lock: EntitiesJob takes g_GameLock itself, so waiting for it
  // with the lock held would never end.
  WaitForJob(uint32_t(reinterpret_cast<uintptr_t>(pArg)));
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  if (g_pLuaState)
    LuaCallWithCString(g_pLuaState, "Msg", "Autorun");
  Vistra::Particles::Reload();
  return 0;
}

int32_t BootDoneJob(void* pArg)
{
  WaitForJob(uint32_t(reinterpret_cast<uintptr_t>(pArg)));
  // The job stays pending until BootSplash has set the flag, even when the preload packs were
  // mounted long before. g_bQuit is the other way out, so that quitting during the splash does not
  // leave a reader thread looping here.
  while (!g_bBootDone && !g_bQuit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

uint32_t PostPackFolderJob(const char* pPath, uint32_t uFlags, uint32_t uWaitFor)
{
  // On the heap because the job runs after this function has returned. uWaitFor carries the id of
  // an earlier job, which is how QueueBootJobs puts the mounts in sequence.
  auto* pArg = new PackFolderJobArg{pPath, uFlags, uWaitFor};
  return g_pAsyncReader->PostJob(pPath, &PackFolderJob, pArg);
}

// Carries the id in the pointer value itself, so there is nothing to allocate or free; the job
// casts it back to 32 bits. The result must not be dereferenced.
void* JobArg(uint32_t uJob)
{
  return reinterpret_cast<void*>(uintptr_t(uJob));
}

// False for id 0 and without a reader; any status other than pending also counts as over.
bool IsJobPending(uint32_t uJob)
{
  return uJob && g_pAsyncReader && g_pAsyncReader->GetStatus(uJob) == Corvel::AsyncRead::STATUS_PENDING;
}

} // namespace

void ApplyCrashFolderSetting()
{
  // The shared pointer keeps the text alive during the call. Boot and BootSplash both come here,
  // the second time after autorun, because scripts may set the folder at either stage; an empty
  // setting changes nothing.
  std::shared_ptr<const std::string> folder = Var::config::CrashFolder.Get();
  if (folder && !folder->empty())
    Corvel::Debug::SetCrashFolder(folder->c_str());
}

Corvel::Version* GetBootVersion()
{
  return s_pVersion.Get();
}

std::string FindBootPackFault()
{
  // Tries the read first and looks for a cause only when it fails, from the general to the
  // particular: no pack at all, the first pack that fails its check, a script that exists but
  // can't be read, and last a script that is nowhere. The text read is dropped, as only success
  // matters.
  std::string script;
  Corvel::ErrorCategory readErr = Corvel::FS::ReadFileToString(kStartUpScript, script);
  if (!readErr)
    return std::string();
  std::vector<std::string> packs = ListPacks("Packs/Boot");
  if (packs.empty())
    return "the game folder " + GetInstallFolder() + " has no boot pack (Packs/Boot/*.qpk)";
  for (const std::string& path : packs)
    if (Corvel::ErrorCategory err = CheckPackFile(path.c_str(), kStartUpScript))
      return "the boot pack " + path + " is damaged or unreadable: " + err;
  if (Corvel::FS::Exists(kStartUpScript))
    return std::string("the start-up script ") + kStartUpScript + " can not be read: " + readErr;
  return std::string("the boot packs hold no start-up script ") + kStartUpScript;
}

bool Boot()
{
  g_pGameState = g_pApp->CreateGameState();
  // An error here is only logged. Whether boot can go on is decided by the check of the start-up
  // script below.
  if (Corvel::ErrorCategory err = MountBootPacks())
    CR_PRINT_ERROR(Corvel::g_chDebug, "File-system tree: %s", err);
  // Without its start-up script the engine has nothing to run: say why and stop.
  std::string fault = FindBootPackFault();
  if (!fault.empty()) {
    ReportStartFailure("%s", fault.c_str());
    return false;
  }
  MountAppDataFolder(false);
  // One instance runs per user: no other process is writing these.
  RemoveStaleWrites();
  // The packed models and animations of the boot packs, read back once.
  Vistra::LogPackedAssets("");
  // select_ms waits on up to 8192 sockets for reading and as many for
  // writing, beside the engine's own open files.
  CR_PRINT(Corvel::g_chDebug, "Open file limit: %u", Corvel::OS::RaiseOpenFileLimit(kOpenFileLimit));
  // Created only after the script check, so when Boot returns false g_pAsyncReader is still null
  // and QueueBootJobs would post nothing.
  g_pAsyncReader = Corvel::CreateAsyncReader("", 2);
  s_pVersion = Corvel::Version::Load();
  CR_PRINT(Corvel::g_chDebug, "\n\n*** Build version: %s\n\n\n", s_pVersion->GetLongText());
  SetWebVersionText(s_pVersion->GetLongText());
  FillScriptLinks();
  g_pLuaState = LuaCreateState();
  NoteRunMoment("boot");
  Corvel::Loc::CreateTranslationTable();
  Corvel::Debug::SetFatalMessageHandler(&ShowFatalError);
  GetAsyncRandom();
  WriteRegistryRecord(Corvel::GetAppKeyName().c_str(), s_pVersion->GetLongText());
  // Before any thread: the registry is only read from then on.
  Vistra::Particles::RegisterBehaviors();
  if (g_pLuaState)
    g_pApp->RegisterLua();
  ApplyCrashFolderSetting();
  StartFolderWatching();
  return true;
}

void BootSplash()
{
  InitGame();
  SetGameSession(g_pApp->CreateGameSession());
  {
    // The lock ends with this block, before the jobs are queued. Holding it through WaitForAutorun
    // would block the entity and autorun jobs this thread is waiting for.
    std::lock_guard<std::recursive_mutex> game(g_GameLock);
    if (g_pLuaState)
      LuaCallGlobal(g_pLuaState, nullptr, "DrawSplashScreen");
    RenderUIFrame();
  }
  RaiseWinFS();
  QueueBootJobs();
  Corvel::CreateXInput();
  // The result is not used: boot continues after a failed autorun. Only that job is awaited, so
  // pack mounts may still be running when the lines below execute.
  WaitForAutorun();
  ApplyCrashFolderSetting();
  MountPackFolder("Packs/Patches", false);
  InitGameServices();
  // Must stay last, since BootDoneJob polls it and IsBootJobPending reports the end of the phase
  // through that job.
  g_bBootDone = true;
}

void QueueBootJobs()
{
  if (!g_pAsyncReader)
    return;
  // Two chains start at the entities job: persistent packs, packs, preload packs and boot done
  // follow one another, while autorun waits for the entities alone and so need not wait for the
  // mounts.
  uint32_t uEntities = g_pAsyncReader->PostJob("entities", &EntitiesJob, nullptr);
  uint32_t uPersist = PostPackFolderJob("Packs/Persist", kPackFolderScan | kPackInMemory | kPackNotKept, uEntities);
  uint32_t uPacks = PostPackFolderJob("Packs", kPackFolderScan, uPersist);
  uint32_t uPreload = PostPackFolderJob("Packs/Preload", kPackFolderScan | kPackInMemory | 16, uPacks);
  s_uAutorunJob = g_pAsyncReader->PostJob("autorun", &AutorunJob, JobArg(uEntities));
  s_uBootDoneJob = g_pAsyncReader->PostJob("boot done", &BootDoneJob, JobArg(uPreload));
}

bool WaitForAutorun()
{
  return WaitForJob(s_uAutorunJob, &RenderUIFrame);
}

bool IsBootJobPending()
{
  return IsJobPending(s_uBootDoneJob);
}

bool IsDirsJobPending()
{
  return IsJobPending(g_uDirsJob);
}

void WriteRegistryRecord(const char* pTitle, const char* pVersion)
{
  std::string exe = Corvel::OS::GetExecutablePath();
  size_t uCut = exe.find_last_of("/\\");
  // The cut keeps the separator: for "C:\Game\run.exe" uCut is 7 and the first 8 characters,
  // "C:\Game\", remain. A path without a separator gives an empty folder.
  std::string folder = uCut == std::string::npos ? std::string() : exe.substr(0, uCut + 1);
  Corvel::CRegKey app, maker;
  app.Open(Corvel::GetCurrentUserKey(), (std::string("SOFTWARE\\Quillford Games\\") + pTitle).c_str(),
           Corvel::CRegKey::FlagWrite);
  app.SetValue("Version", pVersion);
  app.SetValue("Path", folder.c_str());
  maker.Open(Corvel::GetCurrentUserKey(), "SOFTWARE\\Quillford Games", Corvel::CRegKey::FlagWrite);
  maker.SetValue("LastRun", exe.c_str());
  maker.SetValue("LastRunPath", folder.c_str());
}

void StopFolderWatching()
{
  if (s_bWatching)
    Corvel::StopChangeNotifications();
  // Cleared so that a second call does nothing.
  s_bWatching = false;
}

} // namespace Pelgin
