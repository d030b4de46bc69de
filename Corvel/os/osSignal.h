// The quit requests the system sends the process: SIGTERM, SIGINT and
// SIGHUP. The first asks the engine to quit through a callback that runs in
// the signal handler. A later one ends the process at once, but only once the
// engine has acknowledged the first (its shutdown began) or two seconds
// after it: two signals sent together (`timeout` signals the process and then
// its group) count as one. SDL is told to keep its own handlers out of it.
#pragma once

namespace Corvel::OS {

// Runs inside the signal handler: only stores to lock-free atomics.
using QuitRequest = void (*)();

// Routes the quit signals to pfnQuit (null: back to the system's default
// action). False when a handler could not be set.
bool InstallQuitSignals(QuitRequest pfnQuit);
// How many quit signals arrived since the handlers were installed.
int QuitSignalCount();
// The engine has begun to shut down after a quit request: a further quit
// signal (half a second or more after the first) ends the process at once.
void AcknowledgeQuit();
// A write to a connection whose other end went away (a script's socket, the
// display's connection when the X server dies) fails with EPIPE instead of
// ending the process with SIGPIPE. Child processes start with the default.
void IgnoreBrokenPipes();

} // namespace Corvel::OS
