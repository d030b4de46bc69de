// GMP numbers with wiping memory functions.
#include "Corvel/srp/srpNumber.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Corvel/srp/srpSecret.h"

namespace Corvel::srp {

namespace {

void* Allocate(size_t uSize)
{
  void* p = malloc(uSize);
  if (!p)
    abort();  // GMP has no way to report a failed allocation
  return p;
}

void Free(void* p, size_t uSize)
{
  SecureZero(p, uSize);
  free(p);
}

// A fresh block, so that the old one can be wiped before it goes back.
void* Reallocate(void* pOld, size_t uOldSize, size_t uNewSize)
{
  void* pNew = Allocate(uNewSize);
  memcpy(pNew, pOld, uOldSize < uNewSize ? uOldSize : uNewSize);
  Free(pOld, uOldSize);
  return pNew;
}

} // namespace

void InstallWipingAllocator()
{
  static std::once_flag s_Once;
  std::call_once(s_Once, [] { mp_set_memory_functions(&Allocate, &Reallocate, &Free); });
}

std::string Number::GetBytes() const
{
  std::string bytes(ByteLength(), '\0');
  size_t uWritten = 0;
  if (!bytes.empty())
    mpz_export(bytes.data(), &uWritten, 1, 1, 1, 0, m_Value);
  bytes.resize(uWritten);
  return bytes;
}

std::string Number::GetPadded(size_t uLength) const
{
  std::string bytes = GetBytes();
  if (bytes.size() < uLength)
    bytes.insert(0, uLength - bytes.size(), '\0');
  return bytes;
}

} // namespace Corvel::srp
