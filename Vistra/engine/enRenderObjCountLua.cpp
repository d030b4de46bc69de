// GetLiveRenderObjectCount for scripts.
#include "Vistra/engine/enRenderObjCountLua.h"

#include "lua.hpp"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/scene/scObjectCounter.h"

namespace Vistra {

namespace {

int l_GetLiveRenderObjectCount(lua_State* L) { return Pelgin::LuaPushInt(L, GetGameRenderObjectCount()); }

} // namespace

// lua_register sets a global in this one state, so each Lua state needs its own call; repeating it
// only replaces the global.
void RegisterRenderObjCountLua(lua_State* L) { lua_register(L, "GetLiveRenderObjectCount", &l_GetLiveRenderObjectCount); }

} // namespace Vistra
