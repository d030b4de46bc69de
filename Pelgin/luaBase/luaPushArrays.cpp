// Pushers that hand an engine container to a script as a new array table.
#include "Pelgin/luaBase/luaPush.h"

#include "lua.hpp"

namespace Pelgin {

int LuaPushPointVector(lua_State* L, const std::vector<Corvel::Point>& points)
{
  // The point pushing itself lives in LuaPushPointArray; an empty vector arrives there as a count
  // of 0, so its data pointer is not read.
  return LuaPushPointArray(L, points.data(), int(points.size()));
}

int LuaPushIntArray(lua_State* L, const int32_t* pValues, int nCount)
{
  // A count below 1 gives an empty table: the size hint is clamped to 0 and the loop does not run.
  lua_createtable(L, nCount > 0 ? nCount : 0, 0);
  for (int i = 0; i < nCount; ++i) {
    lua_pushinteger(L, pValues[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int LuaPushIntVector(lua_State* L, const std::vector<int>& values)
{
  return LuaPushIntArray(L, values.data(), int(values.size()));
}

int LuaPushStringArray(lua_State* L, const std::vector<std::string>& strings)
{
  lua_createtable(L, int(strings.size()), 0);
  for (size_t i = 0; i < strings.size(); ++i) {
    // Pushing with the explicit length keeps embedded zero bytes, at which lua_pushstring would
    // stop.
    lua_pushlstring(L, strings[i].data(), strings[i].size());
    lua_rawseti(L, -2, int(i + 1));
  }
  return 1;
}

int LuaPushCStringArray(lua_State* L, const char* const* ppTexts, int nCount)
{
  lua_createtable(L, nCount > 0 ? nCount : 0, 0);
  for (int i = 0; i < nCount; ++i) {
    // The index still advances past a null entry: "a", null, "c" fills 1 and 3.
    if (!ppTexts[i])
      continue;
    lua_pushstring(L, ppTexts[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int LuaReturnIntPair(lua_State* L, const int32_t* pFirst, const int32_t* pSecond)
{
  lua_pushinteger(L, *pFirst);
  lua_pushinteger(L, *pSecond);
  return 2;
}

} // namespace Pelgin
