// Grid arithmetic methods: the operators, AddAngle and the in-place forms,
// each with a grid of the same side or a scaled number.
#include <memory>

#include "lua.hpp"
#include "Pelgin/grid/gridArith.h"
#include "Pelgin/grid/gridTransform.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaGrid/luaGridInternal.h"

namespace Pelgin::GridScript {

namespace {

constexpr const char* kSameSide = "g1->m_uSize == g2->m_uSize";

struct ArithArgs
{
  CXMGrid* pGrid = nullptr;
  CXMGrid* pOther = nullptr; // null: the number form
  float fValue = 0.0f;       // number / scale
  const char* pError = nullptr;
};

// (grid, grid) exactly, else (grid, number, scale = 1024); when both fail
// the second reader's text counts and its grid is the one read.
ArithArgs ReadArith(lua_State* L)
{
  ArithArgs a;
  if (!LuaReadArgs<CXMGrid*, CXMGrid*>(L, &a.pGrid, &a.pOther).pError)
    return a;
  a = ArithArgs();
  float fNumber = 0.0f, fScale = float(kScale);
  a.pError = LuaReadArgsAtLeast<2, CXMGrid*, float, float>(L, &a.pGrid, &fNumber, &fScale).pError;
  a.fValue = fNumber / fScale;
  return a;
}

// A bit grid meeting a float grid gives a float grid; otherwise the result
// takes the first grid's packing.
CXMGrid* CombineGrids(const CXMGrid& g1, const CXMGrid& g2, GridArith op)
{
  if (g1.m_packing != Corvel::UInt1 || g2.m_packing != Corvel::Float32)
    return GridCombine(g1, g2, op);
  CXMGrid* pOut = GridRepack(g1, Corvel::Float32);
  if (pOut)
    GridCombineInPlace(*pOut, g2, op);
  return pOut;
}

int Combine(lua_State* L, GridArith op, const char* pFunction)
{
  ArithArgs a = ReadArith(L);
  if (a.pError)
    return FailEcho(L, pFunction, a.pError, a.pGrid);
  if (!a.pOther)
    return PushMade(L, GridConstOp(*a.pGrid, a.fValue, op), pFunction);
  if (a.pGrid->m_uSize != a.pOther->m_uSize)
    return FailEcho(L, pFunction, kSameSide, a.pGrid);
  return PushMade(L, CombineGrids(*a.pGrid, *a.pOther, op), pFunction);
}

int CombineInPlace(lua_State* L, GridArith op, const char* pFunction)
{
  ArithArgs a = ReadArith(L);
  if (a.pError)
    return FailEcho(L, pFunction, a.pError, a.pGrid);
  if (!a.pOther)
    GridConstOpInPlace(*a.pGrid, a.fValue, op);
  else if (!GridCombineInPlace(*a.pGrid, *a.pOther, op))
    return FailEcho(L, pFunction, kSameSide, a.pGrid);
  lua_pushvalue(L, 1);
  return 1;
}

} // namespace

int l___add(lua_State* L) { return Combine(L, GridArith::Add, "Pelgin::lua_GridAdd"); }
int l___sub(lua_State* L) { return Combine(L, GridArith::Sub, "Pelgin::lua_GridSub"); }
int l___mul(lua_State* L) { return Combine(L, GridArith::Mul, "Pelgin::lua_GridMul"); }
int l___div(lua_State* L) { return Combine(L, GridArith::Div, "Pelgin::lua_GridDiv"); }
int l_AddAngle(lua_State* L) { return Combine(L, GridArith::AddAngle, "Pelgin::lua_GridAddAngle"); }
int l_add_i(lua_State* L) { return CombineInPlace(L, GridArith::Add, "Pelgin::lua_GridAddInplace"); }
int l_sub_i(lua_State* L) { return CombineInPlace(L, GridArith::Sub, "Pelgin::lua_GridSubInplace"); }
int l_mul_i(lua_State* L) { return CombineInPlace(L, GridArith::Mul, "Pelgin::lua_GridMulInplace"); }
int l_div_i(lua_State* L) { return CombineInPlace(L, GridArith::Div, "Pelgin::lua_GridDivInplace"); }

// The unary minus operator passes its operand twice, so only a direct call
// with the grid alone negates; the operator form is refused by the count.
int l___unm(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return FailEcho(L, "Pelgin::lua_GridNegate", r.pError, pGrid);
  return PushMade(L, GridNegate(*pGrid), "Pelgin::lua_GridNegate");
}

} // namespace Pelgin::GridScript
