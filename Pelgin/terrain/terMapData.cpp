// "mapdata.lua": the script beside a map's grid files that defines the global
// table `mapdata` with the map's sizes, its XOR flag and its base layer.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "lua.hpp"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

constexpr int32_t kDefaultSamples = 513;

// Decimal or "0x" hexadecimal, optionally signed, the whole text.
bool ParseInt(const char* pText, int32_t& nOut)
{
  const char* p = pText;
  bool bNegative = *p == '-';
  if (*p == '-' || *p == '+')
    ++p;
  int nBase = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
  if (nBase == 16)
    p += 2;
  if (!*p || *p == '-' || *p == '+' || *p == ' ')
    return false;
  char* pEnd = nullptr;
  errno = 0;
  long long n = std::strtoll(p, &pEnd, nBase);
  if (*pEnd || errno || n > 0xFFFFFFFFll)
    return false;
  // Hexadecimal texts name bit patterns: 0xFFFFFFFF is -1.
  nOut = int32_t(uint32_t(bNegative ? -n : n));
  return true;
}

// The field of the table on top of the stack as an integer; the value keeps
// its default when the field holds no integer.
void ReadIntField(lua_State* L, const char* pKey, int32_t& nValue)
{
  lua_getfield(L, -1, pKey);
  if (lua_type(L, -1) == LUA_TNUMBER)
    nValue = int32_t(lua_tonumber(L, -1));
  else if (lua_type(L, -1) == LUA_TSTRING)
    ParseInt(lua_tostring(L, -1), nValue);
  else if (lua_type(L, -1) == LUA_TBOOLEAN)
    nValue = lua_toboolean(L, -1) ? 1 : 0;
  lua_pop(L, 1);
}

std::string MapDataPath(const char* pGridPath)
{
  std::string path = pGridPath ? pGridPath : "";
  size_t uSlash = path.find_last_of('/');
  return uSlash == std::string::npos ? "mapdata.lua" : path.substr(0, uSlash) + "/mapdata.lua";
}

// Runs the file with `mapdata` cleared first, so that a file which defines
// no table reads as a missing one; leaves the table (or nil) on the stack.
bool RunMapData(lua_State* L, const std::string& path)
{
  lua_pushnil(L);
  lua_setglobal(L, "mapdata");
  int nTop = lua_gettop(L);
  bool bRan = LuaRunFile(path.c_str(), true);
  lua_settop(L, nTop);
  lua_getglobal(L, "mapdata");
  return bRan && lua_istable(L, -1);
}

} // namespace

void Terrain::ReadMapData(const char* pVisiblePath, int32_t& nWidth, int32_t& nHeight, bool& bXored)
{
  nWidth = nHeight = kDefaultSamples;
  bXored = false;
  m_nBaseLayer = 0;
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  if (RunMapData(L, MapDataPath(pVisiblePath))) {
    int32_t w = nWidth, h = nHeight, nXored = 1;
    ReadIntField(L, "Width", w);
    ReadIntField(L, "Height", h);
    ReadIntField(L, "XORed", nXored);
    lua_getfield(L, -1, "BaseLayer");
    if (lua_isstring(L, -1) && *lua_tostring(L, -1))
      m_nBaseLayer = FindBaseLayerIndex(lua_tostring(L, -1));
    if (w > 0 && h > 0) {
      nWidth = w;
      nHeight = h;
    }
    bXored = nXored != 0;
  }
  lua_settop(L, nTop);
}

} // namespace Pelgin
