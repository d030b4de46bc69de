// TGA image writers.
#include "Corvel/fs/fsTga.h"

#include <cstring>

#include "Corvel/fs/fsBlockStream.h"
#include "Corvel/fs/fsFacade.h"

namespace Corvel {

namespace {

constexpr uint32_t kCreateAnew = FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE;

// Stores the low byte first: 640 (0x0280) becomes 0x80, 0x02. Bits above the lowest 16 are
// dropped.
void PutU16(uint8_t* p, uint32_t u)
{
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
}

// Both sizes must fit the header's 16-bit fields; a width or height of 0 passes. The limit also
// keeps a row's byte count small: 65535 * 4 is 262140.
ErrorCategory CheckImage(uint32_t uWidth, uint32_t uHeight, uint32_t uBitsPerPixel)
{
  if ((uBitsPerPixel != 24 && uBitsPerPixel != 32) || uWidth > 0xFFFF || uHeight > 0xFFFF)
    return SetError(Err::InvalidFormat, "TGA image of %u x %u, %u bits per pixel", uWidth, uHeight, uBitsPerPixel);
  return nullptr;
}

} // namespace

void MakeTgaHeader(uint8_t (&header)[kTgaHeaderSize], uint32_t uWidth, uint32_t uHeight, uint32_t uBitsPerPixel)
{
  std::memset(header, 0, sizeof(header));
  header[2] = 2;
  PutU16(header + 12, uWidth);
  PutU16(header + 14, uHeight);
  header[16] = uint8_t(uBitsPerPixel);
}

ErrorCategory WriteTgaHeader(RCPtr<IBlock> block, uint32_t uWidth, uint32_t uHeight)
{
  uint8_t header[kTgaHeaderSize];
  MakeTgaHeader(header, uWidth, uHeight, 24);
  // The block is grown first because a block's Write may refuse to go past its end. A longer block
  // keeps its size and the bytes after the header.
  if (block->GetSize() < kTgaHeaderSize)
    if (ErrorCategory err = block->SetSize(kTgaHeaderSize))
      return err;
  return block->Write(0, header, kTgaHeaderSize);
}

ErrorCategory SaveToFile(const void* pPixels, RCPtr<IBlock> block, uint32_t uWidth, uint32_t uHeight,
                         uint32_t uBitsPerPixel)
{
  if (ErrorCategory err = CheckImage(uWidth, uHeight, uBitsPerPixel))
    return err;
  if (ErrorCategory err = block->SetSize(0))
    return err;
  RCPtr<IWriteStream> stream;
  CreateWriteBlockStream(stream, block);
  if (!stream)
    return SetError(Err::OutOfMemory, "TGA write stream");
  uint8_t header[kTgaHeaderSize];
  MakeTgaHeader(header, uWidth, uHeight, uBitsPerPixel);
  if (ErrorCategory err = stream->Write(header, kTgaHeaderSize))
    return err;
  uint32_t uRow = uWidth * (uBitsPerPixel / 8);
  const uint8_t* pRows = static_cast<const uint8_t*>(pPixels);
  // The unsigned countdown gives 2, 1, 0 for a height of 3 and no rows for 0. The offset is
  // computed in size_t because y * uRow can pass 32 bits.
  for (uint32_t y = uHeight; y-- > 0;)
    if (ErrorCategory err = stream->Write(pRows + size_t(y) * uRow, uRow))
      return err;
  return nullptr;
}

ErrorCategory SaveTgaFile(const char* pPath, const uint32_t* pPixels, uint32_t uWidth, uint32_t uHeight)
{
  // Checked before the open because kCreateAnew empties an existing file; a refused image must not
  // cost the old one.
  if (ErrorCategory err = CheckImage(uWidth, uHeight, 32))
    return err;
  RCPtr<IBlock> block;
  if (ErrorCategory err = FS::Open(block, pPath, kCreateAnew))
    return err;
  return SaveToFile(pPixels, block, uWidth, uHeight, 32);
}

} // namespace Corvel
