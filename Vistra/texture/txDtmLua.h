// The scripts' "DTM" table: inspecting and steering texture streaming.
// Script thread; the functions that touch slots or the settings take the texture-manager lock.
#pragma once

#include <functional>

struct lua_State;

namespace Vistra {

class CDynamicTextureManager;
struct DtmSettings;
class TextureManager;

// What the table works on; the renderer fills it at start-up. Without a
// streaming manager of its own the table uses the texture manager's (once
// streaming is on); with none the functions that need one do nothing.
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
