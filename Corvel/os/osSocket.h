// Socket descriptors and the per-process descriptor limit, for servers and
// tools that hold thousands of connections. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvel::OS {

// Raises the soft limit of open descriptors towards uWanted, never above the
// hard limit; returns the soft limit in force afterwards (0 when unknown).
uint32_t RaiseOpenFileLimit(uint32_t uWanted);
// The hard limit of open descriptors (0 when unknown).
uint32_t GetOpenFileHardLimit();
// A connected pair of local stream sockets, both non-blocking; false when
// the system can't make one.
bool CreateSocketPair(int32_t aFds[2]);
// Sends up to uSize bytes; the count sent, or -1.
int64_t SendSocketBytes(int32_t nFd, const void* pData, size_t uSize);
void CloseSocket(int32_t nFd);

} // namespace Corvel::OS
