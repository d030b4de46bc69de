// libFuzzer target: a run-length coded DXT5 file (head and rows) decoded
// row by row into buffers with guard bytes after them, which must stay
// untouched; the read position never passes the stored data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Corvel/fs/fsRleDxt5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  constexpr size_t kGuard = 32;
  constexpr uint8_t kMark = 0xA5;
  std::unique_ptr<Corvel::RleDxt5Reader> pReader = Corvel::RleDxt5Header::CreateReader(pData, uSize);
  if (!pReader)
    return 0;
  const size_t uColumns = pReader->GetBlocksPerRow();
  std::vector<uint8_t> blocks(uColumns * Corvel::RleDxt5Reader::kBlockBytes + kGuard, kMark);
  std::vector<uint8_t> flags(uColumns + kGuard, kMark);
  // Rows past the data all fail quickly; a few beyond the end are enough.
  const uint32_t uRows = std::min<uint32_t>(pReader->GetBlockRows(), 256);
  for (uint32_t r = 0; r < uRows; ++r) {
    pReader->DecodeRow(blocks.data(), flags.data());
    if (pReader->GetReadOffset() > uSize - Corvel::RleDxt5Header::kBytes)
      abort();
    for (size_t i = 0; i < kGuard; ++i)
      if (blocks[blocks.size() - 1 - i] != kMark || flags[flags.size() - 1 - i] != kMark)
        abort();
    for (size_t c = 0; c < uColumns; ++c)
      if (flags[c] > 1)
        abort();
  }
  return 0;
}
