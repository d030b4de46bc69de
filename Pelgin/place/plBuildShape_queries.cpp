// What placement reads off an object's build shape: build boxes, the
// centre, border points, grid stamping and the heights its water spots allow.
#include <algorithm>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/place/plBuildShape.h"
#include "Pelgin/place/plPlaceHeight.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

// Division in C++ cuts toward zero, which would put coordinates just below 0 into tile 0. For v =
// -5 and n = 4 this gives -2 instead of -1. The divisor must be positive.
int32_t ShapeFloorDiv(int64_t v, int64_t n) { return int32_t(v % n != 0 && v < 0 ? v / n - 1 : v / n); }

// Only the class shape is cached; the object's own transform is worked out again on each call.
Polygon ObjectBuildPolygon(GameObject* pObject) { return GetObjectBuildShape(GetBuildPlaceDesc(pObject)).build; }

// Per-row column spans of the grid rows a stamp reaches.
struct StampRows
{
  int32_t nTile, nMargin, nFirst, nLast, nSide;
  // One inclusive pair of first and last column for each row, indexed by row minus nFirst.
  std::vector<std::pair<int32_t, int32_t>> spans;

  void Stamp(int64_t x, int64_t y)
  {
    // Lower bounds round down and upper bounds round up, so a partly covered tile counts. With a
    // tile of 10, a margin of 3 and x = 25, the columns are 2..3. Rows are clamped here because
    // they index spans; columns may lie off the grid until StampPolygon clips them.
    const int32_t c0 = ShapeFloorDiv(x - nMargin, nTile), c1 = ShapeFloorDiv(x + nMargin + nTile - 1, nTile);
    const int32_t r0 = std::max(ShapeFloorDiv(y - nMargin, nTile), nFirst);
    const int32_t r1 = std::min(ShapeFloorDiv(y + nMargin + nTile - 1, nTile), nLast);
    for (int32_t r = r0; r <= r1; ++r) {
      auto& s = spans[size_t(r - nFirst)];
      s.first = std::min(s.first, c0);
      s.second = std::max(s.second, c1);
    }
  }
  // The points of edge a-b on the row lines that can reach the grid rows.
  void StampEdge(const Point& a, const Point& b)
  {
    // Only the end point is stamped, since the start is the end of the edge before it in the
    // closed ring. A level edge needs nothing more, as its two ends already fix the span, and
    // leaving early avoids a division by zero below.
    Stamp(b.x, b.y);
    if (a.y == b.y)
      return;
    // Row lines outside the grid rows can still reach in through the margin: with a margin of 25
    // and tiles of 10, three lines on each side are kept. Clamping to these also keeps long edges
    // off the grid from being walked in full.
    const int32_t nReach = nMargin / nTile + 1;
    const int32_t j0 = std::max(ShapeFloorDiv(int64_t(std::min(a.y, b.y)) + nTile - 1, nTile), nFirst - nReach);
    const int32_t j1 = std::min(ShapeFloorDiv(std::max(a.y, b.y), nTile), nLast + nReach);
    for (int32_t j = j0; j <= j1; ++j) {
      const int64_t y = int64_t(j) * nTile;
      // The edge's x on this row line, computed in 64 bits because the product can exceed 32. From
      // (0, 0) to (20, 10) with a tile of 5, the line y = 5 gives x = 10.
      Stamp(a.x + (y - a.y) * (int64_t(b.x) - a.x) / (int64_t(b.y) - a.y), y);
    }
  }
};

// Spot positions of a kind in the class entity's idle state, placed as the
// object stands (heights relative to the object).
std::vector<Point> SpotKindPoints(const BuildPlaceDesc& desc, int32_t nType)
{
  std::vector<Point> points;
  ClassRecord* pClass = GetClassByName(desc.cls);
  Entity* pEntity = pClass ? pClass->m_pEntity : nullptr;
  // A negative type or a missing entity or terrain yields no points, which is what the height
  // tests then receive.
  if (!pEntity || !GetTerrain() || nType < 0)
    return points;
  int32_t nStart = 0, nEnd = 0;
  pEntity->GetSpotRange(g_nIdleState, nType, nStart, nEnd);
  for (int32_t s = nStart; s < nEnd; ++s) {
    const Entity::Attach* pSpot = pEntity->GetSpot(s);
    if (!pSpot)
      pEntity->ReportInvalidSpot();
    // A spot that cannot be read is reported and stands at the object's origin, so the list keeps
    // one point for each index in the range.
    points.push_back(pSpot ? pSpot->m_Pos : Point(0, 0, 0));
  }
  ScalePolygon(points, desc.nScale);
  if (desc.bMirrored)
    MirrorPolygon(points);
  RotatePolygon(points, desc.nAngle, desc.axis);
  TranslatePolygon(points, Point(desc.pos.x, desc.pos.y, 0));
  return points;
}

} // namespace

Box GetPolygonBuildBox(const Polygon& build, int32_t nGrow)
{
  Box box = PolygonBounds(build);
  if (nGrow != 0) {
    // The centre is taken from the box before growth. Bounds of 0..10 grown by -8 would run from 8
    // to 2, and the result then falls back to the centre at 5.
    const Box copy = box;
    box.Inflate(Point(nGrow, nGrow, 0));
    if (!box.IsValid())
      box = Box(copy.Center());
  }
  return box;
}

Box GetObjectBuildBox(GameObject* pObject, int32_t nGrow) { return GetPolygonBuildBox(ObjectBuildPolygon(pObject), nGrow); }

Box GetClassBuildBox(Corvel::StrID cls, int32_t nGrow)
{
  // The box is in entity coordinates, not in the world. An unknown class name leads to an empty
  // polygon.
  return GetPolygonBuildBox(GetClassLocalBuildShape(GetClassByName(cls)).build, nGrow);
}

Point GetObjectBuildCenter(GameObject* pObject)
{
  const Box b = PolygonBounds(ObjectBuildPolygon(pObject));
  return b.IsEmpty() ? pObject->GetVisualTransform(pObject->GetTime(), false) : b.Center();
}

std::array<Point, 8> GetPolygonBorderPoints(const Polygon& build, int32_t nGrow)
{
  Octagon o;
  o.Add(Octagon::FromPoints(build));
  if (nGrow != 0) {
    // As in GetPolygonBuildBox, the copy keeps the old centre. With a growth of 0 the octagon of
    // the points is used directly and needs no check.
    const Octagon copy = o;
    o.GrowBy(Point(nGrow, nGrow, 0));
    if (!o.IsValid())
      o = Octagon::FromPoint(copy.axis.Center());
  }
  return o.GetVertices();
}

std::array<Point, 8> GetObjectBorderPoints(GameObject* pObject, int32_t nGrow)
{
  return GetPolygonBorderPoints(ObjectBuildPolygon(pObject), nGrow);
}

void StampPolygon(const Polygon& build, float v, CXMGrid& grid, int32_t nTile, int32_t nMargin)
{
  // This must come before the search for the lowest and highest points, whose results are
  // dereferenced, and before divisions by the tile size.
  if (build.empty() || nTile <= 0)
    return;
  const auto [pMin, pMax] = std::minmax_element(build.begin(), build.end(), [](auto& a, auto& b) { return a.y < b.y; });
  const int32_t nSide = grid.GetSize();
  StampRows rows{nTile, nMargin, std::max(ShapeFloorDiv(int64_t(pMin->y) - nMargin, nTile), 0),
                 std::min(ShapeFloorDiv(int64_t(pMax->y) + nMargin + nTile - 1, nTile), nSide - 1), nSide, {}};
  // A polygon wholly above or below the grid ends here. Going on could turn a negative row count
  // into a huge size for the span list.
  if (rows.nFirst > rows.nLast)
    return;
  // Each span starts inside out, so a row that nothing stamps runs no columns in the loop below.
  rows.spans.assign(size_t(rows.nLast - rows.nFirst + 1), {nSide, -1});
  // The closing edge from last to first point completes the ring, so every vertex is stamped once
  // as an edge's end.
  rows.StampEdge(build.back(), build.front());
  for (size_t k = 1; k < build.size(); ++k)
    rows.StampEdge(build[k - 1], build[k]);
  // Filling from the smallest to the largest column is right only for a convex polygon; a notch in
  // the outline would be filled too.
  for (int32_t r = rows.nFirst; r <= rows.nLast; ++r) {
    const auto& s = rows.spans[size_t(r - rows.nFirst)];
    for (int32_t c = std::max(s.first, 0); c <= std::min(s.second, nSide - 1); ++c)
      grid.Set(c, r, v);
  }
}

void StampObjectBuildPolygon(float v, CXMGrid& grid, int32_t nTile, GameObject* pObject, int32_t nMargin)
{
  StampPolygon(ObjectBuildPolygon(pObject), v, grid, nTile, nMargin);
}

bool GetPlaceKindHeights(GameObject* pObject, int32_t* pHeight, bool* pFlag, int32_t& nLow, int32_t& nHigh)
{
  using TerrainFlattening::TestSpotHeights;
  // The limits are only ever tightened, so the caller must set both before calling. From 0..1000,
  // an Underwater value of 300 and an Abovewater value of 120 leave 120..300. The two ends are not
  // compared with each other here.
  const BuildPlaceDesc desc = GetBuildPlaceDesc(pObject);
  int32_t nValue = 0;
  bool bAny = false;
  // nValue is shared by the three tests and is read only after one returns true.
  if (TestSpotHeights(SpotKindPoints(desc, GetSpotTypeId(Corvel::StrID("Underwater"))), 1, pHeight, pFlag, &nValue,
                      nullptr)) {
    bAny = true;
    if (nValue < nHigh)
      nHigh = nValue;
  }
  if (TestSpotHeights(SpotKindPoints(desc, GetSpotTypeId(Corvel::StrID("Abovewater"))), 1, nullptr, nullptr, nullptr,
                      &nValue)) {
    bAny = true;
    if (nValue > nLow)
      nLow = nValue;
  }
  // The value comes back through the same argument as in the Underwater test, but here it raises
  // the lower limit.
  if (TestSpotHeights(SpotKindPoints(desc, GetSpotTypeId(Corvel::StrID("Aboveground"))), 0, nullptr, nullptr, &nValue,
                      nullptr)) {
    bAny = true;
    if (nValue > nLow)
      nLow = nValue;
  }
  return bAny;
}

} // namespace Pelgin
