// Declarations of the "vistra." settings.
#include "Pelgin/luaVars/luaVarsVistra.h"

#include <iterator>

#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin::Var::vistra {

// Defines the variables from the header's list, which also fills the table below. The hooks header
// is included for the callbacks the rows name.
#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("vistra.", kind, id, def, cb)
PELGIN_VARS_VISTRA(X)
#undef X
PELGIN_VAR_TABLE(PELGIN_VARS_VISTRA)

} // namespace Pelgin::Var::vistra

namespace Pelgin::Var {

// Repeats the prefix given in X; both must agree.
const VarFamily g_VarsVistra = {"vistra.", vistra::s_FamilyTable, std::size(vistra::s_FamilyTable)};

} // namespace Pelgin::Var
