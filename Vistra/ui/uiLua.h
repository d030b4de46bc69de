// The "UIL" script table: 75 functions in a fixed order, of which the
// drawing state, the solid shapes, masks, textures, the minimap command and
// the renderer registration work; the rest report that they are not
// available yet and return nil. Script thread.
#pragma once

#include <cstddef>

struct lua_State;

namespace Vistra::UIL {

struct LuaEntry
{
  const char* pName;      // the key in "UIL"
  const char* pErrorName; // the name errors are reported under
  int (*fn)(lua_State*);  // null: not available yet
};

// The catalogue, in registration order.
const LuaEntry* GetLuaEntries(size_t& uCount);

// Opens "UIL" (made, or reused when it exists) and adds the standard script
// renderer for "RenderUIL" in the first group.
void RegisterUILLibrary(lua_State* L);

} // namespace Vistra::UIL
