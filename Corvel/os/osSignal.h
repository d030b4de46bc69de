// The quit requests the system sends the process: SIGTERM, SIGINT and
// SIGHUP. The first asks the engine to quit through a callback that runs in
// the signal handler; a second one while the engine is still shutting down
// ends the process at once. SDL is told to keep its own handlers out of it.
#pragma once

namespace Corvel::OS {

// Runs inside the signal handler: only stores to lock-free atomics.
using QuitRequest = void (*)();

// Routes the quit signals to pfnQuit (null: back to the system's default
// action). False when a handler could not be set.
bool InstallQuitSignals(QuitRequest pfnQuit);
// How many quit signals arrived since the handlers were installed.
int QuitSignalCount();

} // namespace Corvel::OS
