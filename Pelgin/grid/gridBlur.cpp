// The separable box blur: a row pass of running sums into a working plane,
// then a column pass of running sums of that plane. Both passes keep the
// same order of additions whatever the radius, so the cost per cell is
// constant. The column pass walks row by row with one running sum per
// column, which keeps each column's order and reads memory in sequence.
#include "Pelgin/grid/gridBlur.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Corvel/mem/memAlloc.h"
#include "Pelgin/grid/gridPack.h"

namespace Pelgin {

namespace {

using GridLanes::Pack;

// A block of the process-wide allocator for one call.
template <class T> struct Plane
{
  T* p;
  explicit Plane(int32_t n) : p(static_cast<T*>(Corvel::MemAlloc(uint32_t(sizeof(T) * size_t(n) * size_t(n))))) {}
  ~Plane()
  {
    if (p)
      Corvel::MemFree(p);
  }
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
};

// The wrapped cells that leave and enter the window as it moves from i to i + 1.
struct Window
{
  int32_t r;
  std::vector<int32_t> leave, enter;

  Window(int32_t n, int32_t nRadius) : r(nRadius < 1 ? 1 : std::min(nRadius, n - 1))
  {
    for (int32_t i = 0; i < n; ++i) {
      leave.push_back(((i - r) % n + n) % n);
      enter.push_back((i + r + 1) % n);
    }
  }
};

// t(x, y) = sum of value(y, x') over the window of row y around x.
template <class Value> void RowPass(int32_t n, const Window& w, float* t, Value&& value)
{
  for (int32_t y = 0; y < n; ++y) {
    float s = value(y, 0);
    for (int32_t k = 1; k <= w.r; ++k)
      s = (value(y, k) + s) + value(y, n - k);
    float* pRow = t + y * n;
    for (int32_t x = 0; x < n; ++x) {
      pRow[x] = s;
      s = (s - value(y, w.leave[size_t(x)])) + value(y, w.enter[size_t(x)]);
    }
  }
}

// Per column the sums of t over the window around row 0.
std::vector<float> ColumnStart(int32_t n, const Window& w, const float* t)
{
  std::vector<float> sums(t, t + n);
  for (int32_t k = 1; k <= w.r; ++k)
    for (int32_t x = 0; x < n; ++x)
      sums[size_t(x)] = (t[k * n + x] + sums[size_t(x)]) + t[(n - k) * n + x];
  return sums;
}

// Moves every column's sum from row y to row y + 1.
void ColumnStep(int32_t n, const Window& w, const float* t, int32_t y, float* pSums)
{
  const float* pLeave = t + w.leave[size_t(y)] * n;
  const float* pEnter = t + w.enter[size_t(y)] * n;
  for (int32_t x = 0; x < n; ++x)
    pSums[x] = (pSums[x] - pLeave[x]) + pEnter[x];
}

bool Blur(const float* pSrc, float* pDst, int32_t n, int32_t nRadius)
{
  Window w(n, nRadius);
  Plane<float> t(n);
  if (!t.p)
    return false;
  RowPass(n, w, t.p, [&](int32_t y, int32_t x) { return pSrc[y * n + x]; });
  float q = 1.0f / float((2 * w.r + 1) * (2 * w.r + 1));
  std::vector<float> sums = ColumnStart(n, w, t.p);
  for (int32_t y = 0; y < n; ++y) {
    float* pRow = pDst + y * n;
    for (int32_t x = 0; x < n; ++x)
      pRow[x] = sums[size_t(x)] * q;
    ColumnStep(n, w, t.p, y, sums.data());
  }
  return true;
}

// Inside cells get the mean of the inside cells of their window; the others
// their own value. An outside value enters no sum, whatever it holds.
bool BlurMasked(const float* pSrc, float* pDst, int32_t n, int32_t nRadius, const uint8_t* pInside)
{
  Window w(n, nRadius);
  Plane<float> sum(n), weight(n);
  if (!sum.p || !weight.p)
    return false;
  RowPass(n, w, sum.p, [&](int32_t y, int32_t x) { return pInside[y * n + x] ? pSrc[y * n + x] : 0.0f; });
  RowPass(n, w, weight.p, [&](int32_t y, int32_t x) { return pInside[y * n + x] ? 1.0f : 0.0f; });
  std::vector<float> sums = ColumnStart(n, w, sum.p), weights = ColumnStart(n, w, weight.p);
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      int32_t i = y * n + x;
      pDst[i] = pInside[i] ? sums[size_t(x)] / weights[size_t(x)] : pSrc[i];
    }
    ColumnStep(n, w, sum.p, y, sums.data());
    ColumnStep(n, w, weight.p, y, weights.data());
  }
  return true;
}

// Blurs grid into out (may be grid); the mask, when given, by its packing.
bool BlurInto(const CXMGrid& grid, int32_t r, const CXMGrid* pMask, CXMGrid& out)
{
  int32_t n = grid.m_uSize;
  if (grid.m_packing != Corvel::Float32 || (pMask && pMask->m_uSize != n))
    return false;
  const float* pSrc = Pack<Corvel::Float32>::Cells(grid.m_pData);
  float* pDst = Pack<Corvel::Float32>::Cells(out.m_pData);
  if (n == 1) {
    // The window of a single cell is the cell.
    *pDst = *pSrc;
    return true;
  }
  if (!pMask)
    return Blur(pSrc, pDst, n, r);
  Plane<uint8_t> inside(n);
  if (!inside.p)
    return false;
  GridLanes::WithPacking(pMask->m_packing, [&](auto tag) {
    for (int32_t i = 0; i < n * n; ++i)
      inside.p[i] = Pack<decltype(tag)::value>::Cell(pMask->m_pData, i) > 0.0f;
  });
  return BlurMasked(pSrc, pDst, n, r, inside.p);
}

CXMGrid* BlurToNew(const CXMGrid& grid, int32_t r, const CXMGrid* pMask)
{
  if (grid.m_packing != Corvel::Float32)
    return nullptr;
  CXMGrid* pOut = CreateGridLike(grid);
  if (pOut && !BlurInto(grid, r, pMask, *pOut)) {
    delete pOut;
    return nullptr;
  }
  return pOut;
}

} // namespace

CXMGrid* GridBlur(const CXMGrid& grid, int32_t r) { return BlurToNew(grid, r, nullptr); }

CXMGrid* GridBlurMasked(const CXMGrid& grid, int32_t r, const CXMGrid& mask) { return BlurToNew(grid, r, &mask); }

bool GridBlurInPlace(CXMGrid& grid, int32_t r) { return BlurInto(grid, r, nullptr, grid); }

bool GridBlurMaskedInPlace(CXMGrid& grid, int32_t r, const CXMGrid& mask) { return BlurInto(grid, r, &mask, grid); }

} // namespace Pelgin
