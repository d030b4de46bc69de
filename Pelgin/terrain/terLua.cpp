// The `terrain` script table: the world it works on, the services it calls
// and its registration; the stand-in map loader of the scripts.
#include "Pelgin/terrain/terLua.h"

#include <string>

#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/terrain/terLuaInternal.h"
#include "Pelgin/terrain/terPassLine.h"

namespace Pelgin {

std::atomic<bool> g_bSaveBakedTexture{false};

namespace {

std::atomic<Terrain*> s_pScriptTerrain{nullptr};
std::atomic<bool> s_bScriptRealm{false};
Terrain* s_pStandInTerrain = nullptr;  // script thread

// The map folder's grid files in the order Terrain::LoadMap reads them.
const char* const s_MapFiles[] = {
    "height.grid",        "height_visible.grid", "water_height.grid", "type.grid",      "passable_land.grid",
    "passable_water.grid", "passable_gate.grid", "road.grid",         "passable.grid",  "impassable.grid",
};

Corvel::ErrorCategory LoadStandInTerrain(std::string folder)
{
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  // The strings must outlive LoadMap, because paths only points into them.
  std::string files[std::size(s_MapFiles)];
  const char* paths[Terrain::kMapPathCount] = {};
  for (size_t i = 0; i < std::size(s_MapFiles); ++i) {
    files[i] = folder + s_MapFiles[i];
    paths[i] = files[i].c_str();
  }
  auto* pTerrain = new Terrain();
  if (Corvel::ErrorCategory err = pTerrain->LoadMap(paths)) {
    delete pTerrain;
    return err;
  }
  // Reached only after a successful load, so a failed one leaves the current terrain in place. It
  // must come before the new pointer is stored, or it would delete the new terrain.
  ReleaseStandInTerrain();
  s_pStandInTerrain = pTerrain;
  SetScriptTerrain(pTerrain, true);
  return nullptr;
}

int l___SetTerrainFromMap(lua_State* L)
{
  const char* pFolder = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pFolder).pError)
    return LuaFailFalse(L, "Pelgin::l___SetTerrainFromMap", pError);
  Corvel::ErrorCategory err = LoadStandInTerrain(pFolder);
  lua_pushboolean(L, !err);
  if (!err)
    return 1;
  const char* pText = Corvel::GetThreadErrorText();
  // Falls back to the error category when the thread has no text.
  lua_pushstring(L, pText && *pText ? pText : err);
  return 2;
}

} // namespace

void SetScriptTerrain(Terrain* pTerrain, bool bRealm)
{
  s_bScriptRealm = bRealm;
  s_pScriptTerrain = pTerrain;
}

Terrain* GetScriptTerrain()
{
  return s_pScriptTerrain;
}

bool HasScriptRealm()
{
  return s_bScriptRealm;
}

TerrainTableServices& GetTerrainTableServices()
{
  static TerrainTableServices s_services;
  return s_services;
}

const char* ReadProfileMask(int32_t nProfile, uint8_t& uMask)
{
  if (nProfile < 0 || nProfile >= kPathfindProfileCount)
    return LuaArgError("invalid pathfinding profile %d (0 to %d)", nProfile, kPathfindProfileCount - 1);
  uMask = GetProfilePassMask(nProfile);
  return nullptr;
}

int RegisterTerrainTable(lua_State* L)
{
  luaL_register(L, "terrain", g_TerrainQueryFunctions);
  // A null name adds to the table on top of the stack, which the first call left there.
  luaL_register(L, nullptr, g_TerrainEditFunctions);
  luaL_register(L, nullptr, g_TerrainFileFunctions);
  return 1;
}

void RegisterStandInTerrainLoader(lua_State* L)
{
  lua_register(L, "__SetTerrainFromMap", &l___SetTerrainFromMap);
}

void ReleaseStandInTerrain()
{
  if (!s_pStandInTerrain)
    return;
  // Uninstalled before the delete so that no later call fetches a dangling pointer; another
  // terrain installed since then stays.
  if (GetScriptTerrain() == s_pStandInTerrain)
    SetScriptTerrain(nullptr, false);
  delete s_pStandInTerrain;
  s_pStandInTerrain = nullptr;
}

} // namespace Pelgin
