// Terrain flattening: triangle planes written over the vertices they cover,
// blocked vertices left alone, the margins blended back into the landscape.
#include "Pelgin/place/plFlatten.h"

#include <algorithm>
#include <cstring>
#include "Corvel/core/crText.h"

#include "Corvel/core/crBitGrid.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/place/plBlockedGrid.h"
#include "Pelgin/place/plBuildShape.h"
#include "Pelgin/place/plGroundSurfaces.h"
#include "Pelgin/place/plSpanRaster.h"
#include "Pelgin/terrain/terPlaneHeight.h"

namespace Pelgin {

namespace FlattenError {
// Writes the planes of ground triangles into the terrain's height maps and softens the edges. Each
// triangle is drawn into the triangle raster, its rows select the vertices to write, and the same
// rows are collected in the shared area raster, from which the blending pass finds the band around
// the area. The area raster therefore has to be emptied before a flattening and kept until the
// blending is done. The blocked grid must be brought up to date first, because the operation
// fetches its terrain through that grid.
const char Realm[] = "pRealm";
const char Terrain[] = "pTerrain";
} // namespace FlattenError

namespace TerrainFlattening {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kFlattenTile = Terrain::kHeightTile;

enum class Rule { Raise, Lower, Set };

// One height vertex under the rule; false when the vertex stays as it is.
bool WriteVertex(uint16_t& uHeight, uint16_t& uVisible, uint16_t h, Rule rule, bool bBoth)
{
  // The comparison uses the editing height even when only the visible map is written. With an
  // editing height of 500, a plane height of 480 is refused by Raise and written by Lower; an
  // equal height passes only under Set.
  if ((rule == Rule::Raise && !(h > uHeight)) || (rule == Rule::Lower && !(h < uHeight)))
    return false;
  uVisible = h;
  if (bBoth)
    uHeight = h;
  return true;
}

// The plane of the triangle over every unblocked vertex of the triangle
// raster's range; the rows join the area raster.
template <int V>
bool FlattenTriangle(Terrain& terrain, const Point* pTriangle, Rule rule)
{
  const Corvel::PlaneF plane = PlaneOfTriangle(pTriangle);
  BlockedGrid* pGrid = GetBlockedGrid();
  SpanRaster& area = GetAreaRaster();
  // The rows come from the range RasterizeTriangles set for this triangle, and both row ends are
  // inclusive.
  GetTriangleRaster().ForEachRow([&](const SpanRaster::Row& row) {
    for (int32_t i = row.nMin; pGrid && i <= row.nMax; ++i) {
      if (pGrid->GetBit(uint32_t(i), uint32_t(row.j)))
        continue;
      const size_t k = size_t(row.j) * size_t(terrain.m_nHeightMapWidth) + size_t(i);
      uint16_t h = PlaneHeightAt(plane, kFlattenTile * i, kFlattenTile * row.j);
      WriteVertex(terrain.m_pHeightMap[k], terrain.m_pVisHeightMap[k], h, rule, V == 1);
      // The vertex is blocked even if the rule left its height alone, so in variant 1 the first
      // triangle to reach a vertex settles it, also against the second list of the same operation.
      if (V == 1)
        pGrid->SetBit(uint32_t(i), uint32_t(row.j), true);
    }
    // The row ends join the area even where vertices were blocked, so the margins are measured
    // from the whole triangle.
    area.AddPoint(row.nMin, row.j);
    area.AddPoint(row.nMax, row.j);
  });
  return true;
}

int32_t TriangleCount(const std::vector<Point>* pList, int32_t nCount)
{
  // Limits the count to the whole triangles the list holds: 10 points with a count of 5 give 3. A
  // null list or a negative count gives 0.
  return pList ? std::clamp(nCount, 0, int32_t(pList->size() / 3)) : 0;
}

// The heights of one margin pass: the blend of the already blended
// neighbour on the area's side and the editing height on the far side.
struct Blender
{
  Terrain& t;
  const Corvel::BitGrid& bits;
  bool bBoth;

  uint16_t& V(int32_t i, int32_t j) const { return t.m_pVisHeightMap[size_t(j) * size_t(t.m_nHeightMapWidth) + size_t(i)]; }
  uint16_t& H(int32_t i, int32_t j) const { return t.m_pHeightMap[size_t(j) * size_t(t.m_nHeightMapWidth) + size_t(i)]; }
  // Vertex (i, j) from the near vertex (ni, nj) and the far one (fi, fj).
  void Blend(int32_t i, int32_t j, int32_t ni, int32_t nj, int32_t fi, int32_t fj) const
  {
    // The bit marks a vertex that may be blended. Vertices of the area and blocked ones have none,
    // so they keep their heights.
    if (!bits.GetBit(i, j))
      return;
    // Near 1000 and far 500 give (3000 + 1000) / 5 = 800. Walking outwards, each result becomes
    // the next near height, so a step of 1000 above flat ground at 0 fades as 600, 360, 216. The
    // weights add up to 5, so the result stays within 16 bits.
    uint16_t v = uint16_t((3 * int32_t(V(ni, nj)) + 2 * int32_t(H(fi, fj))) / 5);
    V(i, j) = v;
    if (bBoth)
      H(i, j) = v;
  }
};

// Marks each unblocked vertex within the margins of an area vertex. Without a grid nothing is
// marked, and the blending passes then change nothing.
void MarkSmoothCandidates(const SpanRaster& area, const Box& b, const Margins& m, Corvel::BitGrid& bits)
{
  const bool bGrid = GetBlockedGrid() != nullptr;
  SpanRaster::Row row;
  for (int32_t j = b.min.y; bGrid && j < b.max.y; ++j) {
    if (!area.GetRow(j, row))
      continue;
    // Leaving out the row's last column, like the last row above, keeps the marks inside the bit
    // grid: from column max - 1 the right margin reaches max - 1 + nRight, which is the grid's
    // last column.
    for (int32_t i = row.nMin; i < row.nMax; ++i)
      for (int32_t dy = -m.nTop; dy <= m.nBottom; ++dy)
        for (int32_t dx = -m.nLeft; dx <= m.nRight; ++dx)
          if (!IsVertexBlocked(i + dx, j + dy))
            bits.Set(i + dx, j + dy);
  }
}

void HorizontalPass(const SpanRaster& area, const Box& b, const Margins& m, Corvel::BitGrid& bits, const Blender& blend)
{
  SpanRaster::Row row;
  for (int32_t j = m.ys; j <= b.max.y + m.nBottom - 1; ++j) {
    if (!area.GetRow(j, row))
      continue;
    // Variant 0 blocks nothing, so the area's own vertices were marked as candidates too. Their
    // bits are cleared here, before the vertical passes, which have no area test of their own.
    for (int32_t i = row.nMin; i <= row.nMax; ++i)
      bits.SetBit(i, j, 0);
    // Both loops walk away from the area, so the near neighbour is already blended and the far one
    // still has its old height. Stopping one column early keeps the far neighbour inside the
    // margin rectangle.
    for (int32_t i = row.nMin - 1; i >= m.xs + 1; --i)
      blend.Blend(i, j, i + 1, j, i - 1, j);
    for (int32_t i = row.nMax + 1; i <= b.max.x + m.nRight - 1; ++i)
      blend.Blend(i, j, i - 1, j, i + 1, j);
  }
}

void VerticalPasses(const Box& b, const Margins& m, const Blender& blend)
{
  // Starting from the middle row lets one pass run upwards and the other downwards, each with its
  // near neighbour on the area's side. Margin vertices beside the area are blended a second time
  // here; those above and below it get their first blend.
  const int32_t nMid = b.min.y + (b.max.y - b.min.y) / 2;
  for (int32_t j = nMid; j >= m.ys; --j)
    for (int32_t i = m.xs + 1; i <= b.max.x + m.nRight - 1; ++i)
      blend.Blend(i, j, i, j + 1, i, j - 1);
  for (int32_t j = nMid; j <= b.max.y + m.nBottom; ++j)
    for (int32_t i = m.xs + 1; i <= b.max.x + m.nRight - 1; ++i)
      blend.Blend(i, j, i, j - 1, i, j + 1);
}

Box MarginBox(const Margins& m)
{
  return Box(Point(m.xs * kFlattenTile, m.ys * kFlattenTile, InvalidZ),
             Point(int32_t((m.xs + m.nWidth) * kFlattenTile), int32_t((m.ys + m.nHeight) * kFlattenTile), InvalidZ));
}

} // namespace

Margins ClampMargins(const Box& bounds, int32_t n, int32_t nWidth, int32_t nHeight)
{
  Margins m;
  const int64_t x0 = bounds.min.x, y0 = bounds.min.y, x1 = bounds.max.x, y1 = bounds.max.y;
  // Empty bounds keep the default size of -1, which callers test for. A size of 0 is not the empty
  // case, since a single vertex without margins has it.
  if (x0 > x1 || y0 > y1)
    return m;
  // Subtracting 1 keeps xs at 1 or more, so the vertex before it still exists. With n = 10,
  // columns 4 to 20 and a map 100 wide, nLeft is 3, nRight is 10, xs is 1 and nWidth is 16 + 13 =
  // 29.
  m.nLeft = int32_t(std::min<int64_t>(n, x0 - 1));
  m.nTop = int32_t(std::min<int64_t>(n, y0 - 1));
  m.nRight = int32_t(std::min<int64_t>(n, nWidth - x1 - 1));
  m.nBottom = int32_t(std::min<int64_t>(n, nHeight - y1 - 1));
  m.nWidth = x1 - x0 + m.nLeft + m.nRight;
  m.nHeight = y1 - y0 + m.nTop + m.nBottom;
  m.xs = int32_t(x0 - m.nLeft);
  m.ys = int32_t(y0 - m.nTop);
  return m;
}

void RasterizeTriangles(SpanRaster& raster, const Point* pTriangles, int32_t nCount,
                        const std::function<bool(const Point* pTriangle)>& visit)
{
  for (int32_t k = 0; k < nCount; ++k) {
    const Point* pTriangle = pTriangles + 3 * k;
    int32_t nFirst, nLast;
    raster.DrawTriangle(pTriangle, nFirst, nLast);
    if (!raster.HasRowIn(nFirst, nLast))
      continue;
    // The visitor reads its rows through this range, so it has to be set before the call.
    raster.SetRange(nFirst, nLast);
    if (!visit(pTriangle))
      break;
  }
  raster.ResetRange();
}

void RasterizeTriangleEdges(const Point* pTriangles, int32_t nCount)
{
  SpanRaster& area = GetAreaRaster();
  for (int32_t k = 0; k < nCount; ++k) {
    const Point* t = pTriangles + 3 * k;
    // Edges are enough because the area keeps one span per row: the outermost edge points of a row
    // already enclose the triangle's inside.
    area.AddEdge(t[0], t[1]);
    area.AddEdge(t[0], t[2]);
    area.AddEdge(t[1], t[2]);
  }
  area.ResetRange();
}

Box SmoothBorder(int32_t n, bool bBoth)
{
  Terrain* pTerrain = GetBlockedTerrain();
  const SpanRaster& area = GetAreaRaster();
  const Box b = area.Bounds();
  const Margins m = pTerrain ? ClampMargins(b, n, pTerrain->m_nHeightMapWidth, pTerrain->m_nHeightMapHeight) : Margins();
  // This also covers a missing terrain, which leaves the default margins, so the pointer is not
  // dereferenced below.
  if (m.nWidth < 0 || m.nHeight < 0)
    return Box();
  // The grid starts at the margin rectangle's corner, so the passes address it with map
  // coordinates.
  Corvel::BitGrid bits(Point(m.xs, m.ys, 0), int32_t(m.nWidth), int32_t(m.nHeight), 1, 0);
  MarkSmoothCandidates(area, b, m, bits);
  const Blender blend{*pTerrain, bits, bBoth};
  HorizontalPass(area, b, m, bits, blend);
  VerticalPasses(b, m, blend);
  const Box box = MarginBox(m);
  pTerrain->InvalidateHeightRect(box);
  return box;
}

void RestoreVisibleHeights(int32_t n)
{
  Terrain* pTerrain = GetBlockedTerrain();
  if (!pTerrain)
    return;
  const Margins m = ClampMargins(GetAreaRaster().Bounds(), n, pTerrain->m_nHeightMapWidth, pTerrain->m_nHeightMapHeight);
  if (m.nWidth < 0 || m.nHeight < 0)
    return;
  for (int64_t j = m.ys; j < m.ys + m.nHeight; ++j) {
    const size_t k = size_t(j) * size_t(pTerrain->m_nHeightMapWidth) + size_t(m.xs);
    // Copies the margin columns as well, so the blend made by a visible flattening disappears only
    // if n is at least the radius used then.
    std::memcpy(pTerrain->m_pVisHeightMap + k, pTerrain->m_pHeightMap + k, size_t(m.nWidth) * sizeof(uint16_t));
  }
  pTerrain->InvalidateHeightRect(MarginBox(m));
}

template <int V>
void FlattenTerrainOperation<V>::Apply()
{
  Terrain* pTerrain = GetBlockedTerrain();
  if (!pTerrain)
    return;
  Terrain& t = *pTerrain;
  SpanRaster& triangle = GetTriangleRaster();
  const int32_t nFirst = TriangleCount(m_pFirst, m_nFirst), nSecond = TriangleCount(m_pSecond, m_nSecond);
  auto raster = [&](const std::vector<Point>* pList, int32_t nCount, Rule rule) {
    if (nCount > 0)
      RasterizeTriangles(triangle, pList->data(), nCount, [&](const Point* p) { return FlattenTriangle<V>(t, p, rule); });
  };
  // The presence of a second list decides the rule, not its count: a second list with 0 triangles
  // still makes the first one raise only.
  if (m_pSecond) {
    raster(m_pFirst, nFirst, Rule::Raise);
    raster(m_pSecond, nSecond, Rule::Lower);
  } else {
    raster(m_pFirst, nFirst, Rule::Set);
  }
  // The blending needs all rows of the area, not a range left from a single triangle.
  GetAreaRaster().ResetRange();
  triangle.ResetRange();
  const Box box = SmoothBorder(m_nBlurRadius, V == 1);
  // Object heights are invalidated after the blending, when the ground in the box has its final
  // height.
  if (Realm* pRealm = GetRealm())
    pRealm->InvalidateObjectsZ(box, true);
  if (V == 1)
    CompactBlockedGrid();
}

// Apply is defined in this source file, so both variants have to be instantiated here for other
// files to link to them.
template class FlattenTerrainOperation<0>;
template class FlattenTerrainOperation<1>;

} // namespace TerrainFlattening

namespace {

using Corvel::Box;
using Corvel::Point;
using TerrainFlattening::FlattenTerrainOperation;

constexpr int32_t kPolygonBlurRadius = 10;
constexpr int32_t kPolygonWaterMargin = 3300;

// The object's box grown by the blur radius and a vertex, around which the
// water is surveyed and flooded again.
Box FlattenWaterBox(GameObject* pObject, int32_t n)
{
  const Point pos = pObject->GetVisualTransform(pObject->GetTime(), false);
  Box box(pos, pos);
  Entity* pEntity = pObject->GetEntity();
  if (pEntity && pEntity->HasState(pObject->m_state)) {
    Point min, max;
    pEntity->GetStateBBox(pObject->m_state, min, max);
    // Mirroring negates y, which also swaps the ends: -3 to 7 becomes -7 to 3.
    if (pObject->GetGameFlags() & gofMirrored) {
      const int32_t nMinY = min.y;
      min.y = -max.y;
      max.y = -nMinY;
    }
    box = Box(min + pos, max + pos);
  }
  // A radius of 10 grows the box by 11 tiles on each side.
  const int32_t k = (n + 1) * Terrain::kHeightTile;
  box.Inflate(Point(k, k, k));
  return box;
}

void SetBlockedUnder(const GroundSurfaces& lists, bool bValue)
{
  SpanRaster& area = TerrainFlattening::GetAreaRaster();
  // Only the first list is used; a maxheight list has no part in blocking.
  TerrainFlattening::RasterizeTriangles(area, lists.pFirst->data(), lists.nFirst, [&](const Point*) {
    TerrainFlattening::SetBlockedSpans(area, bValue);
    return true;
  });
}

} // namespace

Terrain* GetFlattenTerrain(const char** ppError)
{
  Realm* pRealm = GetRealm();
  if (!pRealm) {
    *ppError = FlattenError::Realm;
    return nullptr;
  }
  if (!pRealm->GetTerrain())
    *ppError = FlattenError::Terrain;
  return pRealm->GetTerrain();
}

bool TerrainFlatten(GameObject* pObject, const char* pMode, const char** ppError)
{
  Terrain* pTerrain = GetFlattenTerrain(ppError);
  if (!pTerrain || !pObject)
    return false;
  // Has to come before any step that asks the grid for its terrain or its bits.
  TerrainFlattening::UpdateBlockedGrid(*pTerrain);
  const GroundSurfaces lists(pObject, GroundSurfaces::Use::Flatten);
  // Maxheight surfaces alone do not qualify, since they only fill the second list.
  if (!lists.pFirst)
    return false;
  const char* pKind = pMode ? pMode : "";
  if (Corvel::CompareNoCase(pKind, "clearblocked") == 0 || Corvel::CompareNoCase(pKind, "setblocked") == 0) {
    SetBlockedUnder(lists, Corvel::CompareNoCase(pKind, "setblocked") == 0);
    return true;
  }
  const int32_t n = LuaEval(Var::const_::PlaceBlurRadius, "return const.PlaceBlurRadiusPer.%s",
                            GetPlacementClassName(pObject).c_str());
  // The raster is shared and keeps adding rows, so an earlier area would otherwise be blended or
  // restored along with this one.
  TerrainFlattening::GetAreaRaster().Clear();
  if (Corvel::CompareNoCase(pKind, "restore") == 0) {
    // Restoring needs only the outline of the area, so no plane is computed and no blocked bit is
    // changed.
    TerrainFlattening::RasterizeTriangleEdges(lists.pFirst->data(), lists.nFirst);
    if (lists.pSecond)
      TerrainFlattening::RasterizeTriangleEdges(lists.pSecond->data(), lists.nSecond);
    TerrainFlattening::RestoreVisibleHeights(n);
  } else if (Corvel::CompareNoCase(pKind, "visible") == 0) {
    FlattenTerrainOperation<0>(lists.pFirst, lists.pSecond, lists.nFirst, lists.nSecond, n).Apply();
  } else {
    // The operation is handed to the water update together with its box instead of being applied
    // here, as the visible mode does.
    FlattenTerrainOperation<1> op(lists.pFirst, lists.pSecond, lists.nFirst, lists.nSecond, n);
    Box box = FlattenWaterBox(pObject, n);
    pTerrain->ReevaluateWater(box, op);
  }
  return true;
}

bool TerrainFlattenPolygon(const std::vector<Point>& points, const char** ppError)
{
  Terrain* pTerrain = GetFlattenTerrain(ppError);
  if (!pTerrain)
    return false;
  TerrainFlattening::UpdateBlockedGrid(*pTerrain);
  std::vector<Point> triangles;
  // Five points give three triangles, all sharing points[0]; fewer than three points give none.
  for (size_t k = 2; k < points.size(); ++k)
    triangles.insert(triangles.end(), {points[0], points[k - 1], points[k]});
  Box box;
  for (const Point& p : points)
    box.AddPoint(p);
  box.Inflate(Point(kPolygonWaterMargin, kPolygonWaterMargin, 0));
  TerrainFlattening::GetAreaRaster().Clear();
  // Without a second list the rule is Set, so the ground takes the polygon's height whether it was
  // above or below.
  FlattenTerrainOperation<1> op(&triangles, nullptr, int32_t(triangles.size() / 3), 0, kPolygonBlurRadius);
  pTerrain->ReevaluateWater(box, op);
  return true;
}

} // namespace Pelgin
