// The global game lock.
#include "Pelgin/app/appGameLock.h"

namespace Pelgin {

std::recursive_mutex g_GameLock;

} // namespace Pelgin
