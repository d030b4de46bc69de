// Process-wide identities of the application's threads.
#include "Pelgin/app/appThreads.h"

namespace Pelgin {

std::atomic<uint32_t> g_nLuaThreadId{0xFFFFFFFF};

} // namespace Pelgin
