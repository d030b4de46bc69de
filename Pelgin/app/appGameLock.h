// The global game lock: one re-entrant lock that serialises every use of the
// script state and of the world the scripts drive. The "Lua" thread holds it
// for each tick; other threads take it before calling into scripts.
#pragma once

#include <mutex>

namespace Pelgin {

// Re-entrant: the script error reporter takes it again on the holding thread.
extern std::recursive_mutex g_GameLock;

} // namespace Pelgin
