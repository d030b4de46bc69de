// The zlib codec of page containers: one compress2/uncompress call per page.
#include "Corvel/fs/fsZlib.h"

#include <zlib.h>

namespace Corvel {

// Packs and unpacks container pages with zlib, one complete stream per page. Encode and Decode
// borrow the calling thread's Streams object, so they need no lock and pay for zlib's setup only
// on first use or a level change. OpenZlibBlock and CreateZlibBlock make the codec object and pass
// it to the page block functions.
uint32_t CZlibBlock::GetSignature() const
{
  return 0x42494C5Au; // "ZLIB"
}

uint32_t CZlibBlock::GetWorkBufferSize(uint32_t uPageSize) const
{
  // Worked in 64 bits so that the doubling cannot wrap before the cast: a page of 65536 gives 2 *
  // (65536 + 16 + 4 + 11) = 131134.
  return uint32_t(2ull * (uint64_t(uPageSize) + (uPageSize >> 12) + (uPageSize >> 14) + 11));
}

namespace {

// One stream of each direction per thread, reset for every page: the same
// bytes as compress2 and uncompress, without their allocations per page.
struct Streams
{
  z_stream deflater{}, inflater{};
  int nLevel = 0;
  bool bDeflater = false, bInflater = false;
  ~Streams()
  {
    if (bDeflater)
      deflateEnd(&deflater);
    if (bInflater)
      inflateEnd(&inflater);
  }
};

thread_local Streams t_Streams;

} // namespace

ErrorCategory CZlibBlock::Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  Streams& s = t_Streams;
  // deflateReset keeps the old level, and blocks of different levels may share this thread's
  // stream, so a new level needs a new stream.
  if (s.bDeflater && s.nLevel != m_nLevel) {
    deflateEnd(&s.deflater);
    s.bDeflater = false;
  }
  if (!s.bDeflater) {
    s.deflater = z_stream{};
    if (deflateInit(&s.deflater, m_nLevel) != Z_OK)
      return SetError(Err::InvalidFormat, "<>");
    s.bDeflater = true;
    s.nLevel = m_nLevel;
  } else if (deflateReset(&s.deflater) != Z_OK) {
    return SetError(Err::InvalidFormat, "<>");
  }
  s.deflater.next_in = const_cast<Bytef*>(pSrc);
  s.deflater.avail_in = uSrcLength;
  s.deflater.next_out = pDst;
  s.deflater.avail_out = *pLength;
  // *pLength holds the room in pDst on entry. Anything but Z_STREAM_END means the page did not fit
  // or failed, and *pLength is then left unchanged.
  if (deflate(&s.deflater, Z_FINISH) != Z_STREAM_END)
    return SetError(Err::InvalidFormat, "<>");
  *pLength = uint32_t(s.deflater.total_out);
  return nullptr;
}

ErrorCategory CZlibBlock::Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  Streams& s = t_Streams;
  if (!s.bInflater) {
    s.inflater = z_stream{};
    if (inflateInit(&s.inflater) != Z_OK)
      return SetError(Err::InvalidFormat, "<>");
    s.bInflater = true;
  } else if (inflateReset(&s.inflater) != Z_OK) {
    return SetError(Err::InvalidFormat, "<>");
  }
  s.inflater.next_in = const_cast<Bytef*>(pSrc);
  s.inflater.avail_in = uSrcLength;
  s.inflater.next_out = pDst;
  s.inflater.avail_out = *pLength;
  // A cut-off or damaged stream, or one larger than the room given, does not reach Z_STREAM_END.
  if (inflate(&s.inflater, Z_FINISH) != Z_STREAM_END)
    return SetError(Err::InvalidFormat, "<>");
  *pLength = uint32_t(s.inflater.total_out);
  return nullptr;
}

ErrorCategory OpenZlibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> src)
{
  return OpenPageBlock(out, new CZlibBlock(), src);
}

ErrorCategory CreateZlibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t uPageSize, int32_t nLevel,
                              uint32_t uHeldPages)
{
  auto* pNew = new CZlibBlock(nLevel);
  pNew->HoldChangedPages(uHeldPages);
  return CreatePageBlock(out, pNew, target, uPageSize);
}

} // namespace Corvel
