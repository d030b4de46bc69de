// Script files through the engine file system (the native disk before the
// file system has a root, for tools and tests).
#pragma once

#include <string>

namespace Pelgin {

// Reads the whole file (read, share reading; compressed files decoded).
bool LuaReadScriptFile(const char* pPath, std::string* pOut);
bool LuaScriptFileExists(const char* pPath);
// The operating-system path of an engine path, or the path itself.
std::string LuaOSPath(const char* pPath);

} // namespace Pelgin
