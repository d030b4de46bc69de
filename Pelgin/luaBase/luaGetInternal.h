// State shared by the typed readers' source files.
#pragma once

namespace Pelgin {

// On only while the elements of a control-point table are read: type errors
// then carry no argument number.
extern bool g_bLuaElementMode;

} // namespace Pelgin
