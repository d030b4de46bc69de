// Declarations of the "GridStats." settings.
#include "Pelgin/luaVars/luaVarsGridStats.h"

#include <iterator>

namespace Pelgin::Var::GridStats {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("GridStats.", kind, id, def, cb)
PELGIN_VARS_GRID_STATS(X)
#undef X

} // namespace Pelgin::Var::GridStats

namespace Pelgin::Var {

namespace {
LuaVar* const s_Table[] = {
#define X(kind, id, def, cb) &GridStats::id,
  PELGIN_VARS_GRID_STATS(X)
#undef X
};
} // namespace

const VarFamily g_VarsGridStats = {"GridStats.", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
