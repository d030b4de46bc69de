// Declarations of the "sound.config." settings.
#include "Pelgin/luaVars/luaVarsSound.h"

#include <iterator>

namespace Pelgin::Var::sound::config {

// The same list is expanded for the definitions and for the table, so a row added in the header
// reaches both.
#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("sound.config.", kind, id, def, cb)
PELGIN_VARS_SOUND(X)
#undef X
PELGIN_VAR_TABLE(PELGIN_VARS_SOUND)

} // namespace Pelgin::Var::sound::config

namespace Pelgin::Var {

// The prefix must match the one in X.
const VarFamily g_VarsSound = {"sound.config.", sound::config::s_FamilyTable, std::size(sound::config::s_FamilyTable)};

} // namespace Pelgin::Var
