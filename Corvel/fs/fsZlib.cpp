// The zlib codec of page containers: one compress2/uncompress call per page.
#include "Corvel/fs/fsZlib.h"

#include <zlib.h>

namespace Corvel {

uint32_t CZlibBlock::GetSignature() const
{
  return 0x42494C5Au; // "ZLIB"
}

uint32_t CZlibBlock::GetWorkBufferSize(uint32_t uPageSize) const
{
  return uint32_t(2ull * (uint64_t(uPageSize) + (uPageSize >> 12) + (uPageSize >> 14) + 11));
}

ErrorCategory CZlibBlock::Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  uLongf uLength = *pLength;
  if (compress2(pDst, &uLength, pSrc, uSrcLength, m_nLevel) != Z_OK)
    return SetError(Err::InvalidFormat, "<>");
  *pLength = uint32_t(uLength);
  return nullptr;
}

ErrorCategory CZlibBlock::Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  uLongf uLength = *pLength;
  if (uncompress(pDst, &uLength, pSrc, uSrcLength) != Z_OK)
    return SetError(Err::InvalidFormat, "<>");
  *pLength = uint32_t(uLength);
  return nullptr;
}

ErrorCategory OpenZlibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src)
{
  return OpenPageBlock(out, new CZlibBlock(), src);
}

ErrorCategory CreateZlibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t uPageSize, int32_t nLevel)
{
  return CreatePageBlock(out, new CZlibBlock(nLevel), target, uPageSize);
}

} // namespace Corvel
