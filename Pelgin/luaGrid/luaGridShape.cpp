// Grid methods of cell access and shape: get, set, add, clear_i,
// GetBinData, repack, resize, extend, rotate and frame_i.
#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crText.h"
#include "Pelgin/grid/gridGeometry.h"
#include "Pelgin/grid/gridGrid.h"
#include "Pelgin/grid/gridTransform.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaGrid/luaGridInternal.h"

namespace Pelgin::GridScript {

namespace {

// Reads, writes and reshapes single grids for scripts, with each binding validating before it
// touches a cell. Writes to one cell share a reader and a writer that take the grid's own method
// as a pointer. Resize, extend, rotate and repack leave the argument alone and push another grid,
// while the clearing and framing calls change it in place. Script values are divided by a scale on
// the way in and multiplied by it on the way out, except in the binary export, which uses
// thousandths.
constexpr const char* kCellCheck = "x >= 0 && y >= 0 && x < g->m_uSize && y < g->m_uSize";
constexpr const char* kShapeFloatCheck = "g->m_packing == Corvel::Float32";
constexpr const char* kResizeCheck = "(size < n && IsPowerOf2(size) && IsPowerOf2(n)) || size % n == 0";

bool IsPowerOf2(int32_t n)
{
  // The test for a positive n is needed because 0 & -1 is also 0. For 16, 16 & 15 is 0; for 12, 12
  // & 11 is 8.
  return n > 0 && (n & (n - 1)) == 0;
}

// Reads (grid, x, y, value, scale = 1024) and checks the cell.
const char* ReadCellWrite(lua_State* L, CXMGrid*& pGrid, int32_t& x, int32_t& y, float& fValue)
{
  float fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<4, CXMGrid*, int32_t, int32_t, float, float>(L, &pGrid, &x, &y, &fValue,
                                                                                       &fScale);
  if (r.pError)
    return r.pError;
  // Scaled before the cell check, which is harmless as callers drop the value on an error. 512
  // becomes 0.5 by default and stays 512 with a scale of 1.
  fValue /= fScale;
  // Both coordinates count from 0, so on a side of 256 the last cell is 255. Set and Add are
  // reached only with a cell that passed here.
  return x >= 0 && y >= 0 && x < pGrid->m_uSize && y < pGrid->m_uSize ? nullptr : kCellCheck;
}

// "set" and "add": one cell written by the grid's own rule.
int WriteCell(lua_State* L, const char* pFunction, void (CXMGrid::*pfnWrite)(int32_t, int32_t, float))
{
  // The write happens in the script's grid and returns nothing, so set and add cannot be chained
  // as frame_i can.
  CXMGrid* pGrid = nullptr;
  int32_t x = 0, y = 0;
  float fValue = 0.0f;
  if (const char* pError = ReadCellWrite(L, pGrid, x, y, fValue))
    return LuaFailZero(L, pFunction, pError);
  (pGrid->*pfnWrite)(x, y, fValue);
  return 0;
}

} // namespace

int l_get(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t x = 0, y = 0;
  float fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<3, CXMGrid*, int32_t, int32_t, float>(L, &pGrid, &x, &y, &fScale);
  if (r.pError)
    return LuaFailZero(L, "Pelgin::lua_GridSample", r.pError);
  if (x < 0 || y < 0 || x >= pGrid->m_uSize || y >= pGrid->m_uSize)
    return LuaFailZero(L, "Pelgin::lua_GridSample", kCellCheck);
  // The scale multiplies here, where ReadCellWrite divides: a cell of 0.5 reads as 512, or as 50
  // with a scale of 100. Reading and writing with the same scale therefore agree.
  return LuaPushFloatAsInt(L, pGrid->Get(x, y) * fScale);
}

int l_set(lua_State* L) { return WriteCell(L, "Pelgin::lua_GridSet", &CXMGrid::Set); }
int l_add(lua_State* L) { return WriteCell(L, "Pelgin::lua_GridAddVal", &CXMGrid::Add); }

int l_clear_i(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  LuaArgsResult r = LuaReadArgs<CXMGrid*>(L, &pGrid);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridClear", r.pError);
  // Clearing bytes works for every packing, since a float with all bits zero is 0.0.
  std::memset(pGrid->m_pData, 0, size_t(pGrid->m_uBytes));
  return 0;
}

// Cells start .. start + count - 1, clipped to the grid, as base64 text of
// little-endian 32-bit thousandths.
int l_GetBinData(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t nStart = 0, nCount = 0;
  LuaArgsResult r = LuaReadArgs<CXMGrid*, int32_t, int32_t>(L, &pGrid, &nStart, &nCount);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_GridGetBinData", r.pError);
  int64_t nCells = pGrid->CellCount();
  // A negative start moves to 0 without shortening the count: start -5 with count 10 gives cells 0
  // to 9. A start past the end gives an empty range.
  int64_t nFrom = std::clamp<int64_t>(nStart, 0, nCells);
  // The sum is taken in 64 bits because start plus a large count can exceed an int32_t. A negative
  // count is treated as 0, and the lower bound nFrom keeps the range from running backwards.
  int64_t nTo = std::clamp<int64_t>(nFrom + std::max<int64_t>(nCount, 0), nFrom, nCells);
  std::string text;
  // Both the vector and the text allocate. The exception is caught here so that it does not travel
  // up through Lua's own frames.
  try {
    std::vector<int32_t> values;
    values.reserve(size_t(nTo - nFrom));
    int32_t n = pGrid->m_uSize;
    // Cells are numbered row by row: on a side of 4, index 6 is x = 2, y = 1. A value of 0.5 is
    // stored as 500, not as 512.
    for (int64_t i = nFrom; i < nTo; ++i)
      values.push_back(Corvel::TruncToInt32(double(pGrid->Get(int32_t(i % n), int32_t(i / n))) * 1000.0));
    text = Corvel::Base64Encode(values.data(), uint32_t(values.size() * sizeof(int32_t)), false);
  } catch (const std::bad_alloc&) {
    return LuaFailNil(L, "Pelgin::lua_GridGetBinData", kOutOfMemory);
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int l_repack(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t nBits = 32;
  LuaArgsResult r = LuaReadArgsAtLeast<1, CXMGrid*, int32_t>(L, &pGrid, &nBits);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::lua_Repack", r.pError);
  // Unlike l_grid, this does not ask for a power of two: any count other than 8, 16 or 32 gives a
  // bit grid.
  return PushMade(L, GridRepack(*pGrid, PackingFromBits(nBits)), "Pelgin::lua_Repack");
}

int l_resize(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridResize";
  CXMGrid* pGrid = nullptr;
  int32_t nSize = 0;
  bool bInterpolate = false;
  LuaArgsResult r = LuaReadArgsAtLeast<2, CXMGrid*, int32_t, bool>(L, &pGrid, &nSize, &bInterpolate);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  if (!IsGridSide(nSize))
    return FailEcho(L, pFunction, kSideCheck, pGrid);
  int32_t n = pGrid->m_uSize;
  // Comes before the packing check, so an unchanged size works for any packing. It clones so that
  // the script still gets a separate grid it can change without touching the argument.
  if (nSize == n)
    return PushMade(L, pGrid->Clone(), pFunction);
  if (pGrid->m_packing != Corvel::Float32)
    return FailEcho(L, pFunction, kShapeFloatCheck, pGrid);
  // Shrinking needs two powers of two and growing needs a whole multiple: 256 to 64 and 96 to 192
  // pass, 256 to 96 and 96 to 48 do not.
  if (!((nSize < n && IsPowerOf2(nSize) && IsPowerOf2(n)) || (nSize > n && nSize % n == 0)))
    return FailEcho(L, pFunction, kResizeCheck, pGrid);
  return PushMade(L, pGrid->Resize(nSize, bInterpolate), pFunction);
}

int l_extend(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridExtend";
  CXMGrid* pGrid = nullptr;
  int32_t nSize = 0, nFill = 0, nScale = kScale;
  LuaArgsResult r = LuaReadArgsAtLeast<2, CXMGrid*, int32_t, int32_t, int32_t>(L, &pGrid, &nSize, &nFill, &nScale);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  if (!IsGridSide(nSize))
    return FailEcho(L, pFunction, kSideCheck, pGrid);
  // Both integers are converted before dividing, so a fill of 512 gives 0.5; integer division
  // would give 0.
  return PushMade(L, pGrid->Extend(nSize, float(nFill) / float(nScale)), pFunction);
}

int l_rotate(lua_State* L)
{
  const char* pFunction = "Pelgin::lua_GridRotate";
  CXMGrid* pGrid = nullptr;
  int32_t nAngle = 0, nFill = 0;
  LuaArgsResult r = LuaReadArgsAtLeast<2, CXMGrid*, int32_t, int32_t>(L, &pGrid, &nAngle, &nFill);
  if (r.pError)
    return FailEcho(L, pFunction, r.pError, pGrid);
  float c = 0.0f, s = 0.0f;
  // Fills the cosine first and then the sine, and Rotate takes them in that order too.
  GridRotationSinCos(nAngle, c, s);
  // The turned grid's side, as the rotation computes it.
  float fSide = (std::fabs(c) + std::fabs(s)) * float(pGrid->m_uSize) + 0.5f;
  // Turning can enlarge the grid: a side of 256 with c and s both near 0.7071 needs about 362. The
  // negated comparison also refuses a NaN, which would pass a plain "greater or equal" test.
  if (!(fSide < float(BaseGrid::MaxSide + 1)))
    return FailEcho(L, pFunction, kSideCheck, pGrid);
  return PushMade(L, pGrid->Rotate(c, s, float(nFill) * (1.0f / float(kScale))), pFunction);
}

int l_frame_i(lua_State* L)
{
  CXMGrid* pGrid = nullptr;
  int32_t nWidth = 0;
  float fValue = 0.0f, fScale = float(kScale);
  LuaArgsResult r = LuaReadArgsAtLeast<3, CXMGrid*, int32_t, float, float>(L, &pGrid, &nWidth, &fValue, &fScale);
  if (r.pError)
    return FailEcho(L, "Pelgin::lua_GridFrame", r.pError, pGrid);
  // Changes the grid in place. The width is handed over unchecked, so any limit on it is up to
  // Frame.
  pGrid->Frame(nWidth, fValue / fScale);
  // Pushes the first argument again, so the script gets back the value it passed in.
  lua_pushvalue(L, 1);
  return 1;
}

} // namespace Pelgin::GridScript
