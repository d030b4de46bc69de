// The system clipboard's text, in UTF-8. Main or script thread; the window
// system is started on first use (off-screen without a display, where the
// clipboard lives inside the process).
#pragma once

#include <string>

namespace Corvel::OS {

// Puts the text on the clipboard (an empty text empties it); false when the
// clipboard can't be reached.
bool SetClipboardText(const char* pText);
// The clipboard's text; false when it holds none or can't be reached.
bool GetClipboardText(std::string& out);

} // namespace Corvel::OS
