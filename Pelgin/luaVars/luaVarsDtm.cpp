// Declarations of the "DTM." settings.
#include "Pelgin/luaVars/luaVarsDtm.h"

#include <iterator>

#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin::Var::DTM {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("DTM.", kind, id, def, cb)
PELGIN_VARS_DTM(X)
#undef X

} // namespace Pelgin::Var::DTM

namespace Pelgin::Var {

namespace {
LuaVar* const s_Table[] = {
#define X(kind, id, def, cb) &DTM::id,
  PELGIN_VARS_DTM(X)
#undef X
};
} // namespace

const VarFamily g_VarsDtm = {"DTM.", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
