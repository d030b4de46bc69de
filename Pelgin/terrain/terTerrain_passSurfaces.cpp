// Object surfaces in the pass layers: triangles scan-converted into rows of
// pass cells, each row applied by the surface's apply and keep flags.
#include "Pelgin/terrain/terTerrain.h"

#include <algorithm>

#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTriangleSpans.h"

namespace Pelgin {

using Corvel::Box;
using Corvel::Point;

namespace {

struct SpanRow
{
  int32_t y, x0, x1;        // the cells to write, both ends included
  int32_t nStart, nEnd;     // the triangle's whole span in this row
  int32_t z0, z1;           // its surface heights at nStart and nEnd
};

Box TriangleBox(const Point* p, int32_t nMargin)
{
  Box box(Point(p[0].x, p[0].y), Point(p[0].x, p[0].y));
  for (int i = 1; i < 3; ++i)
    box.AddPoint(Point(p[i].x, p[i].y));
  box.Inflate(Point(nMargin, nMargin, 0));
  return box;
}

// The flags a layer and a value stand for (see RasterizePassTriangles).
bool LayerFlags(uint32_t uLayer, uint8_t uValue, uint32_t& uApply, uint32_t& uKeep)
{
  bool bOwn = uValue == pvOwn;
  switch (uLayer) {
  case plWalk:
    uApply = paWalkTop;
    uKeep = bOwn ? pkGate : pkWater | pkRoad | pkGate;
    return true;
  case plWater:
    uApply = bOwn ? paOpenWater | paBlockLand : paOpenWater;
    uKeep = bOwn ? pkRoad | pkGate : pkLand | pkRoad | pkGate;
    return true;
  case plGate:
    uApply = paGate;
    uKeep = pkLand | pkWater | pkRoad;
    return true;
  default:
    return false;
  }
}

// Cells where the surface is at or above the ground and the water take the
// walkable top's road bit and the surface's land and water rule.
void ApplyHeightCells(Terrain& t, const SpanRow& r, uint32_t uApply, uint32_t uKeep)
{
  const int64_t n = int64_t(r.nEnd) - r.nStart + 1;
  const uint32_t y = uint32_t(r.y);
  for (int32_t x = r.x0; x <= r.x1; ++x) {
    int64_t z = r.z0 + (int64_t(x) - r.nStart + 1) * (int64_t(r.z1) - r.z0) / n;
    Point centre(x * Terrain::kPassTile + 37, r.y * Terrain::kPassTile + 37);
    if (z < t.GetMaxHeightAt(centre))
      continue;
    if (uApply & paWalkTop)
      t.m_pRoadMap->SetBit(uint32_t(x), y, true);
    if ((uApply & paBlockLand) || !(uKeep & pkLand))
      t.m_pLandPassMap->SetBit(uint32_t(x), y, !(uApply & paBlockLand));
    if ((uApply & paOpenWater) || !(uKeep & pkWater))
      t.m_pWaterPassMap->SetBit(uint32_t(x), y, (uApply & paOpenWater) != 0);
  }
}

void ApplySpanRow(Terrain& t, const SpanRow& r, uint32_t uApply, uint32_t uKeep)
{
  const uint32_t y = uint32_t(r.y), x0 = uint32_t(r.x0), x1 = uint32_t(r.x1);
  const bool bFlat = !(uApply & paHeightTest);
  if (!(uKeep & pkWater) && bFlat)
    t.m_pWaterPassMap->SetRowSpan(false, x0, x1, y);
  if (!(uKeep & pkLand) && bFlat && !(uApply & paWalkTop))
    t.m_pLandPassMap->SetRowSpan(true, x0, x1, y);
  if (!(uKeep & pkGate))
    t.m_pGateMap->SetRowSpan(false, x0, x1, y);
  if (!(uKeep & pkRoad))
    t.m_pRoadMap->SetRowSpan(false, x0, x1, y);
  if ((uApply & paOpenWater) && bFlat)
    t.m_pWaterPassMap->SetRowSpan(true, x0, x1, y);
  if ((uApply & paBlockLand) && bFlat)
    t.m_pLandPassMap->SetRowSpan(false, x0, x1, y);
  if (uApply & paGate)
    t.m_pGateMap->SetRowSpan(true, x0, x1, y);
  if (uApply & (paWalkTop | paHeightTest))
    ApplyHeightCells(t, r, uApply, uKeep);
}

} // namespace

// Spans are clipped to the update box and to the grid: a surface that
// reaches past the map writes only the cells on it.
void Terrain::ApplySurfaceTriangles(const Point* pTriangles, int32_t nCount, uint32_t uApply, uint32_t uKeep)
{
  if (!HasPassLayers() || !m_pGateMap)
    return;
  TriangleSpans& spans = GetTriangleSpans();
  const Box& limit = m_PassUpdateBox;
  for (int32_t i = 0; i < nCount; ++i) {
    const Point* pTriangle = pTriangles + 3 * i;
    int32_t nFirst, nLast;
    spans.DrawTriangle(pTriangle, kPassTile, nFirst, nLast);
    int32_t y0 = std::max({nFirst, limit.min.y, 0});
    int32_t y1 = std::min({nLast, limit.max.y - 1, m_nPassMapHeight - 1});
    for (int32_t y = y0; y <= y1; ++y) {
      if (!spans.HasSpan(y))
        continue;
      const TriangleSpans::Row& row = spans.GetRow(y);
      SpanRow r{y, std::max({row.nMin, limit.min.x, 0}), std::min({row.nMax, limit.max.x - 1, m_nPassMapWidth - 1}),
                row.nMin, row.nMax, row.nValueMin, row.nValueMax};
      if (r.x0 <= r.x1)
        ApplySpanRow(*this, r, uApply, uKeep);
    }
    InvalidatePassRect(TriangleBox(pTriangle, kPassTile));
  }
}

void RasterizePassTriangles(Terrain& terrain, const Point* pVertices, int32_t nTriangles, uint8_t uValue,
                            uint32_t uLayer)
{
  uint32_t uApply, uKeep;
  if (nTriangles > 0 && LayerFlags(uLayer, uValue, uApply, uKeep))
    terrain.ApplySurfaceTriangles(pVertices, nTriangles, uApply, uKeep);
}

} // namespace Pelgin
