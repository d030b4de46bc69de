// Sound engine settings, family "sound.config.".
// One table, in declaration order: kind, name after the prefix, default,
// change callback. Engine code reads Pelgin::Var::sound::config::<name> directly.
#pragma once

#include "Pelgin/luaVars/luaVarsDecl.h"

#define PELGIN_VARS_SOUND(X) \
  /* Sound engine settings, first set */ \
  X(Bool, enable, false, nullptr) \
  X(Int, max_channels, 0, nullptr) \
  X(Float, rolloff_factor, 0.0f, nullptr) \
  X(Float, threshold, 0.0f, nullptr) \
  X(Float, attack, 0.0f, nullptr) \
  X(Float, release, 0.0f, nullptr) \
  X(Float, gainMakeup, 0.0f, nullptr) \
  /* Sound engine settings, second set */ \
  X(Float, camera_distance, 0.0f, nullptr) \
  X(Float, height1, 0.0f, nullptr) \
  X(Float, height2, 0.0f, nullptr) \
  X(Float, radius1, 0.0f, nullptr) \
  X(Float, radius2, 0.0f, nullptr)

namespace Pelgin::Var::sound::config {
PELGIN_VARS_SOUND(PELGIN_VAR_EXTERN)
} // namespace Pelgin::Var::sound::config

namespace Pelgin::Var {
extern const VarFamily g_VarsSound;
} // namespace Pelgin::Var
