// Script error codes: engine error categories reach scripts as the numbers
// of const.ErrorNoError (0) to const.ErrorLiveConnection (10). Categories
// compare by address, never by text.
#pragma once

#include "Corvel/core/crError.h"

namespace Pelgin {

namespace Err {
using Corvel::Err::FileCorrupt;            // "File is corrupt", also given by the file systems
extern const char NoSuchUser[];           // "No such user"
extern const char StorageDisconnected[];  // "Storage disconnected"
extern const char ContentNotOwned[];      // "Content not owned"
extern const char InvalidAchievement[];   // "Invalid achievement"
extern const char LiveDisconnected[];     // "LIVE disconnected"
} // namespace Err

// 0 for null, 1 for a category it does not list, 2 to 10 for the listed ones.
int ErrorToLuaCode(Corvel::ErrorCategory pError);

} // namespace Pelgin
