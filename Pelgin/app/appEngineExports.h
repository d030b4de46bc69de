// The engine's general script functions: two lists of globals, the path
// list, the table "Utf8", the userdata type "Pelgin.BestDirToRectEdges" and
// the constants of blend modes, primitive types, error codes and game-object
// enum flags. Registered once while the script state is built.
#pragma once

#include <atomic>
#include <cstdint>

struct lua_State;

namespace Pelgin {

// The first list, "Utf8", the path list and the sibm, pt and Error constants.
int RegisterEngineExports(lua_State* L);
void RegisterPrimitiveTypeConsts(lua_State* L);
// The type "Pelgin.BestDirToRectEdges" (its metatable stays on the stack)
// and the second list.
int RegisterEngineExports2(lua_State* L);
// The ef constants; adds the group bits to the class enum-flag mask.
void RegisterGameEnumFlags(lua_State* L);

} // namespace Pelgin
