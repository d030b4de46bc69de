// The game object and the game's set-up and tear-down around the run.
#include "Pelgin/app/appGame.h"

#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Corvel/os/osSignal.h"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndSdlLib.h"
#include "Pelgin/app/appConsole.h"
#include "Pelgin/app/appEditor.h"
#include "Pelgin/app/appInput.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/luaLib/luaOsHooks.h"
#include "Pelgin/luaSound/luaSoundLinks.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/particles/parManager.h"

namespace Pelgin {

std::atomic<Game*> g_pGame{nullptr};
std::atomic<bool> g_bQuit{false};
std::atomic<bool> g_bQuitRequested{false};
std::atomic<int32_t> g_nQuitStatus{0};
std::atomic<bool> g_bQuitSignalled{false};
std::atomic<bool> g_bStopSound{false};
Corvel::Event g_hFrameBuilt;

namespace {

std::atomic<bool> s_bShutdownNoted{false};
std::atomic<RunMomentHook> s_pfnMomentHook{nullptr};

// Record size of the two render pools until their records exist (model
// render objects keep a growing pool of their own, Vistra/granny).
constexpr uint32_t kPlaceholderRecord = 64;

// Created at static initialisation, as the frame builder may wait on it first.
const bool s_bFrameEventCreated = [] {
  g_hFrameBuilt.Create();
  return true;
}();

// The console takes lines once the game object exists and LuaConsole is on;
// installed with g_pGame, so that every program that can set it has the check.
const bool s_bConsoleCheckSet = [] {
  SetConsoleReadyCheck([] { return g_pGame.load() != nullptr && IsLuaConsoleOn(); });
  return true;
}();

void CreatePools(Game& game)
{
  const struct
  {
    const char* pName;
    uint32_t uSize;
    int32_t nCount;
  } pools[] = {
      {"GameObject", sizeof(GameObject), Var::config::MaxGameObjectCount},
      {"GameObjectEx", sizeof(GameObjectEx), Var::config::MaxGameObjectExCount},
      {"GameRenderObj", kPlaceholderRecord, Var::config::MaxGameRenderObjCount},
      {"ObjectTransform", kPlaceholderRecord, Var::config::MaxGameRenderObjCount},
  };
  for (const auto& pool : pools) {
    void* pMemory = nullptr;
    uint32_t uCount = uint32_t(std::max(pool.nCount, 1));
    game.m_Pools.push_back(Corvel::CreateFixedSizeAllocator(pool.uSize, uCount, &pMemory, pool.pName, 0x80));
    game.m_PoolBlocks.push_back(pMemory);
  }
  SetObjectPools(game.m_Pools[0], game.m_Pools[1]);
}

int32_t NearestViewDistance(const Corvel::Point& pt)
{
  ViewsLayout* pViews = g_pViewsLayout;
  return pViews ? pViews->FindNearestView(pt) : -1;
}

// The sound scripts restart the "Sound" thread around a new sound system and
// ask how far a sound is from the cameras. The listener joins them once the
// game objects exist.
void FillSoundLinks()
{
  SoundLinks& links = GetSoundLinks();
  links.pfnStopSoundThread = &StopSoundThread;
  links.pfnStartSoundThread = &StartSoundThread;
  links.pfnNearestViewDistance = &NearestViewDistance;
}

// The sound system loads its description through the script state, so the
// caller holds g_GameLock. Without a device the silent back end takes over.
void StartSoundSystem()
{
  Corvel::InitSoundSystem(Corvel::CreateSdlSoundLib(Var::config::FmodMemory), nullptr, false);
}

} // namespace

Game::Game() = default;

Game::~Game()
{
  if (!m_Pools.empty())
    SetObjectPools(nullptr, nullptr);
  for (Corvel::FixedSizeAllocator* pPool : m_Pools)
    delete pPool;
  for (void* pBlock : m_PoolBlocks)
    Corvel::MemFree(pBlock);
}

// The scripts may have started the renderer already (InitRenderEngine).
void InitGame()
{
  if (!HandleManager::Create(Var::config::HandlePoolSize, Var::config::AsyncHandles))
    CR_PRINT_ERROR(Corvel::g_chDebug, "no object handle table for %d handles, %d of them asynchronous",
                   int(Var::config::HandlePoolSize), int(Var::config::AsyncHandles));
  Game* pGame = g_pGame;
  if (pGame) {
    pGame->m_pKeyboard = std::make_unique<GameKeyboard>();
    Corvel::Terminal::AddTarget(pGame->m_pKeyboard.get());
  }
  {
    std::lock_guard<std::recursive_mutex> game(g_GameLock);
    LoadTerrainTextures();
  }
  EnsureRenderEngine();
  CreateGameViews();
  // Input is offered to the game keyboard, the scripts, the editor and the
  // key bindings in that order: a click on a script panel never paints.
  if (pGame) {
    pGame->m_pLuaTerminal = std::make_unique<CLuaTerminalTarget>();
    Corvel::Terminal::AddTarget(pGame->m_pLuaTerminal.get());
  }
  CreateGameEditor();
  FillSoundLinks();
}

void NoteShutdownBegun()
{
  if (s_bShutdownNoted.exchange(true))
    return;
  if (g_bQuitSignalled)
    CR_PRINT(Corvel::g_chDebug, "%s", "Quit signal received: shutting down");
  Corvel::OS::AcknowledgeQuit();
}

void SetRunMomentHook(RunMomentHook pfnHook)
{
  s_pfnMomentHook = pfnHook;
}

void NoteRunMoment(const char* pMoment)
{
  if (RunMomentHook pfn = s_pfnMomentHook.load())
    pfn(pMoment);
}

void InitGameServices()
{
  std::lock_guard<std::recursive_mutex> game(g_GameLock);
  if (Game* pGame = g_pGame)
    CreatePools(*pGame);
  ShowConsoleLogIfDeveloper();
  LuaRegisterChangeMonitor();
  if (!g_pKeybindings) {
    g_pKeybindings = new CKeybindings();
    Corvel::Terminal::AddTarget(g_pKeybindings);
  }
  StartSoundSystem();
  // The sound description has just set the listener's configuration.
  if (ObjectSound* pSound = GetObjectSound())
    pSound->ApplyConfig();
  // The entities have loaded by now: states whose packed models are there
  // get their render data before the first scene frame needs it.
  Vistra::PrecacheEntityStates();
  SetUpRenderShadowBias();
}

void DoneGame()
{
  ReleaseStandInTerrain();
  Vistra::Particles::DestroyManager();
  DestroyConsole();
  DestroyGameEditor();
  DestroyGameViews();
  ReleaseRenderEngine();
  if (Game* pGame = g_pGame) {
    pGame->m_pKeyboard.reset();
    pGame->m_pLuaTerminal.reset();
  }
  delete g_pKeybindings.exchange(nullptr);
  {
    std::lock_guard<std::recursive_mutex> game(g_GameLock);
    Entity::DeleteAll();
    DeleteAllClasses();
  }
  // The "Sound" thread ended with the other game threads.
  Corvel::DoneSoundSystem();
  GetSoundLinks() = SoundLinks();
  HandleManager::PrintStats();
  HandleManager::Destroy();
  CMap::DestroyChunkAllocator();
}

void RenderUIFrame()
{
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->RenderUIFrame();
}

void RenderSceneFrame()
{
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->RenderSceneFrame();
}

} // namespace Pelgin
