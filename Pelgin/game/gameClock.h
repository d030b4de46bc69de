// The clocks of the running game as the world reads them. The game session
// of the shell implements IGameClock and installs itself in g_pGameClock
// while it is the session of the game; null while there is none, and the
// world then reads its documented fallbacks (time 0, normal speed, no
// random generator). Reads happen under the global game lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace Corvel {
class IRandomGenerator;
}

namespace Pelgin {

class IGameClock
{
public:
  virtual ~IGameClock() = default;

  // Game time in ms; stands still while the game is paused.
  virtual int32_t GetGameTime() const = 0;
  // Real time in ms since the session's start.
  virtual int32_t GetRealTime() const = 0;
  // Speed of game time, 1000 = normal.
  virtual int32_t GetTimeFactor() const = 0;
  // The game's random generator; null when the session has none.
  virtual Corvel::IRandomGenerator* GetRandom() const = 0;
};

extern std::atomic<IGameClock*> g_pGameClock;

} // namespace Pelgin
