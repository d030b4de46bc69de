// Declarations of the "GridStats." settings.
#include "Pelgin/luaVars/luaVarsGridStats.h"

#include <iterator>

namespace Pelgin::Var::GridStats {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("GridStats.", kind, id, def, cb)
PELGIN_VARS_GRID_STATS(X)
#undef X
PELGIN_VAR_TABLE(PELGIN_VARS_GRID_STATS)

} // namespace Pelgin::Var::GridStats

namespace Pelgin::Var {

const VarFamily g_VarsGridStats = {"GridStats.", GridStats::s_FamilyTable, std::size(GridStats::s_FamilyTable)};

} // namespace Pelgin::Var
