// The script host's registration points.
#include "Pelgin/luaBase/luaLinks.h"

namespace Pelgin {

LuaLinks& GetLuaLinks()
{
  static LuaLinks s_Links;
  return s_Links;
}

} // namespace Pelgin
