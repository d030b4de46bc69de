// The LZSS page container: codec header and the codec calls.
#include "Corvel/fs/fsLzssBlock.h"

namespace Corvel {

// Binds the LZSS codec to the page container. The method byte read from the header, or the default
// in a new container, goes into both the encoder and the decoder, so the header must be read
// before a page is decoded.
uint32_t CLZSSBlock::GetSignature() const
{
  return 0x53535A4Cu; // "LZSS"
}

ErrorCategory CLZSSBlock::ReadCodecHeader(IBlock* pBlock, uint32_t uOffset)
{
  uint8_t header[2];
  ErrorCategory err = pBlock->Read(uOffset, header, 2);
  // A failed read leaves the method as it was, since the buffer may hold nothing useful.
  if (!err)
    m_uMethod = header[0];
  return err;
}

ErrorCategory CLZSSBlock::WriteCodecHeader(IBlock* pBlock, uint32_t uOffset)
{
  // The second byte is written as zero and ignored on reading.
  uint8_t header[2] = {m_uMethod, 0};
  return pBlock->Write(uOffset, header, 2);
}

ErrorCategory CLZSSBlock::Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  return Lzss::Encode(pSrc, uSrcLength, pDst, pLength, m_uMethod);
}

ErrorCategory CLZSSBlock::Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  return Lzss::Decode(pSrc, uSrcLength, pDst, pLength, m_uMethod);
}

ErrorCategory OpenLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src)
{
  return OpenPageBlock(out, new CLZSSBlock(), src);
}

ErrorCategory CreateLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target)
{
  return CreatePageBlock(out, new CLZSSBlock(), target, CLZSSBlock::kPageSize);
}

} // namespace Corvel
