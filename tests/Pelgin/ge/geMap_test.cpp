// The object map: queries against a brute-force shadow through random moves,
// mask changes and compaction; the outside cell, visitor stops, delayed
// destruction, compaction limits, change boxes, persistence and reports.
#include "Pelgin/ge/geTestWorld.h"

#include <algorithm>
#include <map>
#include <random>

#include "Corvel/core/crGeometry.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Pelgin/ge/geObjectStats.h"

using namespace Pelgin;
using Corvel::Box;
using Corvel::Point;

namespace {

// Fixture for the object map tests, with helpers that persist and reread an object, sort object
// lists for comparison, and log destroyed objects. The tests keep each object's own m_pos and
// m_enumFlags as the truth and compare the map's answers with them.
class MapTest : public GeTest
{
protected:
  // One list for the whole process, so that NoteDestroyed, installed as a plain function pointer,
  // can reach it. It outlives a test, so a test that reads it clears it first.
  static std::vector<GameObject*>& Destroyed()
  {
    static std::vector<GameObject*> s_Destroyed;
    return s_Destroyed;
  }
  static void NoteDestroyed(GameObject* pObject) { Destroyed().push_back(pObject); }

  // Writes the object through its IPersistent and reads it back.
  static Corvel::IPersistent* RoundTrip(Corvel::IPersistent* pObject)
  {
    // The checks here are EXPECT and not ASSERT because ASSERT returns without a value, which a
    // function with a result cannot do. A failed read may therefore return null. The caller owns
    // the result, and the callers put it in a unique_ptr and test it before use.
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 256);
    Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
    Corvel::CreatePersistWriter(writer, block);
    EXPECT_EQ(writer->PersistObject(pObject), nullptr);
    Corvel::CreatePersistReader(reader, block);
    Corvel::IPersistent* pRead = nullptr;
    EXPECT_EQ(reader->PersistObject(pRead), nullptr);
    return pRead;
  }

  // Takes the list by value, so the caller's order survives. Sorting by address lets two lists be
  // compared as sets; tests that care about the walk's order compare the lists unsorted.
  static std::vector<GameObject*> Sorted(std::vector<GameObject*> v)
  {
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Counts its visits and gives the same answer each time, so a test can see how the answer steers
// the walk and how the two flag masks filter it. By default it requires bit 0x1 and accepts any
// bits.
class Counter : public IMapEnum
{
public:
  explicit Counter(int32_t nAnswer, uint32_t uRequired = 1, uint32_t uAny = 0xFFFFFFFF)
      : m_nAnswer(nAnswer), m_uRequired(uRequired), m_uAny(uAny)
  {
  }
  int32_t Visit(GameObject*) override
  {
    ++m_nCalls;
    return m_nAnswer;
  }
  uint32_t GetRequiredFlags() override { return m_uRequired; }
  uint32_t GetAnyFlags() override { return m_uAny; }
  int32_t m_nCalls = 0;

private:
  int32_t m_nAnswer;
  uint32_t m_uRequired, m_uAny;
};

// Keeps what it visits in order; says whether it only reads.
class Gatherer : public IMapEnum
{
public:
  Gatherer(bool bOnlyReads, uint32_t uRequired, uint32_t uAny)
      : m_bOnlyReads(bOnlyReads), m_uRequired(uRequired), m_uAny(uAny)
  {
  }
  int32_t Visit(GameObject* pObject) override
  {
    m_seen.push_back(pObject);
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return m_uRequired; }
  uint32_t GetAnyFlags() override { return m_uAny; }
  // Tells the map whether this visitor leaves it unchanged. The tests run the same query with both
  // answers and expect identical lists.
  bool OnlyReads() const override { return m_bOnlyReads; }
  std::vector<GameObject*> m_seen;

private:
  bool m_bOnlyReads;
  uint32_t m_uRequired, m_uAny;
};

// Writes a list of 32-bit values into a read stream.
Corvel::RCPtr<Corvel::IPersistStream> StreamOf(const std::vector<uint32_t>& words)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
  Corvel::CreatePersistWriter(writer, block);
  // The words go in raw, without counts or tags of their own, so a test spells out the exact
  // layout that a reader will meet, damaged or not.
  for (uint32_t u : words)
    writer->PersistUInt(u);
  Corvel::CreatePersistReader(reader, block);
  return reader;
}

} // namespace

// The shadow is the list of objects itself: after each change m_pos and m_enumFlags say where the
// object should be and what it should answer to, and a plain loop over them gives the expected
// result of each query.
TEST_F(MapTest, QueriesMatchABruteForceShadowThroughMovesMasksAndCompaction)
{
  CMap& map = NewMap(30000, 20000);
  std::mt19937 random(11);
  // Both ends are included: Pick(0, 9000) takes the random number modulo 9001. The seed is fixed,
  // so a failing step number can be reached again by running the same build.
  auto Pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
  std::vector<GameObject*> objects;
  for (int i = 0; i < 300; ++i) {
    // Bit 0x1 is set in about seven of eight objects, and bits 1 to 6 are random. A draw of 5 for
    // the upper bits gives 10, and with bit 0x1 the mask is 11. Objects without the bit check that
    // queries leave them out.
    GameObject* pObject = Make(nullptr, (random() % 8 ? 1 : 0) | uint32_t(random() % 64) << 1);
    // Detaching an object that is in no cell still enters it in the unplaced table, so the
    // unplaced query below can be expected to know all objects from the start.
    map.Detach(pObject);
    Adopt(pObject);
    objects.push_back(pObject);
  }
  for (int nStep = 0; nStep < 4000; ++nStep) {
    GameObject* pObject = objects[random() % objects.size()];
    switch (random() % 4) {
    case 0:
    case 1: {
      // About one move in ten takes the object off the map, and the range reaches 500 units past
      // each edge, so objects also pass through the outside cell.
      Point p = random() % 10 ? Point(Pick(-500, 30500), Pick(-500, 20500), 0) : InvalidPos;
      // The map finds the old entry through the object's current m_pos, so Move has to run before
      // m_pos is overwritten. In the other order it would search the new cell and miss the entry.
      map.Move(pObject, p);
      pObject->m_pos = p;
      break;
    }
    case 2:
      pObject->m_enumFlags = (random() % 8 ? 1 : 0) | uint32_t(random() % 64) << 1;
      map.SetObjectMask(pObject, pObject->m_enumFlags);
      break;
    default:
      // Reached in about one step of eighty, so some fifty times in the run, which leaves time for
      // holes to build up between compactions.
      if (random() % 20 == 0) {
        map.CompactCells();
        map.FreeReleasedChunks();
      }
    }
    // The queries are compared on every 25th step only, which makes 160 rounds over the 4000
    // steps.
    if (nStep % 25)
      continue;
    // uAny is zero in a third of the rounds or more, to cover the case in which the second mask
    // does not filter at all.
    uint32_t uRequired = uint32_t(random() % 8), uAny = random() % 3 ? uint32_t(random() % 128) : 0;
    Point a(Pick(-2000, 32000), Pick(-2000, 22000)), b(Pick(-2000, 32000), Pick(-2000, 22000));
    // The two corners are drawn independently, so they are put in order first; the box needs its
    // smaller corner in front.
    CMapAreaBox box(Point(std::min(a.x, b.x), std::min(a.y, b.y)), Point(std::max(a.x, b.x), std::max(a.y, b.y)));
    CMapAreaCircle circle(a, Pick(0, 9000));
    CMapAreaLine line(a, b, Pick(0, 3000));
    for (const IMapArea* pArea : {static_cast<const IMapArea*>(&box), static_cast<const IMapArea*>(&circle),
                                  static_cast<const IMapArea*>(&line), static_cast<const IMapArea*>(nullptr)}) {
      std::vector<GameObject*> expected, found;
      // Bit 0x1 is required whatever the caller asks, hence uRequired | 1. A uAny of 0 means no
      // filter, and replacing it by 1 says the same, since an object that got past the first mask
      // has that bit. A null area stands for the whole grid, without the outside cell.
      for (GameObject* p : objects)
        if (p->m_pos != InvalidPos && map.IsInside(p->m_pos) &&
            MapMaskPasses(p->m_enumFlags, uRequired | 1, uAny ? uAny : 1) && (!pArea || pArea->Contains(p->m_pos)))
          expected.push_back(p);
      map.GetObjects(pArea, found, uRequired, uAny);
      ASSERT_EQ(Sorted(found), Sorted(expected)) << "step " << nStep;
      // A visitor that only reads meets the same objects in the same order
      // as one that might change the map.
      Gatherer reads(true, uRequired, uAny), mayWrite(false, uRequired, uAny);
      map.EnumObjects(pArea, reads);
      map.EnumObjects(pArea, mayWrite);
      // Compared unsorted, because the order of the visits is part of what must agree between the
      // two kinds of walk.
      ASSERT_EQ(reads.m_seen, mayWrite.m_seen) << "step " << nStep;
      ASSERT_EQ(Sorted(reads.m_seen), Sorted(expected)) << "step " << nStep;
    }
    std::vector<GameObject*> outside, unplaced, expectedOutside, expectedUnplaced;
    for (GameObject* p : objects) {
      // The three places exclude one another: InvalidPos means unplaced, a position beyond the
      // edges means the outside cell, and the rest are in the grid. The outside list filters on
      // bit 0x1 here, the unplaced one just before its comparison.
      if (p->m_pos == InvalidPos)
        expectedUnplaced.push_back(p);
      else if (!map.IsInside(p->m_pos) && (p->m_enumFlags & 1))
        expectedOutside.push_back(p);
    }
    map.GetOutsideObjects(outside, 0, 0);
    map.GetUnplacedObjects(unplaced, 0, 0xFFFFFFFF);
    ASSERT_EQ(Sorted(outside), Sorted(expectedOutside)) << "step " << nStep;
    // The unplaced table obeys the same rule as the cells: an entry without bit 0x1 is not
    // returned, even when no flag is required.
    std::erase_if(expectedUnplaced, [](GameObject* p) { return !(p->m_enumFlags & 1); });
    ASSERT_EQ(Sorted(unplaced), Sorted(expectedUnplaced)) << "step " << nStep;
  }
}

namespace {

// An area of the caller's own: a vertical band, walked through the interface.
class BandArea : public IMapArea
{
public:
  BandArea(int32_t nFrom, int32_t nTo) : m_nFrom(nFrom), m_nTo(nTo) {}
  // The band has no vertical limits of its own, so its box reaches far above and below the maps
  // used here.
  Box GetBBox() const override { return Box(Point(m_nFrom, -100000), Point(m_nTo, 100000)); }
  // Half open, like the map's boxes: nFrom belongs to the band and nTo does not, so a band with
  // equal ends is empty.
  bool Contains(const Point& p) const override { return p.x >= m_nFrom && p.x < m_nTo; }
  // Never claims that a cell lies wholly inside or outside, so the answer has to come from
  // Contains for each object.
  int32_t ClassifyBox(const Box&) const override { return kPartial; }

private:
  int32_t m_nFrom, m_nTo;
};

// Every area kind's answer on the map against a test of each object's own position.
void ExpectQueriesMatchPositions(CMap& map, const std::vector<GameObject*>& objects, std::mt19937& random)
{
  auto Pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
  Point a(Pick(-1000, 20000), Pick(-1000, 10000)), b(Pick(-1000, 20000), Pick(-1000, 10000));
  CMapAreaBox box(Point(std::min(a.x, b.x), std::min(a.y, b.y)), Point(std::max(a.x, b.x), std::max(a.y, b.y)));
  CMapAreaCircle circle(a, Pick(0, 6000));
  CMapAreaLine line(a, b, Pick(0, 2000));
  BandArea band(std::min(a.x, b.x), std::max(a.x, b.x));
  for (const IMapArea* pArea : {static_cast<const IMapArea*>(&box), static_cast<const IMapArea*>(&circle),
                                static_cast<const IMapArea*>(&line), static_cast<const IMapArea*>(&band)}) {
    std::vector<GameObject*> expected, found;
    // No flags are tested here, so the objects passed in must all carry bit 0x1; one without it
    // would be expected but not found.
    for (GameObject* p : objects)
      if (p->m_pos != InvalidPos && map.IsInside(p->m_pos) && pArea->Contains(p->m_pos))
        expected.push_back(p);
    map.GetObjects(pArea, found, 0, 0);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    // A failed ASSERT leaves only this function, not the test that called it. That is why the
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(found, expected);
  }
  Counter outside(1);
  // A strip along the left edge of the map. Its far edge, x = 0, is excluded, so each object
  // counted by position lies outside the grid and must come from the outside cell.
  map.EnumOutsideObjects(Box(Point(-1000, -1000), Point(0, 10000)), outside);
  EXPECT_EQ(outside.m_nCalls, std::count_if(objects.begin(), objects.end(), [](GameObject* p) {
              return p->m_pos.x >= -1000 && p->m_pos.x < 0 && p->m_pos.y >= -1000 && p->m_pos.y < 10000;
            }));
}

} // namespace

namespace {

// A capsule walked through the interface, which visits every cell of its
// bounds: the map's own walk of a capsule must find the same objects in the
// same order.
class PlainLine : public IMapArea
{
public:
  explicit PlainLine(const CMapAreaLine& line) : m_Line(line) {}
  Box GetBBox() const override { return m_Line.GetBBox(); }
  bool Contains(const Point& p) const override { return m_Line.Contains(p); }
  int32_t ClassifyBox(const Box& box) const override { return m_Line.ClassifyBox(box); }

private:
  // A reference and not a copy: the line must outlive this wrapper, as it does in the one test
  // that uses it.
  const CMapAreaLine& m_Line;
};

} // namespace

// Each line is asked for twice, once as a CMapAreaLine and once behind PlainLine, which the map
// knows only by its interface. A cell wrongly skipped by the map's own walk shows up as a missing
// object.
TEST_F(MapTest, LongThinLinesFindWhatEveryCellOfTheirBoundsHolds)
{
  CMap& map = NewMap(60000, 50000);
  std::mt19937 random(5);
  auto Pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
  std::vector<GameObject*> objects;
  for (int i = 0; i < 2000; ++i) {
    objects.push_back(Make(nullptr, 1));
    // Two thousand objects over the whole map, so that a wrongly skipped cell is likely to cost at
    // least one of them.
    Place(map, objects.back(), Point(Pick(0, 59999), Pick(0, 49999), 0));
  }
  struct
  {
    Point a, b;
    int32_t nRadius;
  } const cases[] = {
      {Point(0, 0), Point(59999, 49999), 300},         // the long diagonal
      {Point(59000, 100), Point(200, 49000), 0},       // the other one, no width
      {Point(100, 25000), Point(59900, 25000), 900},   // along a row
      {Point(30000, 100), Point(30000, 49900), 900},   // along a column
      {Point(-20000, -9000), Point(80000, 70000), 4800},  // ends outside the map
      {Point(4800, 4800), Point(52800, 9600), 1},      // on cell edges
      {Point(12345, 23456), Point(12345, 23456), 7000},  // a circle
      {Point(1000, 1000), Point(50000, 40000), -500},  // a negative radius
  };
  // Compares without sorting, so the walk for lines must also meet the cells in the same order as
  // the general one.
  auto Check = [&](const CMapAreaLine& line) {
    std::vector<GameObject*> found, expected;
    map.GetObjects(&line, found, 0, 0);
    PlainLine plain(line);
    map.GetObjects(&plain, expected, 0, 0);
    return found == expected;
  };
  for (const auto& c : cases)
    EXPECT_TRUE(Check(CMapAreaLine(c.a, c.b, c.nRadius))) << c.a.x << "," << c.a.y << " " << c.nRadius;
  for (int i = 0; i < 200; ++i) {
    // The ends may lie up to 3000 units beyond the map on each side, so many lines enter or leave
    // it partway.
    Point a(Pick(-3000, 63000), Pick(-3000, 53000)), b(Pick(-3000, 63000), Pick(-3000, 53000));
    ASSERT_TRUE(Check(CMapAreaLine(a, b, Pick(0, 2500)))) << i;
  }
}

// A visitor that moves another object of the cell onto the line while the
// walk is inside their chunk: an entry after the visited one is judged by
// where it stands when the walk reaches it.
TEST_F(MapTest, AVisitorsMoveWithinTheChunkIsSeenByTheRestOfTheWalk)
{
  CMap& map = NewMap(9600, 9600);
  // Placed first on purpose: a chunk fills from its last entry, number 6, downwards while the walk
  // goes upwards. The object placed second, in entry 5, is therefore visited first.
  GameObject* pLater = Make();
  Place(map, pLater, Point(4000, 4000, 0)); // entry 6: walked after entry 5
  GameObject* pFirst = Make();
  Place(map, pFirst, Point(500, 100, 0));
  struct Mover : IMapEnum
  {
    CMap* pMap = nullptr;
    GameObject* pMoved = nullptr;
    std::vector<GameObject*> seen;
    int32_t Visit(GameObject* pObject) override
    {
      seen.push_back(pObject);
      // The move happens once, during the first visit. The target (900, 100) is still in cell 0,
      // so the entry keeps its place in the chunk and only its stored position changes.
      if (seen.size() == 1) {
        pMap->Move(pMoved, Point(900, 100, 0));
        pMoved->m_pos = Point(900, 100, 0);
      }
      return kContinue;
    }
  } mover;
  mover.pMap = &map;
  mover.pMoved = pLater;
  // The capsule covers y from 50 to 150. At the start pLater, at (4000, 4000), is not in it; after
  // the move it is. A walk that had judged the whole chunk beforehand would report pFirst alone.
  map.EnumObjects(Point(0, 100), Point(3000, 100), 50, mover);
  EXPECT_EQ(mover.seen, (std::vector<GameObject*>{pFirst, pLater}));
}

TEST_F(MapTest, QueriesFollowSmallMovesInsideCellsCompactionAndASave)
{
  // Small steps keep most moves inside one cell, where the map only
  // rewrites the stored position; objects near the left edge step in and
  // out of the outside cell.
  CMap& map = NewMap(19200, 9600);
  std::mt19937 random(5);
  std::vector<GameObject*> objects;
  for (int i = 0; i < 90; ++i) {
    GameObject* pObject = Make();
    // Every ninth object starts left of the map, with x between -19500 and -301, and so in the
    // outside cell; the rest start in the grid.
    Place(map, pObject, Point(int32_t(random() % 19200) - (i % 9 == 0 ? 19500 : 0), int32_t(random() % 9600), 0));
    objects.push_back(pObject);
  }
  for (int nStep = 0; nStep < 3000; ++nStep) {
    // Index 0 is left out, because that object is taken off the map below and has to stay off.
    GameObject* pObject = objects[1 + random() % (objects.size() - 1)];
    // A step of -400 to 400 on each axis against cells of 4800, so most moves end in the cell they
    // began in.
    Point p(pObject->m_pos.x + int32_t(random() % 801) - 400, pObject->m_pos.y + int32_t(random() % 801) - 400, 0);
    p.y = std::clamp(p.y, 0, 9599);
    // Only x may leave the map, and by no more than 900, which keeps a moved object inside the
    // strip that the outside query covers. Its next steps can bring it back.
    p.x = std::clamp(p.x, -900, 19199);
    map.Move(pObject, p);
    pObject->m_pos = p;
    // Runs at steps 0, 700, 1400, 2100 and 2800. The first time, objects[0] leaves a hole in the
    // outside cell; later it is already off the map, and the holes come from objects that changed
    // cells.
    if (nStep % 700 == 0) {
      map.Move(objects[0], InvalidPos); // a hole for compaction to close
      objects[0]->m_pos = InvalidPos;
      map.CompactCells();
      map.FreeReleasedChunks();
    }
    if (nStep % 30 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectQueriesMatchPositions(map, objects, random)) << "step " << nStep;
    }
  }
  std::unique_ptr<CMap> pCopy(static_cast<CMap*>(RoundTrip(&map)));
  ASSERT_NE(pCopy, nullptr);
  std::vector<GameObject*> copied;
  pCopy->GetObjects(copied, 0, 0);
  // Both calls append to the same list. The expected 89 is the 90 objects less objects[0], which
  // is in the unplaced table and in neither result.
  pCopy->GetOutsideObjects(copied, 0, 0);
  ASSERT_EQ(copied.size(), objects.size() - 1);
  for (int i = 0; i < 20; ++i) {
    // The copy is checked against the positions of the objects it read itself, so stored entries
    // and loaded objects have to agree.
    ASSERT_NO_FATAL_FAILURE(ExpectQueriesMatchPositions(*pCopy, copied, random));
  }
}

namespace {

// The objects a query with exactly these flags finds.
std::vector<GameObject*> WithFlags(CMap& map, uint32_t uFlags)
{
  std::vector<GameObject*> found;
  // The flags are a minimum, not an exact match: an object with mask 0x101 is also found by asking
  // for 1. The second call adds the outside cell's objects to the same list.
  map.GetObjects(found, uFlags, 0xFFFFFFFF);
  map.GetOutsideObjects(found, uFlags, 0xFFFFFFFF);
  return found;
}

} // namespace

// However an entry was stored (inserted, moved in from another cell,
// packed by compaction, read back), a mask change and a detach reach that
// entry and no other, and leave the other cells' holes alone.
TEST_F(MapTest, MaskChangesAndDetachesReachTheEntryHoweverItWasStored)
{
  const struct
  {
    const char* pWhat;
    bool bMoveIn, bCompact, bLoad;
  } cases[] = {
      {"inserted", false, false, false},
      {"moved in from another cell", true, false, false},
      {"packed by compaction", true, true, false},
      {"read back", true, true, true},
  };
  for (const auto& c : cases) {
    CMap& map = NewMap(9600, 4800);
    std::vector<GameObject*> objects;
    for (int i = 0; i < 40; ++i) {
      objects.push_back(Make());
      Place(map, objects.back(), Point(i % 2 ? 100 + i : -100 - i, 100, 0)); // cell 0 and outside
    }
    // Takes away objects 0, 3, up to 39, which are 14 of the 40, from cell 0 and the outside cell
    // alike. The 26 left are the count checked below.
    for (int i = 0; i < 40; i += 3) {
      map.Move(objects[size_t(i)], InvalidPos); // holes for compaction
      objects[size_t(i)]->m_pos = InvalidPos;
    }
    if (c.bMoveIn)
      for (GameObject* pObject : objects)
        if (pObject->m_pos != InvalidPos) {
          // The two groups change places: an object at x = -102 goes to 5102 in cell 1, and one at
          // 101 goes to -101 outside. Cell 0 ends up empty, and every remaining entry was stored
          // by a move between cells.
          Point p(pObject->m_pos.x < 0 ? 5000 - pObject->m_pos.x : -pObject->m_pos.x, 200, 0);
          map.Move(pObject, p);
          pObject->m_pos = p;
        }
    if (c.bCompact) {
      map.CompactCells();
      map.FreeReleasedChunks();
    }
    // Owns the loaded map for the rest of the round, while pMap points at whichever map is under
    // test. After a load, objects is refilled with the copy's own objects, since the old pointers
    // belong to the first map.
    std::unique_ptr<CMap> pLoaded;
    CMap* pMap = &map;
    if (c.bLoad) {
      pLoaded.reset(static_cast<CMap*>(RoundTrip(&map)));
      ASSERT_NE(pLoaded, nullptr);
      pMap = pLoaded.get();
      objects.clear();
      pMap->GetObjects(objects, 0, 0);
      pMap->GetOutsideObjects(objects, 0, 0);
    }
    std::erase(objects, nullptr);
    std::erase_if(objects, [](GameObject* p) { return p->m_pos == InvalidPos; });
    ASSERT_EQ(objects.size(), 26u) << c.pWhat;
    // Every second object, 13 of the 26, gets the new mask. A change that hit a neighbour's entry
    // would alter the set found with 0x101.
    for (size_t i = 0; i < objects.size(); i += 2) {
      objects[i]->m_enumFlags = 0x101;
      pMap->SetObjectMask(objects[i], 0x101);
    }
    std::vector<GameObject*> expected;
    for (size_t i = 0; i < objects.size(); i += 2)
      expected.push_back(objects[i]);
    EXPECT_EQ(Sorted(WithFlags(*pMap, 0x101)), Sorted(expected)) << c.pWhat;
    // These three are all the cells of a 9600 by 4800 map, so a hole made in the wrong one cannot
    // go unnoticed.
    CMapSlot* cells[3] = {&pMap->GetCell(0), &pMap->GetCell(1), &pMap->GetOutsideCell()};
    std::map<CMapSlot*, uint32_t> holes;
    for (CMapSlot* pCell : cells)
      holes[pCell] = pCell->uHoles;
    for (size_t i = 0; i < objects.size(); i += 2) {
      // The cell is looked up while m_pos is still valid. Each detach must add exactly one hole to
      // that cell, whatever holes were there before.
      ++holes[&pMap->FindCell(objects[i]->m_pos)];
      pMap->Detach(objects[i]);
      objects[i]->m_pos = InvalidPos;
    }
    EXPECT_TRUE(WithFlags(*pMap, 0x101).empty()) << c.pWhat;
    EXPECT_EQ(WithFlags(*pMap, 1).size(), 13u) << c.pWhat;
    for (CMapSlot* pCell : cells)
      EXPECT_EQ(pCell->uHoles, holes[pCell]) << c.pWhat;
    // Detach takes the entry out of its cell and into the unplaced table, and the mask given
    // before must come along.
    for (size_t i = 0; i < objects.size(); i += 2)
      EXPECT_EQ(pMap->GetUnplacedMask(objects[i]), 0x101) << c.pWhat;
  }
}

// An object whose position no longer leads to the cell that holds it is not
// found there, as the map's rules say; put back, it is.
TEST_F(MapTest, AnEntryIsFoundOnlyThroughTheCellOfTheObjectsPosition)
{
  CMap& map = NewMap(9600, 4800);
  GameObject* pObject = Make(nullptr, 0x3);
  Place(map, pObject, Point(100, 100, 0));
  pObject->m_pos = Point(5000, 100, 0); // written behind the map's back
  // The lookup goes to cell 1, where there is no entry, so the one in cell 0 keeps mask 0x3. Had
  // it become 0x5, the query for 0x3 would miss it, as bit 0x2 would be gone.
  map.SetObjectMask(pObject, 0x5);
  EXPECT_EQ(WithFlags(map, 0x3), std::vector<GameObject*>{pObject});
  // GetUnplacedMask answers -1 for an object that has no entry in the unplaced table.
  EXPECT_EQ(map.GetUnplacedMask(pObject), -1);
  map.Move(pObject, Point(5100, 100, 0)); // stays in cell 1, where it is not
  EXPECT_EQ(WithFlags(map, 0x3), std::vector<GameObject*>{pObject});
  pObject->m_pos = Point(100, 100, 0);
  // With the position back in cell 0 the entry can be reached again, and the new mask 0x9 takes
  // effect.
  map.SetObjectMask(pObject, 0x9);
  EXPECT_EQ(WithFlags(map, 0x9), std::vector<GameObject*>{pObject});
  map.Detach(pObject);
  pObject->m_pos = InvalidPos;
  EXPECT_TRUE(WithFlags(map, 1).empty());
  EXPECT_EQ(map.GetCell(0).uHoles, 1u);
  // Detached, it is in no cell: a mask change reaches its unplaced entry only.
  map.SetObjectMask(pObject, 0x11);
  EXPECT_EQ(map.GetUnplacedMask(pObject), 0x11);
}

// The bulk mask change gives each object its own flags, wherever the map
// keeps it: in a cell, detached into the unplaced table, or nowhere.
TEST_F(MapTest, ManyMasksAtOnceReachEachObjectsEntry)
{
  CMap& map = NewMap(9600, 9600);
  std::vector<GameObject*> placed, detached;
  for (int32_t i = 0; i < 12; ++i) {
    GameObject* pObject = Make(nullptr, 0x3);
    // The objects run along the diagonal and through three cells: up to i = 6 they are in the
    // first, i = 7 at (5200, 4750) is in the one to its right, and from i = 8 on they are in the
    // last.
    Place(map, pObject, Point(300 + 700 * i, 200 + 650 * i, 0));
    (i % 3 == 0 ? detached : placed).push_back(pObject);
  }
  for (GameObject* pObject : detached) {
    map.Detach(pObject);
    pObject->m_pos = InvalidPos;
  }
  GameObject* pNowhere = Make(nullptr, 0x3);
  std::vector<GameObject*> all = placed;
  all.insert(all.end(), detached.begin(), detached.end());
  all.push_back(pNowhere);
  // The masks 0x5 and 0x9 do not contain each other, and the old 0x3 contains neither, so an entry
  // that kept its old mask or took a neighbour's is missing from its list. The flags are written
  // first because SetObjectMasks receives only the objects.
  for (size_t i = 0; i < all.size(); ++i)
    all[i]->m_enumFlags = i % 2 ? 0x9 : 0x5;
  map.SetObjectMasks(all.data(), all.size());
  std::vector<GameObject*> odd, even;
  for (size_t i = 0; i < placed.size(); ++i)
    (i % 2 ? odd : even).push_back(placed[i]);
  EXPECT_EQ(Sorted(WithFlags(map, 0x9)), Sorted(odd));
  EXPECT_EQ(Sorted(WithFlags(map, 0x5)), Sorted(even));
  // Stops before the last object, pNowhere. The bulk change must not create an entry for an object
  // the map does not hold, hence the -1 below.
  for (size_t i = placed.size(); i + 1 < all.size(); ++i)
    EXPECT_EQ(map.GetUnplacedMask(all[i]), i % 2 ? 0x9 : 0x5);
  EXPECT_EQ(map.GetUnplacedMask(pNowhere), -1);
}

// Withdrawing leaves what Detach and Forget leave: no entry in a cell, none
// in the unplaced table, the minimap told of the old place.
TEST_F(MapTest, AWithdrawnObjectIsInNoCellAndNoUnplacedEntry)
{
  CMap& map = NewMap(9600, 9600);
  GameObject* pPlaced = Make(nullptr, 0x3 | efVisibleOnMinimap);
  Place(map, pPlaced, Point(700, 700, 0));
  GameObject* pDetached = Make(nullptr, 0x3);
  Place(map, pDetached, Point(5000, 700, 0));
  map.Detach(pDetached);
  pDetached->m_pos = InvalidPos;
  GameObject* pNowhere = Make(nullptr, 0x3);
  Corvel::Box change;
  // A new map already reports a change, so it is taken here; what is reported later can come only
  // from Withdraw.
  map.TakeMinimapChange(change);
  for (GameObject* pObject : {pPlaced, pDetached, pNowhere}) {
    map.Withdraw(pObject);
    EXPECT_EQ(map.GetUnplacedMask(pObject), -1);
  }
  EXPECT_TRUE(WithFlags(map, 1).empty());
  // The hole is the one pPlaced left. pDetached was in cell 1, and pNowhere had no entry to lose.
  EXPECT_EQ(map.GetCell(0).uHoles, 1u);
  ASSERT_TRUE(map.TakeMinimapChange(change));
  EXPECT_TRUE(change.Point2DInside(Point(700, 700, 0)));
  for (GameObject* pObject : {pPlaced, pDetached})
    map.QueueForGC(pObject);
}

TEST_F(MapTest, AnObjectAtTheMapsWidthLivesInTheOutsideCellOnly)
{
  CMap& map = NewMap(9600, 9600);
  GameObject* pObject = Make();
  // A map 9600 wide holds x from 0 to 9599, so 9600 is the first position outside it.
  Place(map, pObject, Point(9600, 100, 0));
  std::vector<GameObject*> found;
  map.GetObjects(found, 0, 0);
  map.GetObjects(Box(Point(0, 0), Point(20000, 20000)), found, 0, 0);
  EXPECT_TRUE(found.empty());
  map.GetOutsideObjects(found, 0, 0);
  EXPECT_EQ(found, std::vector<GameObject*>{pObject});
  Counter inBox(1), elsewhere(1);
  // Boxes leave out their far edges. This one ends at (9601, 101) and holds (9600, 100) by a
  // single unit each way; the next one ends at x = 9600 and so misses the object.
  map.EnumOutsideObjects(Box(Point(9600, 0), Point(9601, 101)), inBox);
  map.EnumOutsideObjects(Box(Point(0, 0), Point(9600, 9600)), elsewhere);
  EXPECT_EQ(inBox.m_nCalls, 1);
  EXPECT_EQ(elsewhere.m_nCalls, 0);
}

TEST_F(MapTest, VisitorsStopOnTwoAndFlagMasksFilter)
{
  CMap& map = NewMap(9600, 9600);
  // Objects 1 and 3 of the five get efSurfaces as well, which makes the two that the surfaces
  // visitor must find. The one placed afterwards has efSurfaces but not bit 0x1, so no visitor may
  // meet it.
  for (int i = 0; i < 5; ++i)
    Place(map, Make(nullptr, 1 | efSurfaces * (i % 2)), Point(100 * i, 100, 0));
  Place(map, Make(nullptr, efSurfaces), Point(700, 100, 0));
  // The answers 0 and 1 both let the walk go on; only kStop ends it, after the first visit. A
  // required mask without bit 0x1, as in the last two visitors, does not let in objects that lack
  // it.
  Counter stop(IMapEnum::kStop), goOn(0), anyZero(1, 1, 0), surfaces(1, efSurfaces), noneRequired(1, 0);
  map.EnumAllObjects(stop);
  map.EnumAllObjects(goOn);
  map.EnumObjects(Point(0, 0), 5000, anyZero);
  map.EnumObjects(Box(Point(0, 0), Point(9600, 9600)), surfaces);
  map.EnumObjects(Point(0, 100), Point(9000, 100), 10, noneRequired);
  EXPECT_EQ(stop.m_nCalls, 1);
  EXPECT_EQ(goOn.m_nCalls, 5) << "the object without bit 0x1 is never returned";
  EXPECT_EQ(anyZero.m_nCalls, 5);
  EXPECT_EQ(surfaces.m_nCalls, 2);
  EXPECT_EQ(noneRequired.m_nCalls, 5);
}

TEST_F(MapTest, QueuedObjectsDieInTheFourthCollection)
{
  CMap& map = NewMap(4800, 4800);
  // The hook is called with each object as it is destroyed, which lets the test see the moment
  // without touching freed memory.
  GetWorldLinks().pfnForgetRender = &NoteDestroyed;
  Destroyed().clear();
  GameObject* pObject = Make();
  Adopt(pObject);
  map.QueueForGC(pObject);
  // An object queued now must live through three collections, so that a pointer still held
  // elsewhere stays good for that long, and go in the fourth.
  for (int i = 0; i < 3; ++i) {
    map.RunGC();
    EXPECT_TRUE(Destroyed().empty()) << "after collection " << i + 1;
  }
  map.RunGC();
  EXPECT_EQ(Destroyed(), std::vector<GameObject*>{pObject});
}

// Retire is Detach, Forget and QueueForGC in one: whether the object waits
// in a cell, in the unplaced table, or in both (its cell had no chunk left
// when it arrived), it ends in neither, queued once.
TEST_F(MapTest, ARetiredObjectLeavesCellAndUnplacedTableAndWaitsForCollection)
{
  // The maps go before the allocator, because their cells are built from its chunks. The new
  // allocator has a single chunk, room for seven entries in the whole map.
  m_Maps.clear();
  CMap::DestroyChunkAllocator();
  ASSERT_TRUE(CMap::CreateChunkAllocator(1));
  CMap& map = NewMap(9600, 4800);
  GetWorldLinks().pfnForgetRender = &NoteDestroyed;
  Destroyed().clear();
  GameObject* pInCell = Make(nullptr, efVisibleOnMinimap | 1);
  Place(map, pInCell, Point(300, 400, 0));
  // With pInCell these make seven entries, so cell 0 uses up the only chunk and nothing is left
  // for cell 1.
  for (int i = 0; i < 6; ++i)
    Place(map, Make(), Point(10, 10, 0));
  GameObject* pBoth = Make(nullptr, 0x41);
  Place(map, pBoth, Point(5000, 10, 0)); // no chunk for cell 1: unplaced as well
  GameObject* pUnplaced = Make(nullptr, 0x21);
  Adopt(pUnplaced);
  map.Detach(pUnplaced);
  ASSERT_EQ(map.GetUnplacedMask(pBoth), 0x41);
  ASSERT_EQ(map.GetUnplacedMask(pUnplaced), 0x21);
  Box change;
  // Takes away the changes that placing the objects caused, so that the box checked below comes
  // from Retire alone.
  map.TakeMinimapChange(change);
  for (GameObject* pObject : {pInCell, pBoth, pUnplaced})
    map.Retire(pObject);
  // Both placed objects carry efVisibleOnMinimap (0x41 too): the minimap loses them.
  Box expected(Point(300, 400, 0));
  expected.AddPoint(Point(5000, 10, 0));
  EXPECT_TRUE(map.TakeMinimapChange(change));
  EXPECT_EQ(change, expected);
  // Only pInCell had an entry in a cell, so there is one hole. The queue length of 3 shows that
  // pBoth, known to the map in two ways, was queued only once.
  EXPECT_EQ(map.GetCell(0).uHoles, 1u);
  EXPECT_EQ(map.GetUnplacedCount(), 0u);
  EXPECT_EQ(map.GetGCQueueLength(), 3u);
  ObjectVector found;
  map.GetObjects(found, 0, 0);
  EXPECT_EQ(found.size(), 6u);
  for (int i = 0; i < 4; ++i)
    map.RunGC();
  EXPECT_EQ(Sorted(Destroyed()), Sorted({pInCell, pBoth, pUnplaced}));
}

TEST_F(MapTest, CompactionTakes65CellsAndTheOutsideCellPerCall)
{
  CMap& map = NewMap(48000, 48000); // 100 cells
  std::vector<GameObject*> first;
  // Eight objects make one full chunk of seven and a second chunk with one entry. The first of
  // them is remembered, as it sits in the full chunk.
  auto fill = [&](const Point& p) {
    for (int i = 0; i < 8; ++i) {
      GameObject* pObject = Make();
      Place(map, pObject, p);
      if (i == 0)
        first.push_back(pObject);
    }
  };
  // Cell numbers run along the rows, ten to a row: cell 37 gets the point (33610, 14410), in
  // column 7 of row 3.
  for (int32_t nCell = 0; nCell < 100; ++nCell)
    fill(Point(nCell % 10 * 4800 + 10, nCell / 10 * 4800 + 10, 0));
  fill(Point(-10, -10, 0));
  for (GameObject* pObject : first) {
    map.Move(pObject, InvalidPos); // one hole in each full chunk
    pObject->m_pos = InvalidPos;
  }
  map.CompactCells();
  // One call handles cells 0 to 64 and the outside cell. The next call goes on from cell 65, which
  // leaves 35 cells, so two calls are enough for this map.
  for (int32_t nCell = 0; nCell < 100; ++nCell)
    EXPECT_EQ(map.GetCell(nCell).uHoles, nCell < 65 ? 0u : 1u) << "cell " << nCell;
  EXPECT_EQ(map.GetOutsideCell().uHoles, 0u);
  EXPECT_EQ(map.GetOutsideCell().pFirst->pNext, nullptr) << "seven objects fill one chunk";
  map.CompactCells();
  EXPECT_EQ(map.GetCell(99).uHoles, 0u);
  uint32_t uFree = CMap::GetChunkAllocator()->GetFreeCount();
  map.FreeReleasedChunks();
  // There are 101 lists, the 100 cells and the outside cell, and each gives back both of its old
  // chunks, as the seven survivors move into a new one. That makes 202 released chunks, of which
  // one is held back, so the free count grows by 201.
  EXPECT_EQ(CMap::GetChunkAllocator()->GetFreeCount(), uFree + 2 * 101 - 1) << "all but the last released chunk";
  std::vector<GameObject*> found;
  map.GetObjects(found, 0, 0);
  // Seven in each of the 100 cells; the outside cell's seven are not part of this query.
  EXPECT_EQ(found.size(), 700u);
}

TEST_F(MapTest, CellsAndUnplacedObjectsRoundTripWithoutHoles)
{
  CMap& map = NewMap(9600, 4800);
  for (int i = 0; i < 10; ++i)
    Place(map, Make(nullptr, 1 | uint32_t(i) << 8), Point(100 + i, 200, 0));
  std::vector<GameObject*> all;
  map.GetObjects(all, 0, 0);
  // The x values run from 100 to 109, so 102, 105 and 108 are moved to cell 1. They leave the
  // holes in cell 0 that the save has to drop.
  for (GameObject* pObject : all)
    if (pObject->m_pos.x % 3 == 0) {
      map.Move(pObject, Point(5000, 10, 0));
      pObject->m_pos = Point(5000, 10, 0);
    }
  GameObject* pUnplaced = Make(nullptr, 0x11);
  map.Detach(pUnplaced);
  Adopt(pUnplaced);
  std::vector<std::pair<Point, uint32_t>> before;
  // Assigning an empty list inside the call clears it first, since GetObjects appends.
  map.GetObjects(all = {}, 0, 0);
  // The load works the fade flag out again from the object's fade distances.
  for (GameObject* pObject : all)
    before.push_back({pObject->m_pos, pObject->m_enumFlags & ~efVisibleAfterFCR});
  EXPECT_GT(map.GetCell(0).uHoles, 0u);
  std::unique_ptr<CMap> pCopy(static_cast<CMap*>(RoundTrip(&map)));
  ASSERT_NE(pCopy, nullptr);
  EXPECT_EQ(pCopy->GetSize(), Point(9600, 4800, 0));
  EXPECT_EQ(pCopy->GetCell(0).uHoles, 0u);
  std::vector<std::pair<Point, uint32_t>> after;
  pCopy->GetObjects(all = {}, 0, 0);
  for (GameObject* pObject : all)
    after.push_back({pObject->m_pos, pObject->m_enumFlags & ~efVisibleAfterFCR});
  // Compared in order: dropping the holes must not change the sequence in which the walk meets the
  // objects.
  EXPECT_EQ(after, before);
  std::vector<GameObject*> unplaced;
  pCopy->GetUnplacedObjects(unplaced, 0, 0);
  ASSERT_EQ(unplaced.size(), 1u);
  EXPECT_EQ(pCopy->GetUnplacedMask(unplaced[0]), 0x11);
  Box change;
  // A loaded map reports its whole area as changed, once: taking the change clears it. The
  // billboard change is kept apart from it and is still there to be taken.
  EXPECT_TRUE(pCopy->TakeMinimapChange(change));
  EXPECT_EQ(change, Box(Point(0, 0), Point(9600, 4800, 0)));
  EXPECT_FALSE(pCopy->TakeMinimapChange(change));
  EXPECT_TRUE(pCopy->TakeBillboardChange(change));
}

TEST_F(MapTest, DamagedMapsFailAsFileCorrupt)
{
  // The map's size and the cell's size, three coordinates each, then the number of cells across
  // and down: a map of one cell.
  const uint32_t kMapHeader[] = {4800, 4800, 0, 4800, 4800, 0, 1, 1};
  auto With = [&](std::vector<uint32_t> tail) {
    std::vector<uint32_t> words(std::begin(kMapHeader), std::end(kMapHeader));
    words.insert(words.end(), tail.begin(), tail.end());
    return words;
  };
  const struct
  {
    const char* pWhat;
    // A cell is two words, a count with that many masks, then a second count with that many object
    // references. The tail {1, 1, 1, 1, 0, 0} has one mask and no objects. The counts 0xFFFFFFFF
    // and 0x7FFFFFFF must be refused before they are used as sizes.
    std::vector<uint32_t> words;
  } cases[] = {
      {"cells do not fit the size", {4800, 4800, 0, 4800, 4800, 0, 2, 1}},
      {"other cell size", {4800, 4800, 0, 100, 100, 0, 48, 48}},
      {"lists of two lengths", With({1, 1, 1, 1, 0, 0})},
      {"negative count", With({1, 1, 0xFFFFFFFF})},
      {"huge count", With({1, 1, 0x7FFFFFFF})},
      {"unknown object tag", With({1, 1, 1, 1, 1, kObjectRefIndex - 1})},
  };
  for (const auto& c : cases) {
    CMap map;
    Corvel::RCPtr<Corvel::IPersistStream> reader = StreamOf(c.words);
    EXPECT_EQ(map.Persist(reader.Get()), Err::FileCorrupt) << c.pWhat;
  }
}

namespace {

// A '_map' of two cells and the outside cell written by hand: each list
// names objects by their place in `objects` (-1 is a damaged reference), so
// that the first mention writes the record and later ones its number.
struct HandMap
{
  // Entries 0 and 1 are the grid's cells, left and right; entry 2 is the outside cell.
  std::vector<int> cells[3];
  std::vector<int> unplaced;
};

Corvel::RCPtr<Corvel::IPersistStream> StreamOfMap(const HandMap& m, std::vector<GameObject*> objects)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 1024);
  Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
  Corvel::CreatePersistWriter(writer, block);
  auto Word = [&](uint32_t u) { writer->PersistUInt(u); };
  // Given a writer, ReadObjectRef writes the reference. For a negative number a tag that no
  // reference uses goes out instead, which makes the read fail at just that place in the list.
  auto Ref = [&](int n) {
    if (n < 0)
      return Word(0x12345678);
    ASSERT_EQ(ReadObjectRef(writer.Get(), objects[size_t(n)]), nullptr);
  };
  for (uint32_t u : {9600, 4800, 0, 4800, 4800, 0, 2, 1})
    Word(u);
  for (const std::vector<int>& cell : m.cells) {
    Word(1), Word(1), Word(uint32_t(cell.size()));
    for (size_t i = 0; i < cell.size(); ++i)
      Word(1);
    Word(uint32_t(cell.size()));
    for (int n : cell)
      Ref(n);
  }
  // Unlike a cell, the unplaced table is a single list of pairs, each a reference followed by its
  // mask.
  Word(uint32_t(m.unplaced.size()));
  for (int n : m.unplaced)
    Ref(n), Word(1);
  Corvel::CreatePersistReader(reader, block);
  return reader;
}

} // namespace

TEST_F(MapTest, AMapReadStoresEveryObjectOnceAndLeavesNoRecordBehind)
{
  const struct
  {
    const char* pWhat;
    HandMap map;
  } damaged[] = {
      {"two cells", {{{0}, {0}, {}}, {}}},
      {"a cell and the outside cell", {{{}, {1}, {1}}, {}}},
      {"one cell twice", {{{0, 0}, {1}, {}}, {}}},
      {"a cell and the unplaced table", {{{0}, {}, {}}, {0}}},
      {"the unplaced table twice", {{{}, {}, {}}, {1, 0, 1}}},
      {"an object outside its cell", {{{1}, {}, {}}, {}}},
      {"a cell failing midway", {{{0}, {1, -1}, {}}, {}}},
      {"the unplaced table failing midway", {{{0}, {}, {}}, {1, -1}}},
  };
  GameObject* pA = Make();
  GameObject* pB = Make();
  pA->m_pos = Point(100, 100, 0);  // cell 0
  pB->m_pos = Point(5000, 100, 0); // cell 1
  // The number of free places in the object pool before any map is read. Each failed load has to
  // return to it, or records made before the failure were left behind.
  uint32_t uFree = m_pObjects->GetFreeCount();
  for (const auto& c : damaged) {
    auto pMap = std::make_unique<CMap>();
    EXPECT_EQ(pMap->Persist(StreamOfMap(c.map, {pA, pB}).Get()), Err::FileCorrupt) << c.pWhat;
    // The map is destroyed before counting, because it may still own objects it had read when the
    // error came.
    pMap.reset();
    EXPECT_EQ(m_pObjects->GetFreeCount(), uFree) << c.pWhat;
  }

  // Attachments must come back as trees: a child that does not name its
  // parent, or a cycle of parents (whose flags would pass round for ever).
  ASSERT_TRUE(pA->GetEx() && pB->GetEx());
  // pB is always listed as an attachment of pA, while the parents are set as given. Naming a
  // parent for pA also lists pA as an attachment of pB, which closes the cycle. The map is local,
  // so what it read is gone when the error is returned.
  auto Link = [&](GameObject* pParentOfA, GameObject* pParentOfB, uint32_t uFlagsOfA) {
    pA->m_pEx->m_pParent = pParentOfA;
    pA->m_pEx->m_attaches = {pB};
    pB->m_pEx->m_pParent = pParentOfB;
    pB->m_pEx->m_attaches = pParentOfA ? std::vector<GameObject*>{pA} : std::vector<GameObject*>{};
    pA->m_gameFlags = uFlagsOfA;
    CMap map;
    return map.Persist(StreamOfMap({{{0}, {1}, {}}, {}}, {pA, pB}).Get());
  };
  EXPECT_EQ(Link(pB, pA, gofAlwaysRenderable), Err::FileCorrupt) << "a cycle";
  EXPECT_EQ(Link(nullptr, nullptr, 0), Err::FileCorrupt) << "a child without its parent";
  EXPECT_EQ(Link(nullptr, pA, 0), nullptr) << "a tree";
  pA->m_gameFlags = 0;
  EXPECT_EQ(m_pObjects->GetFreeCount(), uFree);

  // An object that only another one names (here as an attachment) is kept
  // in the unplaced table, owned by the map.
  {
    // The last link made above still stands, with pB attached to pA. The map lists pA alone, and
    // pB comes in through pA's record. The map has its own block so that its objects are freed
    // before the pool is counted again.
    CMap map;
    ASSERT_EQ(map.Persist(StreamOfMap({{{0}, {}, {}}, {}}, {pA, pB}).Get()), nullptr);
    ASSERT_EQ(map.GetUnplacedCount(), 1u);
    ObjectVector all;
    map.GetObjects(all, 0, 0);
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0]->m_pEx->m_attaches.size(), 1u);
    EXPECT_NE(map.GetUnplacedMask(all[0]->m_pEx->m_attaches[0]), -1);
  }
  EXPECT_EQ(m_pObjects->GetFreeCount(), uFree);
}

namespace {

// A path the stream can carry; written under either tag, read back as a
// path ('tpth') or as something else ('tnot').
class TestPath : public IObjectPath, public Corvel::IPersistent
{
public:
  explicit TestPath(uint32_t uTag = Corvel::MakePersistTag("tpth")) : m_uTag(uTag) {}
  void SetObject(GameObject*) override {}
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override { return pStream->PersistUInt(m_uStep); }
  uint32_t GetTag() const override { return m_uTag; }
  uint32_t m_uStep = 7;

private:
  uint32_t m_uTag;
};

class NotAPath : public Corvel::IPersistent
{
public:
  // Reads one word, exactly as TestPath writes it, so the stream stays in step and only the type
  // of the object made is wrong.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override { return pStream->PersistUInt(m_uStep); }
  uint32_t GetTag() const override { return Corvel::MakePersistTag("tnot"); }
  uint32_t m_uStep = 0;
};

// The initializer runs before the tests do, so the factory knows both tags by the time a stream
// asks for them.
const bool s_bTestPathsRegistered = [] {
  Corvel::CPersistFactory::Instance()->Register(Corvel::MakePersistTag("tpth"),
                                                [] { return static_cast<Corvel::IPersistent*>(new TestPath()); });
  Corvel::CPersistFactory::Instance()->Register(Corvel::MakePersistTag("tnot"),
                                                [] { return static_cast<Corvel::IPersistent*>(new NotAPath()); });
  return true;
}();

} // namespace

TEST_F(MapTest, ARecordOwnsItsHandleSlotAndItsParts)
{
  GameObject* pA = Make();
  GameObject* pB = Make();
  ASSERT_TRUE(pA->GetEx() && pB->GetEx());
  // Writes pA and pB, empties their handle slots, and reads the records back as new objects. Those
  // objects go to m_Loose before the error is returned, so they are kept track of on failure too.
  auto ReadBack = [&](uint8_t uFlag) {
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 1024);
    Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
    Corvel::CreatePersistWriter(writer, block);
    std::vector<GameObject*> written{pA, pB}, read;
    EXPECT_EQ(PersistObjectVector(writer.Get(), written), nullptr);
    // A loaded handle table leaves the slots of live handles empty.
    for (GameObject* p : written)
      HandleManager::Get()->SetObject(p->m_handle, nullptr);
    Corvel::CreatePersistReader(reader, block, uFlag);
    Corvel::ErrorCategory err = PersistObjectVector(reader.Get(), read);
    m_Loose.insert(m_Loose.end(), read.begin(), read.end());
    return err;
  };
  auto* pPath = new TestPath();
  pA->m_pEx->m_pPath = pPath;
  pB->m_pEx->m_pPath = new TestPath();
  EXPECT_EQ(ReadBack(1), nullptr) << "paths of their own";

  // exchange puts pA's path in place and returns pB's old one to be deleted. Both objects now
  // point to one path, so after this check pB's pointer is simply replaced: deleting it would take
  // the path from pA.
  delete std::exchange(pB->m_pEx->m_pPath, pPath);
  EXPECT_EQ(ReadBack(0), Err::FileCorrupt) << "one path for two records";
  // Written under the tag 'tnot', this path makes the factory build a NotAPath, which is no
  // IObjectPath and must be refused.
  pB->m_pEx->m_pPath = new TestPath(Corvel::MakePersistTag("tnot"));
  EXPECT_EQ(ReadBack(0), Err::FileCorrupt) << "a path that reads as something else";

  delete std::exchange(pB->m_pEx->m_pPath, nullptr);
  // The first record read fills the slot, so the second one, with the same handle, finds it taken.
  pB->m_handle = pA->m_handle;
  EXPECT_EQ(ReadBack(1), Err::FileCorrupt) << "one handle for two records";
}

TEST_F(MapTest, ObjectReferencesNumberObjectsAndRefuseUnknownTags)
{
  Corvel::RCPtr<Corvel::IPersistStream> reader = StreamOf({kObjectRefIndex, 5, kObjectRefNone, 0x12345678});
  // The pointer starts out not null, here and before the next read, so a null afterwards shows
  // that the call itself wrote it.
  GameObject* pObject = Make();
  // Number 5 with no objects numbered yet reads as null without an error; only the unknown tag
  // further on fails the read.
  EXPECT_EQ(ReadObjectRef(reader.Get(), pObject), nullptr);
  EXPECT_EQ(pObject, nullptr) << "'esct' past the numbered objects";
  pObject = Make();
  EXPECT_EQ(ReadObjectRef(reader.Get(), pObject), nullptr);
  EXPECT_EQ(pObject, nullptr);
  EXPECT_EQ(ReadObjectRef(reader.Get(), pObject), Err::FileCorrupt);

  GameObject* pSaved = Make(Class("Gone"));
  pSaved->m_pos = Point(1, 2, 3);
  // Covers the three forms of a reference in turn: a full record, the number of an object already
  // written, and none.
  std::vector<GameObject*> twice{pSaved, pSaved, nullptr};
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 64);
  Corvel::RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  ASSERT_EQ(PersistObjectVector(writer.Get(), twice), nullptr);
  // Takes the class out of the table, so the reader cannot find it by name. The extracted node
  // stays alive until the test ends, which keeps the class record for pSaved.
  auto gone = g_ClassRecords.extract(Corvel::StrID("Gone"));
  Corvel::CreatePersistReader(reader, block);
  std::vector<GameObject*> read;
  ASSERT_EQ(PersistObjectVector(reader.Get(), read), nullptr);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], read[1]);
  EXPECT_EQ(read[2], nullptr);
  EXPECT_EQ(read[0]->m_pClass, m_pObjectClass) << "a class that is gone reads as \"Object\"";
  EXPECT_EQ(read[0]->m_pos, Point(1, 2, 3));
  // Added once, although the list read names the object twice.
  m_Loose.push_back(read[0]);
}

TEST_F(MapTest, AnExhaustedChunkAllocatorKeepsTheObjectUnplaced)
{
  m_Maps.clear();
  CMap::DestroyChunkAllocator();
  ASSERT_TRUE(CMap::CreateChunkAllocator(1));
  CMap& map = NewMap(9600, 4800);
  // Seven entries fill the only chunk, so the object placed next, in cell 1, finds no chunk to go
  // into.
  for (int i = 0; i < 7; ++i)
    Place(map, Make(), Point(10, 10, 0));
  GameObject* pLate = Make(nullptr, 0x41);
  Place(map, pLate, Point(5000, 10, 0));
  // Failing to get a chunk does not lose the object: it waits in the unplaced table with its mask,
  // although its m_pos names a place on the map.
  EXPECT_EQ(map.GetUnplacedMask(pLate), 0x41);
  std::vector<GameObject*> found;
  map.GetObjects(found, 0, 0);
  EXPECT_EQ(found.size(), 7u);
  // Moving and detaching must also work for an object whose cell has no entry for it. Forget then
  // removes the unplaced entry, and m_Loose takes the object back.
  map.Move(pLate, Point(5001, 10, 0));
  pLate->m_pos = Point(5001, 10, 0);
  map.Detach(pLate);
  pLate->m_pos = InvalidPos;
  map.Forget(pLate);
  EXPECT_EQ(map.GetUnplacedMask(pLate), -1);
  m_Loose.push_back(pLate);
}

TEST_F(MapTest, ChangeBoxesAndReports)
{
  CMap& map = NewMap(9600, 9600);
  Box change;
  EXPECT_TRUE(map.TakeMinimapChange(change));
  EXPECT_FALSE(map.TakeMinimapChange(change));
  Place(map, Make(Class("Tower"), efVisibleOnMinimap | 1), Point(300, 400, 0));
  EXPECT_TRUE(map.TakeMinimapChange(change));
  EXPECT_EQ(change, Box(Point(300, 400, 0)));
  Place(map, Make(Class("Hut")), Point(10, 10, 0));
  Place(map, Make(Class("Well")), Point(20, 10, 0));
  std::string report = map.UsageReport();
  EXPECT_NE(report.find("Total GameObject : 3\nTop 5:\n"), std::string::npos);
  for (const char* pName : {"Tower: 1\n", "Hut: 1\n", "Well: 1\n"})
    EXPECT_NE(report.find(pName), std::string::npos) << pName;
  // One chunk has room for seven and three objects are in it, so four places are wasted, and 3 / 7
  // gives 42 percent after rounding down.
  EXPECT_NE(report.find("Chunks created: 1(x7 Objects supported: 7), Wasted Objects: 4, Used: 42%\n"),
            std::string::npos);
  // Queries leave the statistics line's counters alone.
  ObjectVector found;
  map.GetObjects(Point(300, 400, 0), 100, found, 0, 0);
  map.GetObjects(found, 0, 0);
  // The two results are appended to one list: the Tower alone lies within 100 of (300, 400), and
  // the whole grid adds all three objects.
  ASSERT_EQ(found.size(), 4u);
  char line[200];
  EXPECT_EQ(map.PrintStats(0, 0, 0, line, sizeof(line)), 0u);
  map.PrintStats(2.0f, 0, 1, line, sizeof(line));
  EXPECT_STREQ(line, "Map objects for GC: 0, GetObjects(area) per sec: 0.00, GetObjects(): 0\n");
}

TEST_F(MapTest, ObjectStatisticsCountGridOutsideAndUnplacedObjects)
{
  CMap& map = NewMap(9600, 4800);
  Place(map, Make(Class("Tree")), Point(100, 100, 0));
  Place(map, Make(Class("Tree")), Point(-100, 100, 0));
  GameObject* pUnplaced = Make(Class("Cart"));
  // Detaching enters the Cart in the unplaced table, the third place, after the grid and the
  // outside cell, where the statistics have to look.
  map.Detach(pUnplaced);
  Adopt(pUnplaced);
  // Gives the Cart its extension, the only one among the three objects, which is what the
  // GameObjectEx part of the report counts.
  ASSERT_TRUE(pUnplaced->GetEx());
  // GatherGameObjectStats takes no argument and finds the map through the world links, so the link
  // must be set before the call.
  GetWorldLinks().pMap = &map;
  EXPECT_EQ(GatherGameObjectStats(), "\n\nGameObject: 3\nTop 5:\nTree: 2\nCart: 1\n\n\nGameObjectEx: 1\nTop 5:\nCart: 1\n");
}
