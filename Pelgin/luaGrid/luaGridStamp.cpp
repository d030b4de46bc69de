// Grid methods of stamping and reductions: the circle stamps, the three
// rasterisers, sum, minmax and chooseRandomPos.
#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crPoint.h"
#include "Pelgin/grid/gridFloat.h"
#include "Pelgin/grid/gridNoise.h"
#include "Pelgin/grid/gridReduce.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGridInternal.h"
#include "Pelgin/luaLib/luaUtil.h"

namespace Pelgin::GridScript {

namespace {

// Lua entry points that stamp circles into grids, combine grids at an offset, and reduce a grid to
// a sum, its extremes or a random position. A method reads its arguments into locals, checks what
// the grid call needs, and reports a failure through a LuaFail helper with its own name. Scripts
// count in integers where kScale stands for 1.0, so cell values are divided on the way in and
// multiplied on the way out. The rasterisers return nothing on success.
constexpr float kInverseScale = 1.0f / float(kScale);

// (grid, value, centre, inner radius, step, low = 0, high = 1024, outer
// radius = 0, stretch = none): the stamp's least and greatest values written.
int Circle(lua_State* L, GridCircleFn combine, const char* pFunction)
{
  CXMGrid* pGrid = nullptr;
  int32_t nValue = 0, nInner = 0, nStep = 0, nLow = 0, nHigh = kScale, nOuter = 0;
  Corvel::Point centre, stretch;
  // The first five arguments are required; a missing later one keeps the value set above, so
  // without low and high the limits become 0.0 and 1.0.
  LuaArgsResult r =
      LuaReadArgsAtLeast<5, CXMGrid*, int32_t, Corvel::Point, int32_t, int32_t, int32_t, int32_t, int32_t,
                         Corvel::Point>(L, &pGrid, &nValue, &centre, &nInner, &nStep, &nLow, &nHigh, &nOuter, &stretch);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (pGrid->m_packing != Corvel::Float32)
    return LuaFailNil(L, pFunction, "grid->m_packing == Corvel::Float32");
  if (nStep <= 0)
    return LuaFailNil(L, pFunction, "step > 0");
  float fLow = float(nLow) * kInverseScale, fHigh = float(nHigh) * kInverseScale;
  // A stretch left out can't be told from a default Point by its value, so the argument count
  // decides, and null stands for no stretch.
  const Corvel::Point* pStretch = lua_gettop(L) >= 9 ? &stretch : nullptr;
  CXMGrid::ApplyCircle(*pGrid, combine, float(nValue) * kInverseScale, centre, nInner, nStep, fLow, fHigh, nOuter,
                       pStretch);
  // fLow and fHigh went into the call as limits and are read again here, back in script units: 0.5
  // leaves as 512.
  LuaPushFloatAsInt(L, fLow * float(kScale));
  LuaPushFloatAsInt(L, fHigh * float(kScale));
  return 2;
}

void PushCellPoint(lua_State* L, int32_t nCell, int32_t nSide)
{
  // Cells are numbered row by row: with a side of 256, cell 515 is x = 3, y = 2. The sign is
  // tested first because -1 would otherwise come out as (-1, 0).
  Corvel::Point pt = nCell < 0 ? Corvel::Point(-1, -1) : Corvel::Point(nCell % nSide, nCell / nSide);
  LuaPushPointValue(L, pt);
}

} // namespace

int l_SetCircle(lua_State* L) { return Circle(L, &CircleSet, "Pelgin::lua_GridSetCircle"); }
int l_ClampCircle(lua_State* L) { return Circle(L, &CircleClamp, "Pelgin::lua_GridClampCircle"); }
int l_MaxCircle(lua_State* L) { return Circle(L, &CircleMax, "Pelgin::lua_GridMaxCircle"); }
int l_AddCircle(lua_State* L) { return Circle(L, &CircleAdd, "Pelgin::lua_GridAddCircle"); }

int l_rasterizeAdd(lua_State* L)
{
  CXMGrid *pGrid = nullptr, *pSource = nullptr;
  int32_t x = 0, y = 0;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, CXMGrid*, int32_t, int32_t>(L, &pGrid, &pSource, &x, &y);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridRasterizeAdd", r.pError);
  if (!pGrid->RasterizeAdd(*pSource, x, y))
    return LuaFailNil(L, "Pelgin::lua_GridRasterizeAdd", "g2->m_packing == g1->m_packing");
  return 0;
}

int l_rasterizeMask(lua_State* L)
{
  CXMGrid *pGrid = nullptr, *pMask = nullptr;
  int32_t x = 0, y = 0;
  // The scale applies to the value alone: 512 with the default gives 0.5.
  float fValue = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<5, CXMGrid*, CXMGrid*, int32_t, int32_t, float, float>(L, &pGrid, &pMask, &x,
                                                                                                &y, &fValue, &fScale);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridRasterizeMask", r.pError);
  if (!pGrid->RasterizeMask(fValue / fScale, *pMask, x, y))
    return LuaFailNil(L, "Pelgin::lua_GridRasterizeMask", "g1->m_packing == Corvel::UInt1");
  return 0;
}

int l_rasterizeCopyMask(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridRasterizeCopyMask";
  CXMGrid *pGrid = nullptr, *pMask = nullptr, *pValues = nullptr;
  int32_t x = 0, y = 0;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, CXMGrid*, CXMGrid*, int32_t, int32_t>(L, &pGrid, &pMask, &pValues, &x, &y);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  // These two packings are checked before the call; the mask's packing and the sides are left to
  // RasterizeCopyMask, whose false gives the second message.
  if (pGrid->m_packing != Corvel::UInt1 || pValues->m_packing != pGrid->m_packing)
    return LuaFailNil(L, pFunction, "g1->m_packing == Corvel::UInt1 && g1->m_packing == g2->m_packing");
  if (!pGrid->RasterizeCopyMask(*pValues, *pMask, x, y))
    return LuaFailNil(L, pFunction, "mask->m_packing == Corvel::UInt1 && g2->m_uSize == g1->m_uSize");
  return 0;
}

int l_sum(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailZero(L, "Pelgin::lua_GridElementsSum", r.pError);
  // The product is taken in double and becomes an integer last: a sum of 2.5 returns 2560. The
  // scale is fixed here, unlike in l_minmax.
  return LuaPushInt(L, Corvel::TruncToInt32(GridElementsSum(*pGrid) * double(kScale)));
}

// (grid, mask, scale = 1024) when argument 2 holds a grid, else (grid,
// scale = 1024): the least and greatest values and the cells holding them.
int l_minmax(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridMinMax";
  CXMGrid *pGrid = nullptr, *pMask = nullptr;
  float fScale = float(kScale);
  // The second argument is looked at before reading because it picks the signature. A slot can
  // exist with no grid in it, so both pointers are tested; that case is read as (grid, scale).
  CXMGrid** ppSecond = GridSlot(L, 2);
  LuaArgsResult r = ppSecond && *ppSecond
                        ? LuaReadArgsAtLeast<2, CXMGrid*, CXMGrid*, float>(L, &pGrid, &pMask, &fScale)
                        : LuaReadArgsAtLeast<1, CXMGrid*, float>(L, &pGrid, &fScale);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (pGrid->m_uSize % 2 != 0)
    return LuaFailFalse(L, pFunction, "grid->m_uSize % 2 == 0");
  GridMinMaxAccumulator acc;
  if (!pMask)
    GridMinMax(*pGrid, acc);
  else if (!GridMinMaxMasked(*pGrid, *pMask, acc))
    return LuaFailNil(L, pFunction, "mask->m_uSize == grid->m_uSize");
  // PushCellPoint turns -1 into (-1, -1), so an extreme for which no cell was set stays apart from
  // cell 0.
  int32_t nMinCell = -1, nMaxCell = -1;
  float fMin = acc.GetMin(&nMinCell), fMax = acc.GetMax(&nMaxCell);
  LuaPushFloatAsInt(L, fMin * fScale);
  LuaPushFloatAsInt(L, fMax * fScale);
  PushCellPoint(L, nMinCell, pGrid->m_uSize);
  PushCellPoint(L, nMaxCell, pGrid->m_uSize);
  return 4;
}

int l_chooseRandomPos(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  float fLow = 0.0f, fHigh = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<3, CXMGrid*, float, float, float>(L, &pGrid, &fLow, &fHigh, &fScale);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridRandomPos", r.pError);
  // Both limits share the scale: 256 and 768 with the default become 0.25 and 0.75.
  return LuaReturnPoint(L, GridRandomPos(*pGrid, fLow / fScale, fHigh / fScale, GetAsyncRandom()));
}

} // namespace Pelgin::GridScript
