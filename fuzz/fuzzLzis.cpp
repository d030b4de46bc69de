// LZIS: hostile pages must decode or fail cleanly; any input must survive an
// encode/decode round trip unchanged with every method.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Corvel/fs/fsLzis.h"

using namespace Corvel;

// Strips three header bytes, then uses the payload twice: as a compressed page to decode, and as
// plain data to encode and decode back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  if (uSize < 3)
    return 0;
  // Keeps the method within 1 to 3: byte 5 gives 1 + 5 % 3 = 3.
  uint8_t uMethod = uint8_t(1 + pData[0] % 3);
  uint32_t uCapacity = uint32_t(pData[1]) << 8 | pData[2];
  pData += 3;
  uSize -= 3;
  std::vector<uint8_t> out(uCapacity);
  uint32_t uLength = uCapacity;
  // Zero means success; uLength goes in as the capacity and comes back as the decoded length.
  if (!Lzis::Decode(pData, uint32_t(uSize), out.data(), &uLength) && uLength > uCapacity)
    abort();

  Lzis::Params params;
  Lzis::GetMethodParams(uMethod, params);
  std::vector<uint8_t> enc(Lzis::WorkBufferSize(uint32_t(uSize)));
  uint32_t uEncoded = uint32_t(enc.size());
  if (Lzis::Encode(pData, uint32_t(uSize), enc.data(), &uEncoded, params))
    abort();
  // The spare byte keeps the buffer non-empty when the payload is empty.
  std::vector<uint8_t> back(uSize + 1);
  uLength = uint32_t(uSize);
  if (Lzis::Decode(enc.data(), uEncoded, back.data(), &uLength) || uLength != uSize ||
      (uSize && std::memcmp(back.data(), pData, uSize)))
    abort();
  return 0;
}
