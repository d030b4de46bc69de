// The current game clock.
#include "Pelgin/game/gameClock.h"

namespace Pelgin {

std::atomic<IGameClock*> g_pGameClock{nullptr};

} // namespace Pelgin
