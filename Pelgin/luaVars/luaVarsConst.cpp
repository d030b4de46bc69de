// Declarations of the "const." settings.
#include "Pelgin/luaVars/luaVarsConst.h"

#include <iterator>

namespace Pelgin::Var::const_ {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("const.", kind, id, def, cb)
PELGIN_VARS_CONST(X)
#undef X
PELGIN_VAR_TABLE(PELGIN_VARS_CONST)

} // namespace Pelgin::Var::const_

namespace Pelgin::Var {

const VarFamily g_VarsConst = {"const.", const_::s_FamilyTable, std::size(const_::s_FamilyTable)};

} // namespace Pelgin::Var
