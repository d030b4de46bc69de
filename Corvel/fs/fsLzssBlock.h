// The "LZSS" page container: pages coded with the engine's LZSS; a two-byte
// codec header holds the method.
#pragma once

#include <cstdint>

#include "Corvel/fs/fsLzss.h"
#include "Corvel/fs/fsPageBlock.h"

namespace Corvel {

class CLZSSBlock : public CPageCompressBlock
{
public:
  static constexpr uint32_t kPageSize = 32768;

  ~CLZSSBlock() override { FlushOnDestroy(); }

protected:
  uint32_t GetSignature() const override;
  uint32_t GetCodecHeaderSize() const override { return 2; }
  // Takes the method byte unchecked: an unknown method fails when decoding.
  ErrorCategory ReadCodecHeader(IBlock* pBlock, uint32_t uOffset) override;
  ErrorCategory WriteCodecHeader(IBlock* pBlock, uint32_t uOffset) override;
  uint32_t GetWorkBufferSize(uint32_t uPageSize) const override { return Lzss::WorkBufferSize(uPageSize); }
  ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;
  ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;

private:
  uint8_t m_uMethod = Lzss::kDefaultMethod;
};

// Opens an "LZSS" container over src; out stays null on failure.
ErrorCategory OpenLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src);
// Starts a new "LZSS" container in target: 32 KB pages, method 0xC4.
ErrorCategory CreateLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target);

} // namespace Corvel
