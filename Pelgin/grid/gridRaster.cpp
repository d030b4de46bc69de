// Stamps: a small grid placed with its cell (0, 0) on a destination cell,
// clipped to the destination. Each footprint row is walked group by group;
// lane masks pick the covered lanes, and a partly covered group is stored
// whole, so its other cells pass the store rule again.
#include <algorithm>

#include "Pelgin/grid/gridPack.h"
#include "Pelgin/grid/gridTemplate.h"

namespace Pelgin {

namespace {

using namespace GridLanes;

// The clipped rectangle of destination cells the stamp covers.
struct Footprint
{
  int32_t xs, xe, ys, ye; // destination columns and rows, ends exclusive
  int32_t sx0, sy0;       // stamp cell of (xs, ys)

  bool Init(int32_t nSide, int32_t nStamp, int32_t x, int32_t y)
  {
    xs = std::max(x, 0);
    ys = std::max(y, 0);
    xe = int32_t(std::min<int64_t>(int64_t(x) + nStamp, nSide));
    ye = int32_t(std::min<int64_t>(int64_t(y) + nStamp, nSide));
    sx0 = int32_t(int64_t(xs) - x);
    sy0 = int32_t(int64_t(ys) - y);
    return xs < xe && ys < ye;
  }
};

// For each footprint group of g: group = combine(group, stamp lanes, covered
// lanes, first cell index), stamp lane k holding the stamp index of cell
// index + k (valid only where covered).
template <int P, class Combine> void ForFootprint(CXMGrid& g, const Footprint& f, int32_t nStamp, Combine&& combine)
{
  int32_t n = g.m_uSize;
  for (int32_t r = f.ys; r < f.ye; ++r) {
    int32_t d0 = r * n + f.xs, d1 = r * n + f.xe;
    int32_t nStampAt = (f.sy0 + r - f.ys) * nStamp + f.sx0 - d0; // stamp index = cell index + this
    for (int32_t i = d0 & ~3; i < d1; i += 4) {
      __m128 covered = _mm_andnot_ps(FirstLanes(d0 - i), FirstLanes(d1 - i));
      __m128 a = Pack<P>::Load(g.m_pData, i);
      Pack<P>::Store(g.m_pData, i, Select(covered, combine(a, covered, i, nStampAt), a));
    }
  }
}

// Lane k = read(stamp index of cell i + k) where covered, else 0.
template <class Read> __m128 GatherStamp(__m128 covered, int32_t i, int32_t nStampAt, Read&& read)
{
  alignas(16) float afLanes[4] = {};
  int32_t nCovered = _mm_movemask_ps(covered);
  for (int32_t k = 0; k < 4; ++k)
    if (nCovered >> k & 1)
      afLanes[k] = read(i + k + nStampAt);
  return _mm_load_ps(afLanes);
}

// Lanes whose mask bit is set.
__m128 MaskLanes(const CXMGrid& mask, __m128 covered, int32_t i, int32_t nStampAt)
{
  __m128 bits = GatherStamp(covered, i, nStampAt, [&](int32_t s) { return Pack<Corvel::UInt1>::Cell(mask.m_pData, s); });
  return _mm_cmpgt_ps(bits, _mm_setzero_ps());
}

} // namespace

template <int P> bool GridRasterOps<P>::Add(CXMGrid& g, const CXMGrid& source, int32_t x, int32_t y)
{
  if (source.m_packing != P)
    return false;
  Footprint f;
  if (!f.Init(g.m_uSize, source.m_uSize, x, y))
    return true;
  ForFootprint<P>(g, f, source.m_uSize, [&](__m128 a, __m128 covered, int32_t i, int32_t nStampAt) {
    auto read = [&](int32_t s) { return Pack<P>::Cell(source.m_pData, s); };
    return _mm_add_ps(a, GatherStamp(covered, i, nStampAt, read));
  });
  return true;
}

template <int P> bool GridRasterOps<P>::Mask(CXMGrid& g, float fValue, const CXMGrid& mask, int32_t x, int32_t y)
{
  if (mask.m_packing != Corvel::UInt1)
    return false;
  Footprint f;
  if (!f.Init(g.m_uSize, mask.m_uSize, x, y))
    return true;
  __m128 value = _mm_set1_ps(fValue);
  ForFootprint<P>(g, f, mask.m_uSize, [&](__m128 a, __m128 covered, int32_t i, int32_t nStampAt) {
    return Select(MaskLanes(mask, covered, i, nStampAt), value, a);
  });
  return true;
}

template <int P>
bool GridRasterOps<P>::CopyMask(CXMGrid& g, const CXMGrid& values, const CXMGrid& mask, int32_t x, int32_t y)
{
  if (mask.m_packing != Corvel::UInt1 || values.m_packing != P || values.m_uSize != g.m_uSize)
    return false;
  Footprint f;
  if (!f.Init(g.m_uSize, mask.m_uSize, x, y))
    return true;
  ForFootprint<P>(g, f, mask.m_uSize, [&](__m128 a, __m128 covered, int32_t i, int32_t nStampAt) {
    return Select(MaskLanes(mask, covered, i, nStampAt), Pack<P>::Load(values.m_pData, i), a);
  });
  return true;
}

PELGIN_GRID_INSTANTIATE(GridRasterOps);

} // namespace Pelgin
