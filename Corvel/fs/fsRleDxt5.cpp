// Row decoder of run-length coded DXT5 textures.
#include "Corvel/fs/fsRleDxt5.h"

#include <algorithm>
#include <cstring>

namespace Corvel {

// Null data counts as size 0, so DecodeRow fails at its first word without touching the pointer.
RleDxt5Reader::RleDxt5Reader(const void* pData, size_t uSize, uint32_t uBlocksPerRow, uint32_t uBlockRows)
    : m_pData(static_cast<const uint8_t*>(pData)), m_uSize(pData ? uSize : 0), m_uBlocksPerRow(uBlocksPerRow),
      m_uBlockRows(uBlockRows)
{
}

// A run longer than the rest of the row is cut at the row's end; a literal
// run then still skips its blocks in the data, so the stream stays in step.
void RleDxt5Reader::ApplyRun(uint32_t uCount, bool bLiteral, uint32_t& uBlock, uint8_t* pBlocks, uint8_t* pFlags,
                             bool& bOk)
{
  uint32_t uInRow = std::min(uCount, m_uBlocksPerRow - uBlock);
  if (!bLiteral) {
    memset(pFlags + uBlock, 1, uInRow);
  } else {
    // Row of 10 blocks, 8 done, literal run of 5: 2 blocks (32 bytes) are copied, yet m_uPos moves
    // on by 80. Limiting both to uHave keeps m_uPos within m_uSize.
    size_t uWant = size_t(uCount) * kBlockBytes;
    size_t uHave = m_uSize - m_uPos;
    size_t uCopy = std::min<size_t>(size_t(uInRow) * kBlockBytes, uHave);
    memcpy(pBlocks + size_t(uBlock) * kBlockBytes, m_pData + m_uPos, uCopy);
    if (uWant > uHave)
      bOk = false;
    m_uPos += std::min(uWant, uHave);
  }
  uBlock += uInRow;
}

bool RleDxt5Reader::DecodeRow(uint8_t* pBlocks, uint8_t* pFlags)
{
  // Both outputs are cleared first, so empty runs need only set flags. Rows are not counted here;
  // the caller stops after GetBlockRows.
  memset(pBlocks, 0, size_t(m_uBlocksPerRow) * kBlockBytes);
  memset(pFlags, 0, m_uBlocksPerRow);
  uint32_t uBlock = 0;
  bool bOk = true;
  while (bOk && uBlock < m_uBlocksPerRow) {
    if (m_uSize - m_uPos < 4)
      return false;
    const uint8_t* p = m_pData + m_uPos;
    uint32_t uWord = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    m_uPos += 4;
    // The word 0x02010300 gives 2 empty, 1 literal, 3 empty and 0 literal blocks. Runs left after
    // the row is full still pass through ApplyRun, which skips their data, so the next row starts
    // at a fresh word.
    for (int nShift = 24; nShift >= 0 && bOk; nShift -= 8)
      ApplyRun((uWord >> nShift) & 0xFF, nShift == 16 || nShift == 0, uBlock, pBlocks, pFlags, bOk);
  }
  return bOk;
}

} // namespace Corvel

namespace Corvel {

RleDxt5Header RleDxt5Header::Check(const void* pData, size_t uSize)
{
  RleDxt5Header head;
  if (!pData || uSize < kBytes)
    return head;
  const auto* p = static_cast<const uint8_t*>(pData);
  uint32_t words[4];
  for (int i = 0; i < 4; ++i)
    words[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
  head.uMagic = words[0];
  head.uFlags = words[1];
  // A refused head keeps its magic and flags for the caller to see, but width and height stay 0.
  if (head.uMagic == kMagic && head.uFlags == 0) {
    head.uWidth = words[2];
    head.uHeight = words[3];
  }
  return head;
}

std::unique_ptr<RleDxt5Reader> RleDxt5Header::CreateReader(const void* pData, size_t uSize)
{
  RleDxt5Header head = Check(pData, uSize);
  // Data too short for a head also stops here, through its width of 0, so uSize - kBytes below
  // cannot wrap.
  if (head.uWidth / 4 == 0 || head.uHeight / 4 == 0 || head.uWidth > kMaxSide || head.uHeight > kMaxSide)
    return nullptr;
  return std::make_unique<RleDxt5Reader>(static_cast<const uint8_t*>(pData) + kBytes, uSize - kBytes,
                                         head.uWidth / 4, head.uHeight / 4);
}

} // namespace Corvel
