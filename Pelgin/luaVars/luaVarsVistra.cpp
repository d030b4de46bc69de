// Declarations of the "vistra." settings.
#include "Pelgin/luaVars/luaVarsVistra.h"

#include <iterator>

#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin::Var::vistra {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("vistra.", kind, id, def, cb)
PELGIN_VARS_VISTRA(X)
#undef X

} // namespace Pelgin::Var::vistra

namespace Pelgin::Var {

namespace {
LuaVar* const s_Table[] = {
#define X(kind, id, def, cb) &vistra::id,
  PELGIN_VARS_VISTRA(X)
#undef X
};
} // namespace

const VarFamily g_VarsVistra = {"vistra.", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
