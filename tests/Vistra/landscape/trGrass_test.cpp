// Grass as packed instances: the grass.bin codec and its checks, packing the
// objects of grass classes into cells and unpacking them again, the file
// through the engine's file system, the persister requests and the remover.
#include "Vistra/landscape/trGrass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testGameWorld.h"

namespace {

using Corvel::Point;
using Corvel::StrID;
using Vistra::Grass;

// Test shorthand for an instance given as its two raw words. Word 0 holds the bytes b[0] to b[3]
// and word 1 the bytes b[4] to b[7], lowest byte first.
Grass::Instance Inst(uint32_t uWord0, uint32_t uWord1) { return Grass::Instance::FromWords(uWord0, uWord1); }

// A grid of w x h cells with one record of n instances in cell (x, y).
Grass::Grid OneRecord(int32_t w, int32_t h, int32_t x, int32_t y, uint32_t n, const char* pName)
{
  // Builds the smallest grid that Encode has something to write for. The record's type is left at
  // its default, which must be 0 to point at the single name. Word 1 is never zero here, so none
  // of the instances counts as removed. Word 0 grows by one per instance, which makes each
  // instance distinct.
  Grass::Grid grid;
  grid.nWidth = w;
  grid.nHeight = h;
  grid.cells.resize(size_t(w * h));
  grid.names = {StrID(pName)};
  // Cells are stored row by row, so (1, 2) in a grid 4 wide is index 2 * 4 + 1 = 9.
  Grass::Cell& cell = grid.cells[size_t(y * w + x)];
  cell.nMinZ = -20;
  cell.nMaxZ = 700;
  Grass::Record record;
  for (uint32_t i = 0; i < n; ++i)
    record.instances.push_back(Inst(0x80102030u + i, 0x80405060u));
  cell.records.push_back(record);
  return grid;
}

// Reads a header word. Nothing is checked, so the caller must keep uAt + 4 within the vector.
uint32_t BigEndianAt(const std::vector<uint8_t>& bytes, size_t uAt)
{
  // The casts come before the shifts: a plain byte would be promoted to int, and 0x80 << 24 does
  // not fit one.
  return uint32_t(bytes[uAt]) << 24 | uint32_t(bytes[uAt + 1]) << 16 | uint32_t(bytes[uAt + 2]) << 8 | bytes[uAt + 3];
}

// Overwrites one header word in place, highest byte first: i = 0 shifts by 24, i = 3 by 0. The
// size of the file stays the same, so a damaged case differs from the good file in this word
// alone.
void PutBigEndianAt(std::vector<uint8_t>& bytes, size_t uAt, uint32_t u)
{
  for (int i = 0; i < 4; ++i)
    bytes[uAt + size_t(i)] = uint8_t(u >> (24 - 8 * i));
}

// True for a grid without any cells as well, so a test that cares about the grid's size has to
// check the cell count separately.
bool AllCellsEmpty(const Grass::Grid& grid)
{
  return std::all_of(grid.cells.begin(), grid.cells.end(), [](const Grass::Cell& c) { return c.records.empty(); });
}

TEST(GrassFile, LayoutOfOneRecord)
{
  // 4 x 4 cells, one record of three instances in cell (1, 2) of the class
  // "GrassAB" (seven bytes and its zero: two words, no padding).
  std::vector<uint8_t> bytes = Grass::Encode(OneRecord(4, 4, 1, 2, 3, "GrassAB"));
  // The word count N covers the total (1), a record count per cell (16), the lowest and highest
  // height, type and instance count of the one filled cell (4), the name count (1) and the name
  // itself (2): 24 words. With the leading N and three instances of 8 bytes the file is 4 + 96 +
  // 24 = 124 bytes.
  uint32_t N = 1 + 16 + 4 + 1 + 2;
  ASSERT_EQ(bytes.size(), 4 + 4 * N + 24);
  EXPECT_EQ(BigEndianAt(bytes, 0), N);
  EXPECT_EQ(BigEndianAt(bytes, 4), 1u) << "total records";
  // An empty cell takes just its zero count, so the nine cells before this one are nine words. The
  // offset is 4 + 4 * 10 = 44.
  size_t uCell = 4 + 4 * (1 + 9); // cell index 2 * 4 + 1 = 9
  EXPECT_EQ(BigEndianAt(bytes, uCell), 1u);
  EXPECT_EQ(int32_t(BigEndianAt(bytes, uCell + 4)), -20);
  EXPECT_EQ(BigEndianAt(bytes, uCell + 8), 700u);
  EXPECT_EQ(BigEndianAt(bytes, uCell + 12), 0u) << "type";
  EXPECT_EQ(BigEndianAt(bytes, uCell + 16), 3u) << "instance count";
  // All 16 counts and the four extra words of the filled cell lie before the names, which puts the
  // name count at byte 88.
  size_t uNames = 4 + 4 * (1 + 16 + 4);
  EXPECT_EQ(BigEndianAt(bytes, uNames), 1u);
  EXPECT_EQ(std::memcmp(&bytes[uNames + 4], "GrassAB\0", 8), 0) << "names are stored as bytes";
  // Instances keep their memory order: byte 0 first.
  size_t uInstances = 4 + 4 * N;
  // Header words are big-endian but instances are not: 0x80102030 begins with 0x30 and ends with
  // 0x80. The next instance starts 8 bytes on, with 0x31, and byte 7 is the top byte of the first
  // one's word 1.
  EXPECT_EQ(bytes[uInstances], 0x30);
  EXPECT_EQ(bytes[uInstances + 3], 0x80);
  EXPECT_EQ(bytes[uInstances + 8], 0x31);
  EXPECT_EQ(bytes[uInstances + 7], 0x80);
}

TEST(GrassFile, NamesArePaddedToWholeWords)
{
  // A 7-byte name takes 8 bytes with its zero; a 4-byte one 5, padded to 8.
  for (const char* pName : {"Tuft123", "Tuft"}) {
    // Both names must give the same sizes: N is 9 words, and the file is 4 + 36 + 8 = 48 bytes
    // with its one instance.
    std::vector<uint8_t> bytes = Grass::Encode(OneRecord(1, 1, 0, 0, 1, pName));
    EXPECT_EQ(BigEndianAt(bytes, 0), 1u + 1 + 4 + 1 + 2) << pName;
    EXPECT_EQ(bytes.size(), 4 + 4 * 9 + 8u) << pName;
  }
}

TEST(GrassFile, RoundTripAndEmptyGrids)
{
  // 1024 instances is the largest count a record may have; the bad-file test below has 1025
  // refused. Cell (2, 1) of a grid 3 wide is index 5.
  Grass::Grid grid = OneRecord(3, 2, 2, 1, 1024, "Meadow");
  grid.names.push_back(StrID("Clover"));
  // A second record, of another type and in an earlier cell, makes the reader match instances to
  // records in file order and types to names by index.
  Grass::Record second;
  second.uType = 1;
  second.instances = {Inst(1, 2), Inst(3, 0)};
  grid.cells[0].records.push_back(second);
  std::vector<uint8_t> bytes = Grass::Encode(grid);
  Grass::Grid read;
  std::string why;
  ASSERT_TRUE(Grass::Decode(bytes.data(), bytes.size(), 3, 2, read, &why)) << why;
  EXPECT_EQ(read.names, grid.names);
  EXPECT_EQ(read.cells[5].nMaxZ, 700);
  EXPECT_EQ(read.cells[0].records[0].instances[1].Word1(), 0u) << "a removed instance is stored as it is";
  // Encoding what was read and comparing the bytes also covers the fields that are not compared
  // one by one above.
  EXPECT_EQ(Grass::Encode(read), bytes);

  Grass::Grid none;
  none.nWidth = none.nHeight = 2;
  none.cells.resize(4);
  EXPECT_TRUE(Grass::Encode(none).empty()) << "no record: nothing to write";
}

// Damaged or foreign files give an empty grid of the asked size and leave
// the known names alone.
TEST(GrassFile, BadFilesGiveAnEmptyGrid)
{
  // For this 2 x 2 grid N is 1 + 4 + 4 + 1 + 2 = 12, so the header ends at byte 52 and the file at
  // byte 76. The filled cell is the last one, so its words run straight on into the name count.
  const std::vector<uint8_t> good = Grass::Encode(OneRecord(2, 2, 1, 1, 3, "Tuft"));
  uint32_t N = BigEndianAt(good, 0);
  // Byte 20, the record count of cell 3. From here +12 is the type, +16 the instance count, +20
  // the name count and +24 the first byte of the name.
  const size_t uCell3 = 4 + 4 * (1 + 3);
  struct Case
  {
    const char* pWhat;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh copy of the good bytes, so it carries one damage only. The
  // change runs at once, which is why the lambdas may capture locals by reference.
  auto with = [&](const char* pWhat, auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    cases.push_back({pWhat, b});
  };
  with("header fills the file", [&](std::vector<uint8_t>& b) { b.resize(4 + 4 * N); });
  with("instances cut short", [&](std::vector<uint8_t>& b) { b.resize(b.size() - 1); });
  with("bytes after the instances", [&](std::vector<uint8_t>& b) { b.push_back(0); });
  // In 32-bit arithmetic 4 + 4 * 0xFFFFFFFF wraps round to 0 and would look as if it fitted the
  // file, so this case needs a size check that cannot overflow.
  with("word count past the end", [](std::vector<uint8_t>& b) { PutBigEndianAt(b, 0, 0xFFFFFFFFu); });
  with("instance count 0", [&](std::vector<uint8_t>& b) { PutBigEndianAt(b, uCell3 + 16, 0); });
  with("instance count 1025", [&](std::vector<uint8_t>& b) { PutBigEndianAt(b, uCell3 + 16, 1025); });
  with("type beyond the names", [&](std::vector<uint8_t>& b) { PutBigEndianAt(b, uCell3 + 12, 1); });
  // Four times 0x40000000 is 2^32, which wraps to 0 in 32 bits. The count has to be held against
  // the words left in the header before it is multiplied or used to reserve memory.
  with("record count beyond the header", [&](std::vector<uint8_t>& b) { PutBigEndianAt(b, uCell3, 0x40000000u); });
  with("name count beyond the header", [&](std::vector<uint8_t>& b) { PutBigEndianAt(b, uCell3 + 20, 99); });
  // Overwrites both words of the name, its zero and the padding included, so that no terminator is
  // left before the header ends.
  with("name without its zero", [&](std::vector<uint8_t>& b) { std::memset(&b[uCell3 + 24], 'x', 8); });
  // Too short to hold even the word count, so the size must be tested before the first read.
  cases.push_back({"three bytes", {0, 0, 0}});
  {
    Grass::Grid longName = OneRecord(2, 2, 1, 1, 3, std::string(256, 'n').c_str());
    cases.push_back({"a name of 256 bytes", Grass::Encode(longName)});
  }
  for (const Case& c : cases) {
    Grass::Grid grid;
    // A name put in beforehand shows that a failed read neither clears the list nor leaves some of
    // the file's names in it.
    grid.names = {StrID("Kept")};
    std::string why;
    EXPECT_FALSE(Grass::Decode(c.bytes.data(), c.bytes.size(), 2, 2, grid, &why)) << c.pWhat;
    EXPECT_FALSE(why.empty()) << c.pWhat;
    // The grid came in without cells. A failed read still has to size it to the 2 x 2 asked for,
    // since callers index cells by the map's size.
    EXPECT_EQ(grid.cells.size(), 4u) << c.pWhat;
    EXPECT_TRUE(AllCellsEmpty(grid)) << c.pWhat;
    EXPECT_EQ(grid.names, std::vector<StrID>{StrID("Kept")}) << c.pWhat;
  }
  // The same file read for another grid no longer fits its header.
  Grass::Grid other;
  // The file stores no width or height, so the caller's size decides how many cell counts are
  // read. With 1 or 6 cells instead of 4 the header's words no longer add up. A null reason
  // pointer is accepted.
  EXPECT_FALSE(Grass::Decode(good.data(), good.size(), 1, 1, other, nullptr));
  EXPECT_FALSE(Grass::Decode(good.data(), good.size(), 3, 2, other, nullptr));
}

// ---- on a world

constexpr uint16_t kGround = 1000; // height samples; the ground stands at Ground()

// A flat map of 4 x 4 grass cells with two classes that are packed, Tuft and Clover, and one that
// is not, Rock. Each test gets a Grass of its own; the two tests of the realm links use the shared
// one from Grass::Get() instead.
class GrassWorldTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    // 64 steps between 65 samples cover 19200 units, which is 300 per step; a grass cell is 4800
    // units wide.
    WriteMap("maps/Lawn", 65, 65); // 19200 units: 4 x 4 cells
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Lawn", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    // One height everywhere lets a single reading by Ground() stand for every spot on the map.
    std::fill_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, kGround);
    Pelgin::SetCurrentRealm(m_pRealm.get());
    // This class flag is what makes UpdateArea pack an object. Rock below goes without it and has
    // to stay in the world.
    for (const char* pName : {"Tuft", "Clover"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfBakeInGrass;
    Pelgin::Test::ObjectPools::Class("Rock", Pelgin::efVisible);
    // Loading without a folder gives an empty grid of the current map's size, so the realm has to
    // be current by now.
    grass.Load(nullptr);
  }

  void TearDown() override
  {
    // The grass is emptied while its realm still exists, then the realm goes, then the base
    // fixture: the reverse of SetUp.
    grass.ClearLocked();
    grass.Replace({});
    m_pRealm.reset();
    GameWorldTest::TearDown();
  }

  // Makes an object of the class at pos. A position without a height ends up on the ground, which
  // the tests of the cells' height range rely on.
  Pelgin::GameObject* Place(const char* pClass, Point pos, uint32_t uColor = 0x646464)
  {
    Pelgin::GameObject* pObject = Pelgin::CreateObject(StrID(pClass), pos);
    // ASSERT_NE cannot be used in a function that returns a value, so a failure is recorded here
    // and the null check below keeps the test from crashing on it.
    EXPECT_NE(pObject, nullptr);
    if (pObject)
      pObject->SetColorModifier(uColor, 0, 0);
    return pObject;
  }

  std::vector<Pelgin::GameObject*> MapObjects(const char* pClass)
  {
    Pelgin::ObjectVector all, out;
    m_pRealm->GetMap()->GetObjects(all, 0, 0xffffffff);
    for (Pelgin::GameObject* p : all)
      if (p->m_pClass->m_Name == StrID(pClass))
        out.push_back(p);
    return out;
  }

  // The row length of 4 is fixed, so this fits the 65 x 65 map only. The result refers into the
  // grid passed in: keep the snapshot in a local variable unless the cell is used up within the
  // same expression.
  const Grass::Cell& CellAt(const Grass::Grid& grid, int32_t x, int32_t y) { return grid.cells[size_t(y * 4 + x)]; }
  // The height as the terrain reports it, which need not be the raw sample. It is read anew on
  // each call and so follows a height edit.
  int32_t Ground() { return m_pRealm->GetTerrain()->GetHeight(Point(1000, 1000)); }

  std::unique_ptr<Pelgin::Realm> m_pRealm;
  Grass grass;
};

TEST_F(GrassWorldTest, AMapWithoutGrassLoadsAnEmptyGridOfItsSize)
{
  Grass::Grid grid = grass.Snapshot();
  EXPECT_EQ(grid.nWidth, 4);
  EXPECT_EQ(grid.nHeight, 4);
  EXPECT_EQ(grid.cells.size(), 16u);
  EXPECT_TRUE(AllCellsEmpty(grid));
}

// Cell edges encode bytes 0 and 255 and decode back exactly; the cell's
// height range and the up vector of an upright object.
TEST_F(GrassWorldTest, PackingEncodesPositionsHeightAndUp)
{
  // Cell (1, 2) spans 4800 to 9599 in x and 9600 to 14399 in y. The first two tufts stand on its
  // first and its last unit, the third one unit further in x, where cell (2, 2) begins.
  Place("Tuft", Point(4800, 9600));
  Place("Tuft", Point(4800 + 4799, 9600 + 4799));
  Place("Rock", Point(6000, 10000));
  Place("Tuft", Point(2 * 4800, 9600)); // next cell
  // A null box means the whole map; false packs objects into cells and true turns cells back into
  // objects.
  grass.UpdateArea(nullptr, false);
  EXPECT_TRUE(MapObjects("Tuft").empty()) << "packed grass leaves the world";
  EXPECT_EQ(MapObjects("Rock").size(), 1u) << "other classes stay";
  Grass::Grid grid = grass.Snapshot();
  const Grass::Cell& cell = CellAt(grid, 1, 2);
  ASSERT_EQ(cell.records.size(), 1u);
  EXPECT_EQ(cell.nMinZ, Ground());
  EXPECT_EQ(cell.nMaxZ, Ground()) << "equal heights";
  const std::vector<Grass::Instance>& in = cell.records[0].instances;
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].b[0], 0) << "height byte of an empty range";
  EXPECT_EQ(in[0].b[2], 0);
  EXPECT_EQ(in[0].b[1], 0);
  // Offsets run from 0 to 4799 within a cell, and the last one maps to 255.
  EXPECT_EQ(in[1].b[2], 255);
  EXPECT_EQ(in[1].b[1], 255);
  // The up vector's x and y are stored around a middle of 128, which stands for zero.
  EXPECT_EQ(in[0].b[3], 128) << "upright: up x";
  EXPECT_EQ(in[0].b[7], 128) << "upright: up y";
  // The top byte of word 1 is the up vector's y, so the colour is just the lower 24 bits.
  EXPECT_EQ(in[0].Word1() & 0xFFFFFF, 0x646464u);
  EXPECT_EQ(CellAt(grid, 2, 2).records.size(), 1u) << "the far edge belongs to the next cell";

  grass.UpdateArea(nullptr, true);
  std::vector<Pelgin::GameObject*> back = MapObjects("Tuft");
  ASSERT_EQ(back.size(), 3u);
  std::vector<Point> positions;
  for (Pelgin::GameObject* p : back)
    positions.push_back(Point(p->m_pos.x, p->m_pos.y));
  // The order in which the map returns objects is not part of the test, so the positions are
  // sorted by x and then y before they are compared.
  std::sort(positions.begin(), positions.end(), [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  EXPECT_EQ(positions[0], Point(4800, 9600));
  EXPECT_EQ(positions[1], Point(9599, 14399));
  EXPECT_EQ(positions[2], Point(9600, 9600));
  EXPECT_EQ(back[0]->GetColorModifier(0) & 0xFFFFFF, 0x646464u);
  EXPECT_TRUE(AllCellsEmpty(grass.Snapshot())) << "unpacking empties the cells";
}

// Runs of 1024, class order, and the order of words within a class.
TEST_F(GrassWorldTest, RecordsSplitAtTheRunLimitInClassAndWordOrder)
{
  // The larger colour is placed first, so keeping the order of placing would fail the check on
  // word 1 below.
  Place("Clover", Point(100, 100), 0x000002);
  Place("Clover", Point(100, 100), 0x000001); // same word 0: word 1 orders them
  // One tuft more than a record holds. Rows of 40, 100 units apart, end at x = 4100, and the last
  // tuft (i = 1024) stands at (2600, 2700), so all of them fall into cell (0, 0).
  for (int i = 0; i < 1025; ++i)
    Place("Tuft", Point(200 + (i % 40) * 100, 200 + (i / 40) * 100));
  grass.UpdateArea(nullptr, false);
  Grass::Grid grid = grass.Snapshot();
  const Grass::Cell& cell = CellAt(grid, 0, 0);
  ASSERT_EQ(cell.records.size(), 3u);
  // Records follow the class names' indices, whichever class was met first.
  EXPECT_LE(cell.records[0].uType, cell.records[1].uType);
  EXPECT_LE(cell.records[1].uType, cell.records[2].uType);
  // Which class gets the lower index is left open. With Clover first the records are Clover, Tuft,
  // Tuft; otherwise Tuft, Tuft, Clover, and Clover is at 2.
  size_t uClover = grid.names[cell.records[0].uType] == StrID("Clover") ? 0 : 2;
  size_t uTuft = uClover == 0 ? 1 : 0;
  EXPECT_EQ(grid.names[cell.records[uClover].uType], StrID("Clover"));
  ASSERT_EQ(cell.records[uClover].instances.size(), 2u);
  EXPECT_EQ(cell.records[uClover].instances[0].Word1() & 0xFFFFFF, 1u);
  EXPECT_EQ(cell.records[uClover].instances[1].Word1() & 0xFFFFFF, 2u);
  EXPECT_EQ(grid.names[cell.records[uTuft].uType], StrID("Tuft"));
  // The full run comes first and what is left over follows in a record of its own.
  EXPECT_EQ(cell.records[uTuft].instances.size(), 1024u);
  EXPECT_EQ(cell.records[uTuft + 1].instances.size(), 1u);
  const auto& run = cell.records[uTuft].instances;
  EXPECT_TRUE(std::is_sorted(run.begin(), run.end(), [](const Grass::Instance& a, const Grass::Instance& b) {
    return a.Word0() < b.Word0();
  }));
}

// Packing a cell that still holds grass adds to it, with the stored heights
// carried into the widened range.
TEST_F(GrassWorldTest, PackingAddsToStoredGrass)
{
  Place("Tuft", Point(1000, 1000));
  grass.UpdateArea(nullptr, false);
  // 255 units above the ground widens the cell's range from nothing to exactly one unit per step
  // of the height byte.
  Place("Tuft", Point(2000, 2000, Ground() + 255));
  Corvel::Box box(Point(0, 0), Point(4800, 4800));
  grass.UpdateArea(&box, false);
  Grass::Grid grid = grass.Snapshot();
  const Grass::Cell& cell = CellAt(grid, 0, 0);
  // The new tuft joins the record of its class instead of opening a second one.
  ASSERT_EQ(cell.records.size(), 1u);
  ASSERT_EQ(cell.records[0].instances.size(), 2u);
  EXPECT_EQ(cell.nMinZ, Ground());
  EXPECT_EQ(cell.nMaxZ, Ground() + 255);
  // Instances are ordered by word 0, where x outranks y and height at equal tilt, so the tuft at x
  // = 1000 is the first.
  EXPECT_EQ(cell.records[0].instances[0].b[0], 0) << "the stored tuft keeps the ground height";
}

// Neighbours share the work on a tilt they have in common: each packed
// instance is still its own object's, whether axis, angle or both change
// from one object to the next.
TEST_F(GrassWorldTest, EachPackedInstanceHasItsOwnObjectsTilt)
{
  struct Tilt
  {
    Point axis;
    int32_t nAngle;
  };
  // The order of the rows matters: the second repeats the first, the third changes the angle
  // alone, the fourth the axis alone, the fifth both, and the last returns to the first tilt. A
  // value kept too long from a neighbour would show in one of them. The seventh axis is shorter
  // than the others.
  const Tilt tilts[] = {{Point(4096, 0, 0), 600}, {Point(4096, 0, 0), 600}, {Point(4096, 0, 0), 1200},
                        {Point(0, 4096, 0), 1200}, {Point(0, 0, 4096), 0},  {Point(0, 4096, 0), 1200},
                        {Point(-2048, 1024, 0), 600}, {Point(4096, 0, 0), 600}};
  std::vector<uint64_t> expected, packed;
  int32_t i = 0;
  for (const Tilt& t : tilts) {
    Pelgin::GameObject* p = Place("Tuft", Point(600 + 100 * i++, 700));
    p->SetAxisAndAngle(t.axis, t.nAngle, 0);
    // The expected words are computed for each object by itself. All tufts stand on the ground, so
    // the range is the one that packing will find for the cell.
    Grass::Instance in = Grass::ComputeInstance(*p, 0, 0, Ground(), Ground());
    expected.push_back(uint64_t(in.Word0()) << 32 | in.Word1());
  }
  grass.UpdateArea(nullptr, false);
  Grass::Grid grid = grass.Snapshot();
  for (const Grass::Record& record : CellAt(grid, 0, 0).records)
    for (const Grass::Instance& in : record.instances)
      packed.push_back(uint64_t(in.Word0()) << 32 | in.Word1());
  // Packing reorders the instances, so both lists are sorted as 64-bit keys. Equal keys stay in
  // the lists, so a lost or doubled instance shows too.
  std::sort(expected.begin(), expected.end());
  std::sort(packed.begin(), packed.end());
  EXPECT_EQ(packed, expected);
}

// Unpacking makes each object at its spot in one go: the objects are those
// that making one unplaced and placing the instance on it gives, tilted,
// upright or lying flat, and the minimap hears of the same spots.
TEST_F(GrassWorldTest, UnpackedObjectsAreWhatPlacingTheirInstancesMakes)
{
  Pelgin::Test::ObjectPools::Class("Moss", Pelgin::efVisible)->m_uClassFlags = Pelgin::cfBakeInGrass;
  Pelgin::GetClassByName(StrID("Moss"))->m_nMinimapSize = 3;
  Grass::Grid grid;
  grid.nWidth = grid.nHeight = 4;
  grid.cells.resize(16);
  grid.names = {StrID("Tuft"), StrID("Moss")};
  Grass::Cell& cell = grid.cells[5]; // (1, 1)
  cell.nMinZ = Ground();
  // A range of 510 makes each step of the height byte 2 units: byte 0x20 lies 64 above the ground.
  cell.nMaxZ = Ground() + 510;
  Grass::Record tufts, moss;
  tufts.uType = 0;
  moss.uType = 1;
  // word 0: up x, x, y, height; word 1: up y, colour
  for (uint32_t uWord0 : {0x80102000u, 0xC8203040u, 0xFF3040FFu, 0x00405080u, 0x30506010u})
    tufts.instances.push_back(Inst(uWord0, (uWord0 >> 24 == 0xFF ? 0xFF000000u : 0x5A000000u) | 0x123456u));
  tufts.instances.push_back(Inst(0x80707070u, 0)); // removed
  moss.instances.push_back(Inst(0xA0909000u, 0x70654321u));
  cell.records = {tufts, moss};
  grass.Replace(grid);
  Pelgin::IMap& map = *m_pRealm->GetMap();
  Corvel::Box ignored, unpacked, placed;
  // Takes away the changes gathered so far, so that the next box holds only what unpacking
  // reports.
  map.TakeMinimapChange(ignored);
  grass.UpdateArea(nullptr, true);
  map.TakeMinimapChange(unpacked);
  Pelgin::ObjectVector made;
  map.GetObjects(made, 0, 0xffffffff);
  ASSERT_EQ(made.size(), 6u) << "the removed instance stays out";

  size_t uChecked = 0;
  for (const Grass::Record& record : cell.records)
    for (const Grass::Instance& instance : record.instances) {
      if (instance.IsRemoved())
        continue;
      // The reference objects are made after the list was taken from the map, so they cannot be
      // found as their own match.
      Pelgin::GameObject* pRef = Pelgin::CreateObject(grid.names[record.uType], Pelgin::InvalidPos);
      ASSERT_NE(pRef, nullptr);
      Grass::PlaceInstance(1, 1, *pRef, instance);
      // Objects are paired by position, class and colour, not by order. The x bytes of the stored
      // instances all differ, so at most one object fits.
      auto it = std::find_if(made.begin(), made.end(), [&](Pelgin::GameObject* p) {
        return p->m_pos == pRef->m_pos && p->m_pClass == pRef->m_pClass &&
               p->GetColorModifier(0) == pRef->GetColorModifier(0);
      });
      ASSERT_NE(it, made.end()) << std::hex << instance.Word0();
      const Pelgin::GameObject& got = **it;
      EXPECT_EQ(got.GetAxis(), pRef->GetAxis()) << std::hex << instance.Word0();
      EXPECT_EQ(got.m_angle, pRef->m_angle) << std::hex << instance.Word0();
      EXPECT_EQ(got.m_gameFlags, pRef->m_gameFlags) << std::hex << instance.Word0();
      EXPECT_EQ(got.m_enumFlags, pRef->m_enumFlags) << std::hex << instance.Word0();
      EXPECT_EQ(got.m_groundZ, pRef->m_groundZ) << std::hex << instance.Word0();
      ++uChecked;
    }
  // Five tufts and one moss. The count shows that the loop really compared something.
  EXPECT_EQ(uChecked, 6u);
  EXPECT_TRUE(std::any_of(made.begin(), made.end(), [](Pelgin::GameObject* p) { return p->m_angle != 0; }))
      << "some objects are tilted";
  // Since the last call only the reference objects have changed the minimap, so this box is theirs
  // alone.
  map.TakeMinimapChange(placed);
  EXPECT_FALSE(unpacked.IsEmpty());
  EXPECT_EQ(unpacked, placed);
}

TEST_F(GrassWorldTest, SaveLoadSaveGivesTheSameBytesAndAnEmptySaveDeletes)
{
  Place("Tuft", Point(1000, 1000));
  // Lies in cell (3, 2) while the tuft is in cell (0, 0), so the file has records in two cells and
  // of two classes.
  Place("Clover", Point(15000, 12000));
  grass.UpdateArea(nullptr, false);
  ASSERT_TRUE(grass.Save("t/out"));
  std::string first = ReadDisk("out/grass.bin");
  ASSERT_FALSE(first.empty());
  // The grid in memory is replaced by what the file holds, so the second save depends on the
  // reading alone.
  grass.Load("t/out");
  EXPECT_EQ(grass.Snapshot().TotalRecords(), 2u);
  ASSERT_TRUE(grass.Save("t/out"));
  EXPECT_EQ(ReadDisk("out/grass.bin"), first);

  // Unpacking leaves no record. Save still reports success and must remove the old file, or the
  // next load would bring back grass that now stands in the map as objects.
  grass.UpdateArea(nullptr, true);
  ASSERT_TRUE(grass.Save("t/out"));
  EXPECT_FALSE(Corvel::FS::Exists("t/out/grass.bin")) << "no record: the file goes";
}

TEST_F(GrassWorldTest, PersisterRequestsRunOnTheRenderSide)
{
  Place("Tuft", Point(1000, 1000));
  grass.UpdateArea(nullptr, false);
  // A request is only noted down: neither the done state nor the disk changes until
  // ProcessPendingIO runs.
  grass.RequestSave("t/kept");
  EXPECT_FALSE(grass.IsRequestDone());
  EXPECT_FALSE(Corvel::FS::Exists("t/kept/grass.bin"));
  grass.ProcessPendingIO();
  EXPECT_TRUE(grass.IsRequestDone());
  EXPECT_TRUE(Corvel::FS::Exists("t/kept/grass.bin"));
  // Empties the grid first, so the record counted at the end can only come from the file.
  grass.UpdateArea(nullptr, true);
  grass.RequestLoad("t/kept");
  grass.ProcessPendingIO();
  EXPECT_EQ(grass.Snapshot().TotalRecords(), 1u);
}

// 0 -> 1 -> 2 -> 3 -> 0; marks outside the list change nothing; a removed
// instance stays with word 1 cleared and is not unpacked.
TEST_F(GrassWorldTest, RemoverMarksAndRemovesByOrder)
{
  for (int i = 0; i < 3; ++i)
    Place("Tuft", Point(1000 + 100 * i, 1000));
  Place("Tuft", Point(10000, 10000)); // outside the box
  grass.UpdateArea(nullptr, false);
  EXPECT_EQ(grass.RemoverState(), 0);
  grass.RemoverRequestData(Corvel::Box(Point(0, 0), Point(3000, 3000)));
  EXPECT_EQ(grass.RemoverSize(), 0) << "the render side owns the list";
  // The list is filled here and not by the request, which takes the state from 1 to 2.
  grass.ProcessRemover();
  ASSERT_TRUE(grass.RemoverDataReady());
  ASSERT_EQ(grass.RemoverSize(), 3);
  Point p;
  // Elements are numbered from 1, so 0 and 4 both lie outside a list of three.
  ASSERT_TRUE(grass.RemoverElement(2, p));
  // x: 1100 * 255 / 4799 is stored as 58, and 58 * 4799 / 255 gives 1092. y: 1000 is stored as 53
  // and comes back as 997.
  EXPECT_EQ(p, Point(1092, 997, 0)) << "(1100, 1000) kept to 1/255 of a cell";
  EXPECT_FALSE(grass.RemoverElement(0, p));
  EXPECT_FALSE(grass.RemoverElement(4, p));
  grass.RemoverDelElement(0);
  grass.RemoverDelElement(4);
  grass.RemoverDelElement(2);
  // Done only hands the marks over; the instances change in the next ProcessRemover, which also
  // returns the state to 0.
  grass.RemoverDone();
  EXPECT_FALSE(grass.RemoverFinished());
  grass.ProcessRemover();
  EXPECT_TRUE(grass.RemoverFinished());
  Grass::Grid grid = grass.Snapshot();
  const auto& in = CellAt(grid, 0, 0).records[0].instances;
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(std::count_if(in.begin(), in.end(), [](const Grass::Instance& i) { return i.IsRemoved(); }), 1);
  // The three tufts differ only in x, so their stored order is the order of placing, and element 2
  // is index 1.
  EXPECT_EQ(in[1].Word1(), 0u);
  grass.UpdateArea(nullptr, true);
  // Four were placed and one removed; the three include the tuft outside the box.
  EXPECT_EQ(MapObjects("Tuft").size(), 3u) << "the removed tuft is not made again";
}

TEST_F(GrassWorldTest, RemoverDropsARemovalAfterTheGrassChangedAndEndsOnAnEmptyBox)
{
  Place("Tuft", Point(1000, 1000));
  grass.UpdateArea(nullptr, false);
  grass.RemoverRequestData(Corvel::Box(Point(0, 0), Point(3000, 3000)));
  grass.ProcessRemover();
  grass.RemoverDelElement(1);
  // Unpacking and packing again rebuilds the cell, so the place noted for element 1 may now belong
  // to another tuft. The mark must be dropped, not applied to whatever is there.
  grass.UpdateArea(nullptr, true); // an edit unpacks the area meanwhile
  Place("Tuft", Point(1500, 1000));
  grass.UpdateArea(nullptr, false);
  grass.RemoverDone();
  grass.ProcessRemover();
  EXPECT_TRUE(grass.RemoverFinished());
  Grass::Grid grid = grass.Snapshot();
  EXPECT_FALSE(CellAt(grid, 0, 0).records[0].instances[0].IsRemoved());

  // A box wholly off the map gives an empty list. That still counts as ready, and the round has to
  // be finished with Done like any other.
  grass.RemoverRequestData(Corvel::Box(Point(-900, -900), Point(-100, -100)));
  grass.ProcessRemover();
  EXPECT_TRUE(grass.RemoverDataReady());
  EXPECT_EQ(grass.RemoverSize(), 0);
  grass.RemoverDone();
  grass.ProcessRemover();
  EXPECT_TRUE(grass.RemoverFinished());
}

// Through the world's links: a realm made current loads its grass, a height
// edit re-packs its box at the new ground, no realm clears the grass.
TEST_F(GrassWorldTest, TheRealmLinksLoadAndRepackTheProcessGrass)
{
  Grass& shared = Grass::Get();
  Grass::InstallRealmLinks(true);
  // SetUp made the realm current before the links were installed. Setting none and then the realm
  // again gives the links a change to react to.
  Pelgin::SetCurrentRealm(nullptr);
  Pelgin::SetCurrentRealm(m_pRealm.get());
  EXPECT_EQ(shared.Snapshot().cells.size(), 16u);
  Place("Tuft", Point(1000, 1000));
  shared.UpdateArea(nullptr, false);
  int32_t nBefore = Ground();
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  std::fill_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(kGround + 100));
  // Both height maps are raised together, so that they do not disagree about the new ground.
  std::fill_n(t.m_pVisHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(kGround + 100));
  ASSERT_NE(Ground(), nBefore);
  // The box covers the tuft but only part of its cell. The links have to unpack the grass, let it
  // settle on the new height and pack it again.
  m_pRealm->InvalidateObjectsZ(Corvel::Box(Point(0, 0), Point(2000, 2000)), true);
  Grass::Grid grid = shared.Snapshot();
  EXPECT_EQ(CellAt(grid, 0, 0).nMinZ, Ground()) << "packed again at the new ground";
  EXPECT_EQ(CellAt(grid, 0, 0).records.size(), 1u);
  Pelgin::SetCurrentRealm(nullptr);
  EXPECT_FALSE(shared.Snapshot().Exists());
  // The links and the shared grass outlive this test, so the links are taken out again.
  Grass::InstallRealmLinks(false);
}

// A new map made over the current realm starts without grass, at its own
// size: the replaced map's grass is neither drawn nor saved into the new one.
TEST_F(GrassWorldTest, AResetWorldStartsWithAnEmptyGridOfItsNewSize)
{
  Grass& shared = Grass::Get();
  Grass::InstallRealmLinks(true);
  Pelgin::SetCurrentRealm(nullptr);
  Pelgin::SetCurrentRealm(m_pRealm.get());
  Place("Tuft", Point(1000, 1000));
  shared.UpdateArea(nullptr, false);
  // Makes sure there is grass to lose; otherwise the zero count below would prove nothing.
  ASSERT_EQ(CellAt(shared.Snapshot(), 0, 0).records.size(), 1u);
  ASSERT_TRUE(m_pRealm->ResetWorld(129, 129, kGround, 0)); // 38400 units: 8 x 8 cells
  Grass::Grid grid = shared.Snapshot();
  EXPECT_EQ(grid.nWidth, 8);
  EXPECT_EQ(grid.nHeight, 8);
  size_t uRecords = 0;
  for (const Grass::Cell& cell : grid.cells)
    uRecords += cell.records.size();
  EXPECT_EQ(uRecords, 0u);
  Pelgin::SetCurrentRealm(nullptr);
  Grass::InstallRealmLinks(false);
}

TEST_F(GrassWorldTest, ADamagedFileLoadsEmptyWithOneMessage)
{
  // The length is given because the text begins with zero bytes. The first word asks for 9 header
  // words, 40 bytes with the count itself, and the file has 19.
  WriteDisk("bad/grass.bin", std::string("\0\0\0\x09garbage-garbage", 19));
  grass.Load("t/bad");
  Grass::Grid grid = grass.Snapshot();
  EXPECT_EQ(grid.cells.size(), 16u);
  EXPECT_TRUE(AllCellsEmpty(grid));
}

// The steps the grass goes through in a game, in a seeded random order
// several times over: placing tufts, unpacking a stored grid, packing, the
// map emptied under the grass, and loading grass.bin stored as a zlib page
// container. After each the grid and the map hold what the step says.
TEST_F(GrassWorldTest, PackUnpackMapResetAndCompressedLoadInAnyOrder)
{
  // The fixed seed makes spots and steps the same on every run, so a failure can be repeated.
  std::mt19937 rng(120);
  std::uniform_int_distribution<int32_t> coord(0, 19199);
  std::vector<Point> spots;
  for (int i = 0; i < 600; ++i)
    spots.push_back(Point(coord(rng), coord(rng)));
  auto placeAll = [&] {
    for (const Point& p : spots)
      Place("Tuft", p);
  };
  placeAll();
  grass.UpdateArea(nullptr, false);
  const Grass::Grid packed = grass.Snapshot();
  const uint32_t uRecords = packed.TotalRecords();
  ASSERT_GT(uRecords, 0u);
  ASSERT_TRUE(MapObjects("Tuft").empty());
  std::vector<uint8_t> bytes = Grass::Encode(packed);
  // The file is built by hand as compressed pages in memory, because the plain bytes from Encode
  // have to pass through the container. These calls return null on success.
  Corvel::RCPtr<Corvel::IBlock> target, zlib;
  Corvel::CreateMemBlock(target, 1 << 16);
  ASSERT_EQ(Corvel::CreateZlibBlock(zlib, target, 0x1000, -1), nullptr);
  ASSERT_EQ(zlib->SetSize(uint32_t(bytes.size())), nullptr);
  ASSERT_EQ(zlib->Write(0, bytes.data(), uint32_t(bytes.size())), nullptr);
  // The container is let go before the target's memory is read, so the bytes taken are its final
  // ones.
  zlib = nullptr;
  const auto* pStored = static_cast<const char*>(target->GetMemory());
  WriteDisk("zipped/grass.bin", std::string(pStored, target->GetSize()));

  Pelgin::IMap& map = *m_pRealm->GetMap();
  std::uniform_int_distribution<int32_t> step(0, 4);
  // Each step that makes objects empties the map again before it ends, and loading makes none. So
  // every step starts without tufts and can expect exact counts, while the grid may be left from
  // any earlier step.
  for (int i = 0; i < 40; ++i) {
    switch (step(rng)) {
    case 0: // placed by hand, then the map emptied
      placeAll();
      EXPECT_EQ(MapObjects("Tuft").size(), spots.size());
      // Initialising the map at its own size drops its objects without going through the grass.
      map.Init(map.GetSize());
      break;
    case 1: // a stored grid unpacked into objects
      // Sets a known grid, since the one left by the steps before may be full or empty.
      grass.Replace(packed);
      grass.UpdateArea(nullptr, true);
      EXPECT_EQ(MapObjects("Tuft").size(), spots.size());
      EXPECT_EQ(grass.Snapshot().TotalRecords(), 0u);
      map.Init(map.GetSize());
      break;
    case 2: // unpacked and packed again
      grass.Replace(packed);
      grass.UpdateArea(nullptr, true);
      grass.UpdateArea(nullptr, false);
      // Only the number of records is compared here: unpacked positions are rounded to the byte
      // steps of a cell, while the cell each tuft belongs to stays the same.
      EXPECT_EQ(grass.Snapshot().TotalRecords(), uRecords);
      EXPECT_TRUE(MapObjects("Tuft").empty());
      map.Init(map.GetSize());
      break;
    case 3:
      grass.Load("t/zipped");
      EXPECT_EQ(Grass::Encode(grass.Snapshot()), bytes) << "the compressed file reads back";
      break;
    default:
      map.Init(map.GetSize());
      EXPECT_TRUE(MapObjects("Tuft").empty());
    }
  }
}

} // namespace
