// LZSS: hostile streams must decode or fail cleanly; any input must survive
// an encode/decode round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Corvel/fs/fsLzss.h"

using namespace Corvel;

// Three header bytes pick the method and output capacity; the payload is first decoded as a
// stream, then encoded and decoded back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  if (uSize < 3)
    return 0;
  uint8_t uMethod = pData[0];
  uint32_t uCapacity = uint32_t(pData[1]) << 8 | pData[2];
  pData += 3;
  uSize -= 3;
  std::vector<uint8_t> out(uCapacity);
  uint32_t uLength = uCapacity;
  // The method byte goes in unmapped, so the decoder can meet all 256 values.
  if (!Lzss::Decode(pData, uint32_t(uSize), out.data(), &uLength, uMethod) && uLength > uCapacity)
    abort();

  // Folds the byte into 0xA1-0xA5, 0xB1-0xB5 or 0xC1-0xC5: 7 gives 0xA0 + 0x10 + 1 + 1 = 0xB2.
  uint8_t uGood = uint8_t(0xA0 + 0x10 * (uMethod % 3) + 1 + (uMethod >> 2) % 5);
  std::vector<uint8_t> enc(Lzss::WorkBufferSize(uint32_t(uSize)));
  uint32_t uEncoded = uint32_t(enc.size());
  if (Lzss::Encode(pData, uint32_t(uSize), enc.data(), &uEncoded, uGood))
    abort();
  std::vector<uint8_t> back(uSize + 1);
  uLength = uint32_t(uSize);
  if (Lzss::Decode(enc.data(), uEncoded, back.data(), &uLength, uGood) || uLength != uSize ||
      (uSize && std::memcmp(back.data(), pData, uSize)))
    abort();
  return 0;
}
