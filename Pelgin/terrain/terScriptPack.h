// The script pack slot: scripts open one pack archive of their own at a time,
// mounted read-write at a mount path of their choice in the first dispatching
// file system of the root's chain, and close it again. Used on the script
// thread only; the file-system calls take the FS lock themselves.
#pragma once

#include "Corvel/core/crError.h"

struct lua_State;

namespace Pelgin {

// Closes the open pack first. Opens (bCreate: creates anew) the pack file,
// compressed or not, and mounts it; what is written goes to a copy beside
// the file (path + ".new"), so the file itself stays as it was until the
// pack is unmounted. On any failure the slot is left empty and the first
// failing step's error is returned.
Corvel::ErrorCategory OpenAndMountPackFile(const char* pPath, const char* pMountPath, bool bCreate);
// Flushes, unmounts and releases the open pack, whose copy then replaces the
// pack file (on a failure the copy goes and the old file stays); null with
// nothing open.
Corvel::ErrorCategory UnmountPackFile();

// The script functions OpenAndMountPackFile and UnmountPackFile, and both
// registered as globals.
int l_OpenAndMountPackFile(lua_State* L);
int l_UnmountPackFile(lua_State* L);
void RegisterScriptPackFunctions(lua_State* L);

} // namespace Pelgin
