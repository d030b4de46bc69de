// Declarations of the "const." settings.
#include "Pelgin/luaVars/luaVarsConst.h"

#include <iterator>

namespace Pelgin::Var::const_ {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("const.", kind, id, def, cb)
PELGIN_VARS_CONST(X)
#undef X

} // namespace Pelgin::Var::const_

namespace Pelgin::Var {

namespace {
LuaVar* const s_Table[] = {
#define X(kind, id, def, cb) &const_::id,
  PELGIN_VARS_CONST(X)
#undef X
};
} // namespace

const VarFamily g_VarsConst = {"const.", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
