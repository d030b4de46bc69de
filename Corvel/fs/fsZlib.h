// The "ZLIB" page container: each stored page is one zlib stream (RFC 1950)
// made with zlib's default window and memory settings.
#pragma once

#include <cstdint>

#include "Corvel/fs/fsPageBlock.h"

namespace Corvel {

// The zlib codec: each stored page is one zlib stream.
class CZlibBlock : public CPageCompressBlock
{
public:
  explicit CZlibBlock(int32_t nLevel = -1) : m_nLevel(nLevel) {}
  ~CZlibBlock() override { FlushOnDestroy(); }

protected:
  uint32_t GetSignature() const override;
  uint32_t GetCodecHeaderSize() const override { return 0; }
  ErrorCategory ReadCodecHeader(IBlock*, uint32_t) override { return nullptr; }
  ErrorCategory WriteCodecHeader(IBlock*, uint32_t) override { return nullptr; }
  uint32_t GetWorkBufferSize(uint32_t uPageSize) const override;
  // Deflate codes 258 bytes in as little as two bits.
  uint32_t GetMaxExpansion() const override { return 1032; }
  ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;
  ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override;

private:
  int32_t m_nLevel; // -1 = zlib's default
};

// Opens a "ZLIB" container over src; out stays null on failure.
ErrorCategory OpenZlibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src);
// Starts a new "ZLIB" container in target, holding up to uHeldPages changed
// pages decoded until the flush (CPageCompressBlock::HoldChangedPages).
ErrorCategory CreateZlibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t uPageSize, int32_t nLevel,
                              uint32_t uHeldPages = 0);

} // namespace Corvel
