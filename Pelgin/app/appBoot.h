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
// Registers the engine's script libraries in their order and runs the
// start-up script "pelgin/core/autorun.lua" when the packs hold one.
void RegisterLua(lua_State* L);
// config.CrashFolder, when the scripts have set it, replaces the crash folder.
void ApplyCrashFolderSetting();
// Boots everything; false when the file-system tree could not be built.
bool BootEngine(const char* pRootFolder);
// Ends what BootEngine started, in reverse order.
void ShutdownEngine();

} // namespace Pelgin
