// Declarations of the "sound.config." settings.
#include "Pelgin/luaVars/luaVarsSound.h"

#include <iterator>

namespace Pelgin::Var::sound::config {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("sound.config.", kind, id, def, cb)
PELGIN_VARS_SOUND(X)
#undef X

} // namespace Pelgin::Var::sound::config

namespace Pelgin::Var {

namespace {
LuaVar* const s_Table[] = {
#define X(kind, id, def, cb) &sound::config::id,
  PELGIN_VARS_SOUND(X)
#undef X
};
} // namespace

const VarFamily g_VarsSound = {"sound.config.", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
