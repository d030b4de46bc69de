// The shell's side of the in-game console: the readiness check it installs
// (the game object exists and LuaConsole is on), the flush of the pending
// lines into "AddConsoleLog" once per tick and the console's script calls.
// The line queue itself is Pelgin/game/gameConsole.h.
#pragma once

#include "Pelgin/game/gameConsole.h"

namespace Pelgin {

// Hands the pending lines to "AddConsoleLog" (text, true), oldest first.
// Lines added while it runs wait for the next flush.
void ConsoleFlush();
// Calls "DestroyConsole" under the game lock.
void DestroyConsole();
// Calls "ShowConsoleLog" with config.Developer under the game lock.
void ShowConsoleLogIfDeveloper();
bool IsLuaConsoleOn();

} // namespace Pelgin
