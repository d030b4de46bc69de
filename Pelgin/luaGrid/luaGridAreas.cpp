// Grid methods that do their work themselves: AreaCutFast cuts the positive
// cells into numbered regions, GetPositiveCells lists the set bits, offset
// shifts a grid around its edges and clone copies a wrapped window.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crBox.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crRandom.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGridInternal.h"
#include "Pelgin/luaLib/luaUtil.h"

namespace Pelgin::GridScript {

namespace {

constexpr const char* kFloatGridCheck = "pGrid->m_packing == Corvel::Float32";
// Tables are presized for a tenth of the cells, up to this many entries.
constexpr int32_t kMaxCellListHint = 1 << 16;

// One block's region: the sums of its cells' coordinates and their count.
struct AreaRecord
{
  float fSumX = 0.0f;
  float fSumY = 0.0f;
  int32_t nCount = 0;
  float fRegion = -1.0f; // -1 until the block gets its first cell
};

// The remainder in 0..n-1, whatever the sign of a.
int32_t FloorMod(int64_t a, int32_t n)
{
  int64_t r = a % n;
  return int32_t(r < 0 ? r + n : r);
}

float* FloatCells(CXMGrid& grid)
{
  return reinterpret_cast<float*>(grid.m_pData);
}

// Numbers the positive cells by blocks of step x step cells, each row
// shifted by 0..4 cells; returns the number of regions opened. The records
// take blocks of ceil(n / step) columns, and room for the shifted ends of
// rows that spill into the next block row.
int32_t CutAreas(const CXMGrid& grid, int32_t nStep, CXMGrid& regions, std::vector<AreaRecord>& records)
{
  int32_t n = grid.m_uSize, m = (n + nStep - 1) / nStep;
  records.assign(size_t((n + 3) / nStep) + size_t(m) * size_t(m - 1) + 1, AreaRecord());
  float fNext = 1.0f;
  float* pOut = FloatCells(regions);
  for (int32_t y = 0; y < n; ++y) {
    int32_t nShift = int32_t((int64_t(y) * y + int64_t(fNext)) % 5);
    for (int32_t x = 0; x < n; ++x) {
      float v = grid.Get(x, y);
      if (!(v > 0.0f)) {
        pOut[y * n + x] = 0.0f;
        continue;
      }
      AreaRecord& record = records[size_t((x + nShift) / nStep) + size_t(y / nStep) * size_t(m)];
      if (record.nCount == 0) {
        record.fRegion = fNext;
        fNext += 1.0f;
      }
      record.fSumX += float(x);
      record.fSumY += float(y);
      ++record.nCount;
      pOut[y * n + x] = record.fRegion;
    }
  }
  return int32_t(fNext) - 1;
}

// T[region] = {cener = mean cell * 300, rotation = 0..359}, in record order.
void PushAreaTable(lua_State* L, const std::vector<AreaRecord>& records, int32_t nRegions)
{
  lua_createtable(L, nRegions, 0);
  Corvel::IRandomGenerator& random = GetAsyncRandom();
  for (const AreaRecord& record : records) {
    if (record.nCount <= 0)
      continue;
    float fInverse = 1.0f / float(record.nCount);
    lua_createtable(L, 0, 2);
    LuaPushPointValue(L, Corvel::Point(Corvel::TruncToInt32(record.fSumX * fInverse * 300.0f),
                                       Corvel::TruncToInt32(record.fSumY * fInverse * 300.0f)));
    lua_setfield(L, -2, "cener");
    lua_pushinteger(L, random.Below(360));
    lua_setfield(L, -2, "rotation");
    lua_rawseti(L, -2, Corvel::TruncToInt32(record.fRegion));
  }
}

// A Float32 window of side k from origin o, wrapping around the grid.
CXMGrid* CloneWindow(const CXMGrid& grid, const Corvel::Point& origin, int32_t k)
{
  CXMGrid* pOut = CreateClearedGrid(Corvel::Float32, k);
  if (!pOut)
    return nullptr;
  int32_t n = grid.m_uSize;
  float* pDst = FloatCells(*pOut);
  for (int32_t y = 0; y < k; ++y)
    for (int32_t x = 0; x < k; ++x)
      pDst[y * k + x] = grid.Get(FloorMod(int64_t(x) + origin.x, n), FloorMod(int64_t(y) + origin.y, n));
  return pOut;
}

} // namespace

int l_AreaCutFast(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_CutAreaFast";
  CXMGrid* pGrid = nullptr;
  int32_t nStep = 0;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, int32_t>(L, &pGrid, &nStep);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, kFloatGridCheck, pGrid);
  if (nStep <= 0)
    return LuaFailNil(L, pFunction, "step > 0");
  CXMGrid* pRegions = CreateClearedGrid(Corvel::Float32, pGrid->m_uSize);
  std::vector<AreaRecord> records;
  int32_t nRegions = 0;
  try {
    if (pRegions)
      nRegions = CutAreas(*pGrid, nStep, *pRegions, records);
  } catch (const std::bad_alloc&) {
    delete pRegions;
    pRegions = nullptr;
  }
  if (!pRegions)
    return LuaFailNil(L, pFunction, kOutOfMemory);
  LuaPushGrid(L, pRegions);
  PushAreaTable(L, records, nRegions);
  return 2;
}

// The set bits of a bit grid as points, within the box (clipped in place
// to the grid, whose last row and column it never reaches), and their bounds.
int l_GetPositiveCells(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GetPositiveCells";
  CXMGrid* pGrid = nullptr;
  const Corvel::Box* pBox = nullptr;
  LuaArgsResult r = LuaReadArgsAtLeast<1, CXMGrid*, const Corvel::Box*>(L, &pGrid, &pBox);
  if (r.pError)
    return LuaFailFalse(L, pFunction, r.pError);
  if (pGrid->m_packing != Corvel::UInt1)
    return LuaFailFalse(L, pFunction, "g->m_packing == Corvel::UInt1");
  int32_t n = pGrid->m_uSize;
  Corvel::Box region(Corvel::Point(0, 0), Corvel::Point(n - 1, n - 1));
  if (pBox) {
    // The script's box value itself is clipped.
    auto* pScriptBox = const_cast<Corvel::Box*>(pBox);
    pScriptBox->Intersect(region);
    region = *pScriptBox;
  }
  Corvel::Box bounds(Corvel::Point(INT32_MAX, INT32_MAX), Corvel::Point(INT32_MIN, INT32_MIN));
  lua_createtable(L, std::min(int32_t(int64_t(n) * n / 10), kMaxCellListHint), 0);
  int32_t nListed = 0;
  for (int32_t y = region.min.y; y < region.max.y; ++y)
    for (int32_t x = region.min.x; x < region.max.x; ++x) {
      if (pGrid->Get(x, y) <= 0.0f)
        continue;
      LuaPushPointValue(L, Corvel::Point(x, y));
      lua_rawseti(L, -2, ++nListed);
      bounds.AddPoint(Corvel::Point(x, y));
    }
  LuaPushBoxValue(L, bounds);
  return 2;
}

int l_offset(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridOffset";
  CXMGrid* pGrid = nullptr;
  int32_t dx = 0, dy = 0;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, int32_t, int32_t>(L, &pGrid, &dx, &dy);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, "g->m_packing == Corvel::Float32", pGrid);
  int32_t n = pGrid->m_uSize;
  // The shifted grid is the window that starts -d away.
  return PushMade(L, CloneWindow(*pGrid, Corvel::Point(FloorMod(-int64_t(dx), n), FloorMod(-int64_t(dy), n)), n),
                  pFunction);
}

int l_clone(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridClone";
  CXMGrid* pGrid = nullptr;
  Corvel::Point origin(0, 0);
  int32_t nSize = 0;
  LuaArgsResult r = LuaReadArgsAtLeast<1, CXMGrid*, Corvel::Point, int32_t>(L, &pGrid, &origin, &nSize);
  if (r.pError)
    return LuaFailNil(L, pFunction, r.pError);
  if (lua_gettop(L) < 3)
    nSize = pGrid->m_uSize;
  if (origin.x == 0 && origin.y == 0 && nSize == pGrid->m_uSize)
    return PushMade(L, pGrid->Clone(), pFunction);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, kFloatGridCheck, nullptr);
  if (!IsGridSide(nSize))
    return FailEcho(L, pFunction, kSideCheck, nullptr);
  return PushMade(L, CloneWindow(*pGrid, origin, nSize), pFunction);
}

} // namespace Pelgin::GridScript
