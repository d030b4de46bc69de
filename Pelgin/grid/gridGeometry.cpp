// Copies, rotation, border frames, cropping and padding, and resizing by
// whole factors.
#include "Pelgin/grid/gridGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Pelgin/grid/gridPack.h"
#include "Pelgin/grid/gridTemplate.h"

namespace Pelgin {

namespace {

using GridLanes::Pack;

// Truncation toward zero as the processor does it: NaN and values outside
// 32 bits give 0x80000000.
int32_t TruncBits(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

// Writes v into cells from..to-1 without the store rule: a bit is set when
// v is not 0 (NaN included); integers keep the low bits of the truncation.
template <int P> void FillRun(uint8_t* pData, int32_t nFrom, int32_t nTo, float v)
{
  if constexpr (P == Corvel::UInt1) {
    // Bits are written one at a time because a run may begin or end inside a byte that also holds
    // cells outside the run.
    bool bSet = v != 0.0f;
    for (int32_t i = nFrom; i < nTo; ++i)
      pData[i >> 3] = uint8_t(bSet ? pData[i >> 3] | 1u << (i & 7) : pData[i >> 3] & ~(1u << (i & 7)));
  } else if constexpr (P == Corvel::Int8) {
    // 300.7 truncates to 300 (0x12C) and fills with 0x2C, which is 44; NaN gives 0x80000000 and so
    // fills with 0.
    std::memset(pData + nFrom, TruncBits(v) & 0xFF, size_t(nTo - nFrom));
  } else if constexpr (P == Corvel::Int16) {
    auto nWord = int16_t(uint16_t(TruncBits(v)));
    for (int32_t i = nFrom; i < nTo; ++i)
      std::memcpy(pData + 2 * i, &nWord, 2);
  } else {
    std::fill(Pack<P>::Cells(pData) + nFrom, Pack<P>::Cells(pData) + nTo, v);
  }
}

// Copies nCount cells unchanged from source index s to destination index d.
template <int P> void CopyRun(const uint8_t* pSrc, int32_t s, uint8_t* pDst, int32_t d, int32_t nCount)
{
  if constexpr (P == Corvel::UInt1) {
    for (int32_t k = 0; k < nCount; ++k) {
      uint32_t uBit = (pSrc[(s + k) >> 3] >> ((s + k) & 7)) & 1;
      int32_t i = d + k;
      pDst[i >> 3] = uint8_t((pDst[i >> 3] & ~(1u << (i & 7))) | uBit << (i & 7));
    }
  } else {
    constexpr int32_t nSize = P == Corvel::Int8 ? 1 : P == Corvel::Int16 ? 2 : 4;
    std::memcpy(pDst + nSize * d, pSrc + nSize * s, size_t(nSize) * size_t(nCount));
  }
}

bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

float Cubic(float p0, float p1, float p2, float p3, float t)
{
  // The curve passes through p1 at t = 0 and p2 at t = 1. For 0, 4, 8, 0 and t = 0.5, a0 is -4, a1
  // is 0, a2 is 8 and the result 7.5.
  float a0 = p3 - p2 - p0 + p1;
  float a1 = p0 - p1 - a0;
  float a2 = p2 - p0;
  return ((a0 * t + a1) * t + a2) * t + p1;
}

// Destination (X, Y) = mean of its k x k source cells, added in row order.
void Shrink(const float* pSrc, int32_t n, float* pDst, int32_t m)
{
  // Resize lets only powers of two through to here, so k is whole and fShare exact: from 8 to 2, k
  // is 4, the share 1/16, and source cell (5, 2) adds to (1, 0).
  int32_t k = n / m;
  float fShare = 1.0f / float(k * k);
  std::fill(pDst, pDst + int64_t(m) * m, 0.0f);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      pDst[(y / k) * m + x / k] += pSrc[y * n + x] * fShare;
}

// Every source cell copied into its k x k block.
void Duplicate(const float* pSrc, int32_t n, float* pDst, int32_t m)
{
  int32_t k = m / n;
  for (int32_t Y = 0; Y < m; ++Y)
    for (int32_t X = 0; X < m; ++X)
      pDst[Y * m + X] = pSrc[(Y / k) * n + X / k];
}

// Bicubic over the source as a torus: four column cubics per source cell and
// sub-row, then the row cubic per destination cell.
void GrowBicubic(const float* pSrc, int32_t n, float* pDst, int32_t m)
{
  int32_t k = m / n;
  float fStep = 1.0f / float(k);
  // Adding n before the remainder keeps index -1 from giving a negative one; the cubics ask for -1
  // up to n + 1.
  auto cell = [&](int32_t x, int32_t y) { return pSrc[((y + n) % n) * n + (x + n) % n]; };
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      for (int32_t b = 0; b < k; ++b) {
        float ty = float(b) * fStep, q[4];
        // These four column values serve all k cells of the sub-row, which saves recomputing them
        // per destination cell.
        for (int32_t c = 0; c < 4; ++c) {
          int32_t col = i - 1 + c;
          q[c] = Cubic(cell(col, j - 1), cell(col, j), cell(col, j + 1), cell(col, j + 2), ty);
        }
        float* pRow = pDst + (j * k + b) * m + i * k;
        for (int32_t a = 0; a < k; ++a)
          pRow[a] = Cubic(q[0], q[1], q[2], q[3], float(a) * fStep);
      }
}

} // namespace

// The cosine is the first result, whatever the order in the name. The factor is pi / 10800, so
// 5400 arc minutes give about 1.5708, a sine near 1 and a cosine near 0.
void GridRotationSinCos(int32_t nArcMinutes, float& fCos, float& fSin)
{
  float fAngle = float(nArcMinutes) * 0.0002908881870098412f;
  fCos = float(cosl(fAngle));
  fSin = float(sinl(fAngle));
}

template <int P> CXMGrid* GridGeometryOps<P>::Clone(const CXMGrid& g)
{
  CXMGrid* pOut = CreateGridLike(g);
  if (pOut)
    std::memcpy(pOut->m_pData, g.m_pData, size_t(g.m_uBytes));
  return pOut;
}

template <int P> CXMGrid* GridGeometryOps<P>::Rotate(const CXMGrid& g, float c, float s, float fFill)
{
  int32_t n = g.m_uSize;
  float fSide = (std::fabs(c) + std::fabs(s)) * float(n) + 0.5f;
  // The test comes before the cast and is negated so that a NaN side is refused too. A side of 100
  // turned by 45 degrees gives about 141.9, cut to 141.
  if (!(fSide >= 1.0f && fSide < float(BaseGrid::MaxSide + 1)))
    return nullptr;
  int32_t m = int32_t(fSide);
  CXMGrid* pOut = CreateGrid(Corvel::Float32, m);
  if (!pOut)
    return nullptr;
  float* pCells = Pack<Corvel::Float32>::Cells(pOut->m_pData);
  float fSrcCentre = float(n - 1) * 0.5f, fDstCentre = float(m - 1) * 0.5f;
  for (int32_t y = 0; y < m; ++y)
    for (int32_t x = 0; x < m; ++x) {
      float dx = float(x) - fDstCentre, dy = float(y) - fDstCentre;
      // Each result cell is traced back into the source, so the result has no holes. With n = 4, c
      // = 0 and s = 1, cell (0, 0) is (-1.5, -1.5) from the centre and reads source (3, 0).
      float sx = dx * c - dy * s + fSrcCentre, sy = dx * s + dy * c + fSrcCentre;
      // GetAt alone would answer 0 outside and take positions between -1 and 0 as cell 0, so fFill
      // has to be chosen before it is called.
      bool bOutside = sx < 0.0f || sx >= float(n) || sy < 0.0f || sy >= float(n);
      pCells[y * m + x] = bOutside ? fFill : GridCellOps<P>::GetAt(g, sx, sy);
    }
  return pOut;
}

template <int P> void GridGeometryOps<P>::Frame(CXMGrid& g, int32_t w, float v)
{
  int32_t n = g.m_uSize;
  // A width of half the side or more makes every row a full one, so the two runs of a middle row
  // never overlap.
  w = std::clamp(w, 0, n);
  for (int32_t y = 0; y < n; ++y) {
    if (y < w || y >= n - w) {
      FillRun<P>(g.m_pData, y * n, y * n + n, v);
    } else {
      FillRun<P>(g.m_pData, y * n, y * n + w, v);
      FillRun<P>(g.m_pData, y * n + n - w, y * n + n, v);
    }
  }
}

template <int P> CXMGrid* GridGeometryOps<P>::Extend(const CXMGrid& g, int32_t m, float fFill)
{
  CXMGrid* pOut = CreateGrid(P, m);
  if (!pOut)
    return nullptr;
  // Cell (0, 0) keeps its place: from side 4 to 6, rows 0 to 3 copy 4 cells and fill 2, and rows 4
  // and 5 are filled whole. A smaller m crops.
  int32_t k = std::min(g.m_uSize, m);
  for (int32_t y = 0; y < m; ++y) {
    int32_t nCopied = y < k ? k : 0;
    CopyRun<P>(g.m_pData, y * g.m_uSize, pOut->m_pData, y * m, nCopied);
    FillRun<P>(pOut->m_pData, y * m + nCopied, y * m + m, fFill);
  }
  return pOut;
}

template <int P> CXMGrid* GridGeometryOps<P>::Resize(const CXMGrid& g, int32_t m, bool bInterpolate)
{
  int32_t n = g.m_uSize;
  bool bShrink = m < n;
  // Shrinking needs two powers of two, growing a whole multiple: 256 to 64 and 96 to 192 pass, 96
  // to 48 is refused. An equal side counts as growth by 1.
  if (P != Corvel::Float32 || m <= 0 || (bShrink && !(IsPowerOfTwo(m) && IsPowerOfTwo(n))) ||
      (!bShrink && m % n != 0))
    return nullptr;
  CXMGrid* pOut = CreateGrid(Corvel::Float32, m);
  if (!pOut)
    return nullptr;
  const float* pSrc = Pack<Corvel::Float32>::Cells(g.m_pData);
  float* pDst = Pack<Corvel::Float32>::Cells(pOut->m_pData);
  if (bShrink)
    Shrink(pSrc, n, pDst, m);
  else if (bInterpolate)
    GrowBicubic(pSrc, n, pDst, m);
  else
    Duplicate(pSrc, n, pDst, m);
  return pOut;
}

PELGIN_GRID_INSTANTIATE(GridGeometryOps);

} // namespace Pelgin
