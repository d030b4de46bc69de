// The game's locks.
#include "Pelgin/game/gameLock.h"

namespace Pelgin {

std::recursive_mutex g_GameLock;
std::recursive_mutex g_FrameLock;
std::recursive_mutex g_GameObjectLock;

} // namespace Pelgin
