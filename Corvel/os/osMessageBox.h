// Modal message boxes of the OS layer. Any thread.
#pragma once

namespace Corvel::OS {

// True when a message box may be shown: a display is there and the process
// runs neither under tests (VERDANO_TEST) nor under CI (CI).
bool CanShowMessageBox();
// Shows a modal message box without owner window and waits for it to be
// closed; false when it was not shown.
bool ShowMessageBox(const char* pCaption, const char* pText);

} // namespace Corvel::OS
