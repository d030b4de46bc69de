// Held pages of compressed blocks encoded on helper threads at a flush, for
// the thread checker: two blocks flushed at once from two threads, each
// encoding its pages on three, store what one thread stores.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "common/testBlocks.h"

using namespace Corvel;
using namespace Corvel::Test;

namespace {

using NewCodecBlock = std::function<CPageCompressBlock*()>;

std::vector<uint8_t> HeldPattern(uint32_t uSize, uint32_t uSeed)
{
  std::vector<uint8_t> v(uSize);
  uint32_t x = uSeed;
  for (uint32_t i = 0; i < uSize; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = (i / 3000) % 2 ? uint8_t(x >> 24) : uint8_t("held pages "[(i * 5 + (i >> 8)) % 11]);
  }
  return v;
}

// The stored bytes of a block holding all its pages until the flush, which
// encodes them on uThreads threads.
std::vector<uint8_t> StoreHeldPages(const NewCodecBlock& make, uint32_t uPageSize, const std::vector<uint8_t>& data,
                           uint32_t uThreads)
{
  RCPtr<IBlock> target = NewMem();
  CPageCompressBlock* pBlock = make();
  pBlock->HoldChangedPages(64);
  pBlock->EncodeOnThreads(uThreads);
  RCPtr<IBlock> block;
  EXPECT_EQ(CreatePageBlock(block, pBlock, target, uPageSize), nullptr);
  if (!block)
    return {};
  EXPECT_EQ(block->SetSize(uint32_t(data.size())), nullptr);
  for (uint32_t i = 0; i < data.size(); i += 1500) {
    uint32_t n = std::min<uint32_t>(1500, uint32_t(data.size()) - i);
    EXPECT_EQ(block->Write(i, data.data() + i, n), nullptr);
  }
  EXPECT_EQ(block->Write(0, "HEAD", 4), nullptr);
  EXPECT_EQ(block->Flush(), nullptr);
  return Bytes(target);
}

} // namespace

TEST(PageBlockThreads, TwoBlocksFlushedAtOnceEncodeTheirPagesOnHelperThreads)
{
  struct ThreadCodec
  {
    const char* pName;
    NewCodecBlock make;
    uint32_t uPageSize;
    uint32_t uSize;
  };
  const ThreadCodec codecs[] = {
      {"zlib", [] { return new CZlibBlock(6); }, 4096, 12 * 4096 + 333},
      {"lzis", [] { return new CLZISBlock(); }, 32768, 3 * 32768 + 77},
  };
  for (const ThreadCodec& c : codecs) {
    SCOPED_TRACE(c.pName);
    const std::vector<uint8_t> a = HeldPattern(c.uSize, 1), b = HeldPattern(c.uSize, 2);
    const std::vector<uint8_t> expectedA = StoreHeldPages(c.make, c.uPageSize, a, 1);
    const std::vector<uint8_t> expectedB = StoreHeldPages(c.make, c.uPageSize, b, 1);
    std::vector<uint8_t> storedA, storedB;
    std::thread other([&] { storedB = StoreHeldPages(c.make, c.uPageSize, b, 3); });
    storedA = StoreHeldPages(c.make, c.uPageSize, a, 3);
    other.join();
    EXPECT_EQ(storedA, expectedA);
    EXPECT_EQ(storedB, expectedB);
  }
}
