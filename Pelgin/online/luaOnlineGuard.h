// The allocation guard of the online bindings: a binding whose containers
// can't get memory ends with no results instead of letting the C++
// exception unwind through the script host.
#pragma once

#include <new>

#include "lua.hpp"

namespace Pelgin {

template <lua_CFunction F> int LuaGuarded(lua_State* L)
{
  try {
    return F(L);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

} // namespace Pelgin
