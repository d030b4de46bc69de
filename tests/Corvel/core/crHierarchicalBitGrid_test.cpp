// Sparse bit grids: a randomised run against a plain bit array, memory of
// uniform and real blocks, row spans, hash, and the persisted form with the
// forged sizes it must refuse.
#include "Corvel/core/crHierarchicalBitGrid.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/fs/fsMemBlock.h"

namespace {

using namespace Corvel;
using Grid64 = HierarchicalBitGrid<64>;
using Grid32 = HierarchicalBitGrid<32>;

// A plain bit array beside the grid; every operation runs on both.
template <class G> struct Shadowed
{
  G grid;
  std::vector<uint8_t> bits;
  uint32_t w, h;
  Shadowed(uint32_t uW, uint32_t uH, bool bFill) : grid(uW, uH, bFill), bits(size_t(uW) * uH, bFill), w(uW), h(uH) {}
  void Set(uint32_t x, uint32_t y, bool b)
  {
    grid.SetBit(x, y, b);
    bits[size_t(y) * w + x] = b;
  }
  void Span(bool b, uint32_t x0, uint32_t x1, uint32_t y)
  {
    grid.SetRowSpan(b, x0, x1, y);
    for (uint32_t x = x0; x <= x1; ++x)
      bits[size_t(y) * w + x] = b;
  }
  void Fill(bool b)
  {
    grid.Fill(b);
    std::fill(bits.begin(), bits.end(), b);
  }
  ::testing::AssertionResult Same() const
  {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (grid.GetBit(x, y) != bool(bits[size_t(y) * w + x]))
          return ::testing::AssertionFailure() << "cell " << x << "," << y;
    return ::testing::AssertionSuccess();
  }
};

template <class G> void RandomRun(uint32_t uSeed)
{
  std::mt19937 rng(uSeed);
  Shadowed<G> s(192, 128, uSeed & 1);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (int step = 0; step < 250; ++step) {
    uint32_t op = pick(20);
    if (op < 10) {
      s.Set(pick(s.w), pick(s.h), pick(2));
    } else if (op < 17) {
      uint32_t a = pick(s.w), b = pick(s.w);
      s.Span(pick(2), std::min(a, b), std::max(a, b), pick(s.h));
    } else if (op < 18) {
      s.Fill(pick(2));
    } else {
      // Compacting changes the layout, never the content.
      s.grid.Compact();
    }
    ASSERT_TRUE(s.Same()) << "step " << step << " op " << op;
  }
}

RCPtr<IBlock> Persisted(IPersistent* pObject)
{
  RCPtr<IBlock> block;
  CreateMemBlock(block, 4096);
  RCPtr<IPersistStream> stream;
  CreatePersistWriter(stream, block);
  EXPECT_EQ(stream->PersistObject(pObject), nullptr);
  return block;
}

std::vector<uint32_t> Words(IBlock* pBlock)
{
  std::vector<uint32_t> words(pBlock->GetSize() / 4);
  pBlock->Read(0, words.data(), uint32_t(words.size() * 4));
  return words;
}

RCPtr<IBlock> BlockOf(const std::vector<uint32_t>& words)
{
  RCPtr<IBlock> block;
  CreateMemBlock(block, 4096);
  block->SetSize(uint32_t(words.size() * 4));
  block->Write(0, words.data(), uint32_t(words.size() * 4));
  return block;
}

ErrorCategory ReadBack(RCPtr<IBlock> block, IPersistent*& pObject)
{
  RCPtr<IPersistStream> stream;
  CreatePersistReader(stream, block);
  return stream->PersistObject(pObject);
}

const uint32_t kTrgr = MakePersistTag("trgr");

} // namespace

TEST(HierarchicalBitGrid, RandomOperationsMatchAPlainBitArray)
{
  for (uint32_t uSeed = 1; uSeed <= 4; ++uSeed) {
    RandomRun<Grid64>(uSeed);
    RandomRun<Grid32>(uSeed);
  }
}

TEST(HierarchicalBitGrid, UniformBlocksCostOneEntry)
{
  Grid64 all(2048, 2048, true);
  EXPECT_EQ(all.GetBlockCount(), 1024u);
  EXPECT_EQ(all.MemorySize(), 4096u);
  for (uint32_t i = 0; i < all.GetBlockCount(); ++i)
    ASSERT_EQ(all.GetEntry(i), Grid64::kSet);

  // Writing the value a uniform block already holds allocates nothing.
  all.SetBit(5, 5, true);
  EXPECT_EQ(all.MemorySize(), 4096u);
  all.SetBit(5, 5, false);
  EXPECT_EQ(all.MemorySize(), 4096u + 512u);
  const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(all.GetEntry(0));
  EXPECT_EQ(pBytes[5 * 8], 0xFF & ~(1 << 5));
  EXPECT_EQ(pBytes[0], 0xFF);

  // Setting the bit again leaves a uniform real block that compacts back.
  all.SetBit(5, 5, true);
  all.SetBit(70, 3, false);
  all.Compact();
  EXPECT_EQ(all.GetEntry(0), Grid64::kSet);
  EXPECT_FALSE(Grid64::IsUniform(all.GetEntry(1)));
  EXPECT_EQ(all.MemorySize(), 4096u + 512u);
}

TEST(HierarchicalBitGrid, RowSpanWritesWholeBlockRows)
{
  Grid64 grid(512, 64, false);
  grid.SetRowSpan(true, 10, 200, 7);
  // 10..63, 64..127, 128..191 and 192..200: four blocks made real.
  EXPECT_EQ(grid.MemorySize(), 8 * 4 + 4 * 512u);
  for (uint32_t x = 0; x < 256; ++x)
    ASSERT_EQ(grid.GetBit(x, 7), x >= 10 && x <= 200) << x;
  EXPECT_FALSE(grid.GetBit(100, 6));
  // A span over blocks that already hold the value allocates nothing.
  Grid64 set(512, 64, true);
  set.SetRowSpan(true, 3, 500, 0);
  EXPECT_EQ(set.MemorySize(), 8 * 4u);
  // The 32-cell instance keeps one word per block row.
  Grid32 small(128, 32);
  small.SetRowSpan(true, 31, 64, 31);
  EXPECT_EQ(small.MemorySize(), 4 * 4 + 3 * 128u);
  EXPECT_TRUE(small.GetBit(31, 31) && small.GetBit(64, 31) && !small.GetBit(65, 31) && !small.GetBit(30, 31));
}

TEST(HierarchicalBitGrid, HashFollowsTheTableOrder)
{
  Grid64 grid(192, 64, false);
  grid.SetRowSpan(true, 64, 127, 0);
  grid.SetBit(128, 0, true);
  for (uint32_t y = 1; y < 64; ++y)
    grid.SetRowSpan(true, 64, 127, y);
  grid.Compact();
  EXPECT_EQ(grid.GetEntry(1), Grid64::kSet);
  EXPECT_EQ(grid.Hash(), 0x5602b203u);
  // A uniform real block hashes apart from a uniform entry.
  Grid64 two(128, 64, false);
  two.SetBit(64, 0, true);
  EXPECT_NE(Grid64(128, 64, false).Hash(), two.Hash());
  two.SetRowSpan(true, 64, 127, 0);
  for (uint32_t y = 1; y < 64; ++y)
    two.SetRowSpan(true, 64, 127, y);
  EXPECT_NE(two.Hash(), 0xac056402u);
  two.Compact();
  EXPECT_EQ(two.Hash(), 0xac056402u);
}

TEST(HierarchicalBitGrid, PersistedFormAndRoundTrip)
{
  Grid64 clear(128, 128, false);
  RCPtr<IBlock> block = Persisted(&clear);
  EXPECT_EQ(Words(block), (std::vector<uint32_t>{kTrgr, 128, 128, 2, 2, 64, 0, 0, 0, 0}));

  Grid64 mixed(128, 128, false, "m_pLandPassMap");
  mixed.Fill(true);
  mixed.SetBit(100, 100, false);
  // A real block that is uniform is still written as bits.
  mixed.SetBit(3, 3, false);
  mixed.SetBit(3, 3, true);
  IPersistent* pRead = nullptr;
  ASSERT_EQ(ReadBack(Persisted(&mixed), pRead), nullptr);
  auto* pGrid = dynamic_cast<Grid64*>(pRead);
  ASSERT_NE(pGrid, nullptr);
  EXPECT_EQ(pGrid->GetName(), nullptr);
  EXPECT_EQ(pGrid->Hash(), mixed.Hash());
  EXPECT_EQ(Words(Persisted(pGrid)), Words(Persisted(&mixed)));
  delete pRead;

  Grid32 vertices(64, 32);
  vertices.SetBit(40, 2, true);
  ASSERT_EQ(ReadBack(Persisted(&vertices), pRead), nullptr);
  ASSERT_NE(dynamic_cast<Grid32*>(pRead), nullptr);
  EXPECT_TRUE(static_cast<Grid32*>(pRead)->GetBit(40, 2));
  EXPECT_EQ(Words(Persisted(&vertices))[0], MakePersistTag("tbgr"));
  delete pRead;
}

TEST(HierarchicalBitGrid, AnyOtherMarkerReadsABlock)
{
  std::vector<uint32_t> words = {kTrgr, 64, 64, 1, 1, 64, 7};
  std::vector<uint32_t> bits(128, 0);
  bits[2] = 0x10;
  words.insert(words.end(), bits.begin(), bits.end());
  IPersistent* pRead = nullptr;
  ASSERT_EQ(ReadBack(BlockOf(words), pRead), nullptr);
  auto* pGrid = static_cast<Grid64*>(pRead);
  EXPECT_TRUE(pGrid->GetBit(4, 1));
  EXPECT_FALSE(pGrid->GetBit(4, 0));
  EXPECT_EQ(pGrid->MemorySize(), 4u + 512u);
  delete pRead;
}

TEST(HierarchicalBitGrid, ForgedSizesAreRefused)
{
  struct Case
  {
    const char* pWhat;
    std::vector<uint32_t> words;
  } cases[] = {
    {"block counts too large", {kTrgr, 64, 64, 1000, 1000, 64}},
    {"block counts too small", {kTrgr, 128, 128, 1, 2, 64}},
    {"side past the limit", {kTrgr, 1u << 20, 64, (1u << 20) / 64, 1, 64}},
    {"cut short in a block", {kTrgr, 128, 64, 2, 1, 64, 0, 2, 1, 2}},
    {"cut short in the markers", {kTrgr, 128, 64, 2, 1, 64, 1}},
  };
  for (const Case& c : cases) {
    IPersistent* pRead = nullptr;
    EXPECT_NE(ReadBack(BlockOf(c.words), pRead), nullptr) << c.pWhat;
    delete pRead;
  }
  IPersistent* pRead = nullptr;
  EXPECT_EQ(ReadBack(BlockOf(cases[0].words), pRead), Err::PersistError);
  delete pRead;
}

// AndNot against a plain model over every pairing of uniform and real
// blocks; CopyFrom keeps bits and size, and a grid of another size is left alone.
TEST(HierarchicalBitGrid, AndNotClearsWhatTheOtherHoldsAndCopiesAreExact)
{
  std::mt19937 rng(7);
  Shadowed<Grid64> a(256, 128, false), b(256, 128, false);
  // Top row of blocks: a clear, set, set, set against b set, set, mixed,
  // clear. Bottom row: both mixed, then b set over block 6 and clear over 7.
  for (uint32_t y = 0; y < 64; ++y) {
    a.Span(true, 64, 255, y);
    b.Span(true, 0, 127, y);
  }
  for (int i = 0; i < 4000; ++i) {
    uint32_t y = rng() % 128, x = y < 64 ? 128 + rng() % 64 : rng() % 256;
    if (y < 64)
      b.Set(x, y, rng() & 1);
    else
      (rng() & 1 ? a : b).Set(x, y, rng() & 1);
  }
  for (uint32_t y = 64; y < 128; ++y) {
    b.Span(true, 128, 191, y);
    b.Span(false, 192, 255, y);
  }
  Grid64 copy;
  ASSERT_TRUE(copy.CopyFrom(a.grid));
  EXPECT_EQ(copy.Hash(), a.grid.Hash());
  EXPECT_EQ(copy.GetWidth(), 256u);

  ASSERT_TRUE(a.grid.AndNot(b.grid));
  for (size_t i = 0; i < a.bits.size(); ++i)
    a.bits[i] = a.bits[i] && !b.bits[i];
  EXPECT_TRUE(a.Same());
  EXPECT_TRUE(b.Same()) << "the other grid is read only";
  EXPECT_NE(copy.Hash(), a.grid.Hash()) << "the copy owns its blocks";

  Grid64 all(256, 128, true), none(256, 128, false), other(128, 128, true);
  ASSERT_TRUE(all.AndNot(other));
  EXPECT_TRUE(all.GetBit(5, 5)) << "grids of different sizes change nothing";
  Grid64 full(256, 128, true);
  ASSERT_TRUE(all.AndNot(full));
  EXPECT_EQ(all.MemorySize(), none.MemorySize()) << "every block ends cleared and uniform";
}
