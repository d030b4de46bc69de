// Four-lane conversion between the cells of each packing and float vectors,
// and the loops that walk a grid's cells group by group. Private to the grid
// code. A group is the four cells from an index that is a multiple of 4; a
// block is four groups from a multiple of 16. Stores follow the packing's
// store rule; the spare bytes of every cell block make whole-group reads and
// writes at the last cells safe.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Pelgin/grid/gridGrid.h"

namespace Pelgin::GridLanes {

// mask ? a : b, lane by lane (mask lanes all ones or all zeros).
inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Lanes 0..k-1 all ones, the others zero (k in 0..4).
inline __m128 FirstLanes(int32_t k)
{
  __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
  return _mm_castsi128_ps(_mm_cmplt_epi32(lanes, _mm_set1_epi32(k)));
}

inline __m128 AllLanes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }

template <int P> struct Pack;

template <> struct Pack<Corvel::Float32>
{
  static const float* Cells(const uint8_t* p) { return reinterpret_cast<const float*>(p); }
  static float* Cells(uint8_t* p) { return reinterpret_cast<float*>(p); }
  static float Cell(const uint8_t* p, int32_t i) { return Cells(p)[i]; }
  static __m128 Load(const uint8_t* p, int32_t i) { return _mm_load_ps(Cells(p) + i); }
  static void Store(uint8_t* p, int32_t i, __m128 v) { _mm_store_ps(Cells(p) + i, v); }
  static void Load16(const uint8_t* p, int32_t i, __m128* v)
  {
    for (int k = 0; k < 4; ++k)
      v[k] = Load(p, i + 4 * k);
  }
  static void Store16(uint8_t* p, int32_t i, const __m128* v)
  {
    for (int k = 0; k < 4; ++k)
      Store(p, i + 4 * k, v[k]);
  }
};

// Bits: lane k of a group is bit (i % 8) + k of byte i / 8.
template <> struct Pack<Corvel::UInt1>
{
  alignas(16) static constexpr float kNibble[16][4] = {
      {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0},
      {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};

  static float Cell(const uint8_t* p, int32_t i) { return (p[i >> 3] >> (i & 7)) & 1 ? 1.0f : 0.0f; }
  static __m128 FromNibble(uint32_t u) { return _mm_load_ps(kNibble[u & 15]); }
  // Set where the value is above 0 (a NaN clears).
  static uint32_t ToNibble(__m128 v) { return uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()))); }
  static __m128 Load(const uint8_t* p, int32_t i) { return FromNibble(uint32_t(p[i >> 3]) >> (i & 4)); }
  static void Store(uint8_t* p, int32_t i, __m128 v)
  {
    uint32_t uShift = uint32_t(i & 4);
    uint8_t& byte = p[i >> 3];
    byte = uint8_t((byte & ~(15u << uShift)) | (ToNibble(v) << uShift));
  }
  static void Load16(const uint8_t* p, int32_t i, __m128* v)
  {
    uint32_t u = uint32_t(p[i >> 3]) | uint32_t(p[(i >> 3) + 1]) << 8;
    for (int k = 0; k < 4; ++k)
      v[k] = FromNibble(u >> (4 * k));
  }
  static void Store16(uint8_t* p, int32_t i, const __m128* v)
  {
    uint32_t u = ToNibble(v[0]) | ToNibble(v[1]) << 4 | ToNibble(v[2]) << 8 | ToNibble(v[3]) << 12;
    p[i >> 3] = uint8_t(u);
    p[(i >> 3) + 1] = uint8_t(u >> 8);
  }
};

// Signed bytes: clamped to -127..127 (a NaN takes the low bound, the bound
// being maxps's second operand), then truncated.
template <> struct Pack<Corvel::Int8>
{
  static __m128i ToInt(__m128 v)
  {
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-127.0f)), _mm_set1_ps(127.0f));
    return _mm_cvttps_epi32(v);
  }
  static float Cell(const uint8_t* p, int32_t i) { return float(int8_t(p[i])); }
  // Bytes that unpack paired with themselves sit in the top of each lane.
  static __m128 FromTop(__m128i x) { return _mm_cvtepi32_ps(_mm_srai_epi32(x, 24)); }
  static __m128 Load(const uint8_t* p, int32_t i)
  {
    int32_t nWord;
    std::memcpy(&nWord, p + i, 4);
    __m128i x = _mm_cvtsi32_si128(nWord);
    x = _mm_unpacklo_epi8(x, x);
    return FromTop(_mm_unpacklo_epi16(x, x));
  }
  static void Store(uint8_t* p, int32_t i, __m128 v)
  {
    __m128i n = ToInt(v);
    n = _mm_packs_epi32(n, n);
    int32_t nWord = _mm_cvtsi128_si32(_mm_packs_epi16(n, n));
    std::memcpy(p + i, &nWord, 4);
  }
  static void Load16(const uint8_t* p, int32_t i, __m128* v)
  {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i lo = _mm_unpacklo_epi8(x, x), hi = _mm_unpackhi_epi8(x, x);
    v[0] = FromTop(_mm_unpacklo_epi16(lo, lo));
    v[1] = FromTop(_mm_unpackhi_epi16(lo, lo));
    v[2] = FromTop(_mm_unpacklo_epi16(hi, hi));
    v[3] = FromTop(_mm_unpackhi_epi16(hi, hi));
  }
  static void Store16(uint8_t* p, int32_t i, const __m128* v)
  {
    __m128i a = _mm_packs_epi32(ToInt(v[0]), ToInt(v[1]));
    __m128i b = _mm_packs_epi32(ToInt(v[2]), ToInt(v[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packs_epi16(a, b));
  }
};

// Signed 16-bit: clamped to -32767..32767, rounded by the default rounding
// mode (half to even).
template <> struct Pack<Corvel::Int16>
{
  static __m128i ToInt(__m128 v)
  {
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32767.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvtps_epi32(v);
  }
  static float Cell(const uint8_t* p, int32_t i)
  {
    int16_t n;
    std::memcpy(&n, p + 2 * i, 2);
    return float(n);
  }
  static __m128 FromTop(__m128i x) { return _mm_cvtepi32_ps(_mm_srai_epi32(x, 16)); }
  static const __m128i* At(const uint8_t* p, int32_t i) { return reinterpret_cast<const __m128i*>(p + 2 * i); }
  static __m128i* At(uint8_t* p, int32_t i) { return reinterpret_cast<__m128i*>(p + 2 * i); }
  static __m128 Load(const uint8_t* p, int32_t i)
  {
    __m128i x = _mm_loadl_epi64(At(p, i));
    return FromTop(_mm_unpacklo_epi16(x, x));
  }
  static void Store(uint8_t* p, int32_t i, __m128 v)
  {
    __m128i n = ToInt(v);
    _mm_storel_epi64(At(p, i), _mm_packs_epi32(n, n));
  }
  static void Load16(const uint8_t* p, int32_t i, __m128* v)
  {
    __m128i x0 = _mm_loadu_si128(At(p, i)), x1 = _mm_loadu_si128(At(p, i + 8));
    v[0] = FromTop(_mm_unpacklo_epi16(x0, x0));
    v[1] = FromTop(_mm_unpackhi_epi16(x0, x0));
    v[2] = FromTop(_mm_unpacklo_epi16(x1, x1));
    v[3] = FromTop(_mm_unpackhi_epi16(x1, x1));
  }
  static void Store16(uint8_t* p, int32_t i, const __m128* v)
  {
    _mm_storeu_si128(At(p, i), _mm_packs_epi32(ToInt(v[0]), ToInt(v[1])));
    _mm_storeu_si128(At(p, i + 8), _mm_packs_epi32(ToInt(v[2]), ToInt(v[3])));
  }
};

template <int P> using PackingTag = std::integral_constant<int, P>;

// Calls fn with the packing as a compile-time tag.
template <class Fn> decltype(auto) WithPacking(int32_t nPacking, Fn&& fn)
{
  switch (nPacking) {
  case Corvel::UInt1: return fn(PackingTag<Corvel::UInt1>());
  case Corvel::Int8: return fn(PackingTag<Corvel::Int8>());
  case Corvel::Int16: return fn(PackingTag<Corvel::Int16>());
  default: return fn(PackingTag<Corvel::Float32>());
  }
}

// dst group = op(src group, index of its first cell) over the groups that
// hold cells 0..nCells-1; the last group may cover places past the last cell.
// src and dst may be the same cells.
template <int PS, int PD, class Op> void MapGroups(const uint8_t* pSrc, uint8_t* pDst, int32_t nCells, Op&& op)
{
  int32_t i = 0;
  for (; i + 16 <= nCells; i += 16) {
    __m128 v[4];
    Pack<PS>::Load16(pSrc, i, v);
    for (int k = 0; k < 4; ++k)
      v[k] = op(v[k], i + 4 * k);
    Pack<PD>::Store16(pDst, i, v);
  }
  for (; i < nCells; i += 4)
    Pack<PD>::Store(pDst, i, op(Pack<PS>::Load(pSrc, i), i));
}

// The same with a second source paired cell by cell: op(a, b, index).
template <int PA, int PB, int PD, class Op>
void MapGroups2(const uint8_t* pA, const uint8_t* pB, uint8_t* pDst, int32_t nCells, Op&& op)
{
  int32_t i = 0;
  for (; i + 16 <= nCells; i += 16) {
    __m128 a[4], b[4];
    Pack<PA>::Load16(pA, i, a);
    Pack<PB>::Load16(pB, i, b);
    for (int k = 0; k < 4; ++k)
      a[k] = op(a[k], b[k], i + 4 * k);
    Pack<PD>::Store16(pDst, i, a);
  }
  for (; i < nCells; i += 4)
    Pack<PD>::Store(pDst, i, op(Pack<PA>::Load(pA, i), Pack<PB>::Load(pB, i), i));
}

// fn(group, index, lanes that hold cells) over every group; only the last
// group can have lanes past the last cell.
template <int P, class Fn> void VisitGroups(const uint8_t* p, int32_t nCells, Fn&& fn)
{
  int32_t i = 0;
  for (; i + 4 <= nCells; i += 4)
    fn(Pack<P>::Load(p, i), i, AllLanes());
  if (i < nCells)
    fn(Pack<P>::Load(p, i), i, FirstLanes(nCells - i));
}

// The same over two grids of one side: fn(a, b, index, lanes).
template <int PA, int PB, class Fn> void VisitGroups2(const uint8_t* pA, const uint8_t* pB, int32_t nCells, Fn&& fn)
{
  int32_t i = 0;
  for (; i + 4 <= nCells; i += 4)
    fn(Pack<PA>::Load(pA, i), Pack<PB>::Load(pB, i), i, AllLanes());
  if (i < nCells)
    fn(Pack<PA>::Load(pA, i), Pack<PB>::Load(pB, i), i, FirstLanes(nCells - i));
}

constexpr int kOwnPacking = -1;

// out = op(grid) cell by cell; out has the packing PD, or grid's own for kOwnPacking.
template <int PD, class Op> void MapGrid(const CXMGrid& grid, CXMGrid& out, Op&& op)
{
  WithPacking(grid.m_packing, [&](auto src) {
    constexpr int PS = decltype(src)::value;
    MapGroups<PS, PD == kOwnPacking ? PS : PD>(grid.m_pData, out.m_pData, grid.CellCount(),
                                               [&](__m128 v, int32_t) { return op(v); });
  });
}

template <int PD, class Op> CXMGrid* MapGridToNew(const CXMGrid& grid, Op&& op)
{
  CXMGrid* pOut = CreateGrid(PD == kOwnPacking ? grid.m_packing : PD, grid.m_uSize);
  if (pOut)
    MapGrid<PD>(grid, *pOut, op);
  return pOut;
}

// out = op(a, b) cell by cell with a and b of one side, out in a's packing
// (out may be a, b may be a).
template <class Op> void MapGrids2(const CXMGrid& a, const CXMGrid& b, CXMGrid& out, Op&& op)
{
  WithPacking(a.m_packing, [&](auto pa) {
    WithPacking(b.m_packing, [&](auto pb) {
      constexpr int PA = decltype(pa)::value, PB = decltype(pb)::value;
      MapGroups2<PA, PB, PA>(a.m_pData, b.m_pData, out.m_pData, a.CellCount(),
                             [&](__m128 x, __m128 y, int32_t) { return op(x, y); });
    });
  });
}

} // namespace Pelgin::GridLanes
