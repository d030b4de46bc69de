// The assertion dialog of the OS layer: a modal box with four buttons. It
// never blocks where nobody can answer it (no display, or under CI): it then
// answers Ignore at once.
#pragma once

namespace Corvel::OS {

enum class AssertButton { Ignore = 5, Abort = 3, IgnoreAll = 4666, Debug = 4667 };

// Shows the dialog and returns the button chosen; Ignore when it can't show.
AssertButton ShowAssertDialog(const char* pTitle, const char* pText);
// True when a dialog could be answered here (a display and no CI).
bool CanShowDialogs();

} // namespace Corvel::OS
