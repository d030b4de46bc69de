// The TLSF pool: sizes, merging, realloc paths and a randomised run checked
// against the pool's own block walk.
#include "Corvel/mem/memTLSF.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Tests a TLSF pool living in memory that the caller provides. Make builds the pool inside m_Area,
// the tests allocate, free and resize through the tlsf_ functions, and Walk copies the pool's own
// list of blocks, used and free, into these records. ExpectConsistent adds the records up to show
// that no byte is lost and no free neighbours stay unmerged.
struct BlockInfo
{
  void* p;
  size_t uSize;
  bool bUsed;
};

std::vector<BlockInfo> Walk(tlsf_t pool)
{
  std::vector<BlockInfo> blocks;
  // The lambda captures nothing, so that it can serve as a plain callback; the vector travels
  // through the user pointer.
  tlsf_walk_heap(
      pool, [](void* p, size_t uSize, int nUsed, void* pUser) {
        static_cast<std::vector<BlockInfo>*>(pUser)->push_back({p, uSize, nUsed != 0});
      },
      &blocks);
  return blocks;
}

class TLSFPool : public ::testing::Test
{
protected:
  void Make(size_t uBytes)
  {
    // Elements of 8 bytes keep the area aligned. The count is rounded up, but the pool is told the
    // exact size, so tests can try sizes such as one byte under the minimum.
    m_Area.assign((uBytes + 7) / 8, 0);
    m_uBytes = uBytes;
    m_pPool = tlsf_create(m_Area.data(), uBytes);
  }
  // Every byte of the area is accounted for, and no two free blocks touch.
  void ExpectConsistent()
  {
    auto blocks = Walk(m_pPool);
    size_t uTotal = tlsf_pool_overhead();
    for (size_t i = 0; i < blocks.size(); ++i)
    {
      // Each block after the first costs 8 more bytes: blocks of 104 and 200 add 312 to the
      // overhead.
      uTotal += blocks[i].uSize + (i ? 8 : 0);
      bool bTwoFree = i && !blocks[i].bUsed && !blocks[i - 1].bUsed;
      EXPECT_FALSE(bTwoFree) << "adjacent free blocks at " << i;
    }
    // The pool uses whole units of 8 bytes, so up to 7 at the end don't count.
    EXPECT_EQ(uTotal, m_uBytes & ~size_t(7));
  }

  std::vector<uint64_t> m_Area;
  size_t m_uBytes = 0;
  tlsf_t m_pPool = nullptr;
};

TEST_F(TLSFPool, CreateLimits)
{
  Make(tlsf_min_pool_bytes());
  ASSERT_NE(m_pPool, nullptr);
  auto blocks = Walk(m_pPool);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].uSize, 24u);
  EXPECT_FALSE(blocks[0].bUsed);

  Make(tlsf_min_pool_bytes() - 1);
  EXPECT_EQ(m_pPool, nullptr);
  EXPECT_GE(tlsf_max_pool_bytes(), size_t(128) << 20);  // the script pool fits
}

TEST_F(TLSFPool, RequestSizesAreRoundedAndAligned)
{
  Make(64 * 1024);
  // Sizes go up to a multiple of 8 and to at least 24: 1 gives 24, 25 gives 32, 1000 stays.
  struct { size_t uAsk, uGot; } cases[] = {{1, 24}, {8, 24}, {17, 24}, {24, 24}, {25, 32}, {255, 256}, {1000, 1000}};
  for (auto& c : cases)
  {
    void* p = tlsf_malloc(m_pPool, c.uAsk);
    ASSERT_NE(p, nullptr) << c.uAsk;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(tlsf_block_size(p), c.uGot) << c.uAsk;
  }
  ExpectConsistent();
}

TEST_F(TLSFPool, RefusedAndOversizedRequestsFail)
{
  Make(64 * 1024);
  // 65536 is the size of the whole area, which can't fit beside the pool's overhead.
  for (size_t uSize : {size_t(0), size_t(1) << 30, (size_t(1) << 30) - 1, (size_t(1) << 30) - 8, size_t(65536)})
    EXPECT_EQ(tlsf_malloc(m_pPool, uSize), nullptr) << uSize;
  void* p = tlsf_malloc(m_pPool, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(tlsf_realloc(m_pPool, p, size_t(1) << 30), nullptr);
  EXPECT_EQ(tlsf_block_size(p), 104u);  // the old block is untouched
  ExpectConsistent();
}

TEST_F(TLSFPool, FreeMergesNeighbours)
{
  Make(64 * 1024);
  size_t uWhole = Walk(m_pPool)[0].uSize;
  char* x = static_cast<char*>(tlsf_malloc(m_pPool, 100));
  char* y = static_cast<char*>(tlsf_malloc(m_pPool, 200));
  char* z = static_cast<char*>(tlsf_malloc(m_pPool, 300));
  tlsf_free(m_pPool, y);
  tlsf_free(m_pPool, x);
  auto blocks = Walk(m_pPool);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].p, x);
  EXPECT_FALSE(blocks[0].bUsed);
  // x absorbs y and the 8 bytes between them: 104 + 8 + 200 = 312. The used z keeps this apart
  // from the free rest until it is freed too.
  EXPECT_EQ(blocks[0].uSize, 104u + 8 + 200);
  EXPECT_EQ(blocks[1].p, z);
  tlsf_free(m_pPool, z);
  blocks = Walk(m_pPool);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].uSize, uWhole);
  tlsf_free(m_pPool, nullptr);
}

TEST_F(TLSFPool, ReallocPaths)
{
  Make(64 * 1024);
  char* p = static_cast<char*>(tlsf_malloc(m_pPool, 1000));
  memset(p, 'a', 1000);
  // Shrinking keeps the pointer and hands the tail back.
  EXPECT_EQ(tlsf_realloc(m_pPool, p, 100), p);
  auto blocks = Walk(m_pPool);
  // The tail has merged with the free rest, so just two blocks remain.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].uSize, 104u);
  EXPECT_FALSE(blocks[1].bUsed);
  // Growing into the free neighbour keeps the pointer too.
  EXPECT_EQ(tlsf_realloc(m_pPool, p, 2000), p);
  EXPECT_EQ(p[99], 'a');
  // Blocked by a used neighbour: moves and keeps the content.
  char* q = static_cast<char*>(tlsf_malloc(m_pPool, 50));
  ASSERT_NE(q, nullptr);
  char* r = static_cast<char*>(tlsf_realloc(m_pPool, p, 4000));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r, p);
  EXPECT_EQ(r[0], 'a');
  EXPECT_EQ(r[99], 'a');
  EXPECT_EQ(tlsf_realloc(m_pPool, r, 0), nullptr);
  char* s = static_cast<char*>(tlsf_realloc(m_pPool, nullptr, 10));
  EXPECT_NE(s, nullptr);
  ExpectConsistent();
}

// Random mix against a shadow record: every payload keeps its fill byte and
// the pool's walk stays whole.
TEST_F(TLSFPool, RandomMixKeepsBlocksIntact)
{
  Make(1 << 20);
  // The fixed seed repeats the same sequence on each run.
  std::mt19937 rng(7);
  struct Live { unsigned char* p; size_t uSize; unsigned char fill; };
  std::vector<Live> live;
  for (int step = 0; step < 20000; ++step)
  {
    unsigned op = rng() % 3;
    // One size in four ranges up to 16384, the others up to 256. The 1 added keeps out zero, which
    // the pool refuses.
    size_t uSize = 1 + (rng() % 4 == 0 ? rng() % 16384 : rng() % 256);
    if (op == 0 || live.empty())
    {
      auto* p = static_cast<unsigned char*>(tlsf_malloc(m_pPool, uSize));
      if (!p)
        continue;
      ASSERT_GE(tlsf_block_size(p), uSize);
      unsigned char fill = static_cast<unsigned char>(rng());
      memset(p, fill, uSize);
      live.push_back({p, uSize, fill});
      continue;
    }
    size_t i = rng() % live.size();
    for (size_t k = 0; k < live[i].uSize; k += 97)
      ASSERT_EQ(live[i].p[k], live[i].fill);
    if (op == 1)
    {
      tlsf_free(m_pPool, live[i].p);
      // The last record fills the gap, so the list stays dense; this also works when i is the
      // last.
      live[i] = live.back();
      live.pop_back();
      continue;
    }
    auto* p = static_cast<unsigned char*>(tlsf_realloc(m_pPool, live[i].p, uSize));
    // A failed resize leaves the old block alone, so its record stays valid.
    if (!p)
      continue;
    // Only the bytes common to both sizes are kept. The rest of a grown block has no known content
    // until the refill below.
    for (size_t k = 0; k < std::min(uSize, live[i].uSize); k += 97)
      ASSERT_EQ(p[k], live[i].fill);
    memset(p, live[i].fill, uSize);
    live[i].p = p;
    live[i].uSize = uSize;
  }
  ExpectConsistent();
  for (auto& l : live)
    tlsf_free(m_pPool, l.p);
  EXPECT_EQ(Walk(m_pPool).size(), 1u);
}

} // namespace
