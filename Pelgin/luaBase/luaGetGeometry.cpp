// Typed readers of string IDs, points, boxes, point lists and spline
// control points.
#include "Pelgin/luaBase/luaGet.h"

#include <cstdio>

#include "lua.hpp"
#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/luaBase/luaGetInternal.h"

namespace Pelgin {

namespace {

// Reads string IDs, points, boxes and lists of points from the Lua stack. Points and boxes are
// userdata recognised by their registered metatable through LuaCheckTypedUserdata, and a mismatch
// is reported through LuaTypeError. LuaReadPointVector tolerates stray elements, while
// LuaGetSplineControlPoints demands a point in each slot and wraps the element's error in its own
// buffer.
char s_ElementError[1024];

const Corvel::Point* PointAt(lua_State* L, int nIndex)
{
  return static_cast<const Corvel::Point*>(LuaCheckTypedUserdata(nIndex, L, kLuaPointMetaKey));
}

// Switches the element-reading mode off on every way out.
struct ElementMode
{
  ElementMode() { g_bLuaElementMode = true; }
  // Sets the flag to false instead of restoring an earlier value, so these scopes must not be
  // nested.
  ~ElementMode() { g_bLuaElementMode = false; }
};

} // namespace

const char* LuaGetStrID(lua_State* L, int nIndex, Corvel::StrID* pOut)
{
  if (lua_type(L, nIndex) != LUA_TSTRING)
    return LuaTypeError(nIndex, L, "string (strid)");
  pOut->Create(lua_tostring(L, nIndex));
  return nullptr;
}

const char* LuaGetPoint(lua_State* L, int nIndex, Corvel::Point* pOut)
{
  const Corvel::Point* pPoint = PointAt(L, nIndex);
  if (!pPoint)
    return LuaTypeError(nIndex, L, "point");
  *pOut = *pPoint;
  return nullptr;
}

const char* LuaGetPointPtr(lua_State* L, int nIndex, const Corvel::Point** pOut)
{
  const Corvel::Point* pPoint = PointAt(L, nIndex);
  if (!pPoint)
    return LuaTypeError(nIndex, L, "point");
  *pOut = pPoint;
  return nullptr;
}

const char* LuaGetBoxPtr(lua_State* L, int nIndex, const Corvel::Box** pOut)
{
  void* pBox = LuaCheckTypedUserdata(nIndex, L, kLuaBoxMetaKey);
  if (!pBox)
    return LuaTypeError(nIndex, L, "box");
  *pOut = static_cast<const Corvel::Box*>(pBox);
  return nullptr;
}

bool LuaReadPointVector(lua_State* L, int nIndex, std::vector<Corvel::Point>* pOut)
{
  pOut->clear();
  if (!lua_istable(L, nIndex))
    return false;
  int nTable = nIndex < 0 && nIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + nIndex + 1 : nIndex;
  int n = static_cast<int>(lua_objlen(L, nTable));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, nTable, i);
    if (const Corvel::Point* pPoint = PointAt(L, -1)) {
      // Room is reserved only once a point is found, so a table without points costs no
      // allocation.
      if (pOut->empty())
        pOut->reserve(static_cast<size_t>(n));
      // Elements that are no points are skipped and later ones move up, so an index here can
      // differ from the script's.
      pOut->push_back(*pPoint);
    }
    lua_pop(L, 1);
  }
  // A list with elements of which none is a point is no point list.
  return n == 0 || !pOut->empty();
}

const char* LuaGetPointVector(lua_State* L, int nIndex, std::vector<Corvel::Point>* pOut)
{
  return LuaReadPointVector(L, nIndex, pOut) ? nullptr : LuaTypeError(nIndex, L, "vector<Corvel::Point>");
}

const char* LuaGetSplineControlPoints(lua_State* L, SplineControlPoints* pOut)
{
  // Slots are reset even when the read fails later; those after the failing element then hold
  // default points.
  for (int i = 0; i < pOut->nCapacity; ++i)
    pOut->pPoints[i] = Corvel::Point();
  if (!lua_istable(L, 1))
    return LuaTypeError(1, L, "table");
  // Starts after the table test, so that error still names its argument.
  ElementMode mode;
  // The capacity sets the count, not the table's length: with capacity 4, a table of 3 points
  // fails at element 4 with 'nil' found, and a fifth point would be ignored.
  for (int i = 1; i <= pOut->nCapacity; ++i) {
    lua_rawgeti(L, 1, i);
    const Corvel::Point* pPoint = PointAt(L, -1);
    if (!pPoint) {
      // The text must be made before the pop, while the offending element is still at -1.
      const char* pText = LuaTypeError(-1, L, "point");
      lua_pop(L, 1);
      // The reader's text is cut to what the buffer holds after the prefix.
      snprintf(s_ElementError, sizeof(s_ElementError), "/narg %d, table element %d - %.900s", 1, i, pText);
      // This buffer is separate because pText lies in the shared argument buffer, and source and
      // target of snprintf must not overlap.
      return s_ElementError;
    }
    pOut->pPoints[i - 1] = *pPoint;
    lua_pop(L, 1);
  }
  return nullptr;
}

} // namespace Pelgin
