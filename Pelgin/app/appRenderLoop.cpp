// The main thread's render loop, the render mode hand-over, the frame
// builder, the particle and sound threads, and the ending loop.
#include "Pelgin/app/appGame.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "Corvel/core/crSystem.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndThread.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/scene/scCellCullerWorld.h"

namespace Pelgin {

namespace {

void SleepMs(uint32_t uMs)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(uMs));
}

bool IsSceneMode(uint32_t uMode)
{
  return uMode == kModeScene || uMode == kModeMovie;
}

// Pumps the window's messages; false once the window system asked to quit.
bool PumpMessages()
{
  return !Corvel::Terminal::HasWindow() || Corvel::Terminal::ProcessMessages();
}

// True when the iteration is to be skipped after an idle sleep.
bool IdleWhileInactive()
{
  bool bInactive = !Corvel::Terminal::IsActive();
  if (Var::config::RunUnfocused == 0 && bInactive) {
    SleepMs(100);
    return true;
  }
  if (IsDeveloperMode() && bInactive)
    SleepMs(50);
  SleepMs(1);
  return false;
}

void RenderModeHandOff()
{
  uint32_t uMode = 0;
  if (TakeRenderModeRequest(uMode)) {
    SetRenderMode(uMode);
    g_hFrameBuilt.Wait(200);
    g_hFrameBuilt.Reset();
  }
  switch (GetRenderMode()) {
  case kModeStUI:
  case kModeUI:
    RenderUIFrame();
    break;
  case kModeScene:
  case kModeMovie:
    if (g_hFrameBuilt.Wait(50))
      g_hFrameBuilt.Reset();
    RenderSceneFrame();
    break;
  default:
    RenderSceneFrame();
    break;
  }
  if (Game* pGame = g_pGame)
    pGame->m_uLastFrameTime = Corvel::GetTicks();
}

} // namespace

void RenderLoop()
{
  Corvel::SetThreadName("Render (main)");
  SetRenderLoopThread(true);
  bool bFirstFrame = true;
  while (!g_bQuit) {
    if (!PumpMessages()) {
      g_bQuit = true;
      break;
    }
    ApplyWorldHandOver();
    if (IdleWhileInactive())
      continue;
    if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
      pEngine->Tick();
    ServeAssetReload();
    RenderModeHandOff();
    if (std::exchange(bFirstFrame, false))
      NoteRunMoment("first frame");
  }
  SetRenderLoopThread(false);
}

void FrameBuilderMain()
{
  Corvel::SetThreadName("Build frames");
  while (!g_bQuit) {
    if (IsDeveloperMode() && !Corvel::Terminal::IsActive())
      SleepMs(50);
    uint32_t uMode = GetRenderMode();
    Vistra::IRenderEngine* pEngine = g_pRenderEngine;
    if (!IsSceneMode(uMode) || !pEngine) {
      SleepMs(10);
      continue;
    }
    if (!pEngine->WaitFrameEvent(200)) {
      SleepMs(1);
      continue;
    }
    if (!IsSceneMode(GetRenderMode()))
      continue;
    if (const GameClockReading clock = ReadGameSessionClock(); clock.bSession)
      pEngine->SetGameTime(clock.nGameTime);
    if (GetRenderMode() == kModeScene)
      UpdateDistanceModifiers();
    pEngine->BuildFrame();
    g_hFrameBuilt.Set();
    FreeReleasedMapChunks();
  }
}

bool UpdateDistanceModifiers()
{
  LuaVar* const vars[] = {&Var::vistra::BillboardDistanceModifier, &Var::vistra::DistanceModifier,
                          &Var::vistra::AutoFadeDistanceScale};
  auto changed = std::find_if(std::begin(vars), std::end(vars), [](LuaVar* p) { return p->changed.load() != 0; });
  if (changed == std::end(vars))
    return false;
  (*changed)->changed.store(0);
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  IMap* pMap = GetRealmMap();
  if (!g_pGameSession || !GetRealm() || !pMap)
    return false;
  UpdateMapFadeDistances(*pMap);
  // The culler's fade tests read the new distances in this frame's build.
  Vistra::ForceSceneCullerUpdate();
  return true;
}

void FreeReleasedMapChunks()
{
  std::lock_guard<std::recursive_mutex> frame(g_FrameLock);
  if (Realm* pRealm = GetRealm())
    if (IMap* pMap = pRealm->GetMap())
      pMap->FreeReleasedChunks();
}

void ParticlesMain()
{
  Corvel::SetThreadName("Particles");
  while (!g_bQuit) {
    Vistra::IRenderEngine* pEngine = g_pRenderEngine;
    if (pEngine && ReadGameSessionClock().bSession && pEngine->WaitFrameEvent(50))
      Vistra::Particles::ThreadStep();
    SleepMs(1);
  }
}

// Steps the sound system (its fades and the library) until the game ends or
// a sound restart stops this thread alone; every fade ends with it.
void SoundMain()
{
  Corvel::SetThreadName("Sound");
  while (!g_bQuit && !g_bStopSound) {
    Corvel::SoundThreadStep();
    SleepMs(Corvel::CSoundThread::kPeriodMs);
  }
  Corvel::StopAllFades();
}

void EndingLoop()
{
  // A quit signal ends the ending too, whatever the scripts' ending does.
  while (!g_bQuit && !g_bQuitSignalled) {
    RenderSceneFrame();
    if (!PumpMessages())
      break;
    Corvel::Terminal::DispatchQueuedEvents();
    if (GameSession* pSession = g_pGameSession)
      pSession->AdvanceTo(GetGameClockMs());
    // The null renderer does not wait for the display; keep the loop from spinning.
    SleepMs(1);
  }
}

} // namespace Pelgin
