// Shared by the frame counter tests: the counter's switches as a test sets
// them, and as the engine starts with them.
#pragma once

#include <cstdint>

#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Vistra::Test {

// Developer mode on and the counter in the given mode at the top left.
inline void ShowCounter(int32_t nMode)
{
  Pelgin::Var::config::Developer.Set(true);
  Pelgin::Var::vistra::FpsCounter.Set(nMode);
  Pelgin::Var::vistra::FpsCounterPos.Set(0);
}

inline void RestoreCounterVars()
{
  Pelgin::Var::config::Developer.Set(false);
  Pelgin::Var::vistra::FpsCounter.Set(1);
  Pelgin::Var::vistra::FpsCounterPos.Set(1);
}

} // namespace Vistra::Test
