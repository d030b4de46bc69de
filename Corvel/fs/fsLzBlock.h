// The "LZSS" and "LZIS" page containers: pages coded with the engine's LZSS
// or LZIS; a two-byte codec header holds the method byte. The two differ
// only in their codec, described by one table each.
#pragma once

#include <cstdint>

#include "Corvel/fs/fsPageBlock.h"

namespace Corvel {

// What a method-byte container needs of its codec.
struct MethodCodec
{
  uint32_t uSignature;
  uint8_t uDefaultMethod;
  uint32_t uMaxExpansion;                   // decoded bytes one stored byte can give at most
  bool (*pfnIsKnownMethod)(uint8_t);        // checked on open when bCheckMethodOnOpen
  bool bCheckMethodOnOpen;
  uint32_t (*pfnWorkBufferSize)(uint32_t uPageSize);
  ErrorCategory (*pfnEncode)(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                             uint8_t uMethod);
  ErrorCategory (*pfnDecode)(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                             uint8_t uMethod);
};

class CMethodPageBlock : public CPageCompressBlock
{
public:
  static constexpr uint32_t kPageSize = 32768;

  explicit CMethodPageBlock(const MethodCodec& codec) : m_Codec(codec), m_uMethod(codec.uDefaultMethod) {}
  ~CMethodPageBlock() override { FlushOnDestroy(); }

protected:
  uint32_t GetSignature() const override { return m_Codec.uSignature; }
  uint32_t GetCodecHeaderSize() const override { return 2; }
  ErrorCategory ReadCodecHeader(IBlock* pBlock, uint32_t uOffset) override;
  ErrorCategory WriteCodecHeader(IBlock* pBlock, uint32_t uOffset) override;
  uint32_t GetWorkBufferSize(uint32_t uPageSize) const override { return m_Codec.pfnWorkBufferSize(uPageSize); }
  uint32_t GetMaxExpansion() const override { return m_Codec.uMaxExpansion; }
  ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;
  ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;

private:
  const MethodCodec& m_Codec;
  uint8_t m_uMethod;
};

// LZSS: the method byte is taken unchecked on open (an unknown method fails
// when a page is decoded); new containers use method 0xC4.
class CLZSSBlock : public CMethodPageBlock
{
public:
  CLZSSBlock();
};

// LZIS: a method other than 1, 2 or 3 is refused on open ("invalid LZIS
// compression method"); the method only steers the encoder; new containers use 2.
class CLZISBlock : public CMethodPageBlock
{
public:
  CLZISBlock();
};

// Open an existing container over src; out stays null on failure.
ErrorCategory OpenLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src);
ErrorCategory OpenLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src);
// Start a new container with 32 KB pages in target.
ErrorCategory CreateLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target);
ErrorCategory CreateLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target);

} // namespace Corvel
