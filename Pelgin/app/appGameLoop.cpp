// The script thread: its tick under the global game lock, and its run.
#include "Pelgin/app/appGame.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appConsole.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaLib/luaOsHooks.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/ui/uiLayer.h"

namespace Pelgin {

namespace {

constexpr uint32_t kIdleSleepMs = 100;
constexpr int32_t kDropLagMs = 1000;   // more lag than this is dropped at once
constexpr int32_t kCatchUpStepMs = 50; // a lagging tick advances this far
constexpr uint32_t kLeadMs = 5;        // the clocks run this far ahead of the wall clock

bool IsRunnable()
{
  return Var::config::RunUnfocused != 0 || Corvel::Terminal::IsActive();
}

void CallMsg(const char* pMessage)
{
  if (g_pLuaState)
    LuaCallWithCString(g_pLuaState, "Msg", pMessage);
}

} // namespace

uint32_t CScriptTicker::Tick()
{
  m_bResetBase = false;
  if (!IsRunnable()) {
    m_bResetBase = true;
    return kIdleSleepMs;
  }
  // A failed world change or load leaves no session: nothing to advance then.
  GameSession* pSession = g_pGameSession;
  uint32_t uNow = GetGameClockMs();
  int32_t nLag = 0;
  if (pSession) {
    nLag = int32_t(uNow - pSession->GetClock().uRealBase);
    if (nLag > kDropLagMs) {
      pSession->SetRealBase(uNow);
      nLag = 0;
    }
    if (nLag < 0)
      return uint32_t(-nLag);
  }
  Corvel::Terminal::DispatchQueuedEvents();
  if (IsDeveloperMode())
    LuaPollChangeNotifications();
  DispatchLuaEvents();
  ConsoleDrain();
  if (pSession) {
    uint32_t uBase = pSession->GetClock().uRealBase;
    pSession->AdvanceTo((nLag > kCatchUpStepMs ? uBase + kCatchUpStepMs : uNow) + kLeadMs);
  }
  FrameWork();
  return 0;
}

// The work done once per rendered frame.
void CScriptTicker::FrameWork()
{
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  uint32_t uFrame = pEngine ? pEngine->GetFrameCounter() : 0;
  if (uFrame == m_uLastFrame)
    return;
  m_uLastFrame = uFrame;
  ConsoleFlush();
  if (ObjectSound* pSound = GetObjectSound())
    pSound->Update();
  Vistra::UIL::Update();
  CallMsg("OnRender");
  // Labels, bars and area shapes read their objects' members once a frame.
  Vistra::UpdateCodeRenderables();
  // Once per tick: old cached surfaces go, dirty walkable tiles are rebuilt
  // and tiles replaced a full tick ago are freed.
  SurfacesCache::Trim();
  WalkableSurfaces::Update();
  // Objects destroyed meanwhile die four frames later; holes are packed a
  // few cells at a time.
  if (IMap* pMap = GetRealmMap()) {
    pMap->RunGC();
    pMap->CompactCells();
  }
  DoPendingNewMap();
  DoPendingSave();
  DoPendingAssetReload();
  DoPendingLoad();
  if (GameSession* pSession = g_pGameSession) {
    Vistra::Particles::FrameStep(pSession->GetClock().nRealTime, pSession->GetClock().nGameTime);
    Vistra::LogParticleStatsEachSecond(pSession->GetClock().nRealTime);
  }
}

void ScriptThreadMain()
{
  Corvel::SetThreadName("Lua");
  g_nLuaThreadId = Corvel::OS::GetCurrentThreadId();
  {
    std::lock_guard<std::recursive_mutex> game(g_GameLock);
    ConsoleDrain();
  }
  std::unique_lock<std::recursive_mutex> game(g_GameLock);
  if (g_pGameSession)
    g_pGameSession->SetRealBase(GetGameClockMs());
  CScriptTicker ticker;
  while (!g_bQuit) {
    uint32_t uSleep = ticker.Tick();
    if (!uSleep)
      continue;
    game.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(uSleep));
    game.lock();
    if (ticker.ShouldResetBaseAfterSleep() && g_pGameSession)
      g_pGameSession->SetRealBase(GetGameClockMs());
  }
  CallMsg("ApplicationQuit");
}

} // namespace Pelgin
