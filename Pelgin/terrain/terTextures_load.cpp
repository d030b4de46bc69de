// Reading the terrain texture table from the scripts: "TerrainTextures.terrains"
// (entries from index 0, as many as GetNumberOfTerrainTextures says) and the
// named transitions of "TransitionTerrains".
#include "Pelgin/terrain/terTextures.h"

#include <algorithm>

#include "lua.hpp"
#include "Corvel/core/crString.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVar.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/terrain/terTexturesInternal.h"

namespace Pelgin {

namespace {

// What GetNumberOfTerrainTextures answers; 1 when it is missing or fails.
// Counts beyond what a type byte can name are held at 256.
int32_t ScriptTextureCount(lua_State* L)
{
  int nTop = lua_gettop(L);
  int32_t nCount = 1;
  LuaLookupGlobal(L, "GetNumberOfTerrainTextures");
  bool bFunction = lua_isfunction(L, -1);
  lua_settop(L, nTop);
  if (bFunction) {
    LuaPrepareCall(L, nullptr, "GetNumberOfTerrainTextures");
    if (LuaProtectedCall(L, 0, 1, "GetNumberOfTerrainTextures") == 0 && lua_type(L, -1) == LUA_TNUMBER)
      nCount = std::clamp(int32_t(lua_tonumber(L, -1)), 0, kMaxTerrainTextures);
  }
  lua_settop(L, nTop);
  return nCount;
}

// Each reader takes the field of the entry on top and pops it; a value that
// is absent or can't be converted leaves the output alone.
void ReadString(lua_State* L, const char* pKey, std::string& out)
{
  LuaLookupField(L, -1, pKey);
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
    out = lua_tostring(L, -1);
  lua_pop(L, 1);
}

void ReadFloat(lua_State* L, const char* pKey, float& fOut)
{
  LuaLookupField(L, -1, pKey);
  LuaToFloat(L, -1, &fOut);
  lua_pop(L, 1);
}

// True for true and for a number other than 0; anything else is false.
void ReadBool(lua_State* L, const char* pKey, bool& bOut)
{
  LuaLookupField(L, -1, pKey);
  if (lua_type(L, -1) == LUA_TBOOLEAN)
    bOut = lua_toboolean(L, -1) != 0;
  else
    bOut = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) != 0;
  lua_pop(L, 1);
}

// Numbers, or strings in decimal or with "0x".
template <class T> void ReadInt(lua_State* L, const char* pKey, T& out)
{
  LuaLookupField(L, -1, pKey);
  int32_t n = int32_t(out);
  if ((lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING) && LuaToInt(L, -1, &n))
    out = T(n);
  lua_pop(L, 1);
}

// The entry on top of the stack; false for an entry without a name.
bool ReadRecord(lua_State* L, TerrainTextureDef& record)
{
  ReadString(L, "name", record.m_Name);
  if (record.m_Name.empty())
    return false;
  ReadString(L, "diffuse", record.m_Diffuse);
  ReadString(L, "normal", record.m_Normal);
  ReadString(L, "specular", record.m_Specular);
  ReadString(L, "envmap", record.m_Envmap);
  ReadString(L, "si", record.m_Si);
  ReadFloat(L, "tiles", record.m_fTiles);
  ReadBool(L, "vertical", record.m_bVertical);
  ReadBool(L, "selfillum", record.m_bSelfIllum);
  ReadBool(L, "PreDrawnTerrain", record.m_bPreDrawnTerrain);
  ReadBool(L, "noAO", record.m_bNoAO);
  ReadInt(L, "normalmap_importance", record.m_nNormalMapImportance);
  ReadInt(L, "specularmap_importance", record.m_nSpecularMapImportance);
  ReadInt(L, "specular_color", record.m_uSpecularColor);
  record.m_EditorIcon = MakeEditorTexturePath(record.m_Diffuse.c_str());
  ReadInt(L, "blur_radius", record.m_nBlurRadius);
  return true;
}

// With "TerrainTextures.terrains" on top of the stack.
void ReadRecords(lua_State* L, int32_t nCount)
{
  std::vector<TerrainTextureDef>& records = GetTerrainTextureState().records;
  bool bTable = lua_istable(L, -1);
  for (int32_t i = 0; bTable && i < nCount; ++i) {
    lua_rawgeti(L, -1, i);
    TerrainTextureDef record;
    bool bRead = lua_istable(L, -1) && ReadRecord(L, record);
    lua_pop(L, 1);
    if (!bRead)
      continue;
    records[size_t(i)] = std::move(record);
    if (Var::config::NoTerrainTypes != 0) {
      ResizeTerrainTextures(i + 1, TerrainTextureDef());
      return;
    }
  }
}

void MakeRemap(int32_t nCount)
{
  TerrainTextureState& state = GetTerrainTextureState();
  state.remap = std::make_unique<std::atomic<int32_t>[]>(size_t(nCount));
  state.changed = std::make_unique<std::atomic<uint8_t>[]>(size_t(nCount));
  state.nTypes = nCount;
  ResetTerrainRemap();
}

// One "a:b" = "c" entry: the key and the value at -2 and -1.
void ReadTransition(lua_State* L, int32_t nCount)
{
  lua_pushvalue(L, -2);  // converting the key itself would break the walk
  std::vector<std::string> pieces;
  Corvel::SplitString(lua_tostring(L, -1), ":", pieces);
  lua_pop(L, 1);
  if (pieces.size() < 2 || !lua_tostring(L, -1))
    return;
  uint32_t c = uint32_t(GetTerrainTypeIndex(lua_tostring(L, -1), nullptr));
  int32_t a = GetTerrainTypeIndex(pieces[0].c_str(), nullptr);
  int32_t b = GetTerrainTypeIndex(pieces[1].c_str(), nullptr);
  std::vector<uint32_t>& transitions = GetTerrainTextureState().transitions;
  transitions[size_t(b * nCount + a)] = c;
  transitions[size_t(a * nCount + b)] = c;
}

void ReadTransitions(lua_State* L, int32_t nCount)
{
  int nTop = lua_gettop(L);
  LuaLookupGlobal(L, "TransitionTerrains");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      int nValueType = lua_type(L, -1);
      int nKeyType = lua_type(L, -2);
      if ((nValueType == LUA_TNUMBER || nValueType == LUA_TSTRING) &&
          (nKeyType == LUA_TNUMBER || nKeyType == LUA_TSTRING))
        ReadTransition(L, nCount);
      lua_pop(L, 1);
    }
  }
  lua_settop(L, nTop);
}

} // namespace

void LoadTerrainTextures()
{
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  int32_t nCount = ScriptTextureCount(L);
  LuaLookupGlobal(L, "TerrainTextures");
  LuaLookupField(L, -1, "terrains");
  ResizeTerrainTextures(nCount, TerrainTextureDef());
  ReadRecords(L, nCount);
  lua_settop(L, nTop);
  nCount = GetTerrainTextureCount();
  MakeRemap(nCount);
  // A table of another size than count x count (a second load with a new
  // count) is laid out anew: its rows would no longer line up.
  std::vector<uint32_t>& transitions = GetTerrainTextureState().transitions;
  if (transitions.size() != size_t(nCount) * size_t(nCount)) {
    transitions.clear();
    ResizeU32List(transitions, nCount * nCount, kNoTransition);
  }
  ReadTransitions(L, nCount);
}

} // namespace Pelgin
