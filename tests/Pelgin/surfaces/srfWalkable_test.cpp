// Walkable tiles over a table of triangles: winding, cell limits, flat
// cells, overlaps, clamping, epoch-delayed freeing, and a random model check
// of every query against a plain scan of the triangles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/surfaces/srfWalkable.h"

using namespace Pelgin;
using Corvel::Point;
using WS = WalkableSurfaces;

namespace {

// One triangle of the test's table, with the object it belongs to; a null object stands for a
// surface that names nobody.
struct Triangle
{
  Point a, b, c;
  GameObject* pObject = nullptr;
};

// Triangles for every tile; the ground is 100 + x / 1000.
class TableSource : public IWalkTileSource
{
public:
  bool IsReady() override { return true; }
  // The tile coordinates are ignored: each tile's builder is offered the whole table and keeps
  // what touches it. Refusals therefore add up over the tiles built, and over later rebuilds too.
  void Collect(int32_t, int32_t, WalkTileBuilder& builder) override
  {
    for (const Triangle& t : triangles) {
      int32_t nRefused = 0;
      builder.AddTriangle(t.a, t.b, t.c, t.pObject, nRefused);
      refused += nRefused;
    }
  }
  // Integer division makes the ground rise in steps: x = 250 gives 100, x = 3200 gives 103. The
  // far higher water value shows at once whether a query asked for water.
  static int32_t Ground(const void*, int32_t x, int32_t, bool bWater) { return bWater ? 5000 : 100 + x / 1000; }

  std::vector<Triangle> triangles;
  int32_t refused = 0;
};

// The surfaces are static state shared by the tests, so each test starts with Init and ends with
// Release. A map of 9600 x 6400 has 3 x 2 tiles of 3200, each with 16 x 16 cells of 200.
class Walkable : public ::testing::Test
{
protected:
  void SetUp() override { Init(9600, 6400); }
  void TearDown() override { WS::Release(); }

  // Only the address of m_Source is handed over, so Release in TearDown has to come before the
  // fixture is destroyed.
  void Init(int32_t w, int32_t h) { WS::Init(w, h, WalkGround{&TableSource::Ground, nullptr}, &m_Source); }
  void Add(Point a, Point b, Point c, GameObject* pObject = nullptr) { m_Source.triangles.push_back({a, b, c, pObject}); }
  // The first Update after Init builds the whole map, so triangles added before it need no mark.
  // Later additions show up only in tiles passed to MarkDirty.
  void Build() { WS::Update(); }

  // The highest ground or triangle under (x, y): what a query must answer.
  int32_t Scan(int32_t x, int32_t y, GameObject** ppObject)
  {
    // The search starts from the ground and replaces it only by something strictly higher. On
    // equal heights the ground, or the earlier surface, wins, and the expected object depends on
    // that order.
    int32_t nBest = TableSource::Ground(nullptr, x, y, false);
    *ppObject = nullptr;
    // Only the tile under the point contributes. Its surfaces are read directly, past the cells,
    // so a lookup that misses a listed triangle shows up as a difference; errors in the point and
    // plane tests themselves do not.
    for (int32_t ty = 0; ty < WS::GetTilesY(); ++ty)
      for (int32_t tx = 0; tx < WS::GetTilesX(); ++tx)
        if (const WS::Tile* pTile = WS::GetTile(tx, ty); pTile && tx == x / 3200 && ty == y / 3200)
          for (const WS::Surface& s : pTile->surfaces)
            if (WS::IsPointInSurface(s, Point(x, y)) && WS::GetSurfaceZ(s, Point(x, y)) > nBest) {
              nBest = WS::GetSurfaceZ(s, Point(x, y));
              *ppObject = s.pObject;
            }
    return nBest;
  }

  TableSource m_Source;
};

// The objects outlive a single test, so a flag changed on one must be restored. Valid indices are
// 0 to 7.
GameObject* FakeObject(int i)
{
  static GameObject s_Objects[8];
  return &s_Objects[i];
}

} // namespace

TEST_F(Walkable, TrianglesAreStoredClockwiseAndSteepOnesDropped)
{
  Add(Point(100, 100, 500), Point(150, 100, 500), Point(100, 150, 500)); // counter-clockwise
  // This triangle and the next have the same slope, 50 up over 10 across. Only the unnormalised nz
  // differs, 10 * 10 against 11 * 10, so the limit depends on the area seen from above as well.
  Add(Point(400, 100, 0), Point(410, 100, 0), Point(400, 110, 50));      // nz = -100 after turning
  Add(Point(600, 100, 0), Point(611, 100, 0), Point(600, 110, 50));      // nz = -110
  Add(Point(800, 100, 0), Point(800, 100, 900), Point(800, 300, 0));     // a wall
  Build();
  const WS::Tile* pTile = WS::GetTile(0, 0);
  ASSERT_NE(pTile, nullptr);
  ASSERT_EQ(pTile->surfaces.size(), 2u);
  const WS::Surface& s = pTile->surfaces[0];
  // The first two corners were swapped to turn the winding; the invalid z of the fourth marks a
  // triangle rather than a quadrilateral.
  EXPECT_EQ(s.p[0], Point(150, 100, 500));
  EXPECT_EQ(s.p[1], Point(100, 100, 500));
  EXPECT_EQ(s.p[3].z, Corvel::InvalidZ);
  EXPECT_EQ(pTile->surfaces[1].p[1].x, 600);
  EXPECT_EQ(WS::GetWalkableZ(Point(110, 110, 12345)), 500) << "the point's z is ignored";
}

TEST_F(Walkable, TheSixtyFifthTriangleOfACellIsRefusedThereOnly)
{
  for (int i = 0; i < 64; ++i)
    Add(Point(10, 10, 200 + i), Point(10, 30, 200 + i), Point(30, 10, 200 + i));
  // The 65th spans cells 0 and 1 of row 0: only cell 0 is full.
  Add(Point(10, 10, 1000), Point(10, 30, 1000), Point(390, 10, 1000));
  Build();
  EXPECT_EQ(m_Source.refused, 1);
  const WS::Tile* pTile = WS::GetTile(0, 0);
  ASSERT_EQ(pTile->surfaces.size(), 65u);
  // A negative list cell holds -1 - index into lists. The entry at that index is the count, and
  // the references follow it.
  EXPECT_EQ(pTile->lists[size_t(-1 - pTile->pListCells[0])], 64);
  GameObject* pObject = nullptr;
  // The highest of the 64 that fitted is 200 + 63.
  EXPECT_EQ(WS::GetWalkableZ(Point(12, 12), &pObject), 263) << "cell 0 never sees the 65th";
  EXPECT_EQ(WS::GetWalkableZ(Point(210, 12), &pObject), 1000);
}

TEST_F(Walkable, FlatCellsAnswerTheirCornerHeightWithoutAList)
{
  // Two triangles make a flat deck at 700 over x 0..1000, y 0..600; a slope beside it.
  Add(Point(0, 0, 700), Point(0, 600, 700), Point(1000, 600, 700), FakeObject(0));
  Add(Point(0, 0, 700), Point(1000, 600, 700), Point(1000, 0, 700), FakeObject(0));
  Add(Point(1200, 0, 0), Point(1200, 600, 600), Point(1800, 0, 0), FakeObject(1));
  Build();
  const WS::Tile* pTile = WS::GetTile(0, 0);
  ASSERT_NE(pTile, nullptr);
  // Cell 16 * row + column: here x 800..1000, y 200..400, wholly on one side of the diagonal y =
  // 0.6 x. A positive height is the answer itself, zero means the ground and a negative value
  // sends the query to the list.
  EXPECT_EQ(pTile->pHeightCells[16 + 4].load(), 700);
  EXPECT_LT(pTile->pListCells[16 + 4], 0) << "the list stays for object queries";
  // In x 200..400 the diagonal runs from y = 120 to 240, so it cuts this cell's corner at (400,
  // 200).
  EXPECT_LT(pTile->pHeightCells[16 + 1].load(), 0) << "the seam of the two triangles needs point tests";
  EXPECT_LT(pTile->pHeightCells[6].load(), 0) << "a sloped cell keeps its list";
  EXPECT_EQ(pTile->pHeightCells[16 * 5].load(), 0) << "no triangle: the ground";
  GameObject* pObject = nullptr;
  EXPECT_EQ(WS::GetWalkableZ(Point(250, 250), &pObject), 700);
  EXPECT_EQ(pObject, FakeObject(0));
  EXPECT_EQ(WS::GetWalkableZ(Point(250, 1100)), 100);
  EXPECT_EQ(WS::GetWalkableZ(Point(250, 1100), nullptr, true), 5000) << "with water";
}

TEST_F(Walkable, ANarrowDeckBetweenCellCornersStillCarries)
{
  // 120 wide, inside cell rows of 200: no cell corner lies on it.
  Add(Point(0, 240, 900), Point(0, 360, 900), Point(3000, 360, 900));
  Add(Point(0, 240, 900), Point(3000, 360, 900), Point(3000, 240, 900));
  Build();
  // Steps of 250 over cells of 200 shift the samples within the cell and also hit a border, at x =
  // 600.
  for (int32_t x = 100; x < 3000; x += 250)
    EXPECT_EQ(WS::GetWalkableZ(Point(x, 300)), 900) << x;
}

TEST_F(Walkable, TheHigherOverlapWinsAndNamesItsObjectUnlessItIsOffTheMap)
{
  GameObject* pLow = FakeObject(2);
  GameObject* pHigh = FakeObject(3);
  Add(Point(0, 0, 300), Point(0, 3000, 300), Point(3000, 0, 300), pLow);
  Add(Point(0, 0, 400), Point(0, 3000, 400), Point(3000, 0, 400), pHigh);
  Add(Point(0, 0, 50), Point(0, 3000, 50), Point(3000, 0, 50), FakeObject(4)); // under the ground
  Build();
  GameObject* pObject = nullptr;
  EXPECT_EQ(WS::GetWalkableZ(Point(500, 500), &pObject), 400);
  EXPECT_EQ(pObject, pHigh);
  // An object waiting for collection is no longer named, yet its surface still carries until the
  // tile is rebuilt.
  pHigh->m_gameFlags |= gofWaitingGC;
  EXPECT_EQ(WS::GetWalkableZ(Point(500, 500), &pObject), 400);
  EXPECT_EQ(pObject, nullptr);
  pHigh->m_gameFlags &= ~gofWaitingGC;
}

TEST_F(Walkable, PointsAreClampedAndATriangleAroundTheTileCoversIt)
{
  // No corner lies on the map, but the long edge x + y = 20000 passes beyond the map's far corner,
  // where the sum is 16000.
  Add(Point(-10000, -10000, 900), Point(-10000, 30000, 900), Point(30000, -10000, 900));
  Build();
  for (int32_t tx = 0; tx < 3; ++tx)
    for (int32_t ty = 0; ty < 2; ++ty)
      EXPECT_NE(WS::GetTile(tx, ty), nullptr);
  const WS::Tile* pTile = WS::GetTile(1, 1);
  EXPECT_EQ(pTile->lists[size_t(-1 - pTile->pListCells[100])], 1);
  // A positive reference means the triangle covers the whole cell.
  EXPECT_GT(pTile->lists[size_t(-1 - pTile->pListCells[100]) + 1], 0) << "whole-cell reference";
  EXPECT_EQ(WS::GetWalkableZ(Point(-500, 99999)), 900);
  EXPECT_TRUE(WS::HasSurfacesInBox(Corvel::Box(Point(-100, -100), Point(1, 1))));
}

TEST_F(Walkable, PlaneHeightsTruncateTowardZeroAndEdgesAreInside)
{
  WS::Surface s;
  s.dzdx = -1;
  // Truncation gives 0 for a tiny negative height, where rounding down would give -1.
  EXPECT_EQ(WS::GetSurfaceZ(s, Point(1, 0)), 0);
  EXPECT_EQ(WS::GetSurfaceZ(s, Point(-20000, 0)), 2);
  // The fourth corner's x and y must be ignored because its z is invalid: an edge from (100, 0) to
  // (5, 5) would put (0, 0) outside.
  s.p[0] = Point(0, 0, 0), s.p[1] = Point(0, 100, 0), s.p[2] = Point(100, 0, 0), s.p[3] = Point(5, 5, Corvel::InvalidZ);
  struct
  {
    Point q;
    bool bInside;
  } cases[] = {{Point(0, 0), true}, {Point(50, 50), true}, {Point(0, 50), true}, {Point(51, 50), false},
               {Point(-1, 10), false}, {Point(10, 10), true}};
  for (const auto& c : cases)
    EXPECT_EQ(WS::IsPointInSurface(s, c.q), c.bInside) << c.q.x << "," << c.q.y;
  // A quadrilateral uses its fourth corner; reversed corners hold no inner point.
  s.p[0] = Point(0, 0, 0), s.p[1] = Point(0, 100, 0), s.p[2] = Point(100, 100, 0), s.p[3] = Point(100, 0, 0);
  EXPECT_TRUE(WS::IsPointInSurface(s, Point(90, 90)));
  // The outline stays the same square, but its winding is reversed.
  std::swap(s.p[1], s.p[3]);
  EXPECT_FALSE(WS::IsPointInSurface(s, Point(90, 90)));
}

TEST_F(Walkable, ReplacedTilesAreFreedByTheTickAFullTickLater)
{
  Add(Point(0, 0, 300), Point(0, 3000, 300), Point(3000, 0, 300));
  Build();
  WS::MarkDirty(Corvel::Box(Point(10, 10), Point(20, 20)));
  WS::RebuildDirty();
  EXPECT_EQ(WS::GetRetiredCount(), 1u);
  // Nothing is dirty now, so this neither retires another tile nor frees the first one.
  WS::RebuildDirty();
  WS::Update();
  EXPECT_EQ(WS::GetRetiredCount(), 1u) << "replaced during this tick";
  WS::Update();
  EXPECT_EQ(WS::GetRetiredCount(), 0u);
}

TEST_F(Walkable, DirtyMarksFollowTheBoxAndUninitialisedQueriesAnswerZero)
{
  // This uses up the initial whole-map build while the table is empty, so later tiles can come
  // only from marks.
  Build();
  WS::MarkDirty(Corvel::Box(Point(-5000, -5000), Point(-1, 10)));
  WS::MarkDirty(Corvel::Box(Point(9601, 0), Point(20000, 10)));
  Add(Point(0, 0, 300), Point(0, 6000, 300), Point(9000, 0, 300));
  Build();
  EXPECT_EQ(WS::GetTile(0, 0), nullptr) << "nothing was marked";
  // Both ends of the box count: x 3199 falls in column 0 and 3200 in column 1, both in row 1.
  WS::MarkDirty(Corvel::Box(Point(3199, 3200), Point(3200, 3300)));
  Build();
  EXPECT_EQ(WS::GetTile(0, 0), nullptr);
  EXPECT_NE(WS::GetTile(0, 1), nullptr);
  EXPECT_NE(WS::GetTile(1, 1), nullptr);
  EXPECT_EQ(WS::GetTile(2, 1), nullptr);
  char text[128];
  EXPECT_EQ(WS::FormatStats(0, text, sizeof(text)), 0);
  EXPECT_GT(WS::FormatStats(1, text, sizeof(text)), 0);
  int nPatches = 0, nKb = 0, nSurfaces = 0, nWords = 0;
  ASSERT_EQ(sscanf(text, "Walk surf: %d patches, %d kb, %d surfaces\n   %d tiles\n", &nPatches, &nKb, &nSurfaces, &nWords), 4);
  EXPECT_EQ(nPatches, 2);
  EXPECT_EQ(nSurfaces, 2);
  EXPECT_GE(nKb, 2) << "1024 bytes of cells a tile, lists besides";
  EXPECT_GT(nWords, 0);
  // Queries and marks must tolerate the released state, and TearDown releases once more.
  WS::Release();
  EXPECT_EQ(WS::GetWalkableZ(Point(10, 10)), 0);
  EXPECT_FALSE(WS::HasSurfacesInBox(Corvel::Box(Point(0, 0), Point(9000, 9000))));
  WS::MarkDirty(Corvel::Box(Point(0, 0), Point(10, 10)));
  int nWritten = WS::FormatStats(1, text, sizeof(text));
  EXPECT_EQ(nWritten, int(strlen(text)));
  EXPECT_STREQ(text, "Walk surf: 0 patches, 0 kb, 0 surfaces\n   0 tiles\n");
  EXPECT_EQ(WS::FormatStats(1, text, 10), 10) << "cut short: the buffer size";
}

// Random triangles of every shape against a scan of all of them.
TEST_F(Walkable, QueriesAgreeWithAScanOfTheTriangles)
{
  std::mt19937 rng(38);
  std::uniform_int_distribution<int32_t> pos(-500, 7000), size(-1500, 1500), height(0, 2000);
  for (int i = 0; i < 300; ++i) {
    Point a(pos(rng), pos(rng), height(rng));
    Add(a, Point(a.x + size(rng), a.y + size(rng), height(rng)), Point(a.x + size(rng), a.y + size(rng), height(rng)),
        FakeObject(i % 8));
  }
  Build();
  // The limit keeps y on the map, whose height is 6400; x reaches only the first two tile columns.
  std::uniform_int_distribution<int32_t> q(0, 6399);
  for (int i = 0; i < 20000; ++i) {
    Point p(q(rng), q(rng));
    GameObject* pExpected = nullptr;
    GameObject* pObject = nullptr;
    int32_t nExpected = Scan(p.x, p.y, &pExpected);
    ASSERT_EQ(WS::GetWalkableZ(p, &pObject), nExpected) << p.x << "," << p.y;
    ASSERT_EQ(pObject, pExpected) << p.x << "," << p.y;
    const WS::Tile* pTile = WS::GetTile(p.x / 3200, p.y / 3200);
    // For (3450, 700) the column is 250 / 200 = 1 and the row 700 / 200 = 3, giving cell 49.
    int32_t nCell = (p.y % 3200) / 200 * 16 + (p.x % 3200) / 200;
    // Without an object pointer, a flat cell answers its stored height, so the exact comparison is
    // limited to missing tiles and to ground and list cells.
    if (!pTile || pTile->pHeightCells[nCell].load() <= 0) {
      ASSERT_EQ(WS::GetWalkableZ(p), nExpected) << p.x << "," << p.y;
    }
  }
}

TEST_F(Walkable, NormalsFollowTheWalkableSlope)
{
  // Rising 1 per unit in x over the first tile.
  Add(Point(0, 0, 1000), Point(0, 3200, 1000), Point(3200, 3200, 4200));
  // Both halves lie in the plane z = 1000 + x, so the normal is (-1, 0, 1) / sqrt(2), even at
  // (1000, 1000) on their shared edge.
  Add(Point(0, 0, 1000), Point(3200, 3200, 4200), Point(3200, 0, 4200));
  Build();
  Corvel::Vec3F n = GetTerrainNormal(1000, 1000);
  EXPECT_NEAR(n.x, -0.7071f, 1e-3f);
  EXPECT_NEAR(n.y, 0.0f, 1e-3f);
  EXPECT_NEAR(n.z, 0.7071f, 1e-3f);
}
