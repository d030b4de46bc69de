// The game's locks.
#include "Pelgin/app/appGameLock.h"

namespace Pelgin {

std::recursive_mutex g_GameLock;
std::recursive_mutex g_FrameLock;
std::recursive_mutex g_GameObjectLock;

} // namespace Pelgin
