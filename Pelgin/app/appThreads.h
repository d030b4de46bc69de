// Process-wide identities of the application's threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace Pelgin {

// The script thread's id, 0xFFFFFFFF until the script thread stores its own
// when it starts.
extern std::atomic<uint32_t> g_nLuaThreadId;

} // namespace Pelgin
