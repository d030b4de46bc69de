// The game's locks. The global game lock serialises every use of the script
// state and of the world the scripts drive: the "Lua" thread holds it for its
// whole loop except while it sleeps, other threads take it before calling
// into scripts. The frame lock is always taken before it, the game-object
// lock after it, and the attach lock of the game objects (g_AttachLock)
// after the game-object lock; so does the grass lock (Vistra's Grass), which
// packing takes inside the game-object lock. All three are re-entrant.
#pragma once

#include <mutex>

namespace Pelgin {

// Re-entrant: the script error reporter takes it again on the holding thread.
extern std::recursive_mutex g_GameLock;
extern std::recursive_mutex g_FrameLock;
extern std::recursive_mutex g_GameObjectLock;

} // namespace Pelgin
