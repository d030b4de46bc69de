// Sorting a list of tables by one of their fields, with the partition steps
// of the script language's own table.sort so that results and the
// "invalid order function" error match it.
#include <utility>

#include "lua.hpp"
#include "Pelgin/luaLib/luaModule.h"

namespace Pelgin {

namespace {

// The list is at stack index 1, the key at index 2.
void Set2(lua_State* L, int i, int j)
{
  lua_rawseti(L, 1, i);
  lua_rawseti(L, 1, j);
}

bool Before(lua_State* L, int a, int b, bool bDescending)
{
  a = a < 0 ? lua_gettop(L) + a + 1 : a;
  b = b < 0 ? lua_gettop(L) + b + 1 : b;
  if (bDescending)
    std::swap(a, b);
  lua_pushvalue(L, 2);
  lua_gettable(L, a);
  lua_pushvalue(L, 2);
  lua_gettable(L, b);
  bool bLess = lua_lessthan(L, -2, -1) != 0;
  lua_pop(L, 2);
  return bLess;
}

void AuxSort(lua_State* L, int l, int u, bool bDesc)
{
  while (l < u) {
    lua_rawgeti(L, 1, l);
    lua_rawgeti(L, 1, u);
    if (Before(L, -1, -2, bDesc))
      Set2(L, l, u);
    else
      lua_pop(L, 2);
    if (u - l == 1)
      break;
    int i = (l + u) / 2;
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, l);
    if (Before(L, -2, -1, bDesc)) {
      Set2(L, i, l);
    } else {
      lua_pop(L, 1);
      lua_rawgeti(L, 1, u);
      if (Before(L, -1, -2, bDesc))
        Set2(L, i, u);
      else
        lua_pop(L, 2);
    }
    if (u - l == 2)
      break;
    lua_rawgeti(L, 1, i);  // the pivot
    lua_pushvalue(L, -1);
    lua_rawgeti(L, 1, u - 1);
    Set2(L, i, u - 1);
    i = l;
    int j = u - 1;
    for (;;) {
      while (lua_rawgeti(L, 1, ++i), Before(L, -1, -2, bDesc)) {
        if (i > u)
          luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_rawgeti(L, 1, --j), Before(L, -3, -1, bDesc)) {
        if (j < l)
          luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 3);
        break;
      }
      Set2(L, i, j);
    }
    lua_rawgeti(L, 1, u - 1);
    lua_rawgeti(L, 1, i);
    Set2(L, u - 1, i);
    if (i - l < u - i) {
      j = l;
      i = i - 1;
      l = i + 2;
    } else {
      j = i + 1;
      i = u;
      u = j - 2;
    }
    AuxSort(L, j, i, bDesc);
  }
}

} // namespace

void LuaSortTable(lua_State* L, bool bDescending)
{
  int n = int(lua_objlen(L, 1));
  luaL_checkstack(L, 40, "");
  AuxSort(L, 1, n, bDescending);
}

} // namespace Pelgin
