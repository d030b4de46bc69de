// Block pools over memory blocks: the file layout of the worked examples,
// handles, span placement and compaction, and refusal of hostile pool files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPoolImpl.h"
#include "common/testBlocks.h"

using namespace Corvel;
using namespace Corvel::Test;

namespace {

// Gives access to span details that IBlock does not offer. The result is null for a block that is
// not from a pool, and it is borrowed: the caller's RCPtr must stay alive.
CBlockPool::Block* AsPoolBlock(IBlock* p) { return dynamic_cast<CBlockPool::Block*>(p); }

// Different seeds shift the pattern, so bytes that land in the wrong block or round show up. The i
// >> 8 term keeps neighbouring 256-byte stretches from being equal, which would hide a misplaced
// one.
std::vector<uint8_t> Pattern(uint32_t uSize, uint32_t uSeed)
{
  std::vector<uint8_t> v(uSize);
  for (uint32_t i = 0; i < uSize; ++i)
    v[i] = uint8_t(uSeed * 31 + i * 7 + (i >> 8));
  return v;
}

} // namespace

TEST(BlockPool, EmptyPoolIsTheBareHeader)
{
  RCPtr<IBlock> file = NewMem();
  {
    RCPtr<IPool> pool;
    ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
    EXPECT_EQ(pool->GetRootHandle(), 0u);
  }
  std::vector<uint8_t> v = Bytes(file);
  ASSERT_EQ(v.size(), 92u);
  EXPECT_EQ(std::memcmp(v.data(), "BPUL", 4), 0);
  EXPECT_EQ(U32(v, 4), 92u);
  EXPECT_EQ(U32(v, 8), 8u);
  // Includes the field at 12, the head of the released-handle chain. It is 0 here because no
  // handle table has been written; the next test sees 0xFFFFFFFF there once one has.
  for (size_t i = 12; i < 92; ++i)
    ASSERT_EQ(v[i], 0) << i;
}

TEST(BlockPool, ReleasedHandlesComeBackNewestFirst)
{
  RCPtr<IBlock> file = NewMem();
  {
    RCPtr<IPool> pool;
    ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
    uint32_t h = 0;
    for (uint32_t k = 1; k <= 5; ++k) {
      ASSERT_EQ(pool->AllocHandle(h), nullptr);
      EXPECT_EQ(h, k);
    }
    ASSERT_EQ(pool->FreeHandle(2), nullptr);
    ASSERT_EQ(pool->AllocHandle(h), nullptr);
    EXPECT_EQ(h, 2u);
    // Releasing 3 and then 5 makes the chain 5, 3. Both are handed out in that order before the
    // pool goes on to the unused handle 6.
    ASSERT_EQ(pool->FreeHandle(3), nullptr);
    ASSERT_EQ(pool->FreeHandle(5), nullptr);
    ASSERT_EQ(pool->AllocHandle(h), nullptr);
    EXPECT_EQ(h, 5u);
    ASSERT_EQ(pool->AllocHandle(h), nullptr);
    EXPECT_EQ(h, 3u);
    ASSERT_EQ(pool->AllocHandle(h), nullptr);
    EXPECT_EQ(h, 6u);
    RCPtr<IBlock> b;
    ASSERT_EQ(pool->OpenBlock(b, 3), nullptr); // taken again: an empty block
    EXPECT_EQ(b->GetSize(), 0u);
  }
  std::vector<uint8_t> v = Bytes(file);
  EXPECT_EQ(U32(v, 12), 0xFFFFFFFFu); // empty chain once the table was written
  RCPtr<IPool> pool;
  ASSERT_EQ(OpenBlockPool(pool, file), nullptr);
  uint32_t h;
  ASSERT_EQ(pool->AllocHandle(h), nullptr);
  // Handles 1 to 6 were all taken when the pool was released, so a reopened pool that read the
  // table correctly continues with 7.
  EXPECT_EQ(h, 7u);
}

TEST(BlockPool, OpenBlocksAreSharedAndGuarded)
{
  RCPtr<IBlock> file = NewMem();
  RCPtr<IPool> pool;
  ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
  uint32_t h;
  ASSERT_EQ(pool->AllocHandle(h), nullptr);
  ASSERT_EQ(pool->AllocHandle(h), nullptr);
  ASSERT_EQ(pool->FreeHandle(2), nullptr);
  RCPtr<IBlock> a, b;
  ASSERT_EQ(pool->OpenBlock(a, 1), nullptr);
  ASSERT_EQ(pool->OpenBlock(b, 1), nullptr);
  // Opening a handle twice yields the same object, so two users of a block can not hold diverging
  // sizes or spans.
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(pool->GetBlockHandle(a), 1u);
  EXPECT_EQ(pool->FreeHandle(1), Err::PoolError);
  EXPECT_STREQ(GetThreadErrorText(), "Pool Error -> not closed!");
  a.Reset();
  // One of the two references is gone but b still holds the block, so the handle stays guarded
  // until the last one is released.
  EXPECT_EQ(pool->FreeHandle(1), Err::PoolError);
  b.Reset();
  EXPECT_EQ(pool->FreeHandle(1), nullptr);

  for (uint32_t uBad : {0u, 3u, 2u}) { // 0, one beyond the table, released
    RCPtr<IBlock> c;
    EXPECT_EQ(pool->OpenBlock(c, uBad), Err::PoolError) << uBad;
    EXPECT_STREQ(GetThreadErrorText(), "Pool Error -> invalid handle");
    EXPECT_EQ(pool->FreeHandle(uBad), Err::PoolError);
  }

  RCPtr<IPool> other;
  ASSERT_EQ(CreateBlockPool(other, NewMem()), nullptr);
  ASSERT_EQ(other->AllocHandle(h), nullptr);
  RCPtr<IBlock> foreign;
  ASSERT_EQ(other->OpenBlock(foreign, h), nullptr);
  // The handle is valid in the other pool, but this pool answers 0, which is no valid handle, for
  // blocks it does not own, including plain memory blocks.
  EXPECT_EQ(pool->GetBlockHandle(foreign), 0u);
  EXPECT_EQ(pool->GetBlockHandle(NewMem()), 0u);
}

TEST(BlockPool, GrowthSlackAndItsReturn)
{
  RCPtr<IBlock> file = NewMem();
  RCPtr<IPool> pool;
  ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
  uint32_t h;
  ASSERT_EQ(pool->AllocHandle(h), nullptr);
  RCPtr<IBlock> b;
  ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
  CBlockPool::Block* pb = AsPoolBlock(b);
  // Growth reserves 1024 bytes more than asked: 100 + 1024 = 1124 from offset 92 puts the file end
  // at 1216. Flush returns the slack, leaving 92 + 100 = 192.
  ASSERT_EQ(b->SetSize(100), nullptr);
  ASSERT_EQ(pb->GetSpanCount(), 1);
  EXPECT_EQ(pb->GetSpans()[0].uOffset, 92u);
  EXPECT_EQ(pb->GetSpans()[0].uSize, 1124u);
  EXPECT_EQ(file->GetSize(), 1216u);
  ASSERT_EQ(b->Flush(), nullptr);
  EXPECT_EQ(pb->GetSpans()[0].uSize, 100u);
  EXPECT_EQ(file->GetSize(), 192u);

  // Read and write bounds.
  uint8_t buf[4];
  // An empty read at the very end is within bounds; one byte more is not. The write below fails
  // because 98 + 3 passes the size of 100.
  EXPECT_EQ(b->Read(100, buf, 0), nullptr);
  EXPECT_EQ(b->Read(100, buf, 1), Err::PoolError);
  EXPECT_STREQ(GetThreadErrorText(), "Pool Error -> block boundaries check");
  EXPECT_EQ(b->Write(98, buf, 3), Err::PoolError);
  EXPECT_NE(b->GetMemory(), nullptr); // one span of a pool in memory

  // Shrinking keeps 1 KB of slack; SetSize(0) gives everything back.
  ASSERT_EQ(b->SetSize(5000), nullptr);
  ASSERT_EQ(pb->GetSpanCount(), 1);
  EXPECT_EQ(pb->GetCapacity(), 6024u);
  ASSERT_EQ(b->SetSize(3000), nullptr);
  EXPECT_EQ(pb->GetCapacity(), 4024u);
  EXPECT_EQ(pb->GetSpans()[0].uSize, 4024u);
  ASSERT_EQ(b->SetSize(0), nullptr);
  EXPECT_EQ(pb->GetSpanCount(), 0);
  EXPECT_EQ(b->GetMemory(), nullptr);
  EXPECT_EQ(file->GetSize(), 92u);
}

TEST(BlockPool, GrowingAtTheEndStaysInOneSpan)
{
  RCPtr<IBlock> file = NewMem();
  RCPtr<IPool> pool;
  ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
  uint32_t h;
  ASSERT_EQ(pool->AllocHandle(h), nullptr);
  RCPtr<IBlock> b;
  ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
  std::vector<uint8_t> data = Pattern(16 * 256, 1);
  for (uint32_t k = 1; k <= 16; ++k) {
    // The slack covers the first steps; later ones need more space. Nothing lies behind the
    // block's span, so it can be extended in place and the count stays at 1.
    ASSERT_EQ(b->SetSize(k * 256), nullptr);
    ASSERT_EQ(b->Write((k - 1) * 256, data.data() + (k - 1) * 256, 256), nullptr);
  }
  EXPECT_EQ(AsPoolBlock(b)->GetSpanCount(), 1);
  EXPECT_EQ(Bytes(b), data);
}

TEST(BlockPool, FreeListMergesAndRefusesOverlaps)
{
  RCPtr<IBlock> file = NewMem();
  RCPtr<IPool> pool;
  ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
  CBlockPool* p = dynamic_cast<CBlockPool*>(pool.Get());
  CBlockPool::FreeList& free = p->GetFreeList();
  uint32_t a, b, c, d;
  // The four spans follow one another behind the header: a = 92, b = 192, c = 292, d = 392, with
  // the used end at 492.
  ASSERT_EQ(free.NewSpan(100, a), nullptr);
  ASSERT_EQ(free.NewSpan(100, b), nullptr);
  ASSERT_EQ(free.NewSpan(100, c), nullptr);
  ASSERT_EQ(free.NewSpan(100, d), nullptr);
  EXPECT_EQ(free.NewSpan(0, d), Err::PoolError);
  // A failed NewSpan leaves its output argument untouched; d is still needed below.
  EXPECT_EQ(d, 392u);
  ASSERT_EQ(free.FreeSpan(a, 100), nullptr);
  ASSERT_EQ(free.FreeSpan(c, 100), nullptr);
  // 142 to 242 overlaps the free span from 92 to 192. The next refusal is of another kind: 392 +
  // 200 = 592 passes the used end.
  EXPECT_EQ(free.FreeSpan(a + 50, 100), Err::PoolError);
  EXPECT_STREQ(GetThreadErrorText(), "Pool Error -> invalid span");
  EXPECT_EQ(free.FreeSpan(d, 200), Err::PoolError);
  EXPECT_STREQ(GetThreadErrorText(), "Pool Error -> invalid spanr");
  ASSERT_EQ(free.FreeSpan(b, 100), nullptr); // touches both neighbours
  ASSERT_EQ(free.GetSpans().size(), 1u);
  EXPECT_EQ(free.GetSpans()[0].uOffset, 92u);
  EXPECT_EQ(free.GetSpans()[0].uSize, 300u);
  bool bTaken;
  // A place that can not be taken is no error: the call succeeds and reports it through bTaken, so
  // both have to be checked.
  ASSERT_EQ(free.TakeSpanAt(d, 10, bTaken), nullptr);
  EXPECT_FALSE(bTaken); // allocated
  // Taking 10 bytes at the used end moves it from 492 to 502. That is why d is then freed with 110
  // bytes; it joins the 300 free ones before it, and the whole tail down to 92 is cut off.
  ASSERT_EQ(free.TakeSpanAt(free.GetUsedEnd(), 10, bTaken), nullptr);
  EXPECT_TRUE(bTaken);
  ASSERT_EQ(free.FreeSpan(d, 110), nullptr); // the tail: the file is cut
  EXPECT_TRUE(free.GetSpans().empty());
  EXPECT_EQ(file->GetSize(), 92u);
  uint32_t uOffset, uCount;
  ASSERT_EQ(free.Store(uOffset, uCount), nullptr);
  EXPECT_EQ(uOffset, 0u);
  EXPECT_EQ(uCount, 0u);
}

TEST(BlockPool, FreeListStoredBehindAndThenInside)
{
  RCPtr<IBlock> file = NewMem();
  RCPtr<IPool> pool;
  ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
  CBlockPool::FreeList& free = dynamic_cast<CBlockPool*>(pool.Get())->GetFreeList();
  uint32_t a, b;
  ASSERT_EQ(free.NewSpan(4, a), nullptr);
  ASSERT_EQ(free.NewSpan(4, b), nullptr);
  // One list entry takes 8 bytes and the free span has 4, so Store puts the list behind the used
  // end, at 100, and the file grows to 108.
  ASSERT_EQ(free.FreeSpan(a, 4), nullptr); // too small to hold its own list
  uint32_t uOffset, uCount;
  ASSERT_EQ(free.Store(uOffset, uCount), nullptr);
  EXPECT_EQ(uOffset, 100u);
  EXPECT_EQ(file->GetSize(), 108u);
  uint32_t c;
  // The stored list does not count as used space: c takes 100 to 140, over the place where the
  // list was.
  ASSERT_EQ(free.NewSpan(40, c), nullptr);
  // The merged span from 92 to 100 is exactly one entry long, so the list now fits inside the
  // space it describes and the file stays at 140.
  ASSERT_EQ(free.FreeSpan(b, 4), nullptr); // merges with a into 8 bytes
  ASSERT_EQ(free.Store(uOffset, uCount), nullptr);
  EXPECT_EQ(uOffset, 92u);
  EXPECT_EQ(file->GetSize(), 140u);
}

TEST(BlockPool, BlockForcedPastItsSlotsKeepsItsBytes)
{
  RCPtr<IBlock> file = NewMem();
  std::map<uint32_t, std::vector<uint8_t>> model;
  {
    RCPtr<IPool> pool;
    ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
    uint32_t ha, hb;
    ASSERT_EQ(pool->AllocHandle(ha), nullptr);
    ASSERT_EQ(pool->AllocHandle(hb), nullptr);
    RCPtr<IBlock> a, b;
    ASSERT_EQ(pool->OpenBlock(a, ha), nullptr);
    ASSERT_EQ(pool->OpenBlock(b, hb), nullptr);
    // Each grows in turn past its slack, so neither can grow in place.
    for (uint32_t k = 1; k <= 14; ++k) {
      for (auto [h, blk] : {std::pair{ha, a.Get()}, std::pair{hb, b.Get()}}) {
        std::vector<uint8_t>& m = model[h];
        uint32_t uOld = uint32_t(m.size());
        // The smallest step is 1537 bytes, above the 1024 of slack, so each round needs new space
        // while the other block sits behind.
        std::vector<uint8_t> more = Pattern(1500 + 37 * k, k + h);
        m.insert(m.end(), more.begin(), more.end());
        ASSERT_EQ(blk->SetSize(uint32_t(m.size())), nullptr);
        ASSERT_EQ(blk->Write(uOld, more.data(), uint32_t(more.size())), nullptr);
        // Eight spans are the limit of a block. Fourteen rounds go past it, so its bytes have to
        // be gathered into fewer spans on the way; comparing the content after each step catches a
        // loss at the very round it happens.
        ASSERT_LE(AsPoolBlock(blk)->GetSpanCount(), 8);
        ASSERT_EQ(Bytes(blk), m) << k;
      }
      if (k == 5) {
        // One span per round so far confirms that growth in place really was blocked; without that
        // the limit would not be reached.
        ASSERT_EQ(AsPoolBlock(a)->GetSpanCount(), 5);
      }
    }
  }
  RCPtr<IPool> pool;
  ASSERT_EQ(OpenBlockPool(pool, file), nullptr);
  for (auto& [h, m] : model) {
    RCPtr<IBlock> b;
    ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
    EXPECT_EQ(Bytes(b), m);
  }
}

TEST(BlockPool, RandomOperationsMatchAModel)
{
  // The fixed seed makes each run perform the same operations, so a reported step can be
  // reproduced.
  std::mt19937 rng(1234);
  RCPtr<IBlock> file = NewMem();
  std::map<uint32_t, std::vector<uint8_t>> model;
  RCPtr<IPool> pool;
  ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
  for (int step = 0; step < 600; ++step) {
    uint32_t uOp = rng() % 10;
    // An empty model forces an allocation, since the branches below pick an existing entry.
    // Releasing needs more than two entries; with fewer, operation 1 falls through to the resize
    // branch.
    if (uOp == 0 || model.empty()) {
      uint32_t h;
      ASSERT_EQ(pool->AllocHandle(h), nullptr);
      // A handle still in the model would mean the pool gave out a live block twice.
      ASSERT_EQ(model.count(h), 0u);
      model[h];
    } else if (uOp == 1 && model.size() > 2) {
      auto it = std::next(model.begin(), ptrdiff_t(rng() % model.size()));
      ASSERT_EQ(pool->FreeHandle(it->first), nullptr);
      model.erase(it);
    } else if (uOp == 2) {
      ASSERT_EQ(pool->Flush(), nullptr);
      // The old pool is released before the file is opened again, so two pools do not work on it
      // at once.
      pool.Reset();
      ASSERT_EQ(OpenBlockPool(pool, file), nullptr);
    } else {
      auto it = std::next(model.begin(), ptrdiff_t(rng() % model.size()));
      // Lives for this step alone; a reference kept longer would make a later FreeHandle fail.
      RCPtr<IBlock> b;
      ASSERT_EQ(pool->OpenBlock(b, it->first), nullptr);
      ASSERT_EQ(Bytes(b), it->second) << step;
      // A third of the sizes are below 64, 0 included, so blocks often collapse and leave small
      // gaps to reuse or merge.
      uint32_t uSize = rng() % 3 == 0 ? rng() % 64 : rng() % 9000;
      std::vector<uint8_t>& m = it->second;
      uint32_t uOld = uint32_t(m.size());
      m.resize(uSize);
      ASSERT_EQ(b->SetSize(uSize), nullptr);
      if (uSize > uOld) {
        std::vector<uint8_t> more = Pattern(uSize - uOld, step);
        std::copy(more.begin(), more.end(), m.begin() + uOld);
        ASSERT_EQ(b->Write(uOld, more.data(), uint32_t(more.size())), nullptr);
      }
    }
  }
  // No Flush this time: releasing the pool must store everything by itself.
  pool.Reset();
  ASSERT_EQ(OpenBlockPool(pool, file), nullptr);
  for (auto& [h, m] : model) {
    RCPtr<IBlock> b;
    ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
    EXPECT_EQ(Bytes(b), m);
  }
}

TEST(BlockPool, RefusesHostilePoolFiles)
{
  RCPtr<IBlock> file = NewMem();
  {
    RCPtr<IPool> pool;
    ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
    uint32_t h;
    ASSERT_EQ(pool->AllocHandle(h), nullptr);
    RCPtr<IBlock> b;
    ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
    ASSERT_EQ(b->SetSize(10), nullptr);
    ASSERT_EQ(b->Write(0, "0123456789", 10), nullptr);
  }
  const std::vector<uint8_t> good = Bytes(file);
  // Header, the 10 content bytes without slack, then 64 bytes of handle table, whose offset is in
  // the header at 28.
  ASSERT_EQ(good.size(), 92u + 10 + 64);
  const uint32_t uTable = U32(good, 28);

  std::vector<uint8_t> v = good;
  v[0] = 'X';
  RCPtr<IBlock> bad = MemOf(v);
  RCPtr<IPool> pool;
  EXPECT_EQ(OpenBlockPool(pool, bad), Err::InvalidFormat);
  EXPECT_STREQ(GetThreadErrorText(), "Invalid Format -> Invalid blockpool");
  EXPECT_EQ(Bytes(bad), v); // nothing written
  EXPECT_EQ(pool.Get(), nullptr);

  struct Case
  {
    const char* pWhat;
    size_t uAt;
    uint32_t uValue;
  };
  for (const Case& c : {Case{"n = 0", 8, 0}, Case{"huge n", 8, 0x10000000}, Case{"table past end", 32, 1000},
                        Case{"table in header", 28, 4}}) {
    v = good;
    PutU32(v, c.uAt, c.uValue);
    EXPECT_EQ(OpenBlockPool(pool, MemOf(v)), Err::InvalidFormat) << c.pWhat;
  }
  v = good;
  v.resize(20);
  EXPECT_EQ(OpenBlockPool(pool, MemOf(v)), Err::InvalidFormat);

  // A record whose span leaves the file.
  v = good;
  // The file is 166 bytes long, so 5000 lies far outside. Opening the pool does not look at the
  // records' spans; using the handle does, and FreeHandle refuses too, so no bogus span enters the
  // free list.
  PutU32(v, uTable + 4, 5000);
  ASSERT_EQ(OpenBlockPool(pool, MemOf(v)), nullptr);
  RCPtr<IBlock> b;
  EXPECT_EQ(pool->OpenBlock(b, 1), Err::PoolError);
  EXPECT_EQ(pool->FreeHandle(1), Err::PoolError);

  // A free list that lies about itself: allocation fails, nothing breaks.
  v = good;
  // 50 lies inside the 92-byte header. The pool and block 1 still open, and the list is refused
  // once growing from 10 to 5000 bytes needs new space.
  PutU32(v, 16, 50);
  PutU32(v, 20, 0x20000000);
  ASSERT_EQ(OpenBlockPool(pool, MemOf(v)), nullptr);
  ASSERT_EQ(pool->OpenBlock(b, 1), nullptr);
  EXPECT_EQ(b->SetSize(5000), Err::PoolError);
  b.Reset();

  // A released-handle chain that points at a live block is dropped.
  v = good;
  // Handle 1 is in use. Following the chain would hand it out again, so a new handle, 2, is
  // expected.
  PutU32(v, 12, 1);
  ASSERT_EQ(OpenBlockPool(pool, MemOf(v)), nullptr);
  uint32_t h;
  ASSERT_EQ(pool->AllocHandle(h), nullptr);
  EXPECT_EQ(h, 2u);
}
