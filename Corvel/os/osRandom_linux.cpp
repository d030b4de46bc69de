// Random bytes over getrandom(2), which blocks only until the kernel's
// generator is first seeded.
#include "Corvel/os/osRandom.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace Corvel::OS {

bool GetRandomBytes(void* pBuffer, size_t uSize)
{
  uint8_t* p = static_cast<uint8_t*>(pBuffer);
  while (uSize > 0) {
    ssize_t nGot = getrandom(p, uSize, 0);
    if (nGot < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += nGot;
    uSize -= static_cast<size_t>(nGot);
  }
  return true;
}

} // namespace Corvel::OS
