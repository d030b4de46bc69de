// The world link of map generation and its timing scopes.
#include "Pelgin/mapgen/mgWorld.h"

#include "Corvel/core/crSystem.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

// Answers map generation's questions about the world from one shared table of links, falls back to
// a default where the table is empty, and times nested scopes so that only the outermost adds its
// time.
constexpr int32_t kProfileCount = 7;
constexpr uint64_t kTimeUnitsPerSecond = 100000;

} // namespace

MapGenLinks& GetMapGenLinks()
{
  static MapGenLinks s_Links;
  return s_Links;
}

Terrain* GetMapGenTerrain()
{
  Terrain* pTerrain = GetMapGenLinks().pTerrain;
  return pTerrain && pTerrain->IsInitialised() ? pTerrain : nullptr;
}

bool GetMapGenPassMask(int32_t nProfile, uint8_t& uMask)
{
  if (nProfile < 0 || nProfile >= kProfileCount)
    return false;
  const MapGenLinks& links = GetMapGenLinks();
  if (!links.pfnGetProfilePassMask) {
    uMask = 1;
    return true;
  }
  return links.pfnGetProfilePassMask(nProfile, uMask);
}

MapGenTimer::MapGenTimer(MapGenScopeHook& scope) : m_Scope(scope)
{
  // The nesting count sits in the shared hook, so an inner timer leaves its own m_uStart at 0 and
  // never uses it.
  if (m_Scope.nNesting++ == 0)
    m_uStart = Corvel::GetTimeUnits(kTimeUnitsPerSecond);
}

MapGenTimer::~MapGenTimer()
{
  if (--m_Scope.nNesting == 0)
    m_Scope.hook.Add(uint32_t(Corvel::GetTimeUnits(kTimeUnitsPerSecond) - m_uStart));
}

} // namespace Pelgin
