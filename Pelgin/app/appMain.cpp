// The application's main function: start, run and end of the program.
#include "Pelgin/app/appMain.h"

#include "Corvel/core/crCrash.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osInstance.h"
#include "Corvel/os/osSignal.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appConsole.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appThreads.h"

namespace Pelgin {

namespace {

constexpr size_t kMaxLockName = 383;

// In the signal handler: the same request as the scripts' quit().
void OnQuitSignal()
{
  g_bQuitSignalled = true;
  g_bQuitRequested = true;
  g_bQuit = true;
}

} // namespace

std::string GetInstanceLockName()
{
  std::string name = Corvel::GetUserName().substr(0, kMaxLockName);
  name += "VerdanoMutex";
  return name.substr(0, kMaxLockName);
}

int AppMain(AppFactory pfnCreate)
{
  // A second instance of the same user ends at once; the lock goes with
  // the process however it ends.
  Corvel::OS::InstanceLock instance;
  std::string lockName = GetInstanceLockName();
  if (!instance.Acquire(lockName.c_str())) {
    ReportStartFailure("another instance is already running for this user (it holds the lock file %s)",
                       Corvel::OS::InstanceLock::PathFor(lockName.c_str()).c_str());
    return kExitStartFailed;
  }
  Corvel::OS::InstallQuitSignals(&OnQuitSignal);
  // A lost display or socket peer is an error the engine reports, not a signal that ends it.
  Corvel::OS::IgnoreBrokenPipes();
  Corvel::Debug::SetConsoleHooks(&ConsolePrint, &ConsoleEchoError);
  Corvel::Terminal::SetScriptThreadIdSource(&g_nLuaThreadId);
  std::unique_ptr<CGameApp> app = pfnCreate();
  app->Init("Verdano");
  NoteRunMoment("log open");
  app->Run();
  int nExitCode = app->GetExitCode();
  app.reset();
  // A failed start-up names its own status; otherwise the script's quit decides.
  return nExitCode != 0 ? nExitCode : g_nQuitStatus.load();
}

} // namespace Pelgin
