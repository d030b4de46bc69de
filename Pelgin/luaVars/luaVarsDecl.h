// Helpers shared by the catalogue tables of configuration variables: each
// family header holds one X-macro table (kind, name after the prefix, default,
// change callback) that declares, defines and lists its variables.
#pragma once

#include <cstddef>

#include "Pelgin/luaVars/luaVar.h"

#define PELGIN_VAR_EXTERN(kind, id, def, cb) extern ::Pelgin::Lua##kind id;
#define PELGIN_VAR_DEFINE(prefix, kind, id, def, cb) ::Pelgin::Lua##kind id(prefix #id, def, cb);
#define PELGIN_VAR_ADDRESS(kind, id, def, cb) &id,
// The variables of a family list in declaration order, defined in the
// family's namespace after its variables (const, so one per file).
#define PELGIN_VAR_TABLE(LIST) ::Pelgin::LuaVar* const s_FamilyTable[] = {LIST(PELGIN_VAR_ADDRESS)};

namespace Pelgin::Var {

// The variables of one family in declaration order; pPrefix is "" for the
// names that belong to no family.
struct VarFamily
{
  const char* pPrefix;
  LuaVar* const* ppVars;
  size_t uCount;
};

} // namespace Pelgin::Var
