// Sequential streams: the engine's formats are read and written front to
// back through these. A stream is used by one thread at a time; failures
// leave the position unchanged.
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel {

class IReadStream : public virtual IRefCounted
{
public:
  // Reads exactly uSize bytes; "Block Error" past the end.
  virtual ErrorCategory Read(void* pDest, uint32_t uSize) = 0;
  // Steps over uSize bytes; the same bounds as Read.
  virtual ErrorCategory Skip(uint32_t uSize) = 0;
};

class IWriteStream : public virtual IRefCounted
{
public:
  // Writes uSize bytes, growing the target as needed.
  virtual ErrorCategory Write(const void* pSrc, uint32_t uSize) = 0;
  // Steps over uSize bytes, growing like Write; their contents are left as they are.
  virtual ErrorCategory Skip(uint32_t uSize) = 0;
};

} // namespace Corvel
