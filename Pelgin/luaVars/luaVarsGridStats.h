// Value-grid memory statistics, family "GridStats.".
// One table, in declaration order: kind, name after the prefix, default,
// change callback. Engine code reads Pelgin::Var::GridStats::<name> directly.
#pragma once

#include "Pelgin/luaVars/luaVarsDecl.h"

#define PELGIN_VARS_GRID_STATS(X) \
  /* Script debugger, terminal and value-grid statistics */ \
  X(Int, CollectCounter, 64, nullptr) \
  X(Int, Memory, 0, nullptr) \
  X(Int, MemoryLimit, 0, nullptr)

namespace Pelgin::Var::GridStats {
PELGIN_VARS_GRID_STATS(PELGIN_VAR_EXTERN)
} // namespace Pelgin::Var::GridStats

namespace Pelgin::Var {
extern const VarFamily g_VarsGridStats;
} // namespace Pelgin::Var
