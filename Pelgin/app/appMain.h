// The application's main function.
#pragma once

#include <cstdint>

namespace Pelgin {

// The fatal-message handler installed at start: shows the message, closes the
// log and ends the process with exit code -1 without a leak report.
void OnFatalMessage(const char* pMessage, const char* pFile, uint32_t uLine);

// Runs the program from start to end and returns the process exit code.
int AppMain();

} // namespace Pelgin
