// Uncompressed true-colour TGA images written from raw pixel rows: the
// 18-byte header (image type 2, no colour map, origin at the lower left,
// no alpha bits declared) and the rows, the last source row first.
//
// Rules: pixel rows are stored top row first, without padding; each
// writer returns the first error of the file system or the stream and
// stops there, leaving what it wrote.
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel {

class IBlock;

constexpr uint32_t kTgaHeaderSize = 18;

// The header's bytes for an image of these sizes (low 16 bits of each).
void MakeTgaHeader(uint8_t (&header)[kTgaHeaderSize], uint32_t uWidth, uint32_t uHeight, uint32_t uBitsPerPixel);
// The header alone, 24 bits per pixel, at offset 0 of the block.
ErrorCategory WriteTgaHeader(RCPtr<IBlock> block, uint32_t uWidth, uint32_t uHeight);
// Empties the block and writes the whole image into it: 24 or 32 bits per
// pixel; "Invalid Format" for another depth or an image past 16-bit sizes.
ErrorCategory SaveToFile(const void* pPixels, RCPtr<IBlock> block, uint32_t uWidth, uint32_t uHeight,
                         uint32_t uBitsPerPixel);
// A 32-bit image into a file of the engine file system, created anew; no
// file is touched when it can't be created.
ErrorCategory SaveTgaFile(const char* pPath, const uint32_t* pPixels, uint32_t uWidth, uint32_t uHeight);

} // namespace Corvel
