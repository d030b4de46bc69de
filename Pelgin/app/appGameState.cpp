// The game's state machine and the loading and saving of a game through it.
#include "Pelgin/app/appGameState.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crVersion.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/app/appSaveGame.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geRealm.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/particles/parManager.h"

namespace Pelgin {

namespace Err {
// Takes a game from one state to the next by driving the session, and builds a save from a header,
// a "_state" file and a "_camera" file. The steps record the state they reach but do not check the
// one before, so callers have to keep the order. Load reads the header first because the stream
// reader depends on it, then names the world, reads the session and the cameras, and starts. Save
// writes the header last.
const char GameStateError[] = "GameState Error";
} // namespace Err

namespace {

std::atomic<uint32_t> s_uSavegameVersion{0};
std::atomic<bool> s_bEditorDataSaved{true};

Corvel::ErrorCategory Fail(const char* pDetail)
{
  return Corvel::SetError(Err::GameStateError, "%s", pDetail);
}

std::string BuildVersionText()
{
  Corvel::RCPtr<Corvel::Version> pVersion = GetBootVersion();
  if (!pVersion)
    pVersion = Corvel::Version::Load();
  return pVersion ? pVersion->GetLongText() : "";
}

Corvel::StrID AppNameID()
{
  return Corvel::StrID(Corvel::GetCachedAppName(false).c_str());
}

} // namespace

uint32_t GetSavegameVersion()
{
  return s_uSavegameVersion;
}

void SetSavegameVersion(uint32_t uVersion)
{
  s_uSavegameVersion = uVersion;
}

bool IsEditorDataSaved()
{
  return s_bEditorDataSaved;
}

void SetEditorDataSaved(bool bSaved)
{
  s_bEditorDataSaved = bSaved;
}

Corvel::ErrorCategory GameState::Init()
{
  if (!g_pGameSession)
    return Fail("g_pGameSession is a nil");
  if (!g_pGameSession->Init())
    return Fail("g_pGameSession->Init <>");
  m_uState = kInitialised;
  return nullptr;
}

// Leaves the state value as it was, on success too.
Corvel::ErrorCategory GameState::Done()
{
  if (!g_pGameSession || !g_pGameSession->Done())
    return Fail("g_pGameSession->Done <>");
  return nullptr;
}

Corvel::ErrorCategory GameState::SetRealmName(const char* pName)
{
  m_RealmName = pName ? pName : "";
  m_uState = kNamed;
  return nullptr;
}

Corvel::ErrorCategory GameState::ClearRealmName()
{
  m_RealmName.clear();
  m_uState = kInitialised;
  return nullptr;
}

Corvel::ErrorCategory GameState::CreateRealm(Corvel::StrID name, const char* pArgument)
{
  Realm* pRealm = g_pApp ? g_pApp->CreateRealm(name.c_str(), pArgument) : nullptr;
  if (!pRealm || !g_pGameSession || !g_pGameSession->SetRealm(pRealm)) {
    // The session did not take the new world over, so it is still owned here; deleting null does
    // nothing when the factory made none.
    delete pRealm;
    return Fail("g_pApp->CreateRealm <>");
  }
  m_uState = kPresent;
  return nullptr;
}

Corvel::ErrorCategory GameState::LoadRealmState(const char* pFile)
{
  if (!g_pGameSession)
    return Fail("g_pGameSession is a nil");
  // The session's own error category is passed on here; Load replaces it through UndoFailedLoad.
  Corvel::ErrorCategory err = g_pGameSession->Load(pFile);
  if (!err)
    m_uState = kPresent;
  return err;
}

// The world is really closed here (a load replaces it through the session
// alone): no controller stays active and none keeps the world's objects.
// The sound listener is reset here once it exists.
Corvel::ErrorCategory GameState::DoneRealm()
{
  if (ViewsLayout* pViews = g_pViewsLayout.load())
    pViews->ResetCameras();
  if (!g_pGameSession || !g_pGameSession->DoneRealm())
    return Fail("g_pGameSession->DoneRealm()");
  m_uState = kNamed;
  return nullptr;
}

// Attaching comes before the base is set, so the time it takes is not counted as lag. Otherwise
// 800 ms, being under the 1000 ms at which CScriptTicker drops lag, would be offered to the
// scripts in steps of up to 55 ms.
Corvel::ErrorCategory GameState::Start()
{
  AttachRealmToGame();
  if (g_pGameSession)
    g_pGameSession->SetRealBase(GetGameClockMs());
  m_uState = kRunning;
  return nullptr;
}

// The world stops running: its particle instances are no longer stepped.
Corvel::ErrorCategory GameState::Stop()
{
  Vistra::Particles::InitManager();
  m_uState = kPresent;
  return nullptr;
}

Corvel::ErrorCategory GameState::UndoFailedLoad(const char* pDetail)
{
  // The failing step's own details follow the reason.
  const char* pText = Corvel::GetThreadErrorText();
  // Copied because the cleanup below may replace the thread's error text. A load without a handle
  // table ends as "InvalidRealmSavegame (no object handle table)".
  std::string cause = pText ? pText : "";
  ClearRealmName();
  DoneRealm();
  if (HandleManager* pHandles = HandleManager::Get())
    pHandles->InitFreeLists();
  return Corvel::SetError(Err::GameStateError, "%s (%s)", pDetail, cause.c_str());
}

// Applies the same header tests as Load but opens neither the "_state" nor the "_camera" file, so
// a load can still fail after this succeeds.
Corvel::ErrorCategory GameState::CheckSavegame(const char* pBase)
{
  SavegameHeader header;
  if (Corvel::ErrorCategory err = ReadSavegameHeader(pBase, header))
    return err;
  return CheckSavegameVersion(header) ? nullptr : Fail("IsValidSavegame");
}

Corvel::ErrorCategory GameState::Load(const char* pBase)
{
  SavegameHeader header;
  if (Corvel::ErrorCategory err = ReadSavegameHeader(pBase, header))
    return err;
  // Both values must be set before LoadRealmState: PersistHandles and the flag given to the stream
  // reader depend on the editor data setting.
  SetSavegameVersion(header.m_uSgVersion);
  SetEditorDataSaved(header.m_bEditorDataSaved);
  if (!CheckSavegameVersion(header))
    return Fail("IsValidSavegame");
  if (SetRealmName(header.m_World.c_str()))
    return Fail("LoadWorldFailed");
  std::string base = pBase;
  // From here on the old world may be gone, so a failure is undone down to no world instead of
  // just being returned.
  if (LoadRealmState((base + "_state").c_str()))
    return UndoFailedLoad("InvalidRealmSavegame");
  if (LoadCameras((base + "_camera").c_str()))
    return UndoFailedLoad("LoadCamera");
  return Start();
}

Corvel::ErrorCategory GameState::Save(const char* pBase)
{
  if (!g_pGameSession)
    return Fail("g_pGameSession is a nil");
  SetSavegameVersion(kSavegameVersion);
  SavegameHeader header;
  FillSavegameHeader(header);
  std::string base = pBase;
  if (Corvel::ErrorCategory err = g_pGameSession->Save((base + "_state").c_str()))
    return err;
  if (Corvel::ErrorCategory err = SaveCameras((base + "_camera").c_str()))
    return err;
  // Written after the other two files, so a failure in either leaves no new header for an
  // incomplete save.
  if (Corvel::ErrorCategory err = WriteSavegameHeader(pBase, header))
    return err;
  // The time spent saving is not played time.
  g_pGameSession->SetRealBase(GetGameClockMs());
  return nullptr;
}

// Also sets the process-wide save version, besides filling the header.
void GameState::FillSavegameHeader(SavegameHeader& header)
{
  header.Reset();
  header.m_Game = AppNameID();
  header.m_Version = BuildVersionText();
  header.m_uSgVersion = kSavegameVersion;
  header.m_bCheckpointsSaved = false;
  header.m_bEditorDataSaved = true;
  header.m_World = m_RealmName;
  SetSavegameVersion(kSavegameVersion);
}

bool GameState::CheckSavegameVersion(const SavegameHeader& header)
{
  if (header.m_Game != AppNameID() || header.m_World.empty())
    return false;
  // A different build is only logged and the save is still accepted; what refuses a save is
  // another game's name or an empty world name.
  if (header.m_Version != BuildVersionText())
    CR_PRINT(Corvel::g_chDebug, "Checking game from different game version: %s", header.m_Version.c_str());
  return true;
}

} // namespace Pelgin
