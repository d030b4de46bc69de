// The program's main function: one instance per user, the application
// object's life from Init to its destructor.
#pragma once

#include <memory>
#include <string>

namespace Pelgin {

class CGameApp;

using AppFactory = std::unique_ptr<CGameApp> (*)();

// Runs the program with the application object the factory makes; returns
// the process exit code: 0, or kExitStartFailed for a second instance of the
// same user and for a game folder without its boot packs.
int AppMain(AppFactory pfnCreate);
// The name of the per-user instance lock: the user name and "VerdanoMutex",
// at most 383 characters.
std::string GetInstanceLockName();

} // namespace Pelgin
