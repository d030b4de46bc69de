// The engine's LZIS codec: LZ77 matches within a 32 KB window (hash chains,
// lazy matching), entropy-coded with two canonical Huffman codes; each page
// starts with the code lengths. Pure functions over buffers; the page container
// that stores LZIS pages is the shared LZ container (fsLzBlock.h).
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"

namespace Corvel {
namespace Lzis {

// Encoder parameters of one method.
struct Params
{
  uint32_t uChainBits; // K: candidates kept per hash bucket = 2^K
  uint32_t uEnough;    // G: a match this long ends the search
  uint32_t uLazy;      // Z: matches up to this long are checked lazily
};

// The method the writers use.
constexpr uint8_t kDefaultMethod = 2;

// Parameters of method 1, 2 or 3; false for any other method.
bool GetMethodParams(uint8_t uMethod, Params& out);

// Decodes pSrc into pDst; *pLength is the capacity in and the bytes produced
// out. A malformed page gives "Invalid Format" / "unable to decompress".
ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength);

// Encodes pSrc into pDst; *pLength is the capacity in and the bytes used out.
// Bad parameters, too small a capacity or missing memory give
// "Invalid Format" / "unable to compress". Thread-safe.
ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                     const Params& params);

// Output capacity the page container gives the encoder.
inline uint32_t WorkBufferSize(uint32_t uPageSize) { return uint32_t((4ull * uPageSize) / 3 + 218); }

} // namespace Lzis
} // namespace Corvel
