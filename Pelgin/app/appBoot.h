// The engine's boot and shutdown at the moments the subsystems expect: the
// file-system tree with the boot packs, the readers, pads, version record,
// translation, folder watching, and the script state with its libraries and
// start-up script. Runs on the main thread before any worker thread exists.
#pragma once

#include "Corvel/core/crError.h"

struct lua_State;

namespace Pelgin {

// Builds the file-system tree and mounts the boot packs; the first failing
// step's error. The folder file system serves paths relative to pRootFolder.
Corvel::ErrorCategory MountBootPacks(const char* pRootFolder);
// The one place that registers the engine's binding tables into a new state,
// in their fixed order (utility globals, point, box, configuration
// variables, debugger, save-game lookups, serializer, "pluto"), then runs
// the start-up script "pelgin/core/autorun.lua" when the packs hold one.
void RegisterLua(lua_State* L);
// Boots everything; false when the file-system tree could not be built.
bool BootEngine(const char* pRootFolder);
// Ends what BootEngine started, in reverse order.
void ShutdownEngine();

} // namespace Pelgin
