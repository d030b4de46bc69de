// The application's main function: start, run and end of the program.
#include "Pelgin/app/appMain.h"

#include <cstdlib>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/app/appConsole.h"
#include "Pelgin/luaVars/luaVar.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/ge/geHandleManager.h"

#ifndef VERDANO_BUILD_VERSION
#define VERDANO_BUILD_VERSION "dev"
#endif

namespace Pelgin {

namespace {

std::string GetUserFolder()
{
  return Corvel::OS::GetCurrentFolder();
}

void MainLoop()
{
  CR_PRINT(Corvel::Debug::g_chDebug, "*** Build version: %s", VERDANO_BUILD_VERSION);
  CR_PRINT(Corvel::Debug::g_chDebug, "Command line: \"%s\" (%d arguments)", Corvel::GetCmdLine(),
           Corvel::GetArgCount());
  int nSpeaker = Corvel::GetSpeakerModeOption();
  if (nSpeaker >= 0)
    CR_PRINT(Corvel::Debug::g_chDebug, "Speaker mode option: %d", nSpeaker);
  CR_PRINT(Corvel::Debug::g_chDebug, "Log file: %s", Corvel::Debug::GetLogPath());
  if (BootEngine(Corvel::OS::GetCurrentFolder().c_str()))
    CR_PRINT(Corvel::Debug::g_chDebug, "Boot done");
  ShutdownEngine();
}

} // namespace

void OnFatalMessage(const char* pMessage, const char* pFile, uint32_t uLine)
{
  Corvel::MessageBoxF("Fatal error", "%s\n\n%s(%u)", pMessage, pFile ? pFile : "", uLine);
  Corvel::Debug::Done();
  if (Corvel::GlobalAllocator) {
    Corvel::GlobalAllocator->EndLeakCheck();
    Corvel::GlobalAllocator->DisableReports();
  }
  Corvel::FS::Done();
  std::exit(-1);
}

int AppMain()
{
  Corvel::Debug::SetConsoleHooks(&ConsolePrint, &ConsoleEchoError);
  Corvel::Debug::InitPaths();
  std::string user = GetUserFolder();
  Corvel::Debug::Init((user + "logs/").c_str(), (user + "crashes/").c_str(), (user + "default.dmp").c_str());

  Corvel::Debug::SetCrashHook(&HandleManager::PrintStats);
  Corvel::Debug::SetFatalMessageHandler(&OnFatalMessage);
  Corvel::Terminal::SetScriptThreadIdSource(&g_ScriptThreadId);

  if (Corvel::OS::IsDebuggerAttached())
    MainLoop();
  else
    Corvel::Debug::RunProtected(&MainLoop);

  LuaVar::Done();
  Corvel::Debug::Done();
  return 0;
}

} // namespace Pelgin
