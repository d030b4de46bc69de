// The run marker and the safe mode that follows an unclean exit.
#include "Pelgin/app/appApp.h"

#include <atomic>
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin {

namespace {

// Detects that the previous run did not end cleanly by a marker file that stays on disk while the
// program runs. CheckSafeMode looks for a marker left behind, switches safe mode on, clears the
// shader cache and writes a new marker; DeleteRunMarker removes it at shutdown. Developer mode,
// mirrored into an atomic flag by a variable hook, turns this off, so InstallMirrorFlags has to
// run before CheckSafeMode.
constexpr const char* kRunMarker = "AppData/cvdata._cl";
constexpr uint32_t kRunMarkerSize = 1024;

std::atomic<bool> s_bDeveloperMode{false};

void OnDeveloperChanged(LuaVar* pVar)
{
  s_bDeveloperMode = *static_cast<LuaBool*>(pVar);
}

// The assertion-message switch is a variable only: nothing mirrors it.
void OnAssertMessageChanged(LuaVar*)
{
}

bool HasSafeArgument()
{
  for (int i = 0; i < Corvel::GetArgCount(); ++i)
    if (Corvel::CompareNoCase(Corvel::GetArg(i), "-safe") == 0)
      return true;
  return false;
}

void DeleteShaderCache()
{
  std::vector<std::string> files;
  Corvel::FS::FindFiles(files, "AppData/ShaderCache", "*.qpk");
  CR_PRINT(Corvel::g_chDebug, "%s", "--- Start in Safe mode, deleting the shader cache");
  for (const std::string& file : files) {
    CR_PRINT(Corvel::g_chDebug, "%s", file.c_str());
    Corvel::FS::ScopedFSLock lock;
    Corvel::FS::Delete(file.c_str());
  }
}

} // namespace

bool IsDeveloperMode()
{
  return s_bDeveloperMode;
}

void InstallMirrorFlags()
{
  SetVarHook(VarHook::Developer, &OnDeveloperChanged);
  SetVarHook(VarHook::AssertMessage, &OnAssertMessageChanged);
  // The hook reports only changes, so the value already set is copied here once.
  s_bDeveloperMode = Var::config::Developer;
}

void CGameApp::CheckSafeMode()
{
  if (IsDeveloperMode())
    return;
  if (Corvel::FS::Exists(kRunMarker) || HasSafeArgument())
    Var::config::IsSafeMode.Set(true);
  // Asks the variable and not the test above, so safe mode that was already on clears the cache
  // too.
  if (Var::config::IsSafeMode)
    DeleteShaderCache();
  // Has to come after the Exists test, or each start would find its own marker.
  CreateRunMarker();
}

Corvel::ErrorCategory CreateRunMarker()
{
  if (IsDeveloperMode())
    return nullptr;
  Corvel::RCPtr<Corvel::IBlock> file;
  Corvel::ErrorCategory err =
      Corvel::FS::Open(file, kRunMarker, Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE);
  if (!err)
    err = file->SetSize(kRunMarkerSize);
  CR_CHECK_ERROR(err);
  return err;
}

void DeleteRunMarker()
{
  if (!IsDeveloperMode() && Corvel::FS::Exists(kRunMarker))
    Corvel::FS::Delete(kRunMarker);
}

} // namespace Pelgin
