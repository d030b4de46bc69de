// Diagnostics of the game objects: per-class counts of a map's objects and
// of those with an extension record of their own, formatted as the five
// largest of each; and the particle debug counter that scripts raise and
// lower around delayed particle work. Script thread, under g_GameLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "Corvel/core/crStrID.h"

struct lua_State;

namespace Pelgin {

class GameObjectStatsGather
{
public:
  // One object of the class (the empty ID for an object without class
  // record); bOwnEx when it has an extension record of its own rather than
  // the shared default.
  void Count(Corvel::StrID className, bool bOwnEx);
  // "\n\nGameObject: <total>\nTop 5:\n" and "<class>: <count>\n" for the five
  // largest counts, largest first; then the same for "GameObjectEx".
  std::string Format() const;

  const std::map<Corvel::StrID, int32_t>& GetObjectCounts() const { return m_Objects; }
  const std::map<Corvel::StrID, int32_t>& GetExCounts() const { return m_Ex; }

private:
  std::map<Corvel::StrID, int32_t> m_Objects;
  std::map<Corvel::StrID, int32_t> m_Ex;
};

// The statistics text of the current realm's map: the objects of the grid
// cells, the outside cell and the unplaced table that carry the map's bit 0x1
// (objects waiting for destruction left out); the zero counts while there is
// no map.
std::string GatherGameObjectStats();

// The particle debug counter; the particle statistics line shows it.
extern std::atomic<int32_t> g_nDbgDelayParticlesRC;

// The globals DbgDelayParticlesIncRC, DbgDelayParticlesDecRC and
// DbgDelayParticlesClearRC (counter + 1, - 1, := 0).
void RegisterObjectStatsFunctions(lua_State* L);

} // namespace Pelgin
