// The one way the OS layer starts a program: posix_spawn from an argument
// vector (never a shell), with chosen standard streams, an optional working
// folder and the default signal dispositions.
#pragma once

#include <string>
#include <vector>

namespace Corvel::OS {

// Starts args[0] (searched in PATH when it has no '/'). A descriptor of -1
// leaves that stream as the engine's own. False with the system's message in
// errorText when nothing was started.
bool SpawnChild(const std::vector<std::string>& args, const char* pWorkingFolder, int nIn, int nOut, int nErr,
                int& nPid, std::string& errorText);
// Waits for the child's end: its exit code, 128 + the signal number when a
// signal ended it, -1 when it can't be waited for.
int WaitChild(int nPid);
// Writes every byte to the descriptor, going on after interruptions.
bool WriteAll(int nFd, const void* pData, size_t uSize);

} // namespace Corvel::OS
