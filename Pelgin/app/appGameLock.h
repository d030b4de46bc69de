// The global game lock, re-entrant: whoever reads or changes the script
// state, or the world the scripts run, holds it. The "Lua" thread keeps it
// for a whole tick; any other thread takes it before it calls a script.
#pragma once

#include <mutex>

namespace Pelgin {

// Re-entrant: the script error reporter takes it again on the holding thread.
extern std::recursive_mutex g_GameLock;

} // namespace Pelgin
