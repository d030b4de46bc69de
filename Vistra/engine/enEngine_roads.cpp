// Roads reach the game through the realm: each realm made once the engine
// runs gets the landscape's road system, which reads the engine's frames.
#include <atomic>

#include "Pelgin/ge/geRealm.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enRoadLua.h"
#include "Vistra/landscape/trRoadSystem.h"

namespace Vistra {

namespace {

std::atomic<Engine*> g_pRoadEngine{nullptr};

uint32_t EngineFrameForRoads()
{
  Engine* pEngine = g_pRoadEngine.load();
  return pEngine ? pEngine->GetFrameCounter() : 0;
}

Pelgin::IRoadSystem* NewRealmRoadSystem() { return new RoadSystem(); }

} // namespace

void InstallRoadSystemLinks(Engine* pEngine)
{
  g_pRoadEngine.store(pEngine);
  RoadSystem::SetFrameSource(pEngine ? &EngineFrameForRoads : nullptr);
  Pelgin::GetRealmLinks().pfnCreateRoadSystem = pEngine ? &NewRealmRoadSystem : nullptr;
}

void RemoveRoadSystemLinks(Engine* pEngine)
{
  Engine* pExpected = pEngine;
  if (pEngine && g_pRoadEngine.compare_exchange_strong(pExpected, nullptr))
    InstallRoadSystemLinks(nullptr);
}

} // namespace Vistra
