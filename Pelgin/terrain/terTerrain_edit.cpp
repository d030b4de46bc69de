// Editing the terrain's 300-unit grids: types painted into triangles and
// discs, type remaps, heights from triangle planes, the circle brush,
// scaling, the reversible prediction filter and the seabed at the map edges.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terPlaneHeight.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTriangleSpans.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kTile = Terrain::kHeightTile;

// Takes 64-bit input so that products and differences are limited before they are narrowed: 70000
// becomes 65535 instead of wrapping to 4464, and -5 becomes 0.
uint16_t ClampHeight(int64_t h) { return uint16_t(std::clamp<int64_t>(h, 0, 65535)); }

// Callers widen to 64 bits, add or subtract, then come back through here, so a corner at INT32_MAX
// moved by 150 stays at INT32_MAX instead of overflowing.
int32_t Saturate(int64_t n) { return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); }

// The square of half size r around c, held inside the 32-bit range.
Box AroundPoint(const Point& c, int64_t r)
{
  return Box(Point(Saturate(c.x - r), Saturate(c.y - r), InvalidZ), Point(Saturate(c.x + r), Saturate(c.y + r), InvalidZ));
}

Box TriangleBounds(const Point* pTriangle, int32_t nGrowth)
{
  // Held in 64 bits so that the growth below cannot overflow before Saturate sees the result.
  int64_t x0 = std::min({pTriangle[0].x, pTriangle[1].x, pTriangle[2].x});
  int64_t y0 = std::min({pTriangle[0].y, pTriangle[1].y, pTriangle[2].y});
  int64_t x1 = std::max({pTriangle[0].x, pTriangle[1].x, pTriangle[2].x});
  int64_t y1 = std::max({pTriangle[0].y, pTriangle[1].y, pTriangle[2].y});
  return Box(Point(Saturate(x0 - nGrowth), Saturate(y0 - nGrowth), InvalidZ),
             Point(Saturate(x1 + nGrowth), Saturate(y1 + nGrowth), InvalidZ));
}

// The first or last node a disc of radius r around c reaches, one node of
// margin, held within 0 .. nLast.
int32_t FirstNode(int32_t c, int64_t r, int32_t nCell, int32_t nLast)
{
  // With c = 1000, r = 500 and cells of 300 this gives (1000 - 500 - 300) / 300 = 0, though the
  // first node in reach is 2. The range may be too wide because the callers test each node's
  // distance.
  return int32_t(std::clamp<int64_t>((int64_t(c) - r - nCell) / nCell, 0, std::max(nLast, 0)));
}

int32_t LastNode(int32_t c, int64_t r, int32_t nCell, int32_t nLast)
{
  // For the same disc this gives (1000 + 500 + 300) / 300 = 6, one past node 5 at 1500, the last
  // one in reach.
  return int32_t(std::clamp<int64_t>((int64_t(c) + r + nCell) / nCell, 0, nLast));
}

// Distances are compared as squares against Squared(), so a cell is accepted or rejected without
// taking a root.
uint64_t DistanceSquared(int64_t x, int64_t y, const Point& c)
{
  int64_t dx = x - c.x, dy = y - c.y;
  return uint64_t(dx * dx) + uint64_t(dy * dy);
}

// Widened before multiplying: a radius of 50000 squares to 2500000000, which does not fit in 32
// bits.
uint64_t Squared(int32_t r) { return uint64_t(int64_t(r) * r); }

// No neighbouring visible sample of (x, y) rises or falls more than the
// slope in percent over one tile.
bool IsGentleEnough(const Terrain& t, int32_t x, int32_t y, int32_t nMaxSlope)
{
  int32_t w = t.m_nHeightMapWidth, h = t.m_nHeightMapHeight;
  int32_t h0 = t.m_pVisHeightMap[y * w + x];
  // The window is clipped at the map border, so a corner sample is compared with three neighbours
  // only. The sample itself is visited too and adds a difference of 0.
  for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, h - 1); ++j) {
    for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, w - 1); ++i) {
      int32_t nDiff = std::abs(int32_t(t.m_pVisHeightMap[j * w + i]) - h0);
      // The division truncates: with a limit of 33, a difference of 101 over 300 units still
      // passes (10100 / 300 = 33) and 102 fails. Diagonal neighbours are measured over one tile as
      // well, not over their longer distance.
      if (nDiff * 100 / kTile > nMaxSlope)
        return false;
    }
  }
  return true;
}

// Paints or restores cells x0 to x1 of row y, both ends included; the caller has clipped them.
// Only the visible map is written, so m_pTypeMap keeps the types that a later restore copies back.
// Restoring skips the slope test.
void PaintTypeSpan(Terrain& t, int32_t y, int32_t x0, int32_t x1, uint8_t uType, bool bRestore)
{
  uint8_t* pVisible = t.m_pVisTypeMap + y * t.m_nTypeMapWidth;
  const uint8_t* pTypes = t.m_pTypeMap + y * t.m_nTypeMapWidth;
  int32_t nMaxSlope = Var::const_::ApplyTypeMaxSlope;
  for (int32_t x = x0; x <= x1; ++x) {
    if (bRestore)
      pVisible[x] = pTypes[x];
    else if (IsGentleEnough(t, x, y, nMaxSlope))
      pVisible[x] = uType;
  }
}

// Replaces each sample by its difference to the next one, along rows and then along columns. The
// arithmetic wraps at 16 bits, so nothing is lost: the row 5 7 4 becomes 65534 3 4, and the
// inverse adds from the right, 3 + 4 = 7 and 65534 + 7 = 5. The last sample has no successor and
// stays as the start value.
void Filter(uint16_t* g, int32_t w, int32_t h, bool bInverse)
{
  // Direction matters because the work is in place: going forward, r[x + 1] must still be the
  // original value, and in the inverse it must already be restored.
  auto rows = [&] {
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* r = g + y * w;
      if (bInverse)
        for (int32_t x = w - 2; x >= 0; --x)
          r[x] = uint16_t(r[x] + r[x + 1]);
      else
        for (int32_t x = 0; x <= w - 2; ++x)
          r[x] = uint16_t(r[x] - r[x + 1]);
    }
  };
  auto columns = [&] {
    for (int32_t x = 0; x < w; ++x) {
      if (bInverse)
        for (int32_t y = h - 2; y >= 0; --y)
          g[y * w + x] = uint16_t(g[y * w + x] + g[(y + 1) * w + x]);
      else
        for (int32_t y = 0; y <= h - 2; ++y)
          g[y * w + x] = uint16_t(g[y * w + x] - g[(y + 1) * w + x]);
    }
  };
  // The inverse undoes the two passes in the opposite order to the forward run.
  if (bInverse) {
    columns();
    rows();
  } else {
    rows();
    columns();
  }
}

} // namespace

void RasterizeTriangle(bool bRestore, const Point* pTriangle, uint8_t uType, Terrain& t)
{
  // The corners move by half a tile, the same offset SetTypeCircle uses, before they are matched
  // to type cells.
  Point moved[3];
  for (int i = 0; i < 3; ++i)
    moved[i] = Point(Saturate(int64_t(pTriangle[i].x) + 150), Saturate(int64_t(pTriangle[i].y) + 150), pTriangle[i].z);
  TriangleSpans& spans = GetTriangleSpans();
  int32_t nFirst, nLast;
  spans.DrawTriangle(moved, kTile, nFirst, nLast);
  // The update box is in type cells, not map units, and its max is exclusive: a max.y of 10 makes
  // row 9 the last one painted.
  const Box& limit = t.m_TypeUpdateBox;
  int32_t nRow0 = std::max(nFirst, limit.min.y);
  int32_t nRow1 = std::min({nLast, limit.max.y - 1, t.m_nTypeMapHeight - 1});
  for (int32_t y = nRow0; y <= nRow1; ++y) {
    if (!spans.HasSpan(y))
      continue;
    int32_t x0 = std::max({spans.GetRow(y).nMin, limit.min.x, 0});
    int32_t x1 = std::min({spans.GetRow(y).nMax, limit.max.x - 1, t.m_nTypeMapWidth - 1});
    if (x0 <= x1)
      PaintTypeSpan(t, y, x0, x1, uType, bRestore);
  }
  // The area reported is that of the moved corners plus one and a half tiles, whether or not the
  // update box clipped the painting.
  t.InvalidateTypeRect(TriangleBounds(moved, 450));
}

// Each triangle takes three consecutive points and one entry of pTypes, which is read even when
// restoring. Where triangles overlap, the later one wins.
void RasterizeTriangles(Terrain& t, const Point* pTriangles, int32_t nCount, const uint8_t* pTypes, bool bRestore)
{
  for (int32_t i = 0; i < nCount; ++i)
    RasterizeTriangle(bRestore, pTriangles + 3 * i, pTypes[i], t);
}

// Bit 1 of uMask writes the ground heights, bit 2 the visible ones. Height samples sit on the
// nodes themselves, so the corners are not shifted by half a tile as they are for types.
void Terrain::ApplyPlaneToHeights(const Point* pTriangle, uint32_t uMask)
{
  TriangleSpans& spans = GetTriangleSpans();
  int32_t nFirst, nLast;
  spans.DrawTriangle(pTriangle, kTile, nFirst, nLast);
  Corvel::PlaneF plane = PlaneOfTriangle(pTriangle);
  for (int32_t y = nFirst; y <= std::min(nLast, m_nHeightMapHeight - 1); ++y) {
    if (!spans.HasSpan(y))
      continue;
    int32_t x0 = std::max(spans.GetRow(y).nMin, 0), x1 = std::min(spans.GetRow(y).nMax, m_nHeightMapWidth - 1);
    for (int32_t x = x0; x <= x1; ++x) {
      uint16_t h = PlaneHeightAt(plane, kTile * x, kTile * y);
      if (uMask & 1)
        m_pHeightMap[y * m_nHeightMapWidth + x] = h;
      if (uMask & 2)
        m_pVisHeightMap[y * m_nHeightMapWidth + x] = h;
    }
  }
  InvalidateHeightRect(TriangleBounds(pTriangle, kTile));
}

// Mask 2 changes the visible heights only; m_pHeightMap keeps its values.
void Terrain::ApplyPlanes(const Point* pTriangles, int32_t nCount)
{
  for (int32_t i = 0; i < nCount; ++i)
    ApplyPlaneToHeights(pTriangles + 3 * i, 2);
}

// Sets the nodes within r1 to nValue, blends those between r1 and r2 towards what the grid already
// holds, and leaves the rest alone. r1 must not exceed r2.
void Terrain::SetGridCircle(uint16_t* pGrid, int32_t nStride, int32_t nCell, const Point& c, int32_t r1, int32_t r2,
                            int32_t nValue)
{
  int32_t nLastI = m_nMapWidth / nCell - 1, nLastJ = m_nMapHeight / nCell - 1;
  uint64_t uInner = Squared(r1), uOuter = Squared(r2);
  // The value is cut to 16 bits here as in the flat core, so both parts aim at the same height. If
  // r1 equals r2 the scale is infinite but unused, since the first test below then catches each
  // node in reach.
  double v = double(uint16_t(nValue)), fScale = 1.0 / (double(r2) - double(r1));
  int32_t i0 = FirstNode(c.x, r2, nCell, nLastI), i1 = LastNode(c.x, r2, nCell, nLastI);
  int32_t j0 = FirstNode(c.y, r2, nCell, nLastJ), j1 = LastNode(c.y, r2, nCell, nLastJ);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      uint64_t d2 = DistanceSquared(int64_t(nCell) * i, int64_t(nCell) * j, c);
      uint16_t& g = pGrid[j * nStride + i];
      if (d2 <= uInner)
        g = uint16_t(nValue);
      else if (d2 <= uOuter)
        g = ClampHeight(int64_t((double(Corvel::ISqrt64(d2)) - r1) * fScale * (double(g) - v) + v));
    }
  }
  InvalidateHeightRect(AroundPoint(c, r2));
}

// Each map blends with its own old heights, so the two agree in the core but may still differ in
// the ring.
void Terrain::SetHeightCircle(const Point& c, int32_t r1, int32_t r2, int32_t nValue)
{
  SetGridCircle(m_pHeightMap, m_nHeightMapWidth, kHeightTile, c, r1, r2, nValue);
  SetGridCircle(m_pVisHeightMap, m_nHeightMapWidth, kHeightTile, c, r1, r2, nValue);
}

void Terrain::SetWaterCircle(const Point& c, int32_t r1, int32_t r2, int32_t nValue)
{
  SetGridCircle(m_pWaterMap, m_nWaterMapWidth, kWaterTile, c, r1, r2, nValue);
}

void Terrain::SetTypeCircle(const Point& c, int32_t nRadius, uint8_t uType)
{
  // Half a tile is added before comparing with the nodes, so cell i stands for the map position
  // 300 * i - 150: a centre at 450 falls exactly on cell 2.
  Point s(Saturate(int64_t(c.x) + 150), Saturate(int64_t(c.y) + 150));
  int32_t nLastI = m_nMapWidth / kTile - 1, nLastJ = m_nMapHeight / kTile - 1;
  int32_t i0 = FirstNode(s.x, nRadius, kTile, nLastI), i1 = LastNode(s.x, nRadius, kTile, nLastI);
  int32_t j0 = FirstNode(s.y, nRadius, kTile, nLastJ), j1 = LastNode(s.y, nRadius, kTile, nLastJ);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      // Both maps are written and no slope is tested, so a later restore brings back this type,
      // not the earlier one.
      if (DistanceSquared(int64_t(kTile) * i, int64_t(kTile) * j, s) <= Squared(nRadius))
        m_pTypeMap[j * m_nTypeMapWidth + i] = m_pVisTypeMap[j * m_nTypeMapWidth + i] = uType;
    }
  }
  InvalidateTypeRect(Box(Point(i0 * kTile, j0 * kTile, InvalidZ), Point((i1 + 1) * kTile, (j1 + 1) * kTile, InvalidZ)));
}

void Terrain::SetTypeCircleBySlope(const Point& c, int32_t nRadius, uint8_t uGentle, uint8_t uSteep)
{
  int32_t nLastI = m_nMapWidth / kTile - 1, nLastJ = m_nMapHeight / kTile - 1;
  int32_t i0 = FirstNode(c.x, nRadius, kTile, nLastI), i1 = LastNode(c.x, nRadius, kTile, nLastI);
  int32_t j0 = FirstNode(c.y, nRadius, kTile, nLastJ), j1 = LastNode(c.y, nRadius, kTile, nLastJ);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      if (DistanceSquared(int64_t(kTile) * i, int64_t(kTile) * j, c) > Squared(nRadius))
        continue;
      // A larger z means flatter ground; a value exactly at the threshold counts as steep. The
      // normal is taken at the node, without the half-tile shift of SetTypeCircle.
      bool bGentle = GetSurfaceNormal(Point(i * kTile, j * kTile)).z > 0.3535f;
      m_pTypeMap[j * m_nTypeMapWidth + i] = m_pVisTypeMap[j * m_nTypeMapWidth + i] = bGentle ? uGentle : uSteep;
    }
  }
  InvalidateTypeRect(Box(Point(i0 * kTile, j0 * kTile, InvalidZ), Point((i1 + 1) * kTile, (j1 + 1) * kTile, InvalidZ)));
}

void Terrain::RemapType(const std::map<uint8_t, uint8_t>& table)
{
  // Starts as the identity, so types missing from the table keep their value. Each cell is looked
  // up once: with 1 to 2 and 2 to 3 in the table, a 1 ends as 2, and swapping two types works.
  uint8_t auMap[256];
  for (int32_t i = 0; i < 256; ++i)
    auMap[i] = uint8_t(i);
  for (const auto& [uFrom, uTo] : table)
    auMap[uFrom] = uTo;
  int32_t nCells = (m_nMapWidth / kTile) * (m_nMapHeight / kTile);
  for (int32_t i = 0; i < nCells; ++i) {
    m_pTypeMap[i] = auMap[m_pTypeMap[i]];
    m_pVisTypeMap[i] = auMap[m_pVisTypeMap[i]];
  }
  // The base layer follows the same table so that it goes on naming the same type. A value outside
  // 0 .. 255 would index past the table and is left as it is.
  if (m_nBaseLayer >= 0 && m_nBaseLayer < 256)
    m_nBaseLayer = auMap[m_nBaseLayer];
  InvalidateTypeRect(GetMapBox());
}

bool Terrain::ScaleHeight(int32_t nMul, int32_t nDiv)
{
  if (nDiv == 0)
    return false;
  // Multiplying first, in 64 bits, keeps the fraction: 1000 * 3 / 2 is 1500, while 3 / 2 taken
  // first would leave 1000. Results are truncated and clamped, so scaling back need not restore
  // the old heights.
  auto scale = [nMul, nDiv](uint16_t* pGrid, int32_t nCount) {
    for (int32_t i = 0; i < nCount; ++i)
      pGrid[i] = ClampHeight(int64_t(pGrid[i]) * nMul / nDiv);
  };
  scale(m_pHeightMap, m_nHeightMapWidth * m_nHeightMapHeight);
  scale(m_pVisHeightMap, m_nHeightMapWidth * m_nHeightMapHeight);
  scale(m_pWaterMap, m_nWaterMapWidth * m_nWaterMapHeight);
  InvalidateHeightRect(GetMapBox());
  return true;
}

// After the forward run the grids hold differences, not heights, so nothing may read them as
// heights until the inverse has run once. No rectangle is invalidated here.
void Terrain::PredictionFilterProcess(bool bInverse)
{
  Filter(m_pHeightMap, m_nHeightMapWidth, m_nHeightMapHeight, bInverse);
  Filter(m_pVisHeightMap, m_nHeightMapWidth, m_nHeightMapHeight, bInverse);
  Filter(m_pWaterMap, m_nWaterMapWidth, m_nWaterMapHeight, bInverse);
}

void Terrain::RaiseUnderwaterEdges(uint16_t uDepth, int32_t nRings)
{
  int32_t w = m_nHeightMapWidth, h = m_nHeightMapHeight;
  // Lifts ground lying deeper than uDepth and never lowers any: with water at 2000 and a depth of
  // 300, ground at 1200 rises to 1700 and ground at 1800 stays. Only the ground map is tested; the
  // visible map takes the same value.
  auto raise = [this, uDepth, w](int32_t i, int32_t j) {
    int32_t nLevel = int32_t(GetWaterHeight(Point(i * kTile, j * kTile))) - uDepth;
    if (nLevel > int32_t(m_pHeightMap[j * w + i]))
      m_pHeightMap[j * w + i] = m_pVisHeightMap[j * w + i] = uint16_t(nLevel);
  };
  // Half the shorter side is the limit, so rings from opposite edges do not pass each other.
  for (int32_t k = 0; k < std::min(nRings, std::min(w, h) / 2); ++k) {
    for (int32_t i = 0; i < w; ++i) {
      raise(i, k);
      raise(i, h - 1 - k);
    }
    for (int32_t j = 0; j < h; ++j) {
      raise(k, j);
      raise(w - 1 - k, j);
    }
  }
  InvalidateHeightRect(GetMapBox());
  InvalidatePassRect(GetMapBox());
}

bool Terrain::DeepenUnderwaterEdges(int32_t nRings, int32_t nEdgeDepth, int32_t nInnerDepth)
{
  // The depth step below divides by nRings - 1, so a single ring is refused before anything
  // changes.
  if (nRings < 2)
    return false;
  int32_t w = m_nHeightMapWidth, h = m_nHeightMapHeight;
  // Lowers only samples that are under water and shallower than t: with water at 2000, ground at
  // 1800 and t = 500 the ground drops to 1500. Dry and deeper samples stay.
  auto deepen = [this, w](int32_t i, int32_t j, int64_t t) {
    Point p(i * kTile, j * kTile);
    int64_t nWater = GetWaterHeight(p), nGround = GetHeight(p);
    if (nWater > nGround && nWater - nGround < t)
      m_pHeightMap[j * w + i] = m_pVisHeightMap[j * w + i] = ClampHeight(nWater - t);
  };
  for (int32_t k = 0; k < std::min(nRings, std::min(w, h) / 2); ++k) {
    // Runs linearly from the edge depth at ring 0 to the inner depth at ring nRings - 1: five
    // rings from 1000 to 200 give 600 at k = 2. On a map too small for all the rings the loop ends
    // before the inner depth is reached.
    int64_t t = nEdgeDepth + int64_t(k) * (int64_t(nInnerDepth) - nEdgeDepth) / (nRings - 1);
    for (int32_t i = k; i <= w - 1 - k; ++i) {
      deepen(i, k, t);
      deepen(i, h - 1 - k, t);
    }
    // The rows above already cover the corners, so the columns start one further in and each
    // sample of a ring is handled once.
    for (int32_t j = k + 1; j <= h - 2 - k; ++j) {
      deepen(k, j, t);
      deepen(w - 1 - k, j, t);
    }
  }
  InvalidateHeightRect(GetMapBox());
  InvalidatePassRect(GetMapBox());
  return true;
}

} // namespace Pelgin
