// Declarations of the "EditorState." settings.
#include "Pelgin/luaVars/luaVarsEditorState.h"

#include <iterator>

namespace Pelgin::Var::EditorState {

#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("EditorState.", kind, id, def, cb)
PELGIN_VARS_EDITOR_STATE(X)
#undef X

} // namespace Pelgin::Var::EditorState

namespace Pelgin::Var {

namespace {
LuaVar* const s_Table[] = {
#define X(kind, id, def, cb) &EditorState::id,
  PELGIN_VARS_EDITOR_STATE(X)
#undef X
};
} // namespace

const VarFamily g_VarsEditorState = {"EditorState.", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
