// Clipboard text for the scripts, in UTF-8. Called on the script thread.
#pragma once

namespace Corvel {

// Puts the text on the clipboard; an empty text leaves it empty. False when
// the clipboard can't be opened.
bool SetClipboardText(const char* pText);
// The clipboard's text, valid until the next call; null when it holds none.
const char* GetClipboardText();

} // namespace Corvel
