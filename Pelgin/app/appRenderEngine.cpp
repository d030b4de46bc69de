// The process-wide render engine and what it asks of the shell.
#include "Pelgin/app/appRenderEngine.h"

#include <cstdlib>
#include <mutex>

#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderApi.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaBase/luaState.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/render/reRenderHost.h"

namespace Pelgin {

std::atomic<Vistra::IRenderEngine*> g_pRenderEngine{nullptr};

namespace {

// What the renderer asks of the shell.
class CRenderHost final : public Vistra::IRenderHost
{
public:
  void PostScriptEvent(const char* pName) override { PostLuaEvent(pName); }
  int32_t GetGameTime() const override { return GetCurrentGameTime(); }
  bool IsGamePaused() const override { return ReadGameSessionClock().bGamePaused; }
  // The window serves the device only on a real display: headless, the
  // device draws without one.
  void* GetWindow() const override
  {
    bool bShown = Corvel::Terminal::HasWindow() && Corvel::OS::Window::HasDisplay();
    return bShown ? Corvel::OS::Window::GetNativeHandle() : nullptr;
  }
  bool IsFullscreen() const override { return Corvel::Terminal::HasWindow() && Corvel::Terminal::IsFullScreen(); }
  bool IsMinimized() const override { return Corvel::Terminal::IsMinimized(); }
  // The render mode is the game-loop state the engine follows (3 steps frames).
  int32_t GetGameLoopState() const override { return int32_t(GetRenderMode()); }
  void EnterGameLock() override { g_GameLock.lock(); }
  void LeaveGameLock() override { g_GameLock.unlock(); }
  bool TryEnterGameLock() override { return g_GameLock.try_lock(); }
  uint32_t GetRealTime() const override { return uint32_t(ReadGameSessionClock().nRealTime); }
};

CRenderHost s_Host;

std::unique_ptr<Vistra::IRenderEngine> s_pRenderEngine;
// The script thread (InitRenderEngine) and the main thread (InitGame) may both ask for the engine.
std::mutex s_EngineLock;

} // namespace

std::unique_ptr<Vistra::IRenderEngine> CreateRenderEngine(bool bDraw)
{
  return std::make_unique<Vistra::Engine>(&s_Host, bDraw);
}

bool EnsureRenderEngine()
{
  std::lock_guard<std::mutex> guard(s_EngineLock);
  if (g_pRenderEngine)
    return false;
  // Unit tests run many engines without drawing; the process that plays draws.
  s_pRenderEngine = CreateRenderEngine(std::getenv("VERDANO_TEST") == nullptr);
  g_pRenderEngine = s_pRenderEngine.get();
  return true;
}

void SetUpRenderShadowBias()
{
  auto* pEngine = dynamic_cast<Vistra::Engine*>(g_pRenderEngine.load());
  IClassManager* pClasses = GetClassManager();
  if (pEngine && pClasses)
    pEngine->SetUpShadowBias(g_pLuaState, *pClasses);
}

void ReleaseRenderEngine()
{
  std::lock_guard<std::mutex> guard(s_EngineLock);
  g_pRenderEngine = nullptr;
  s_pRenderEngine.reset();
}

} // namespace Pelgin
