// Declarations of the "EditorState." settings.
#include "Pelgin/luaVars/luaVarsEditorState.h"

#include <iterator>

namespace Pelgin::Var::EditorState {

// Defines the editor state variables and publishes their address list as one family.
#define X(kind, id, def, cb) PELGIN_VAR_DEFINE("EditorState.", kind, id, def, cb)
PELGIN_VARS_EDITOR_STATE(X)
#undef X
PELGIN_VAR_TABLE(PELGIN_VARS_EDITOR_STATE)

} // namespace Pelgin::Var::EditorState

namespace Pelgin::Var {

// The prefix is written again here and must stay equal to the one in X.
const VarFamily g_VarsEditorState = {"EditorState.", EditorState::s_FamilyTable, std::size(EditorState::s_FamilyTable)};

} // namespace Pelgin::Var
