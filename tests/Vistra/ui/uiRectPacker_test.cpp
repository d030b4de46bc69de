// The atlas rectangle packer: the root's size, where rectangles land, the
// children a split makes, and the dry run that changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Vistra/ui/uiRectPacker.h"

using Vistra::RectPacker;

namespace {

// Packs rectangles into areas of known size and compares the resulting nodes with positions and
// sizes worked out by hand. An insertion returns the index of the node it took, or -1 when nothing
// fits; that node's next and side lead to the pieces left over, which later insertions use. The
// last test sets the dry run against real insertions on a packer filled at random.
RectPacker DefaultPacker()
{
  RectPacker p;
  p.Init(Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(2048, 1024, Corvel::InvalidZ)));
  return p;
}

struct NodeRect
{
  int32_t x, y, w, h;
};

void ExpectNode(const RectPacker& p, int32_t n, NodeRect r)
{
  const RectPacker::Node& node = p.GetNode(n);
  EXPECT_EQ(node.x, r.x) << "node " << n;
  EXPECT_EQ(node.y, r.y) << "node " << n;
  EXPECT_EQ(node.w, r.w) << "node " << n;
  EXPECT_EQ(node.h, r.h) << "node " << n;
}

} // namespace

TEST(UIRectPacker, RootIsOnePixelShortAndFillsExactly)
{
  RectPacker p = DefaultPacker();
  // A box of 2048 x 1024 gives a root of 2047 x 1023, so a width of 2048 is refused below and 2047
  // fits exactly.
  ExpectNode(p, 0, {0, 0, 2047, 1023});
  EXPECT_EQ(p.GetTotalArea(), 2047 * 1023);
  EXPECT_EQ(p.Insert(2048, 10, 1), -1);
  EXPECT_EQ(p.GetUsedArea(), 0);
  EXPECT_EQ(p.Insert(2047, 1023, 1), 0);
  // An exact fit leaves no remainder, so kind is 0 and no node is added. The next test shows kind
  // 1 with one child and 2 with both.
  EXPECT_EQ(p.GetNode(0).kind, 0);
  EXPECT_EQ(p.GetNodeCount(), 1);
  EXPECT_EQ(p.Insert(1, 1, 2), -1); // used exactly: nothing is left
  p.Reset();
  EXPECT_EQ(p.GetUsedArea(), 0);
  EXPECT_EQ(p.Insert(5, 5, 1), 0);
}

TEST(UIRectPacker, SplitsIntoStripAndSidePieceSearchedSideFirst)
{
  RectPacker p = DefaultPacker();
  int32_t a = p.Insert(100, 50, 7);
  ASSERT_EQ(a, 0);
  const RectPacker::Node& root = p.GetNode(0);
  EXPECT_EQ(root.kind, 2);
  EXPECT_EQ(root.owner, 7);
  // The piece to the right takes the full height, 2047 - 100 = 1947 wide. The piece below is as
  // wide as the rectangle and 1023 - 50 = 973 high.
  ExpectNode(p, root.next, {100, 0, 1947, 1023});
  ExpectNode(p, root.side, {0, 50, 100, 973});
  int32_t b = p.Insert(100, 50, 8);
  // Both pieces could hold this one; it lands below the first, so the side piece is tried before
  // the next one.
  EXPECT_EQ(p.GetPosition(b), Corvel::Point(0, 50, Corvel::InvalidZ));
  EXPECT_EQ(p.GetUsedArea(), 2 * 100 * 50);
  // A rectangle as wide as its leaf leaves one child below it.
  int32_t c = p.Insert(100, 20, 9);
  EXPECT_EQ(p.GetPosition(c), Corvel::Point(0, 100, Corvel::InvalidZ));
  EXPECT_EQ(p.GetNode(b).kind, 1);
  EXPECT_EQ(p.GetNode(c).kind, 1);
  // Its top is 50 + 50 + 20 = 120, which leaves 1023 - 120 = 903 rows.
  ExpectNode(p, p.GetNode(c).next, {0, 120, 100, 903});
}

TEST(UIRectPacker, WideRemainderBecomesTheStripToTheRight)
{
  RectPacker p;
  p.Init(Corvel::Box(Corvel::Point(0, 0), Corvel::Point(101, 31)));
  ASSERT_EQ(p.Insert(10, 20, 1), 0);
  ExpectNode(p, p.GetNode(0).next, {10, 0, 90, 30});
  ExpectNode(p, p.GetNode(0).side, {0, 20, 10, 10});
}

TEST(UIRectPacker, CanFitAllAnswersAsInsertingWouldAndChangesNothing)
{
  // A fixed seed repeats the same rounds on each run, so a failing round number can be reproduced.
  std::mt19937 rng(5);
  for (int nRound = 0; nRound < 40; ++nRound) {
    RectPacker p;
    p.Init(Corvel::Box(Corvel::Point(0, 0), Corvel::Point(256, 128)));
    // Fills part of the atlas first, so the dry run meets split nodes; an insertion that fails
    // here does no harm.
    for (int i = 0; i < 6; ++i)
      p.Insert(int32_t(rng() % 60) + 1, int32_t(rng() % 40) + 1, i);
    std::vector<Corvel::Point> sizes;
    for (int i = 0; i < 8; ++i)
      sizes.emplace_back(int32_t(rng() % 90) + 1, int32_t(rng() % 50) + 1);
    int32_t nCount = p.GetNodeCount(), nUsed = p.GetUsedArea();
    std::vector<RectPacker::Node> before;
    for (int32_t n = 0; n < nCount; ++n)
      before.push_back(p.GetNode(n));
    bool bFits = p.CanFitAll(sizes);
    // Must stop the test on a mismatch, because the loop below reads nodes up to the old count.
    ASSERT_EQ(p.GetNodeCount(), nCount);
    EXPECT_EQ(p.GetUsedArea(), nUsed);
    for (int32_t n = 0; n < nCount; ++n)
      EXPECT_EQ(std::memcmp(&before[size_t(n)], &p.GetNode(n), sizeof(RectPacker::Node)), 0) << "node " << n;
    bool bAll = true;
    // Inserts for real, in the same order, after the unchanged state has been checked. The first
    // failure ends the inserting, since the answer is then already false.
    for (const Corvel::Point& s : sizes)
      bAll = bAll && p.Insert(s.x, s.y, 99) != -1;
    EXPECT_EQ(bFits, bAll) << "round " << nRound;
  }
}
