// The grid files of the `terrain` script table: single grids loaded and
// saved, a raw height image imported, the passability image and its hash.
#include <string>
#include <vector>

#include "Corvel/fs/fsTga.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terLuaInternal.h"
#include "Pelgin/terrain/terPassLine.h"

namespace Pelgin {

namespace {

// The terrain of a grid-file function, or null after reporting which part
// of the world is missing (nil pushed).
Terrain* WorldTerrain(lua_State* L, const char* pName)
{
  const char* pMissing = !HasScriptRealm() ? "pRealm != 0" : !GetScriptTerrain() ? "pTerrain != 0" : nullptr;
  if (pMissing)
    LuaFailNil(L, pName, pMissing);
  return pMissing ? nullptr : GetScriptTerrain();
}

// A save answers nothing when its grid is written. One that failed is
// reported and answered with false and the reason: a map save must stop
// before it puts a folder without that grid in place of the one saved before.
int SaveAnswer(lua_State* L, const char* pName, Corvel::ErrorCategory err)
{
  if (!err)
    return 0;
  const char* pText = Corvel::GetThreadErrorText();
  std::string reason = pText ? pText : err;
  LuaReportError(L, 1, (std::string(pName) + ": " + reason).c_str());
  lua_pushboolean(L, 0);
  lua_pushstring(L, reason.c_str());
  return 2;
}

// A function of one path; a save's failure is answered (see SaveAnswer).
template <Corvel::ErrorCategory (Terrain::*Op)(const char*), bool bSave = false>
int OnePath(lua_State* L, const char* pName)
{
  const char* pPath = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pPath).pError)
    return LuaFailNil(L, pName, pError);
  Terrain* pTerrain = WorldTerrain(L, pName);
  if (!pTerrain)
    return 1;
  Corvel::ErrorCategory err = (pTerrain->*Op)(pPath);
  return bSave ? SaveAnswer(L, pName, err) : 0;
}

int l_LoadTypeMap(lua_State* L) { return OnePath<&Terrain::LoadTypeGrid>(L, "Pelgin::l_LoadTypeMap"); }
int l_SaveTypeMap(lua_State* L) { return OnePath<&Terrain::SaveTypeGrid, true>(L, "Pelgin::l_SaveTypeMap"); }
int l_LoadDeepWaterMap(lua_State* L) { return OnePath<&Terrain::LoadDeepWaterGrid>(L, "Pelgin::l_LoadDeepWaterMap"); }
int l_SaveDeepWaterMap(lua_State* L)
{
  return OnePath<&Terrain::SaveDeepWaterGrid, true>(L, "Pelgin::l_SaveDeepWaterMap");
}
int l_LoadForcedImpassableMap(lua_State* L)
{
  return OnePath<&Terrain::LoadForceImpassGrid>(L, "Pelgin::l_LoadForcedImpassableMap");
}
int l_SaveForcedImpassableMap(lua_State* L)
{
  return OnePath<&Terrain::SaveForceImpassGrid, true>(L, "Pelgin::l_SaveForcedImpassableMap");
}
int l_LoadForcedPassableMap(lua_State* L)
{
  return OnePath<&Terrain::LoadForcePassGrid>(L, "Pelgin::l_LoadForcedPassableMap");
}
int l_SaveForcedPassableMap(lua_State* L)
{
  return OnePath<&Terrain::SaveForcePassGrid, true>(L, "Pelgin::l_SaveForcedPassableMap");
}

// path [, visible [, delta path]]: the reader follows the argument count.
struct HeightMapArgs
{
  const char* pPath = nullptr;
  bool bVisible = false;
  const char* pDelta = nullptr;
};

const char* ReadHeightMapArgs(lua_State* L, HeightMapArgs& a)
{
  switch (lua_gettop(L)) {
  case 3: return LuaReadArgs<const char*, bool, const char*>(L, &a.pPath, &a.bVisible, &a.pDelta).pError;
  case 2: return LuaReadArgs<const char*, bool>(L, &a.pPath, &a.bVisible).pError;
  default: return LuaReadArgs<const char*>(L, &a.pPath).pError;
  }
}

// The terrain of a height-map function once its arguments are read; null
// after a failure was reported.
Terrain* HeightMapCall(lua_State* L, const char* pName, HeightMapArgs& a)
{
  if (const char* pError = ReadHeightMapArgs(L, a)) {
    LuaFailNil(L, pName, pError);
    return nullptr;
  }
  return WorldTerrain(L, pName);
}

int l_LoadHeightMap(lua_State* L)
{
  HeightMapArgs a;
  Terrain* pTerrain = HeightMapCall(L, "Pelgin::l_LoadHeightMap", a);
  if (!pTerrain)
    return 1;
  int32_t nWidth = 0, nHeight = 0;
  bool bXored = false;
  pTerrain->ReadMapData(a.pPath, nWidth, nHeight, bXored);
  pTerrain->LoadHeightGrid(a.pPath, bXored && a.bVisible, a.bVisible, a.pDelta);
  return 0;
}

int l_SaveHeightMap(lua_State* L)
{
  HeightMapArgs a;
  Terrain* pTerrain = HeightMapCall(L, "Pelgin::l_SaveHeightMap", a);
  if (!pTerrain)
    return 1;
  return SaveAnswer(L, "Pelgin::l_SaveHeightMap", pTerrain->SaveHeightGrid(a.pPath, a.bVisible, a.pDelta));
}

// path [, delta path]: one string alone, else exactly two.
template <Corvel::ErrorCategory (Terrain::*Op)(const char*, const char*), bool bSave = false>
int WaterMap(lua_State* L, const char* pName)
{
  const char* pPath = nullptr;
  const char* pDelta = nullptr;
  LuaArgsResult read = lua_gettop(L) == 1 ? LuaReadArgs<const char*>(L, &pPath)
                                          : LuaReadArgs<const char*, const char*>(L, &pPath, &pDelta);
  if (read.pError)
    return LuaFailNil(L, pName, read.pError);
  Terrain* pTerrain = WorldTerrain(L, pName);
  if (!pTerrain)
    return 1;
  Corvel::ErrorCategory err = (pTerrain->*Op)(pPath, pDelta);
  return bSave ? SaveAnswer(L, pName, err) : 0;
}

int l_LoadWaterHeightMap(lua_State* L) { return WaterMap<&Terrain::LoadWaterGrid>(L, "Pelgin::l_LoadWaterHeightMap"); }
int l_SaveWaterHeightMap(lua_State* L)
{
  return WaterMap<&Terrain::SaveWaterGrid, true>(L, "Pelgin::l_SaveWaterHeightMap");
}

int l_ImportHeightMap(lua_State* L)
{
  const char* pPath = nullptr;
  int32_t nLow = 0, nHigh = 0;
  if (const char* pError = LuaReadArgs<const char*, int32_t, int32_t>(L, &pPath, &nLow, &nHigh).pError)
    return LuaFailNil(L, "Pelgin::l_ImportHeightMap", pError);
  Terrain* pTerrain = WorldTerrain(L, "Pelgin::l_ImportHeightMap");
  if (!pTerrain)
    return 1;
  if (Corvel::ErrorCategory err = pTerrain->ImportHeightMap(pPath, nLow, nHigh))
    LuaReportError(L, 1, err);
  return 0;
}

// The renderer's terrain vertex buffers and splat textures are made by the
// renderer itself: these take their path and do nothing.
template <const char* pName> int Inert(lua_State* L)
{
  const char* pPath = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pPath).pError)
    return LuaFailNil(L, pName, pError);
  return 0;
}

constexpr char kLoadTerrainVb[] = "Pelgin::l_LoadTerrainVb";
constexpr char kSaveTerrainVb[] = "Pelgin::l_SaveTerrainVb";
constexpr char kLoadSplatTextures[] = "Pelgin::l_LoadSplatTextures";
constexpr char kSaveSplatTextures[] = "Pelgin::l_SaveSplatTextures";

// One 32-bit pixel per pass cell, top row first: 0 where profile 0 may
// pass, all ones elsewhere.
std::vector<uint32_t> PassabilityImage(const Terrain& t)
{
  uint8_t uMask = GetProfilePassMask(0);
  std::vector<uint32_t> pixels(size_t(t.m_nPassMapWidth) * size_t(t.m_nPassMapHeight));
  for (int32_t y = 0; y < t.m_nPassMapHeight; ++y)
    for (int32_t x = 0; x < t.m_nPassMapWidth; ++x)
      pixels[size_t(y) * size_t(t.m_nPassMapWidth) + size_t(x)] = t.IsPassableCell(x, y, uMask) ? 0 : 0xFFFFFFFFu;
  return pixels;
}

// The writer stores the last pass row first, so pass row 0 ends up at the
// top of the picture as a viewer shows it. A path that can't be created is
// left alone.
int l_SavePassabilityToTga(lua_State* L)
{
  const char* pPath = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pPath).pError)
    return LuaFailNil(L, "Pelgin::l_SavePassabilityToTga", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return 0;
  std::vector<uint32_t> pixels = PassabilityImage(*pTerrain);
  Corvel::SaveTgaFile(pPath, pixels.data(), uint32_t(pTerrain->m_nPassMapWidth), uint32_t(pTerrain->m_nPassMapHeight));
  return 0;
}

int l_HashPassability(lua_State* L)
{
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return 0;
  return LuaPushUInt(L, pTerrain->HashPassability());
}

} // namespace

const luaL_Reg g_TerrainFileFunctions[] = {
    {"SaveHeightMap", &l_SaveHeightMap},
    {"LoadHeightMap", &l_LoadHeightMap},
    {"ImportHeightMap", &l_ImportHeightMap},
    {"SaveWaterHeightMap", &l_SaveWaterHeightMap},
    {"LoadWaterHeightMap", &l_LoadWaterHeightMap},
    {"SaveTypeMap", &l_SaveTypeMap},
    {"LoadTypeMap", &l_LoadTypeMap},
    {"SaveDeepWaterMap", &l_SaveDeepWaterMap},
    {"LoadDeepWaterMap", &l_LoadDeepWaterMap},
    {"SaveForcedImpassableMap", &l_SaveForcedImpassableMap},
    {"LoadForcedImpassableMap", &l_LoadForcedImpassableMap},
    {"SaveForcedPassableMap", &l_SaveForcedPassableMap},
    {"LoadForcedPassableMap", &l_LoadForcedPassableMap},
    {"SaveSplatTextures", &Inert<kSaveSplatTextures>},
    {"LoadSplatTextures", &Inert<kLoadSplatTextures>},
    {"SaveTerrainVb", &Inert<kSaveTerrainVb>},
    {"LoadTerrainVb", &Inert<kLoadTerrainVb>},
    {"HashPassability", &l_HashPassability},
    {"SavePassabilityToTga", &l_SavePassabilityToTga},
    {nullptr, nullptr},
};

} // namespace Pelgin
