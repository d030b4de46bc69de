// A road's strip drawn into a span raster chunk by chunk along its spline.
#include <algorithm>

#include "Corvel/core/crSpline.h"
#include "Pelgin/place/plSpanRaster.h"

namespace Pelgin::TerrainFlattening {

namespace {

using Corvel::Point;

constexpr int32_t kParamEnd = 4096;
constexpr int32_t kChunk = 512;

// The rows the strip's chunk may reach, emptied as they join it.
struct ChunkRows
{
  SpanRaster& raster;
  int32_t lo, hi;

  // Widens lo..hi to the rows between the two points, rounded outwards and held inside the raster.
  // With cells of 1000, y 2300 and 3100 give rows 2 to 4. Only rows that newly join are emptied,
  // so marks already drawn survive.
  void Cover(const Point& a, const Point& b)
  {
    const int32_t nCell = raster.GetCell();
    int32_t nLo = std::max(0, std::min(FloorDiv(a.y, nCell), FloorDiv(b.y, nCell)));
    int32_t nHi = std::min(raster.GetRowCount() - 1,
                           std::max(FloorDiv(int64_t(a.y) + nCell - 1, nCell), FloorDiv(int64_t(b.y) + nCell - 1, nCell)));
    if (nLo < lo) {
      raster.ClearRows(nLo, lo);
      lo = nLo;
    }
    if (nHi > hi) {
      raster.ClearRows(hi + 1, nHi + 1);
      hi = nHi;
    }
  }

  // Plain division rounds towards zero and would put -1 in row 0; this gives -1, while -2000 /
  // 1000 stays -2.
  static int32_t FloorDiv(int64_t v, int32_t n)
  {
    int64_t q = v / n;
    return int32_t(v % n != 0 && v < 0 ? q - 1 : q);
  }
};

} // namespace

void RasterizeSplineStrip(SpanRaster& raster, const Corvel::Spline& spline, int32_t nWidth,
                          const std::function<bool(int32_t nFrom, int32_t nTo)>& visit)
{
  const int32_t nLength = Corvel::BS3_GetSplineLength(spline);
  if (nLength > 0) {
    Corvel::SplineCoefs coefs;
    Corvel::BS3_CalcCoefficients(spline, coefs);
    // About 50 world units per step: a length of 2048 gives 100 of the 4096 parameters. Very long
    // roads are held at 1, since a step of 0 would never end the loop.
    const int32_t nStep = std::clamp(204800 / nLength, 1, kParamEnd);
    const int32_t nHalf = nWidth / 2;
    Corvel::Box box = Corvel::BS3_BBox(spline);
    const int32_t nCell = raster.GetCell();
    ChunkRows rows{raster, ChunkRows::FloorDiv(int64_t(box.min.y) - nHalf, nCell),
                   ChunkRows::FloorDiv(int64_t(box.max.y) + nHalf + nCell - 1, nCell)};
    rows.lo = std::max(rows.lo, 0);
    rows.hi = std::min(rows.hi, raster.GetRowCount() - 1);
    raster.ClearRows(rows.lo, rows.hi + 1);
    Point prev = Corvel::BS3_Eval2D(coefs, 0);
    int32_t nBoundary = kChunk;
    for (int32_t t = 0;; t += nStep) {
      t = std::min(t, kParamEnd);
      // The start has no previous point, so the first pass looks one step ahead for a direction.
      // prev stays at the start, or the next pass would compare a point with itself.
      Point cur = Corvel::BS3_Eval2D(coefs, t == 0 ? nStep : t);
      Point d(cur.x - prev.x, cur.y - prev.y, Corvel::InvalidZ);
      if (t != 0)
        prev = cur;
      d.SetLen(nHalf);
      const Point left(cur.x - d.y, cur.y + d.x), right(cur.x + d.y, cur.y - d.x);
      rows.Cover(left, right);
      raster.AddTileCorners(left);
      raster.AddTileCorners(right);
      if (t != 0 && t <= nBoundary && t != kParamEnd)
        continue;
      raster.AddEdgeCorners(left, right);
      if (t == 0)
        continue;
      raster.SetRange(rows.lo, rows.hi);
      if (!visit(nBoundary - kChunk, nBoundary))
        break;
      raster.ClearRows(rows.lo, rows.hi + 1);
      nBoundary += kChunk;
      // The edge that closed this chunk is drawn again after the clearing to open the next one,
      // leaving no gap between them.
      raster.AddEdgeCorners(left, right);
      if (t == kParamEnd)
        break;
    }
  }
  // Reached on every path, including a zero length and a visitor that stops early, so the narrowed
  // range does not outlive the call.
  raster.ResetRange();
}

} // namespace Pelgin::TerrainFlattening
