// libFuzzer target: a line of srp-tpasswd.conf and a number in its
// encoding; a number decoded must encode and decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Corvel/srp/srpConf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  const std::string text(reinterpret_cast<const char*>(pData), uSize);
  std::string prime, generator;
  Corvel::srp::ParseGroupLine(text, prime, generator);
  std::string bytes, again;
  if (Corvel::srp::DecodeConfNumber(text.data(), text.size(), bytes)) {
    const std::string encoded = Corvel::srp::EncodeConfNumber(bytes);
    if (!Corvel::srp::DecodeConfNumber(encoded.data(), encoded.size(), again) || again != bytes)
      abort();
  }
  return 0;
}
