// Settings whose names belong to no family (camera controller, UI focus,
// terminal, console and map-editor placement switches). A name's dots only
// become namespaces here: "ui.LuaKeyboardFocus" is Pelgin::Var::ui::LuaKeyboardFocus.
#pragma once

#include "Pelgin/luaVars/luaVarsDecl.h"

namespace Pelgin::Var {

extern LuaFloat CameraMAXCenterDist;
extern LuaStr editor_sBrushesIgnoreClasses;
extern LuaBool editor_sbStopAfterFirstPlaced;
extern LuaBool EditorSnappingDisabled;
extern LuaBool LuaConsole;

namespace ui {
extern LuaBool LuaKeyboardFocus;
}
namespace XInput {
extern LuaInt ViewController;
}
namespace editor {
extern LuaStr sBrushesIgnoreClasses;
}
namespace terminal {
extern LuaInt ReceiveMouseMove;
}

extern const VarFamily g_VarsOther;

} // namespace Pelgin::Var
