// Grid arithmetic: one loop per pair of packings and lane function, each
// with the operation inlined; new-grid and in-place forms share the loops.
#include "Pelgin/grid/gridArith.h"

#include "Pelgin/grid/gridPack.h"

namespace Pelgin {

namespace {

using namespace GridLanes;

// The single-precision value nearest to pi, its negative and its double.
constexpr float kPi = 3.14159274f;
constexpr float kTwoPi = 6.28318548f;

struct GridLaneAdd
{
  static __m128 Apply(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
};
struct GridLaneSub
{
  static __m128 Apply(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
};
struct GridLaneMul
{
  static __m128 Apply(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
};
struct GridLaneDiv
{
  static __m128 Apply(__m128 a, __m128 b) { return _mm_mul_ps(a, _mm_div_ps(_mm_set1_ps(1.0f), b)); }
};
struct GridLaneAddAngle
{
  static __m128 Apply(__m128 a, __m128 b)
  {
    __m128 s = _mm_add_ps(a, b);
    __m128 twoPi = _mm_set1_ps(kTwoPi);
    s = Select(_mm_cmplt_ps(s, _mm_set1_ps(-kPi)), _mm_add_ps(s, twoPi), s);
    return Select(_mm_cmple_ps(_mm_set1_ps(kPi), s), _mm_sub_ps(s, twoPi), s);
  }
};

template <class Fn> void WithLane(GridArith op, Fn&& fn)
{
  switch (op) {
  case GridArith::Add: fn(GridLaneAdd()); break;
  case GridArith::Sub: fn(GridLaneSub()); break;
  case GridArith::Mul: fn(GridLaneMul()); break;
  case GridArith::Div: fn(GridLaneDiv()); break;
  case GridArith::AddAngle: fn(GridLaneAddAngle()); break;
  }
}

// out = g1 op g2, out having g1's packing and side (out may be g1).
void Combine(const CXMGrid& g1, const CXMGrid& g2, CXMGrid& out, GridArith op)
{
  WithLane(op, [&](auto lane) {
    using Lane = decltype(lane);
    MapGrids2(g1, g2, out, [](__m128 x, __m128 y) { return Lane::Apply(x, y); });
  });
}

// out = grid op c (out may be grid).
void ConstOp(const CXMGrid& grid, float c, CXMGrid& out, GridArith op)
{
  __m128 constant = _mm_set1_ps(c);
  WithLane(op, [&](auto lane) {
    using Lane = decltype(lane);
    MapGrid<kOwnPacking>(grid, out, [constant](__m128 x) { return Lane::Apply(x, constant); });
  });
}

} // namespace

CXMGrid* GridCombine(const CXMGrid& g1, const CXMGrid& g2, GridArith op)
{
  if (g1.m_uSize != g2.m_uSize)
    return nullptr;
  CXMGrid* pOut = CreateGridLike(g1);
  if (pOut)
    Combine(g1, g2, *pOut, op);
  return pOut;
}

bool GridCombineInPlace(CXMGrid& g1, const CXMGrid& g2, GridArith op)
{
  if (g1.m_uSize != g2.m_uSize)
    return false;
  Combine(g1, g2, g1, op);
  return true;
}

CXMGrid* GridConstOp(const CXMGrid& grid, float c, GridArith op)
{
  CXMGrid* pOut = CreateGridLike(grid);
  if (pOut)
    ConstOp(grid, c, *pOut, op);
  return pOut;
}

void GridConstOpInPlace(CXMGrid& grid, float c, GridArith op)
{
  ConstOp(grid, c, grid, op);
}

} // namespace Pelgin
