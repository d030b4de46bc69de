// Page-compressed containers over memory blocks: layouts of the worked
// examples, round trips through the three codecs, and refusal of hostile
// containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "common/testBlocks.h"

using namespace Corvel;
using namespace Corvel::Test;

namespace {

using Creator = std::function<ErrorCategory(RCPtr<IBlock>&, RCPtr<IBlock>)>;
using Opener = ErrorCategory (*)(RCPtr<IBlock>&, RCPtr<IBlock>);

// Pairs a creator with the opener that must read its output, so one loop can run the same checks
// on each codec. uPageSize has to match the page size the creator uses, because tests derive the
// data length and page count from it.
struct Codec
{
  const char* pName;
  Creator create;
  Opener open;
  uint32_t uPageSize;
};

std::vector<Codec> Codecs()
{
  // The lambdas bring the three creators to one signature. Only the zlib creator is handed its
  // page size and level here; the two LZ creators take neither, so their 32768 is just stated.
  return {
      {"zlib", [](RCPtr<IBlock>& o, RCPtr<IBlock> t) { return CreateZlibBlock(o, t, 4096, 9); }, &OpenZlibBlock, 4096},
      {"lzss", [](RCPtr<IBlock>& o, RCPtr<IBlock> t) { return CreateLZSSBlock(o, t); }, &OpenLZSSBlock, 32768},
      {"lzis", [](RCPtr<IBlock>& o, RCPtr<IBlock> t) { return CreateLZISBlock(o, t); }, &OpenLZISBlock, 32768},
  };
}

// Builds data with both kinds of page: bytes 5000 to 9999 of each 15000 are noise, the rest is
// text. The i >> 9 term shifts the text by one character every 512 bytes. mt19937 gives a fixed
// sequence for a seed, so a failure repeats exactly.
std::vector<uint8_t> MixedData(uint32_t uSize, uint32_t uSeed)
{
  std::mt19937 rng(uSeed);
  std::vector<uint8_t> v(uSize);
  for (uint32_t i = 0; i < uSize; ++i)
    v[i] = (i / 5000) % 3 == 1 ? uint8_t(rng()) : uint8_t("page compressed "[(i * 7 + (i >> 9)) % 16]);
  return v;
}

} // namespace

TEST(PageBlock, NewContainersAreBareHeaders)
{
  // One target serves all three creators in turn, so the later size checks also show that creating
  // over an old container leaves none of its bytes behind.
  RCPtr<IBlock> target = NewMem();
  {
    RCPtr<IBlock> z;
    ASSERT_EQ(CreateZlibBlock(z, target, 65536, -1), nullptr);
  }
  // Twelve bytes: the signature, the content size 0, then the page size in little-endian order,
  // where 0, 0, 1, 0 is 0x00010000 = 65536. With no pages there is no table.
  EXPECT_EQ(Bytes(target), (std::vector<uint8_t>{0x5A, 0x4C, 0x49, 0x42, 0, 0, 0, 0, 0, 0, 1, 0}));
  {
    RCPtr<IBlock> l;
    ASSERT_EQ(CreateLZSSBlock(l, target), nullptr);
  }
  std::vector<uint8_t> lzss = Bytes(target);
  // The LZ containers carry two more header bytes after the common twelve, hence 14.
  ASSERT_EQ(lzss.size(), 14u);
  EXPECT_EQ(std::memcmp(lzss.data(), "LZSS", 4), 0);
  EXPECT_EQ(lzss[12], 0xC4);
  EXPECT_EQ(lzss[13], 0);
  {
    RCPtr<IBlock> l;
    ASSERT_EQ(CreateLZISBlock(l, target), nullptr);
  }
  std::vector<uint8_t> lzis = Bytes(target);
  ASSERT_EQ(lzis.size(), 14u);
  EXPECT_EQ(lzis[12], 2);
}

TEST(PageBlock, TenBytesMakeOneRawPage)
{
  // No Flush is called; leaving the inner scope releases the container, and by then everything
  // must have reached the target.
  RCPtr<IBlock> target = NewMem();
  {
    RCPtr<IBlock> z;
    ASSERT_EQ(CreateZlibBlock(z, target, 65536, -1), nullptr);
    ASSERT_EQ(z->SetSize(10), nullptr);
    ASSERT_EQ(z->Write(0, "0123456789", 10), nullptr);
  }
  std::vector<uint8_t> v = Bytes(target);
  // 12 bytes of header, one 4-byte table entry and 10 bytes of content make 26. The entry at 12
  // holds the page's offset, 12 + 4 = 16. Content found there unchanged means the page was stored
  // raw.
  ASSERT_EQ(v.size(), 26u);
  EXPECT_EQ(U32(v, 4), 10u);
  EXPECT_EQ(U32(v, 12), 16u);
  EXPECT_EQ(std::memcmp(v.data() + 16, "0123456789", 10), 0);
}

TEST(PageBlock, ZeroPagesCompressAndNoiseStaysRaw)
{
  const uint32_t P = 4096;
  // Page 0 stays all zeros and page 1 is filled with noise, so one container exercises both the
  // compressed and the raw form.
  std::vector<uint8_t> data(2 * P, 0);
  std::mt19937 rng(3);
  for (uint32_t i = P; i < 2 * P; ++i)
    data[i] = uint8_t(rng());
  RCPtr<IBlock> target = NewMem();
  {
    RCPtr<IBlock> z;
    ASSERT_EQ(CreateZlibBlock(z, target, P, 9), nullptr);
    ASSERT_EQ(z->SetSize(2 * P), nullptr);
    ASSERT_EQ(z->Write(0, data.data(), 2 * P), nullptr);
  }
  std::vector<uint8_t> v = Bytes(target);
  // The table holds offsets and no lengths. Page 0 starts right behind two entries, at 12 + 2 * 4
  // = 20, and its stored length is the distance to the next entry. The last page runs to the end
  // of the target; a length of exactly P shows it was kept raw.
  uint32_t uFirst = U32(v, 12), uSecond = U32(v, 16);
  EXPECT_EQ(uFirst, 20u);
  EXPECT_LT(uSecond - uFirst, 100u);
  EXPECT_EQ(v.size() - uSecond, P);
  RCPtr<IBlock> z;
  ASSERT_EQ(OpenZlibBlock(z, target), nullptr);
  EXPECT_EQ(Bytes(z), data);
}

TEST(PageBlock, RoundTripsThroughEveryCodec)
{
  for (const Codec& codec : Codecs()) {
    SCOPED_TRACE(codec.pName);
    // Three full pages and a partial fourth, so the short last page goes through each codec too.
    const uint32_t uSize = codec.uPageSize * 3 + 1234;
    std::vector<uint8_t> data = MixedData(uSize, 5);
    RCPtr<IBlock> target = NewMem();
    {
      RCPtr<IBlock> b;
      ASSERT_EQ(codec.create(b, target), nullptr);
      ASSERT_EQ(b->SetSize(uSize), nullptr);
      // Back to front in uneven pieces: stored pages keep moving.
      for (uint32_t uEnd = uSize; uEnd > 0;) {
        // 3001 does not divide the page sizes, so pieces straddle page borders. For zlib the size
        // is 13522 and the writes start at 10521, 7520, 4519, 1518 and 0. Page 2, from 8192 to
        // 12287, is thus changed by the first write and again by the second.
        uint32_t uStart = uEnd > 3001 ? uEnd - 3001 : 0;
        ASSERT_EQ(b->Write(uStart, data.data() + uStart, uEnd - uStart), nullptr);
        uEnd = uStart;
      }
      ASSERT_EQ(b->Flush(), nullptr);
    }
    // About two thirds of the data is text, so the container has to come out smaller in spite of
    // its header, table and noise.
    EXPECT_LT(target->GetSize(), uSize);
    RCPtr<IBlock> b;
    ASSERT_EQ(codec.open(b, target), nullptr);
    ASSERT_EQ(b->GetSize(), uSize);
    EXPECT_EQ(Bytes(b), data);
    // After the full read has gone through the last page, a single byte there is still served.
    // Reading at the size itself fails, and a write crossing the end is refused whole: Write does
    // not grow a block, SetSize does.
    uint8_t uLast = 0;
    ASSERT_EQ(b->Read(uSize - 1, &uLast, 1), nullptr);
    EXPECT_EQ(uLast, data.back());
    EXPECT_EQ(b->Read(uSize, &uLast, 1), Err::BlockError);
    EXPECT_EQ(b->Write(uSize - 1, &uLast, 2), Err::BlockError);
  }
}

TEST(PageBlock, ShrinkCutsTheTargetAtTheNewLastPage)
{
  const uint32_t P = 4096;
  std::vector<uint8_t> data = MixedData(5 * P, 9);
  RCPtr<IBlock> target = NewMem();
  RCPtr<IBlock> z;
  ASSERT_EQ(CreateZlibBlock(z, target, P, 9), nullptr);
  ASSERT_EQ(z->SetSize(5 * P), nullptr);
  ASSERT_EQ(z->Write(0, data.data(), 5 * P), nullptr);
  ASSERT_EQ(z->Flush(), nullptr);
  std::vector<uint8_t> before = Bytes(target);
  // Entry 3 is where page 3 starts and therefore where page 2, the third page, ends.
  uint32_t uEndOfThird = U32(before, 12 + 3 * 4);
  // 2 * 4096 + 100 bytes still need pages 0 to 2, so the target may be cut at the old end of page
  // 2. The size is checked before the Flush, so SetSize itself has to do the cutting.
  ASSERT_EQ(z->SetSize(2 * P + 100), nullptr);
  EXPECT_EQ(target->GetSize(), uEndOfThird);
  ASSERT_EQ(z->Flush(), nullptr);
  // Release the writer before reopening, so the content is read from the target and not from pages
  // it has in memory.
  z.Reset();
  ASSERT_EQ(OpenZlibBlock(z, target), nullptr);
  std::vector<uint8_t> after = Bytes(z);
  EXPECT_EQ(after, std::vector<uint8_t>(data.begin(), data.begin() + 2 * P + 100));
}

TEST(PageBlock, GrowingReadsZerosAfterShrinking)
{
  const uint32_t P = 4096;
  RCPtr<IBlock> target = NewMem();
  RCPtr<IBlock> z;
  ASSERT_EQ(CreateZlibBlock(z, target, P, 9), nullptr);
  std::vector<uint8_t> ones(P, 0xAB);
  ASSERT_EQ(z->SetSize(P), nullptr);
  ASSERT_EQ(z->Write(0, ones.data(), P), nullptr);
  // Bytes 5 to 4095 of the loaded page held 0xAB. They must be cleared between this shrink and the
  // next growth, or old content would reappear.
  ASSERT_EQ(z->SetSize(5), nullptr);
  ASSERT_EQ(z->SetSize(3 * P), nullptr); // two pages added behind the loaded one
  std::vector<uint8_t> v = Bytes(z);
  for (uint32_t i = 0; i < 3 * P; ++i)
    ASSERT_EQ(v[i], i < 5 ? 0xAB : 0) << i;
}

TEST(PageBlock, SeventeenPagesOutgrowTheFirstTable)
{
  const uint32_t P = 256;
  RCPtr<IBlock> target = NewMem();
  std::vector<uint8_t> data = MixedData(17 * P + 3, 2);
  {
    RCPtr<IBlock> z;
    ASSERT_EQ(CreateZlibBlock(z, target, P, 1), nullptr);
    // Growing by 100 bytes before each write leaves the last page partial most of the time and
    // makes the page table grow while data is already stored. The total is 17 * 256 + 3 = 4355
    // bytes, so the final piece is 55 bytes and page 18 holds three.
    for (uint32_t i = 0; i < data.size(); i += 100) {
      uint32_t n = std::min<uint32_t>(100, uint32_t(data.size()) - i);
      ASSERT_EQ(z->SetSize(i + n), nullptr);
      ASSERT_EQ(z->Write(i, data.data() + i, n), nullptr);
    }
  }
  RCPtr<IBlock> z;
  ASSERT_EQ(OpenZlibBlock(z, target), nullptr);
  // GetPageCount is not part of IBlock. The static_cast is unchecked and relies on the zlib opener
  // yielding a CPageCompressBlock.
  EXPECT_EQ(static_cast<CPageCompressBlock*>(z.Get())->GetPageCount(), 18u);
  EXPECT_EQ(Bytes(z), data);
}

TEST(PageBlock, GrowingWithoutWritingStillStoresEveryPage)
{
  // Pages that were never written are stored as zero pages, so the
  // container reopens under the rule that no page is empty.
  RCPtr<IBlock> target = NewMem();
  for (auto pCreate : {&CreateLZSSBlock, &CreateLZISBlock}) {
    {
      RCPtr<IBlock> l;
      ASSERT_EQ(pCreate(l, target), nullptr);
      // 163847 bytes make six pages, the last with 7 bytes. The single write touches page 3,
      // leaving untouched pages on both sides of it.
      ASSERT_EQ(l->SetSize(5 * 32768 + 7), nullptr);
      ASSERT_EQ(l->Write(3 * 32768, "x", 1), nullptr);
    }
    RCPtr<IBlock> l;
    // Both creators share one signature, so the loop variable is a plain function pointer and
    // comparing it selects the matching opener.
    ASSERT_EQ(pCreate == &CreateLZSSBlock ? OpenLZSSBlock(l, target) : OpenLZISBlock(l, target), nullptr);
    std::vector<uint8_t> v = Bytes(l);
    ASSERT_EQ(v.size(), 5u * 32768 + 7);
    for (size_t i = 0; i < v.size(); ++i)
      ASSERT_EQ(v[i], i == 3 * 32768 ? 'x' : 0) << i;
  }
}

namespace {

// A zlib container that counts the pages it encodes, on whatever thread.
class CountingZlibBlock final : public CZlibBlock
{
public:
  // The counter is borrowed, not owned: it has to outlive the block, since releasing the block may
  // still encode pages.
  explicit CountingZlibBlock(std::atomic<int>* pEncodes) : CZlibBlock(6), m_pEncodes(pEncodes) {}

protected:
  ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override
  {
    // Helper threads can be in here at the same time, which is why the counter is atomic. It
    // counts attempts, before the outcome is known.
    ++*m_pEncodes;
    return CZlibBlock::Encode(pSrc, uSrcLength, pDst, pLength);
  }

private:
  std::atomic<int>* m_pEncodes;
};

} // namespace

TEST(PageBlock, HeldPagesStoreTheSameBytesAndEncodeEachChangeOnce)
{
  const uint32_t P = 4096;
  // 6 * 4096 + 700 bytes make seven pages, far below the 64 held pages of the largest setting.
  const std::vector<uint8_t> data = MixedData(6 * P + 700, 11);
  using Steps = std::function<void(IBlock*)>;
  // Writes data back at its own offset, so overlapping or repeated writes still lead to the same
  // content. A failed ASSERT leaves just this lambda, not the test.
  auto write = [&](IBlock* b, uint32_t uAt, uint32_t uSize) {
    ASSERT_EQ(b->Write(uAt, data.data() + uAt, uSize), nullptr);
  };
  struct Case
  {
    const char* pName;
    Steps steps;
  };
  const Case cases[] = {
      // Like a block pool: a header first, the files front to back, the
      // header again last; a read between; more after a flush.
      {"header rewritten last",
       [&](IBlock* b) {
         ASSERT_EQ(b->SetSize(uint32_t(data.size())), nullptr);
         ASSERT_EQ(b->Write(0, "HEAD", 4), nullptr);
         for (uint32_t i = 4; i < data.size(); i += 1000)
           write(b, i, std::min<uint32_t>(1000, uint32_t(data.size()) - i));
         uint8_t aRead[10];
         ASSERT_EQ(b->Read(2 * P - 5, aRead, sizeof(aRead)), nullptr);
         EXPECT_EQ(std::memcmp(aRead, data.data() + 2 * P - 5, sizeof(aRead)), 0);
         write(b, 0, 4);
         ASSERT_EQ(b->Flush(), nullptr);
         // These writes put back bytes that are already there, yet pages 1 and 0 count as changed
         // again: changes are tracked by writing, not by comparing. They account for the 2 in the
         // expected count of 7 + 2.
         write(b, P + 9, 3000);
         write(b, 0, 2);
       }},
      // Held pages past a shrunk end are dropped; growing reads zeros.
      {"shrink and grow",
       [&](IBlock* b) {
         ASSERT_EQ(b->SetSize(5 * P), nullptr);
         write(b, 0, 5 * P);
         // Drops pages 3 and 4 and the end of page 2. After the growth to 4 pages, page 2 from
         // byte 100 on and all of page 3 read as zeros, apart from the 50 bytes written next.
         ASSERT_EQ(b->SetSize(2 * P + 100), nullptr);
         ASSERT_EQ(b->SetSize(4 * P), nullptr);
         write(b, 3 * P + 5, 50);
       }},
      // Back to front in uneven pieces: every page is left and met again.
      {"back to front",
       [&](IBlock* b) {
         ASSERT_EQ(b->SetSize(uint32_t(data.size())), nullptr);
         for (uint32_t uEnd = uint32_t(data.size()); uEnd > 0;) {
           uint32_t uStart = uEnd > 3001 ? uEnd - 3001 : 0;
           write(b, uStart, uEnd - uStart);
           uEnd = uStart;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    std::vector<uint8_t> expected, decoded;
    int nEncodesAtOnce = 0;
    // Held pages, threads encoding them at the flush.
    const std::pair<uint32_t, uint32_t> ways[] = {{0, 1}, {1, 1}, {3, 1}, {3, 3}, {64, 1}, {64, 2}, {64, 4}};
    for (auto [uHold, uThreads] : ways) {
      SCOPED_TRACE(testing::Message() << uHold << " held, " << uThreads << " threads");
      RCPtr<IBlock> target = NewMem();
      std::atomic<int> nEncodes{0};
      {
        auto* pBlock = new CountingZlibBlock(&nEncodes);
        // Holding and threading are set on the concrete block before CreatePageBlock attaches it
        // to the target; afterwards the test works through z.
        pBlock->HoldChangedPages(uHold);
        pBlock->EncodeOnThreads(uThreads);
        RCPtr<IBlock> z;
        ASSERT_EQ(CreatePageBlock(z, pBlock, target, P), nullptr);
        c.steps(z.Get());
        // Read before the Flush, so the reopened containers of the other settings are also
        // compared with what the writer itself saw.
        if (uHold == 0)
          decoded = Bytes(z);
        ASSERT_EQ(z->Flush(), nullptr);
      }
      if (uHold == 0) {
        expected = Bytes(target);
        nEncodesAtOnce = nEncodes;
        continue;
      }
      EXPECT_EQ(Bytes(target), expected);
      RCPtr<IBlock> z;
      ASSERT_EQ(OpenZlibBlock(z, target), nullptr);
      EXPECT_EQ(Bytes(z), decoded);
      // Holding pages may merge several changes into one encoding but must not add any.
      EXPECT_LE(nEncodes, nEncodesAtOnce);
      if (uHold == 64 && std::string(c.pName) == "header rewritten last") {
        EXPECT_EQ(nEncodes, 7 + 2) << "7 pages once, then the 2 changed after the first flush";
      }
    }
  }
}

namespace {

// A zlib container that can not encode a page starting with '!'.
class PickyZlibBlock final : public CZlibBlock
{
protected:
  ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength) override
  {
    // SetError records its text per thread. When this runs on a helper, the text has to be carried
    // over to the thread that called Flush.
    if (pSrc[0] == '!')
      return SetError(Err::InvalidFormat, "picky page");
    return CZlibBlock::Encode(pSrc, uSrcLength, pDst, pLength);
  }
};

} // namespace

TEST(PageBlock, APageThatFailsOnAHelperThreadFailsTheFlushAndKeepsItsChanges)
{
  const uint32_t P = 1024;
  const std::vector<uint8_t> data = MixedData(8 * P, 5);
  RCPtr<IBlock> target = NewMem();
  auto* pBlock = new PickyZlibBlock();
  pBlock->HoldChangedPages(64);
  pBlock->EncodeOnThreads(4);
  RCPtr<IBlock> z;
  ASSERT_EQ(CreatePageBlock(z, pBlock, target, P), nullptr);
  ASSERT_EQ(z->SetSize(uint32_t(data.size())), nullptr);
  ASSERT_EQ(z->Write(0, data.data(), uint32_t(data.size())), nullptr);
  // All eight pages fit among the 64 held ones, so this write encodes nothing and succeeds. The
  // failure of page 5 first shows at the Flush.
  ASSERT_EQ(z->Write(5 * P, "!", 1), nullptr);
  EXPECT_EQ(z->Flush(), Err::InvalidFormat);
  ASSERT_NE(GetThreadErrorText(), nullptr);
  EXPECT_NE(std::strstr(GetThreadErrorText(), "picky page"), nullptr) << "the calling thread reports it";
  // The failed page and those after it keep their changes: mended, they store.
  ASSERT_EQ(z->Write(5 * P, data.data() + 5 * P, 1), nullptr);
  ASSERT_EQ(z->Flush(), nullptr);
  RCPtr<IBlock> back;
  ASSERT_EQ(OpenZlibBlock(back, target), nullptr);
  EXPECT_EQ(Bytes(back), data);
}

TEST(PageBlock, EmptyContainerOpensWhateverFollows)
{
  // Size 0 and page size 65536, then three bytes that would not even make a table entry; with no
  // pages they are ignored.
  std::vector<uint8_t> v = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 1, 0, 9, 9, 9};
  RCPtr<IBlock> z;
  ASSERT_EQ(OpenZlibBlock(z, MemOf(v)), nullptr);
  EXPECT_EQ(z->GetSize(), 0u);
}

TEST(PageBlock, RefusesHostileContainers)
{
  // A valid two-page zlib container to break in different ways.
  const uint32_t P = 1024;
  RCPtr<IBlock> target = NewMem();
  {
    RCPtr<IBlock> z;
    ASSERT_EQ(CreateZlibBlock(z, target, P, 9), nullptr);
    std::vector<uint8_t> data = MixedData(2 * P, 1);
    ASSERT_EQ(z->SetSize(2 * P), nullptr);
    ASSERT_EQ(z->Write(0, data.data(), 2 * P), nullptr);
  }
  const std::vector<uint8_t> good = Bytes(target);
  // The mutations below rely on this layout: entries at 12 and 16, page 0 at 20.
  ASSERT_EQ(U32(good, 12), 20u);

  struct Case
  {
    const char* pWhat;
    std::function<void(std::vector<uint8_t>&)> mutate;
    // The text after the "Invalid Format -> " prefix, compared character for character, so a
    // container refused by a different check than the intended one fails the test.
    const char* pDetails;
  };
  // Some cases depend on exact values. 19 lies one below the first entry, 20. 0xFFFFFFF0 bytes in
  // 1024-byte pages need a table of about 16 MB. In the last case 101024 bytes in pages of 100000
  // still make two pages, so the table stays valid and the refusal comes from page 0, whose stored
  // bytes were made for 1024.
  std::vector<Case> cases = {
      {"short", [](auto& v) { v.resize(11); }, "the block is too small to be a valid PageCompressBlock"},
      {"signature", [](auto& v) { v[0] = 'X'; }, "not matching signature"},
      {"page size 0", [](auto& v) { PutU32(v, 8, 0); }, "invalid page size"},
      {"page size 0, empty", [](auto& v) { PutU32(v, 4, 0); PutU32(v, 8, 0); }, "invalid page size"},
      {"first entry", [](auto& v) { PutU32(v, 12, 24); }, "<>"},
      {"entry past end", [](auto& v) { PutU32(v, 16, uint32_t(v.size() + 1)); }, "page offeset exseeds block size"},
      {"entries unordered", [](auto& v) { PutU32(v, 16, 19); }, "pages must be ordered subsequently"},
      {"table past end", [](auto& v) { PutU32(v, 4, 0xFFFFFFF0u); }, "page offeset exseeds block size"},
      {"empty first page", [](auto& v) { PutU32(v, 16, 20); }, "page 0 can not hold its 1024 bytes"},
      {"page too short to hold its bytes",
       [](auto& v) { PutU32(v, 4, 1024 + 100000); PutU32(v, 8, 100000); v.resize(U32(v, 16) + 20); },
       "page 0 can not hold its 100000 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> v = good;
    c.mutate(v);
    RCPtr<IBlock> z;
    EXPECT_EQ(OpenZlibBlock(z, MemOf(v)), Err::InvalidFormat) << c.pWhat;
    EXPECT_STREQ(GetThreadErrorText(), (std::string("Invalid Format -> ") + c.pDetails).c_str()) << c.pWhat;
    EXPECT_EQ(z.Get(), nullptr);
  }

  // Damage inside a compressed page shows when the page is read.
  std::vector<uint8_t> v = good;
  v[U32(good, 12) + 5] ^= 0x55;
  RCPtr<IBlock> z;
  // Opening checks the header and table but decodes no page, so it succeeds here.
  ASSERT_EQ(OpenZlibBlock(z, MemOf(v)), nullptr);
  uint8_t b;
  EXPECT_EQ(z->Read(0, &b, 1), Err::InvalidFormat);
  EXPECT_EQ(z->Read(0, &b, 1), Err::InvalidFormat); // still refused, never stale bytes

  // A stored page longer than the page size.
  std::vector<uint8_t> big = {'Z', 'L', 'I', 'B', 4, 0, 0, 0, 4, 0, 0, 0, 16, 0, 0, 0, 1, 2, 3, 4, 5};
  // The table is valid: one page from 16 to the end at 21. Its five stored bytes exceed the page
  // size of 4, which is caught on reading, before they could overrun a page.
  ASSERT_EQ(OpenZlibBlock(z, MemOf(big)), nullptr);
  EXPECT_EQ(z->Read(0, &b, 1), Err::InvalidFormat);

  // 4 GB claimed by 256 empty pages of 16 MB: refused before any page is
  // read, so no reader allocates for the claim.
  std::vector<uint8_t> claim = {'Z', 'L', 'I', 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
  // 2^32 - 1 bytes in pages of 0x01000000 bytes need 256 entries, so the block is 12 + 1024 = 1036
  // bytes long. With all entries at 1036 the first-entry, order and end checks hold; the empty
  // pages are what gets it refused.
  claim.resize(12 + 4 * 256);
  for (size_t i = 0; i < 256; ++i)
    PutU32(claim, 12 + 4 * i, uint32_t(claim.size()));
  EXPECT_EQ(OpenZlibBlock(z, MemOf(claim)), Err::InvalidFormat);

  // LZIS containers name their method.
  std::vector<uint8_t> lzis = {'L', 'Z', 'I', 'S', 0, 0, 0, 0, 0, 0x80, 0, 0, 7, 0};
  // Byte 12 is 7 where a new LZIS container has 2. The method is checked at opening even though
  // the content is empty.
  EXPECT_EQ(OpenLZISBlock(z, MemOf(lzis)), Err::InvalidFormat);
  EXPECT_STREQ(GetThreadErrorText(), "Invalid Format -> invalid LZIS compression method");
}

TEST(PageBlock, FacadeDecodesRegisteredSignatures)
{
  // The decoder registry is shared by the whole program, so it is emptied before the test and
  // again after it, keeping other tests independent of this one.
  FS::ClearDecoders();
  RegisterPageDecoders();
  RCPtr<IBlock> target = NewMem();
  {
    RCPtr<IBlock> l;
    ASSERT_EQ(CreateLZSSBlock(l, target), nullptr);
    ASSERT_EQ(l->SetSize(6), nullptr);
    ASSERT_EQ(l->Write(0, "packed", 6), nullptr);
  }
  RCPtr<IBlock> decoded;
  ASSERT_EQ(FS::DecodeBlock(target, decoded), nullptr);
  std::vector<uint8_t> v = Bytes(decoded);
  EXPECT_EQ(std::string(v.begin(), v.end()), "packed");
  FS::ClearDecoders();
}
