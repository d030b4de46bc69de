// Page-compressed files: a container of a 12-byte header, a codec header, a
// table of page offsets and pages compressed one by one, presented as the
// block of its decoded bytes. One page is decoded at a time; changes are
// stored when another page is needed, on Flush and at destruction.
//
// Container (little-endian u32): signature, decoded size S, page size P, the
// codec header, then N = S ? (S - 1) / P + 1 : 0 page offsets, then the pages.
// A page that would not shrink is kept uncompressed.
// Everything read from a container is checked: bad ones give "Invalid
// Format", never a crash. The decoded size must be what the stored pages can
// give: no page is empty and none claims more than its codec can expand to,
// so a forged size never reaches an allocator. Containers written here store
// every page. A codec block is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class CPageCompressBlock : public IBlock, public CFSRefCounted
{
public:
  // The largest page size a container may declare.
  static constexpr uint32_t kMaxPageSize = 16u << 20;

  ~CPageCompressBlock() override;

  ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override;
  ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) override;
  uint32_t GetSize() override { return m_uSize; }
  ErrorCategory SetSize(uint32_t uSize) override { return Resize(uSize); }
  // Stores the current page and the header, then flushes the target.
  ErrorCategory Flush() override;

  // Reads an existing container.
  virtual ErrorCategory Open(RCPtr<IBlock> pSource);
  // Starts a new, empty container in the target (its content is cut off).
  virtual ErrorCategory Create(RCPtr<IBlock> pTarget, uint32_t uPageSize);

  uint32_t GetPageSize() const { return m_uPageSize; }
  uint32_t GetPageCount() const { return m_uPageCount; }

  // Keeps up to uCount changed pages decoded when another page is needed,
  // instead of storing each at once; they are stored on Flush (the oldest
  // one as soon as uCount are held). A page changed again before the flush,
  // like a header at the front that is written last, is then encoded once.
  // The stored bytes are the same either way. 0 (the default) stores at once.
  void HoldChangedPages(uint32_t uCount) { m_uHoldLimit = uCount; }
  // Threads that encode the changed pages at a flush (the held ones and the
  // current one), the calling thread among them; the stored bytes do not
  // depend on it. 0 (the default) takes min(hardware threads - 1, changed
  // pages, 4); 1 encodes on the calling thread alone. Other counts are still
  // capped by the changed pages.
  void EncodeOnThreads(uint32_t uCount) { m_uEncodeThreads = uCount; }

protected:
  // Every codec class calls it from its destructor: storing a page needs the
  // codec, which is gone once the base destructor runs.
  void FlushOnDestroy();

  // The codec: signature, codec header, encoder and decoder.
  virtual uint32_t GetSignature() const = 0;
  virtual uint32_t GetCodecHeaderSize() const = 0;
  virtual ErrorCategory ReadCodecHeader(IBlock* pBlock, uint32_t uOffset) = 0;
  virtual ErrorCategory WriteCodecHeader(IBlock* pBlock, uint32_t uOffset) = 0;
  // Output capacity the encoder gets for a page of uPageSize bytes.
  virtual uint32_t GetWorkBufferSize(uint32_t uPageSize) const = 0;
  // Decoded bytes one stored byte of an encoded page can give at most.
  virtual uint32_t GetMaxExpansion() const = 0;
  // *pLength: capacity in, bytes written out. Encode runs on several threads
  // at once for different pages when changed pages are stored at a flush: it
  // keeps its state per call or per thread and only reads the block's.
  virtual ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) = 0;
  virtual ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) = 0;

  // Stores the current page and the header.
  virtual ErrorCategory FlushAll();
  virtual ErrorCategory SetPageCount(uint32_t uCount);
  virtual ErrorCategory Resize(uint32_t uSize);
  // Stores the current page if dirty, then loads page uPage when bLoad.
  virtual ErrorCategory SwitchPage(uint32_t uPage, bool bLoad);

private:
  static constexpr uint32_t kNoPage = 0xFFFFFFFFu;
  static constexpr uint32_t kNotEncoded = 0xFFFFFFFFu;

  uint32_t GetTableStart() const { return 12 + GetCodecHeaderSize(); }
  uint32_t GetPlainLength(uint32_t uPage) const;
  ErrorCategory AllocBuffers();
  ErrorCategory StoreCurrentPage();
  // Encodes uPage's decoded bytes pPlain into its place in the target.
  ErrorCategory StorePage(uint32_t uPage, const uint8_t* pPlain);
  // Puts uPage's encoded bytes into their place in the target, or its
  // decoded bytes pPlain when encoding did not make them shorter.
  ErrorCategory PlacePage(uint32_t uPage, const uint8_t* pPlain, const uint8_t* pStored, uint32_t uStored);
  // Stores the held pages and the current one, if changed, in page order.
  ErrorCategory StoreChangedPages();
  uint32_t CountEncodeThreads(uint32_t uPages) const;
  struct HeldPage
  {
    uint32_t uPage;
    uint8_t* pPlain; // P decoded bytes, changed since the page was stored
  };
  // Encodes pages (in page order) on uThreads threads: page i's bytes go to
  // the returned buffer at i * P and their length to lengths[i], or
  // kNotEncoded when its encoding failed. Null when there is no memory for it.
  uint8_t* EncodePages(const std::vector<HeldPage>& pages, uint32_t uThreads, std::vector<uint32_t>& lengths);
  // Puts the current page aside among the held ones; false when there is no
  // memory for it (the caller stores it instead).
  bool HoldCurrentPage();
  void ReleaseHeldPages(uint32_t uFromPage);
  // Stores a page of zeros for every page that has no stored bytes yet.
  ErrorCategory StoreEmptyPages();
  ErrorCategory CheckPagesHoldTheSize() const;
  ErrorCategory LoadPage(uint32_t uPage);
  // Moves the stored bytes from uFrom to the end of the target by iDelta.
  ErrorCategory ShiftTail(uint32_t uFrom, int64_t iDelta);
  ErrorCategory WriteHeader();
  ErrorCategory Transfer(uint32_t uOffset, uint8_t* pRead, const uint8_t* pWrite, uint32_t uSize);

  RCPtr<IBlock> m_pTarget;
  bool m_bHeaderDirty = false;
  uint32_t m_uSize = 0;     // decoded size S
  uint32_t m_uPageSize = 0; // P
  bool m_bPageDirty = false;
  uint32_t m_uCurrentPage = kNoPage;
  uint32_t m_uPageCount = 0;    // at least 1 once opened
  uint32_t m_uTableCapacity = 0; // entries, a multiple of 16 above the count
  uint32_t* m_pTable = nullptr;  // m_uPageCount + 1 offsets; the last is the target's size
  uint8_t* m_pPage = nullptr;    // the current page's P decoded bytes
  uint8_t* m_pWork = nullptr;    // stored bytes of one page, m_uWorkSize bytes
  uint32_t m_uWorkSize = 0;
  std::vector<HeldPage> m_Held; // the least recently used first
  uint32_t m_uHoldLimit = 0;
  uint32_t m_uEncodeThreads = 0;
  uint8_t* m_pSpare = nullptr; // a page buffer kept for the next page held
};

// The factories' common end: runs Open (or Create, when pTarget's page size
// is given) on a new block and hands it out; out stays null on failure.
ErrorCategory OpenPageBlock(RCPtr<IBlock>& out, CPageCompressBlock* pNew, RCPtr<IBlock> src);
ErrorCategory CreatePageBlock(RCPtr<IBlock>& out, CPageCompressBlock* pNew, RCPtr<IBlock> target,
                              uint32_t uPageSize);

// Registers the readers of "LZIS", "LZSS" and "ZLIB" containers, in this
// order, in the facade's decoder table.
void RegisterPageDecoders();

} // namespace Corvel
