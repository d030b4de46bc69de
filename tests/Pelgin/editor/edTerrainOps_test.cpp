// Terrain edit operations: clipping, index ranges, tuples and pass bits.
#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/editor/edTerrainOps.h"
#include "common/testFlatWorld.h"

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

namespace {

// The boxes carry no valid Z; only x and y matter to these operations.
Box B(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return Box(Point(x0, y0, InvalidZ), Point(x1, y1, InvalidZ)); }

class TerrainOpsTest : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    FlatWorldTest::SetUp();
    OpenFlatWorld();
  }
  // Returns a copy, so a snapshot stays as it was when the map is written later.
  std::vector<uint16_t> Heights() const
  {
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    return {t.m_pHeightMap, t.m_pHeightMap + t.m_nHeightMapWidth * t.m_nHeightMapHeight};
  }
};

TEST(EditSpans, VertexEndsInclusiveAndZeroWidthTypeColumn)
{
  // Spans include both ends. For the x range 300 to 900 on tiles of 300, the vertices are 1 to 3,
  // but 900 is where cell 3 begins, so the cells end at 2.
  struct Case
  {
    Box box;
    bool bCells;
    EDIT::GridSpan want;
  } cases[] = {
      {B(300, 600, 900, 900), false, {1, 2, 3, 3}},   // corners on vertices: both ends
      {B(300, 600, 900, 900), true, {1, 2, 2, 2}},    // cell ends on a boundary excluded
      {B(600, 600, 600, 900), true, {2, 2, 2, 2}},    // maxX = minX still one column
      {B(650, 0, 950, 299), true, {2, 0, 3, 0}},      // inner max takes its cell
      {B(0, 0, 9600, 9600), false, {0, 0, 32, 32}},   // the whole map
  };
  for (const Case& c : cases) {
    // A side of 32 cells has 33 vertices, hence the different limits.
    EDIT::GridSpan s = c.bCells ? EDIT::CellSpan(c.box, 300, 32, 32) : EDIT::VertexSpan(c.box, 300, 33, 33);
    EXPECT_EQ((std::vector<int>{s.x0, s.y0, s.x1, s.y1}),
              (std::vector<int>{c.want.x0, c.want.y0, c.want.x1, c.want.y1}))
        << c.box.min.x << "," << c.box.min.y << " " << c.box.max.x << "," << c.box.max.y;
  }
}

TEST_F(TerrainOpsTest, HeightBoxClippedAndOffMapChangesNothing)
{
  Pelgin::Terrain& t = Terrain();
  std::vector<uint16_t> before = Heights(), water(t.m_nWaterMapWidth * t.m_nWaterMapHeight, 0);
  // Every height now differs from the stored "before" data, so any entry an undo touches will
  // show.
  std::fill_n(t.m_pHeightMap, before.size(), uint16_t(3000));
  std::vector<uint16_t> after = Heights();
  std::vector<uint16_t> waterAfter(water.size(), 7);
  // The box clips to vertices 0 to 2 in x and 0 to 1 in y. The null arguments leave out the
  // visible heights, for which the last checks expect no change.
  EDIT::EditOpPtr partial = EDIT::CreateHeightEditOp(before.data(), nullptr, water.data(), after.data(), nullptr,
                                                     waterAfter.data(), B(-900, -900, 600, 300), 9600, 9600);
  // Starts at x = 10000, past the map's edge at 9600, so no vertex is left after clipping.
  EDIT::EditOpPtr outside = EDIT::CreateHeightEditOp(before.data(), nullptr, nullptr, after.data(), nullptr, nullptr,
                                                     B(10000, 0, 12000, 600), 9600, 9600);
  outside->Undo(m_pRealm.get());
  EXPECT_EQ(Heights(), after);
  partial->Undo(m_pRealm.get());
  // Only the six clipped vertices return to 1000; rows are 33 entries wide.
  std::vector<uint16_t> want = after;
  for (int y = 0; y <= 1; ++y)
    for (int x = 0; x <= 2; ++x)
      want[y * 33 + x] = 1000;
  EXPECT_EQ(Heights(), want);
  EXPECT_EQ(t.m_pWaterMap[0], 0);  // water kept as stored
  partial->Redo(m_pRealm.get());
  EXPECT_EQ(Heights(), after);
  EXPECT_EQ(t.m_pWaterMap[0], 7);
  // Still at its first value after both an undo and a redo.
  EXPECT_EQ(t.m_pVisHeightMap[0], 1000);  // no visible data held
  EXPECT_EQ(partial->GetDirtyMask(), 0xFFFFFFFFu);
}

TEST_F(TerrainOpsTest, TypeOpWritesBothGrids)
{
  Pelgin::Terrain& t = Terrain();
  size_t n = size_t(t.m_nTypeMapWidth) * t.m_nTypeMapHeight;
  // Neither array is read from the map: Undo must write 1 and Redo 2, whatever type was there
  // before.
  std::vector<uint8_t> queried(n, 1), painted(n, 2);
  // The box has no width, yet it covers column 2. In y it runs from 600 to the boundary at 900,
  // which leaves row 2.
  EDIT::EditOpPtr op = EDIT::CreateTypeEditOp(queried.data(), painted.data(), B(600, 600, 600, 900), 9600, 9600);
  op->Redo(m_pRealm.get());
  EXPECT_EQ(t.m_pTypeMap[2 * 32 + 2], 2);
  EXPECT_EQ(t.m_pVisTypeMap[2 * 32 + 2], 2);
  // Compared with a far cell instead of a number, so the test need not know the map's own type.
  EXPECT_EQ(t.m_pTypeMap[2 * 32 + 3], t.m_pTypeMap[0]);  // one column only
  op->Undo(m_pRealm.get());
  EXPECT_EQ(t.m_pTypeMap[2 * 32 + 2], 1);
  EXPECT_EQ(t.m_pVisTypeMap[2 * 32 + 2], 1);
}

// Member ops that log their calls.
class TupleLogOp final : public EDIT::IEditOp, public Corvel::CRefCounted
{
public:
  // Keeps a reference, so the log string must outlive the op.
  TupleLogOp(char c, std::string& log) : m_c(c), m_Log(log) {}
  // Upper case marks a redo and lower case an undo, so one string records both direction and
  // order.
  void Redo(Pelgin::Realm*) override { m_Log += char(std::toupper(m_c)); }
  void Undo(Pelgin::Realm*) override { m_Log += m_c; }

private:
  char m_c;
  std::string& m_Log;
};

TEST(TupleEditOp, EmptyMiddleUndoesThirdThenFirst)
{
  // Declared before the op so that it is destroyed after it.
  std::string log;
  EDIT::EditOpPtr op = EDIT::CreateTupleEditOp(new TupleLogOp('a', log), EDIT::EditOpPtr(), new TupleLogOp('c', log));
  // Undo runs backwards, c then a, and Redo forwards, A then C. The empty middle member is skipped
  // both ways.
  op->Undo(nullptr);
  op->Redo(nullptr);
  EXPECT_EQ(log, "caAC");
  EXPECT_EQ(op->GetDirtyMask(), 0xFFFFFFFFu);
}

TEST_F(TerrainOpsTest, PassBitsAcrossBlocksComeBackExactly)
{
  Pelgin::Terrain& t = Terrain();
  Pelgin::PassGrid& impass = *t.m_pForceImpassMap;
  Pelgin::PassGrid& pass = *t.m_pForcePassMap;
  // The two grids start out opposite, one all clear and one all set, so the edit sets bits in one
  // and clears them in the other.
  impass.Fill(false);
  pass.Fill(true);
  Pelgin::PassGrid beforeImpass(128, 128), beforePass(128, 128);
  beforeImpass.CopyFrom(impass);
  beforePass.CopyFrom(pass);
  // A diagonal across the corner of four 64-cell blocks.
  for (uint32_t i = 50; i < 80; ++i) {
    // The first line crosses cell 64 on the main diagonal. The second runs the other way, from
    // (50, 80) to (79, 51), and reaches the remaining two blocks.
    impass.SetBit(i, i, true);
    pass.SetBit(i, 130 - i, false);
  }
  Pelgin::PassGrid afterImpass(128, 128), afterPass(128, 128);
  afterImpass.CopyFrom(impass);
  afterPass.CopyFrom(pass);
  // Pass cells are 75 wide, 9600 / 128, so the box spans cells 40 to 90 and encloses both lines.
  EDIT::EditOpPtr op = EDIT::CreatePassabilityEditOp(&beforeImpass, &beforePass, &afterImpass, &afterPass,
                                                     B(40 * 75, 40 * 75, 90 * 75, 90 * 75), 9600, 9600);
  op->Undo(m_pRealm.get());
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x)
      ASSERT_TRUE(!impass.GetBit(x, y) && pass.GetBit(x, y)) << x << "," << y;
  // After the undo the blocks hold one value each. Compacting them first makes Redo write its bits
  // into uniform blocks.
  impass.Compact();
  pass.Compact();
  op->Redo(m_pRealm.get());
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x) {
      // Compares the whole grid and not just the box, so a stray write outside it fails as well.
      ASSERT_EQ(impass.GetBit(x, y), afterImpass.GetBit(x, y)) << x << "," << y;
      ASSERT_EQ(pass.GetBit(x, y), afterPass.GetBit(x, y)) << x << "," << y;
    }
  // Undo into blocks that are uniform again leaves them unsplit.
  op->Undo(m_pRealm.get());
  impass.Compact();
  op->Undo(m_pRealm.get());
  for (uint32_t b = 0; b < impass.GetBlockCount(); ++b)
    EXPECT_TRUE(Pelgin::PassGrid::IsUniform(impass.GetEntry(b))) << b;
}

} // namespace
