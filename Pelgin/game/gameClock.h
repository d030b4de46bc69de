// The clocks of the running game as the world reads them. The shell's game
// session implements IGameClock, and the shell installs the current session
// in g_pGameClock; null while there is none, and the world then reads its
// fallbacks (time 0, normal speed, no random generator). The pointer is
// atomic; the clock's values are read under the global game lock.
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
