// The `terrain` script table: queries, edits, grid files and passability of
// the current world's terrain. Every function runs on the script thread
// under the global game lock; without a world with a terrain each answers
// its error default.
#pragma once

#include <atomic>
#include <cstdint>

#include "Corvel/core/crPoint.h"

struct lua_State;

namespace Corvel {
struct Box;
}

namespace Pelgin {

class Terrain;

// The world the table works on: the realm sets it when its map is ready and
// clears it when the map goes. bRealm tells a realm without a terrain from
// no realm at all (the grid-file functions report which is missing).
void SetScriptTerrain(Terrain* pTerrain, bool bRealm = true);
Terrain* GetScriptTerrain();
bool HasScriptRealm();

// Services of other subsystems the table calls; an empty entry means that
// subsystem is not there, and the call does nothing.
struct TerrainTableServices
{
  // The realm's box-change notification. Empty: the terrain re-evaluates
  // its passability layers in the box itself.
  void (*pfnBoxChanged)(const Corvel::Box& box, uint32_t uMask) = nullptr;
  // The application's new-map request (name, size in metres, height, type).
  void (*pfnNewMap)(const char* pName, const Corvel::Point& size, int32_t nHeight, int32_t nType) = nullptr;
  // The landscape renderer: reload the terrain textures, re-bake the
  // terrain, rebuild the patches' levels of detail.
  void (*pfnTexturesChanged)() = nullptr;
  void (*pfnInvalidateBakedTerrain)() = nullptr;
  void (*pfnRecreateLOD)() = nullptr;
  // The scene culler's switch for invalidations.
  void (*pfnEnableSceneCullerInvalidation)(bool bEnable) = nullptr;
};
TerrainTableServices& GetTerrainTableServices();

// Raised by SaveBakedTexture; the landscape renderer serves and clears it.
extern std::atomic<bool> g_bSaveBakedTexture;

// Registers the global `terrain` and leaves it on the stack. Returns 1.
int RegisterTerrainTable(lua_State* L);

// For scripts without a world: loads the map folder (with its trailing '/')
// into a terrain of the table's own and installs it as the script terrain
// until a realm becomes current.
// The script function "__SetTerrainFromMap" (folder) answers true, or false
// and the error text.
void RegisterStandInTerrainLoader(lua_State* L);
void ReleaseStandInTerrain();

} // namespace Pelgin
