// Random bytes from the kernel's generator, for keys, salts and secrets.
// Thread-safe.
#pragma once

#include <cstddef>

namespace Corvel::OS {

// Fills the buffer with uSize unpredictable bytes; false when the system
// can't deliver them (the buffer's contents are then unspecified).
bool GetRandomBytes(void* pBuffer, size_t uSize);

} // namespace Corvel::OS
