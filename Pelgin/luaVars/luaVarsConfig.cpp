// Declarations of the "config." settings.
#include "Pelgin/luaVars/luaVarsConfig.h"

#include <iterator>

#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin::Var::config {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("config.", kind, id, def, cb)
PELGIN_VARS_CONFIG(X)
#undef X

} // namespace Pelgin::Var::config

namespace Pelgin::Var {

namespace {
LuaVar* const s_Table[] = {
#define X(kind, id, def, cb) &config::id,
  PELGIN_VARS_CONFIG(X)
#undef X
};
} // namespace

const VarFamily g_VarsConfig = {"config.", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
