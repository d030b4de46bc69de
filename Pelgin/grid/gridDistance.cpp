// The two-pass chamfer distance transform: orthogonal steps of 3, diagonal
// steps of 3 sqrt 2, one-sided masks (up, up-left, left forward; down,
// down-right, right backward).
#include <algorithm>
#include <cmath>

#include "Corvel/mem/memAlloc.h"
#include "Pelgin/grid/gridPack.h"
#include "Pelgin/grid/gridTemplate.h"

namespace Pelgin {

namespace {

using GridLanes::Pack;

const float kStraight = 3.0f;
const float kDiagonal = float(std::sqrt(2.0) * 3.0);

// T(x, y) for rows and columns from 1: 0 on non-zero cells, else the
// cheapest step from above, above-left or left. Row 0 and column 0 stay far.
template <int P> void ForwardPass(const uint8_t* pSrc, int32_t n, float* T)
{
  float fFar = 4.0f * float(n);
  std::fill(T, T + n, fFar);
  for (int32_t y = 1; y < n; ++y) {
    float* pRow = T + y * n;
    const float* pUp = pRow - n;
    pRow[0] = fFar;
    for (int32_t x = 1; x < n; ++x)
      pRow[x] = Pack<P>::Cell(pSrc, y * n + x) != 0.0f
                    ? 0.0f
                    : std::min(std::min(pUp[x] + kStraight, pUp[x - 1] + kDiagonal), pRow[x - 1] + kStraight);
  }
}

// Rows from n - 2 up, columns from n - 2 left; the source cell is read before
// the result cell is written, so source and result may be the same cells.
template <int P> void BackwardPass(const uint8_t* pSrc, int32_t n, float* T, float* pResult)
{
  for (int32_t y = n - 2; y >= 0; --y) {
    float* pRow = T + y * n;
    const float* pDown = pRow + n;
    for (int32_t x = n - 2; x >= 0; --x) {
      if (Pack<P>::Cell(pSrc, y * n + x) != 0.0f) {
        pResult[y * n + x] = 0.0f;
        continue;
      }
      float v = std::min(std::min(pDown[x] + kStraight, pDown[x + 1] + kDiagonal), pRow[x + 1] + kStraight);
      v = std::min(v, pRow[x]);
      pResult[y * n + x] = pRow[x] = v;
    }
    pResult[y * n + n - 1] = 0.0f;
  }
  std::fill(pResult + (n - 1) * n, pResult + n * n, 0.0f);
}

} // namespace

template <int P> CXMGrid* GridMorphOps<P>::DistanceTransform(CXMGrid& g)
{
  int32_t n = g.m_uSize;
  auto* T = static_cast<float*>(Corvel::MemAlloc(uint32_t(4 * n * n)));
  if (!T)
    return nullptr;
  CXMGrid* pOut = P == Corvel::Float32 ? &g : CreateGrid(Corvel::Float32, n);
  if (pOut) {
    ForwardPass<P>(g.m_pData, n, T);
    BackwardPass<P>(g.m_pData, n, T, Pack<Corvel::Float32>::Cells(pOut->m_pData));
  }
  Corvel::MemFree(T);
  return pOut;
}

template CXMGrid* GridMorphOps<Corvel::UInt1>::DistanceTransform(CXMGrid&);
template CXMGrid* GridMorphOps<Corvel::Int8>::DistanceTransform(CXMGrid&);
template CXMGrid* GridMorphOps<Corvel::Int16>::DistanceTransform(CXMGrid&);
template CXMGrid* GridMorphOps<Corvel::Float32>::DistanceTransform(CXMGrid&);

} // namespace Pelgin
