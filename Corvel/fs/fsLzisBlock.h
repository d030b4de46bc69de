// The "LZIS" page container: pages coded with the engine's LZIS; a two-byte
// codec header holds the method (1, 2 or 3), which only steers the encoder.
#pragma once

#include <cstdint>

#include "Corvel/fs/fsLzis.h"
#include "Corvel/fs/fsPageBlock.h"

namespace Corvel {

class CLZISBlock : public CPageCompressBlock
{
public:
  static constexpr uint32_t kPageSize = 32768;

  ~CLZISBlock() override { FlushOnDestroy(); }

protected:
  uint32_t GetSignature() const override;
  uint32_t GetCodecHeaderSize() const override { return 2; }
  // "invalid LZIS compression method" for a method other than 1, 2, 3.
  ErrorCategory ReadCodecHeader(IBlock* pBlock, uint32_t uOffset) override;
  ErrorCategory WriteCodecHeader(IBlock* pBlock, uint32_t uOffset) override;
  uint32_t GetWorkBufferSize(uint32_t uPageSize) const override { return Lzis::WorkBufferSize(uPageSize); }
  ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;
  ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;

private:
  uint32_t m_uMethod = Lzis::kDefaultMethod;
};

// Opens an "LZIS" container over src; out stays null on failure.
ErrorCategory OpenLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src);
// Starts a new "LZIS" container in target: 32 KB pages, method 2.
ErrorCategory CreateLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target);

} // namespace Corvel
