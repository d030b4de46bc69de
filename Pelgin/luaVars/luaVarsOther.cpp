// Declarations of the settings whose names belong to no family.
#include "Pelgin/luaVars/luaVarsOther.h"

#include <iterator>

namespace Pelgin::Var {

// Defines the standalone settings as separate objects and gathers their addresses in one table,
// which g_VarsOther publishes with its length.
LuaFloat CameraMAXCenterDist("CameraMAXCenterDist", 30.0f);
namespace ui {
LuaBool LuaKeyboardFocus("ui.LuaKeyboardFocus", false);
}
namespace XInput {
LuaInt ViewController("XInput.ViewController", 1);
}
// This variable and editor::sBrushesIgnoreClasses below are separate objects with their own
// values; setting one does not change the other.
LuaStr editor_sBrushesIgnoreClasses("editor_sBrushesIgnoreClasses", "");
LuaBool editor_sbStopAfterFirstPlaced("editor_sbStopAfterFirstPlaced", false);
namespace editor {
LuaStr sBrushesIgnoreClasses("editor.sBrushesIgnoreClasses", "");
}
LuaBool EditorSnappingDisabled("EditorSnappingDisabled", false);
namespace terminal {
LuaInt ReceiveMouseMove("terminal.ReceiveMouseMove", 0);
}
LuaBool LuaConsole("LuaConsole", false);

namespace {
// Kept by hand: a setting defined above but left out here still compiles, yet is absent from the
// family.
LuaVar* const s_Table[] = {
  &CameraMAXCenterDist,          &ui::LuaKeyboardFocus,     &XInput::ViewController,
  &editor_sBrushesIgnoreClasses, &editor_sbStopAfterFirstPlaced, &editor::sBrushesIgnoreClasses,
  &EditorSnappingDisabled,       &terminal::ReceiveMouseMove, &LuaConsole,
};
} // namespace

const VarFamily g_VarsOther = {"", s_Table, std::size(s_Table)};

} // namespace Pelgin::Var
