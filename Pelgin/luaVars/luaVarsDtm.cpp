// Declarations of the "DTM." settings.
#include "Pelgin/luaVars/luaVarsDtm.h"

#include <iterator>

#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin::Var::DTM {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("DTM.", kind, id, def, cb)
PELGIN_VARS_DTM(X)
#undef X
PELGIN_VAR_TABLE(PELGIN_VARS_DTM)

} // namespace Pelgin::Var::DTM

namespace Pelgin::Var {

const VarFamily g_VarsDtm = {"DTM.", DTM::s_FamilyTable, std::size(DTM::s_FamilyTable)};

} // namespace Pelgin::Var
