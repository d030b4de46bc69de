// Declarations of the "config." settings.
#include "Pelgin/luaVars/luaVarsConfig.h"

#include <iterator>

#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin::Var::config {

// Expands the family's table twice: into variables registered under full names such as
// "config.XInput", then into the address list that g_VarsConfig publishes.
#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("config.", kind, id, def, cb)
PELGIN_VARS_CONFIG(X)
#undef X
PELGIN_VAR_TABLE(PELGIN_VARS_CONFIG)

} // namespace Pelgin::Var::config

namespace Pelgin::Var {

const VarFamily g_VarsConfig = {"config.", config::s_FamilyTable, std::size(config::s_FamilyTable)};

} // namespace Pelgin::Var
