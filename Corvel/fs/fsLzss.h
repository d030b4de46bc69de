// The engine's bit-packed LZSS codec: literals and back references into a
// 1, 2 or 4 KB window, no entropy coding. Pure functions over buffers; the
// page container that stores LZSS pages is the shared LZ container (fsLzBlock.h).
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"

namespace Corvel {
namespace Lzss {

// The method the writers use: 4 KB window, lengths 2 to 17.
constexpr uint8_t kDefaultMethod = 0xC4;

// True for the fifteen methods 0xA1-0xA5, 0xB1-0xB5, 0xC1-0xC5.
bool IsValidMethod(uint8_t uMethod);

// Decodes pSrc into pDst; *pLength is the capacity in and the bytes produced
// out. Any malformed stream (unknown method, token past the input, copy past
// the capacity, distance before the output's start) gives "Invalid Format"
// without details.
ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                     uint8_t uMethod);

// Encodes pSrc into pDst; *pLength is the capacity in and the bytes used out.
// Fails with "Invalid Format" when the capacity is too small, the method is
// unknown or working memory is short. Thread-safe (state lives per call).
ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                     uint8_t uMethod);

// Output capacity that always suffices for a page of uPageSize bytes.
inline uint32_t WorkBufferSize(uint32_t uPageSize) { return uint32_t((9ull * uPageSize) / 8 + 2); }

} // namespace Lzss
} // namespace Corvel
