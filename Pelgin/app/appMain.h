// The application's main function.
#pragma once

namespace Pelgin {

// Runs the program from start to end and returns the process exit code.
int AppMain();

} // namespace Pelgin
