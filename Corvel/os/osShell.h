// Opening an address with the desktop's handler for it (the web browser, the
// mail program). Only web and mail addresses are handed on: an address comes
// from scripts and must never name a local program or file. Any thread.
#pragma once

namespace Corvel::OS {

// True for an address the desktop may open: "http://", "https://" or
// "mailto:" (the scheme without regard to case) followed by something, with
// no control characters.
bool IsOpenableAddress(const char* pAddress);
// Starts the desktop's opener for the address without waiting for it; false
// when the address is refused, the desktop can't be reached or the opener
// can't be started.
bool OpenAddress(const char* pAddress);

} // namespace Corvel::OS
