// Wiping and constant-time comparison.
#include "Corvel/srp/srpSecret.h"

#include <cstring>

namespace Corvel::srp {

void SecureZero(void* p, size_t uSize)
{
  if (!p || !uSize)
    return;
  memset(p, 0, uSize);
  // The barrier tells the compiler that the zeros may be read.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

bool ConstantTimeEqual(const void* pA, size_t uSizeA, const void* pB, size_t uSizeB)
{
  if (uSizeA != uSizeB)
    return false;
  const volatile uint8_t* a = static_cast<const uint8_t*>(pA);
  const volatile uint8_t* b = static_cast<const uint8_t*>(pB);
  uint8_t uDiff = 0;
  for (size_t i = 0; i < uSizeA; ++i)
    uDiff |= a[i] ^ b[i];
  return uDiff == 0;
}

} // namespace Corvel::srp
