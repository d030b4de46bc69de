// The LZSS and LZIS page containers: the method header and the codec calls.
#include "Corvel/fs/fsLzBlock.h"

#include "Corvel/fs/fsLzis.h"
#include "Corvel/fs/fsLzss.h"

namespace Corvel {

namespace {

// Binds the page container to the LZSS and LZIS codecs. Each MethodCodec table holds function
// pointers and limits, and CMethodPageBlock calls through the table it was built with. Opening
// reads the method byte and keeps it for later page coding, while a new container starts with the
// table's default. Small adapters turn the LZIS method byte into encoder parameters; the LZSS
// functions take the byte directly.
ErrorCategory InvalidLzisMethod() { return SetError(Err::InvalidFormat, "invalid LZIS compression method"); }

bool IsLzisMethod(uint8_t uMethod)
{
  Lzis::Params params;
  return Lzis::GetMethodParams(uMethod, params);
}

ErrorCategory EncodeLzis(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength, uint8_t uMethod)
{
  Lzis::Params params;
  if (!Lzis::GetMethodParams(uMethod, params))
    return InvalidLzisMethod();
  return Lzis::Encode(pSrc, uSrcLength, pDst, pLength, params);
}

// The method byte is ignored because an LZIS page carries its own code length tables.
ErrorCategory DecodeLzis(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength, uint8_t)
{
  return Lzis::Decode(pSrc, uSrcLength, pDst, pLength);
}

// A match token of LZSS takes at least 12 bits for at most 33 bytes (16.5
// per byte); LZIS, like deflate, can code 258 bytes in 2 bits.
const MethodCodec s_Lzss = {0x53535A4Cu, Lzss::kDefaultMethod, 17, &Lzss::IsValidMethod, false,
                            &Lzss::WorkBufferSize, &Lzss::Encode, &Lzss::Decode};
// 258 bytes in 2 bits make 4 * 258 = 1032 bytes per stored byte. Blocks keep a reference to their
// table, so it must outlive them.
const MethodCodec s_Lzis = {0x53495A4Cu, Lzis::kDefaultMethod, 1032, &IsLzisMethod, true,
                            &Lzis::WorkBufferSize, &EncodeLzis, &DecodeLzis};

} // namespace

ErrorCategory CMethodPageBlock::ReadCodecHeader(IBlock* pBlock, uint32_t uOffset)
{
  uint8_t header[2];
  if (ErrorCategory err = pBlock->Read(uOffset, header, 2))
    return err;
  // Tested before m_uMethod is assigned, so a refused header leaves the former method in place. Of
  // the two tables LZIS alone sets the flag, hence the LZIS error text.
  if (m_Codec.bCheckMethodOnOpen && !m_Codec.pfnIsKnownMethod(header[0]))
    return InvalidLzisMethod();
  m_uMethod = header[0];
  return nullptr;
}

ErrorCategory CMethodPageBlock::WriteCodecHeader(IBlock* pBlock, uint32_t uOffset)
{
  // The second byte is written as 0 and ignored when read.
  uint8_t header[2] = {m_uMethod, 0};
  return pBlock->Write(uOffset, header, 2);
}

ErrorCategory CMethodPageBlock::Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  return m_Codec.pfnEncode(pSrc, uSrcLength, pDst, pLength, m_uMethod);
}

ErrorCategory CMethodPageBlock::Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  return m_Codec.pfnDecode(pSrc, uSrcLength, pDst, pLength, m_uMethod);
}

CLZSSBlock::CLZSSBlock() : CMethodPageBlock(s_Lzss) {}
CLZISBlock::CLZISBlock() : CMethodPageBlock(s_Lzis) {}

ErrorCategory OpenLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src)
{
  return OpenPageBlock(out, new CLZSSBlock(), src);
}

ErrorCategory OpenLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src)
{
  return OpenPageBlock(out, new CLZISBlock(), src);
}

ErrorCategory CreateLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target)
{
  return CreatePageBlock(out, new CLZSSBlock(), target, CMethodPageBlock::kPageSize);
}

ErrorCategory CreateLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target)
{
  return CreatePageBlock(out, new CLZISBlock(), target, CMethodPageBlock::kPageSize);
}

} // namespace Corvel
