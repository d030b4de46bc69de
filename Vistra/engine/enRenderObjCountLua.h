// The scripts' view of how many game render objects are alive, for the
// demos' logs and the developer's console.
#pragma once

struct lua_State;

namespace Vistra {

// GetLiveRenderObjectCount(): the game render objects (models and box
// stand-ins) that exist right now, whether drawn or waiting to be collected.
void RegisterRenderObjCountLua(lua_State* L);

} // namespace Vistra
