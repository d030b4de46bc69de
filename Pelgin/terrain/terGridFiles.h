// Grid files of a map folder. A raw grid file is exactly the grid's elements,
// row-major, little-endian, no header; a bit grid file is a persist stream
// holding one reference to a 64-bit-block bit grid. The savers write both as
// "ZLIB" compressed files (1 MiB pages, level 9) through a temporary file
// beside the target, renamed over it once complete; the readers see the
// decompressed content through the file system's transparent decoding.
// Every file goes through the engine file system; all of it runs on the
// script thread. Files are outside input: sizes are checked before anything
// is allocated for them.
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

// Reads a raw grid of uExpectedSize bytes into pDest. A file of another size
// is refused with "size" unless resampling is allowed: then it is taken as
// a 16-bit grid of the destination's aspect, resampled by the maximum filter
// into nDestWidth x nDestHeight samples, and *pResampled set. "file" for a
// null or empty path; else the file system's error.
Corvel::ErrorCategory LoadRawGridFile(const char* pPath, uint8_t* pResampled, uint32_t uExpectedSize, void* pDest,
                                      bool bMayResample, int32_t nDestWidth, int32_t nDestHeight);
Corvel::ErrorCategory SaveRawGridFile(const char* pPath, uint32_t uSize, const void* pData);
// Each destination sample (row stride nDstW + 1) takes the largest source
// sample (row stride nSrcW + 1) of the window around its place; the sizes
// passed are width - 1 and height - 1.
void ResampleGridMax(uint16_t* pDst, const uint16_t* pSrc, int32_t nDstW, int32_t nDstH, int32_t nSrcW, int32_t nSrcH);

// Reads the one bit grid of a bit grid file into out (owned by the caller).
// Files larger than a grid of uMaxCells cells can take are refused with
// "size"; a stream holding anything but a 64-bit-block grid with "Invalid
// Format".
Corvel::ErrorCategory ReadBitGridFile(const char* pPath, uint32_t uMaxCells, PassGrid*& out);

} // namespace Pelgin
