// The scripts' question whether an object's state is drawn with error data:
// the global IsErrorState and its entry in g_CObjectFuncs. Script thread,
// under the global game lock.
#pragma once

struct lua_State;

namespace Vistra {

// Registers IsErrorState; adds it, GetNumTris and GetNumVertices to
// g_CObjectFuncs when that table exists.
void RegisterStateRenderDataLua(lua_State* L);

} // namespace Vistra
