// The LZIS page container: codec header and the codec calls.
#include "Corvel/fs/fsLzisBlock.h"

namespace Corvel {

namespace {
// Binds the LZIS codec to the page container by way of one member, the method byte.
// GetMethodParams turns that byte into encoder parameters and vets it both when a header is read
// and when a page is encoded, while decoding takes no method at all. Opening and creating differ
// only in which shared page helper receives the new block.
ErrorCategory InvalidMethod() { return SetError(Err::InvalidFormat, "invalid LZIS compression method"); }
} // namespace

uint32_t CLZISBlock::GetSignature() const
{
  return 0x53495A4Cu; // "LZIS"
}

ErrorCategory CLZISBlock::ReadCodecHeader(IBlock* pBlock, uint32_t uOffset)
{
  uint8_t header[2];
  ErrorCategory err = pBlock->Read(uOffset, header, 2);
  if (err)
    return err;
  Lzis::Params params;
  if (!Lzis::GetMethodParams(header[0], params))
    return InvalidMethod();
  // Set only once the method has passed the check, so a rejected header leaves the former method
  // in place. The second header byte is read but not looked at.
  m_uMethod = header[0];
  return nullptr;
}

ErrorCategory CLZISBlock::WriteCodecHeader(IBlock* pBlock, uint32_t uOffset)
{
  uint8_t header[2] = {uint8_t(m_uMethod), 0};
  return pBlock->Write(uOffset, header, 2);
}

ErrorCategory CLZISBlock::Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  Lzis::Params params;
  if (!Lzis::GetMethodParams(uint8_t(m_uMethod), params))
    return InvalidMethod();
  return Lzis::Encode(pSrc, uSrcLength, pDst, pLength, params);
}

ErrorCategory CLZISBlock::Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  return Lzis::Decode(pSrc, uSrcLength, pDst, pLength);
}

ErrorCategory OpenLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src)
{
  return OpenPageBlock(out, new CLZISBlock(), src);
}

ErrorCategory CreateLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target)
{
  return CreatePageBlock(out, new CLZISBlock(), target, CLZISBlock::kPageSize);
}

} // namespace Corvel
