// Circle stamps, slope, level and flood fill on Float32 grids.
#include "Pelgin/grid/gridFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/grid/gridPack.h"
#include "Pelgin/grid/gridReduce.h"

namespace Pelgin {

namespace {

using F32 = GridLanes::Pack<Corvel::Float32>;

float Limit(float v, float fLo, float fHi)
{
  // The low limit is tested first, so it wins for a v below it even when fLo exceeds fHi; a NaN
  // fails both tests and passes through.
  if (fLo > v)
    return fLo;
  return v > fHi ? fHi : v;
}

// The disc's reach and stretch in world units, 64-bit throughout.
struct CircleShape
{
  int64_t cx, cy, rIn, rOut, step, sx = 0, sy = 0;
  int64_t L, R, U, D; // reach left, right, up and down

  CircleShape(const Corvel::Point& centre, int32_t nInner, int32_t nOuter, int32_t nStep,
              const Corvel::Point* pStretch)
      : cx(centre.x), cy(centre.y), rIn(nInner), rOut(std::max(nOuter, nInner)), step(nStep)
  {
    // The reach shrinks as stretched distances grow: with rOut 60 and a stretch of 200 in x, R is
    // 30, because Stretch turns a distance of 30 into 60. The sign picks the side; 0 changes
    // neither and is never a divisor.
    L = R = U = D = rOut;
    if (pStretch) {
      sx = pStretch->x;
      sy = pStretch->y;
    }
    if (sx < 0)
      L = rOut * -100 / sx;
    else if (sx > 0)
      R = rOut * 100 / sx;
    if (sy < 0)
      U = rOut * -100 / sy;
    else if (sy > 0)
      D = rOut * 100 / sy;
  }
  // A distance from the centre, stretched on the side the stretch lengthens.
  // Beyond 2^31 - 1 every distance is past any radius, so it stops there and
  // the sum of two squares stays inside 64 bits.
  static int64_t Stretch(int64_t d, int64_t s, bool bHigh)
  {
    __int128 v = d;
    if (bHigh && s > 0)
      v = v * s / 100;
    else if (!bHigh && s < 0)
      v = v * s / -100;
    return v > INT32_MAX ? INT32_MAX : v < -INT32_MAX ? -INT32_MAX : int64_t(v);
  }
};

// A disc beyond the grid still yields border cells here; the distance test in ApplyCircle turns
// them away. The step must not be 0.
int32_t CellOf(int64_t v, int64_t step, int32_t n) { return int32_t(std::clamp<int64_t>(v / step, 0, n - 1)); }

} // namespace

float CircleSet(float, float w, float, float) { return w; }

float CircleAdd(float fOld, float w, float fLo, float fHi) { return Limit(fOld + w, fLo, fHi); }

float CircleMax(float fOld, float w, float fLo, float fHi) { return Limit(std::max(fOld, w), fLo, fHi); }

float CircleClamp(float fOld, float w, float, float)
{
  if (fOld < 0.0f)
    return 0.0f;
  return fOld > w ? w : fOld;
}

// fLo and fHi enter as the limits handed to combine and leave with values gathered from the
// combined cells. Those are collected in fMin and fMax, so the limits stay fixed during the stamp.
// A stamp that hits no cell returns 1 and 0; a refused call leaves both untouched.
bool CXMGrid::ApplyCircle(CXMGrid& grid, GridCircleFn combine, float v, const Corvel::Point& centre, int32_t nInner,
                          int32_t nStep, float& fLo, float& fHi, int32_t nOuter, const Corvel::Point* pStretch)
{
  if (grid.m_packing != Corvel::Float32 || nStep <= 0)
    return false;
  CircleShape c(centre, nInner, nOuter, nStep, pStretch);
  int32_t n = grid.m_uSize;
  int32_t x0 = CellOf(c.cx - c.L, c.step, n), x1 = CellOf(c.cx + c.R, c.step, n);
  int32_t y0 = CellOf(c.cy - c.U, c.step, n), y1 = CellOf(c.cy + c.D, c.step, n);
  int64_t cxc = c.cx / c.step, cyc = c.cy / c.step;
  // f is the fall of the weight per unit of rim: v = 5 between radii 10 and 20 gives 0.5, so a
  // distance of 14 weighs (20 - 14) * 0.5 = 3. Without a rim the division by 0 is avoided.
  float f = c.rOut > c.rIn ? v / float(c.rOut - c.rIn) : 0.0f, fMin = 1.0f, fMax = 0.0f;
  float* pCells = F32::Cells(grid.m_pData);
  int32_t nStart = x0;
  for (int32_t y = y0; y <= y1; ++y) {
    int64_t dy = CircleShape::Stretch(c.cy - y * c.step, c.sy, y >= cyc);
    int32_t x = y < cyc ? x0 : nStart;
    nStart = x1;
    // The cells of a row inside the disc are taken as one run: misses before the first hit are
    // skipped, and the first miss after a hit ends the row.
    for (bool bHit = false; x <= x1; ++x) {
      int64_t dx = CircleShape::Stretch(c.cx - x * c.step, c.sx, x >= cxc);
      int64_t d2 = dx * dx + dy * dy;
      float w;
      if (d2 <= c.rIn * c.rIn)
        w = v;
      else if (d2 < c.rOut * c.rOut)
        w = float(c.rOut - int64_t(Corvel::ISqrt64(uint64_t(d2)))) * f;
      else if (bHit)
        break;
      else
        continue;
      nStart = std::min(nStart, x);
      bHit = true;
      float& cell = pCells[y * n + x];
      cell = combine(cell, w, fLo, fHi);
      if (cell < fMin)
        fMin = cell;
      else if (cell > fMax)
        fMax = cell;
    }
  }
  fLo = fMin;
  fHi = fMax;
  return true;
}

CXMGrid* GridSlope(const CXMGrid& grid)
{
  if (grid.m_packing != Corvel::Float32)
    return nullptr;
  int32_t n = grid.m_uSize;
  CXMGrid* pOut = CreateGrid(Corvel::Float32, n);
  if (!pOut)
    return nullptr;
  const float* pSrc = F32::Cells(grid.m_pData);
  float* pDst = F32::Cells(pOut->m_pData);
  // The loops below write inner cells only, so this fill supplies the border, and the whole result
  // when n is below 3.
  std::fill(pDst, pDst + n * n, 0.0f);
  const __m128 quarter = _mm_set1_ps(0.25f), zero = _mm_setzero_ps();
  for (int32_t y = 1; y < n - 1; ++y)
    for (int32_t x = 1; x < n - 1; x += 4) {
      // The last step of a row may reach past it: compute four, keep what fits.
      alignas(16) float afIn[4][4] = {}, afOut[4];
      for (int32_t k = 0; k < 4 && x + k < n - 1; ++k) {
        int32_t i = y * n + x + k;
        afIn[0][k] = pSrc[i - n];
        afIn[1][k] = pSrc[i + n];
        afIn[2][k] = pSrc[i - 1];
        afIn[3][k] = pSrc[i + 1];
      }
      __m128 dv = _mm_sub_ps(_mm_load_ps(afIn[0]), _mm_load_ps(afIn[1]));
      __m128 dh = _mm_sub_ps(_mm_load_ps(afIn[2]), _mm_load_ps(afIn[3]));
      __m128 g = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dv, dv), _mm_mul_ps(dh, dh)), quarter);
      // g times its reciprocal root is the root of g: differences of 6 and 8 give g = 25 and a
      // slope near 5. For g = 0 the estimate is infinite and the product NaN, so Select puts 0
      // there.
      _mm_store_ps(afOut, GridLanes::Select(_mm_cmpneq_ps(g, zero), _mm_mul_ps(g, _mm_rsqrt_ps(g)), zero));
      for (int32_t k = 0; k < 4 && x + k < n - 1; ++k)
        pDst[y * n + x + k] = afOut[k];
    }
  return pOut;
}

float GridLevel(const CXMGrid& grid, float p, float fLo, float fHi)
{
  GridMinMaxAccumulator acc;
  GridValueRange(grid, acc);
  float fMin = acc.GetMin(), fMax = acc.GetMax(), fRange = fMax - fMin;
  if (fRange == 0.0f)
    return fMin;
  float s = 1.0f / fRange;
  std::vector<int32_t> bins(1024, 0);
  int32_t nCount = 0;
  GridLanes::WithPacking(grid.m_packing, [&](auto tag) {
    for (int32_t i = 0, nCells = grid.CellCount(); i < nCells; ++i) {
      float v = GridLanes::Pack<decltype(tag)::value>::Cell(grid.m_pData, i);
      if (std::isnan(v) || (fHi > fLo && !(fLo <= v && v <= fHi)))
        continue;
      // The minimum maps to bin 0 and the maximum to bin 1023. The comparisons in the index keep
      // rounding from leaving the array and send a NaN or negative position to bin 0 before the
      // cast.
      float fBin = (v * s - fMin * s) * 1023.0f;
      ++bins[fBin >= 1023.0f ? 1023 : fBin > 0.0f ? size_t(fBin) : 0];
      ++nCount;
    }
  });
  float fWanted = float(nCount) * p;
  int32_t nSum = 0;
  // Cells 0, 5, 5 and 10 with p = 0.5 need a count above 2: it reaches 3 at bin 511, which answers
  // 511 / 1024 * 10, about 4.99.
  for (int32_t b = 0; nCount && b < 1024; ++b) {
    nSum += bins[size_t(b)];
    if (float(nSum) > fWanted)
      return fMin + float(b) * (1.0f / 1024.0f) * fRange;
  }
  return fMax;
}

bool GridFloodFill(CXMGrid& grid, int32_t x, int32_t y, float fValue)
{
  int32_t n = grid.m_uSize;
  if (grid.m_packing != Corvel::Float32 || x < 0 || y < 0 || x >= n || y >= n)
    return false;
  auto* pCells = reinterpret_cast<uint32_t*>(grid.m_pData);
  uint32_t uOld = pCells[y * n + x], uNew;
  std::memcpy(&uNew, &fValue, 4);
  // A filled cell is known only by no longer holding uOld; with equal patterns nothing would
  // change and the same seeds could be pushed without end.
  if (uOld == uNew)
    return true;
  struct Seed
  {
    int32_t x, y;
  };
  std::vector<Seed> stack = {{x, y}};
  while (!stack.empty()) {
    Seed seed = stack.back();
    stack.pop_back();
    uint32_t* pRow = pCells + seed.y * n;
    int32_t sx = seed.x;
    // A seed may lie anywhere in its run, so the walk finds the left end first. If its cell was
    // filled after the push, the walk stops at once and the loop below does nothing.
    while (sx >= 0 && pRow[sx] == uOld)
      --sx;
    bool bAbove = false, bBelow = false;
    for (++sx; sx < n && pRow[sx] == uOld; ++sx) {
      pRow[sx] = uNew;
      // Push the first cell of each run of the region in the rows beside.
      auto look = [&](int32_t ny, bool& bFlag) {
        bool bOld = pCells[ny * n + sx] == uOld;
        if (!bFlag && bOld)
          stack.push_back({sx, ny});
        bFlag = bOld;
      };
      if (seed.y > 0)
        look(seed.y - 1, bAbove);
      if (seed.y < n - 1)
        look(seed.y + 1, bBelow);
    }
  }
  return true;
}

} // namespace Pelgin
