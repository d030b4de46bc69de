// Neighbourhood operations: erosion, dilation, the 3 x 3 filter, outlines and
// orientation. Sources of every packing are read by their read rule.
#include <cmath>
#include <cstring>

#include "Corvel/mem/memAlloc.h"
#include "Pelgin/grid/gridPack.h"
#include "Pelgin/grid/gridTemplate.h"

namespace Pelgin {

namespace {

using GridLanes::Pack;
using F32 = Pack<Corvel::Float32>;

// A NaN counts as non-zero.
inline bool NonZero(float v) { return v != 0.0f; }

// A new Float32 grid: border cells = border(source), inner cells =
// inner(the nine values row by row from (x - 1, y - 1)). The window slides
// along each row, so each step reads one new column.
template <int P, class Border, class Inner> CXMGrid* Neighbourhood(const CXMGrid& g, Border&& border, Inner&& inner)
{
  // The result is a separate grid, so windows read unchanged source cells throughout. With a side
  // of 1 or 2 every cell is border and the inner loop does not run.
  CXMGrid* pOut = CreateGrid(Corvel::Float32, g.m_uSize);
  if (!pOut)
    return nullptr;
  int32_t n = g.m_uSize;
  const uint8_t* p = g.m_pData;
  float* pDst = F32::Cells(pOut->m_pData);
  auto at = [&](int32_t x, int32_t y) { return Pack<P>::Cell(p, y * n + x); };
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      if (y == 0 || y == n - 1 || x == 0 || x == n - 1)
        pDst[y * n + x] = border(at(x, y));
  for (int32_t y = 1; y < n - 1; ++y) {
    // The window is preloaded one place to the right, with columns 0 and 1 in the second and third
    // places. At x = 1 the first shift moves them into the first and second, and column 2 is read.
    // The zeros are overwritten before inner sees them.
    float v[9] = {0, at(0, y - 1), at(1, y - 1), 0, at(0, y), at(1, y), 0, at(0, y + 1), at(1, y + 1)};
    for (int32_t x = 1; x < n - 1; ++x) {
      for (int32_t r = 0; r < 9; r += 3) {
        v[r] = v[r + 1];
        v[r + 1] = v[r + 2];
        v[r + 2] = at(x + 1, y - 1 + r / 3);
      }
      pDst[y * n + x] = inner(v);
    }
  }
  return pOut;
}

// Angles in degrees from the centre to every offset within r, row by row.
float* AngleTable(int32_t r)
{
  // The width is 64-bit so that squaring it cannot overflow. The limit keeps the table's byte size
  // within int32_t: the largest radius accepted is 11584, with a width of 23169.
  int64_t nWidth = 2 * int64_t(r) + 1;
  if (nWidth * nWidth > INT32_MAX / 4)
    return nullptr;
  auto* pTable = static_cast<float*>(Corvel::MemAlloc(uint32_t(nWidth * nWidth * 4)));
  for (int64_t i = 0; pTable && i < nWidth * nWidth; ++i) {
    // Turns the table index back into an offset. For r = 1, i = 5 gives dx = 1, dy = 0 and an
    // angle of 0; i = 7 gives dx = 0, dy = 1 and 90.
    int64_t dx = i % nWidth - r, dy = i / nWidth - r;
    pTable[i] = dx == 0 && dy == 0 ? 0.0f : float(std::atan2(double(dy), double(dx)) * 57.29578f);
  }
  return pTable;
}

// Brings an angle difference into (-180, 180].
float Wrap180(float d)
{
  while (d > 180.0f)
    d -= 360.0f;
  while (d <= -180.0f)
    d += 360.0f;
  return d;
}

// The % operator keeps the sign of a, so n is added and the remainder taken again: for n = 5, -1
// becomes 4.
inline int32_t Mod(int64_t a, int32_t n) { return int32_t(((a % n) + n) % n); }

// Running mean of the axial directions to the positive cells around (x, y).
template <int P> float MeanDirection(const CXMGrid& g, int32_t x, int32_t y, int32_t r, const float* pTable)
{
  int32_t n = g.m_uSize;
  float fMean = 0.0f;
  int32_t nCount = 0;
  for (int32_t dy = -r; dy <= r; ++dy) {
    int32_t ny = Mod(int64_t(y) + dy, n);
    for (int32_t dx = -r; dx <= r; ++dx) {
      // Only the zero offset is skipped. Because coordinates wrap, a radius large enough for the
      // window to exceed the grid can meet the same cell several times, each time under another
      // angle.
      if ((dx == 0 && dy == 0) || !(Pack<P>::Cell(g.m_pData, ny * n + Mod(int64_t(x) + dx, n)) > 0.0f))
        continue;
      float a = pTable[int64_t(dy + r) * (2 * int64_t(r) + 1) + (dx + r)];
      // A direction and its opposite are the same axis, so the one nearer to the mean is taken.
      // With a mean of 0 and a = 135, d1 is 135 and d2 is -45; as the first neighbour it moves the
      // mean to -45, which the loops at the end fold to 135. The mean is updated neighbour by
      // neighbour, so the scan order affects the result.
      float d1 = Wrap180(a - fMean), d2 = Wrap180((a + 180.0f) - fMean);
      ++nCount;
      fMean = fMean + (std::fabs(d1) <= std::fabs(d2) ? d1 : d2) / float(nCount);
    }
  }
  while (fMean < 0.0f)
    fMean += 180.0f;
  while (fMean >= 180.0f)
    fMean -= 180.0f;
  return fMean;
}

} // namespace

template <int P> CXMGrid* GridMorphOps<P>::Erode(const CXMGrid& g)
{
  return Neighbourhood<P>(
      g, [](float v) { return NonZero(v) ? 1.0f : 0.0f; },
      [](const float* v) {
        // One zero in the window settles the result, so the scan stops there.
        for (int k = 0; k < 9; ++k)
          if (!NonZero(v[k]))
            return 0.0f;
        return 1.0f;
      });
}

template <int P> CXMGrid* GridMorphOps<P>::Dilate(const CXMGrid& g)
{
  return Neighbourhood<P>(
      g, [](float v) { return NonZero(v) ? 1.0f : 0.0f; },
      [](const float* v) {
        for (int k = 0; k < 9; ++k)
          if (NonZero(v[k]))
            return 1.0f;
        return 0.0f;
      });
}

// The weights are used as given, with no division by their sum: nine weights of 1 over cells of 2
// give 18.
template <int P> CXMGrid* GridMorphOps<P>::Filter3x3(const CXMGrid& g, const float* k)
{
  return Neighbourhood<P>(
      g, [](float v) { return v; },
      [k](const float* v) {
        // This summation order is part of the result.
        return k[5] * v[5] + k[1] * v[1] + k[6] * v[6] + k[2] * v[2] + k[8] * v[8] + k[7] * v[7] + k[3] * v[3] +
               k[0] * v[0] + k[4] * v[4];
      });
}

template <int P> CXMGrid* GridMorphOps<P>::Outline(const CXMGrid& g, float t)
{
  CXMGrid* pOut = CreateGrid(Corvel::UInt1, g.m_uSize);
  if (!pOut)
    return nullptr;
  // CreateGrid leaves the cells undefined and the loop below only sets bits, so the clear border
  // and all unset cells depend on this.
  std::memset(pOut->m_pData, 0, size_t(pOut->m_uBytes));
  int32_t n = g.m_uSize;
  auto at = [&](int32_t x, int32_t y) { return Pack<P>::Cell(g.m_pData, y * n + x); };
  for (int32_t y = 1; y < n - 1; ++y)
    for (int32_t x = 1; x < n - 1; ++x) {
      // Diagonal neighbours do not count. Both tests are false for a NaN, so such a cell is
      // neither marked nor makes a neighbour an edge.
      bool bEdge = at(x, y - 1) > t || at(x - 1, y) > t || at(x + 1, y) > t || at(x, y + 1) > t;
      int32_t i = y * n + x;
      if (at(x, y) <= t && bEdge)
        pOut->m_pData[i >> 3] = uint8_t(pOut->m_pData[i >> 3] | 1u << (i & 7));
    }
  return pOut;
}

template <int P> CXMGrid* GridMorphOps<P>::Orientation(const CXMGrid& g, int32_t r)
{
  // A negative radius needs no table and gives a grid of zeros. For r >= 0 a missing table means
  // failure, so no grid is made and null is returned.
  float* pTable = r >= 0 ? AngleTable(r) : nullptr;
  CXMGrid* pOut = r < 0 || pTable ? CreateGrid(Corvel::Float32, g.m_uSize) : nullptr;
  if (pOut) {
    int32_t n = g.m_uSize;
    float* pDst = F32::Cells(pOut->m_pData);
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        bool bPositive = Pack<P>::Cell(g.m_pData, y * n + x) > 0.0f;
        pDst[y * n + x] = bPositive && r >= 0 ? MeanDirection<P>(g, x, y, r, pTable) : 0.0f;
      }
  }
  // Runs also when the grid could not be made, so the table is released on that path too.
  if (pTable)
    Corvel::MemFree(pTable);
  return pOut;
}

PELGIN_GRID_INSTANTIATE(GridMorphOps);

} // namespace Pelgin
