// The scripts' "DTM" table: inspecting and steering texture streaming.
// Script thread; the functions that touch slots take the texture-manager lock.
#pragma once

#include <functional>

struct lua_State;

namespace Vistra {

class CDynamicTextureManager;
struct DtmSettings;
class TextureManager;

// What the table works on; the renderer fills it at start-up. With no
// streaming manager the functions that need one do nothing.
struct DtmLuaContext
{
  CDynamicTextureManager* pDtm = nullptr;
  DtmSettings* pSettings = nullptr;
  TextureManager* pTextures = nullptr;
  std::function<void(const char*)> postEvent; // "OnDtmYield", "OnDtmReclaim"
};
DtmLuaContext& GetDtmLuaContext();

// Registers the global table "DTM" with its 19 functions.
void RegisterDTMLua(lua_State* L);

} // namespace Vistra
