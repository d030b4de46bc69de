// Text lines bound for the in-game console, which the scripts draw; this side
// only collects lines. Any thread may add one: it waits in the early queue
// (own lock) while the console is not up yet, and afterwards in the pending
// list (console lock), which the shell hands to the scripts each tick. Whether the console is ready is the shell's to say: it
// installs the check at start-up, and without one the console is never ready.
// Lock order: g_GameLock, the early-queue lock, the console lock.
#pragma once

#include <string>
#include <vector>

namespace Pelgin {

// A line of the early queue.
struct ConsoleLine
{
  std::string text;
  bool bError;
};

// A plain line.
void ConsolePrint(const char* pText);
// An error line; also printed on the "Console" channel (as an error while
// the console is not ready).
void ConsoleError(const char* pText);
// A log line; with a "file(line)" reference and a ready console, the channel
// print names the file by its operating-system path.
void ConsoleLog(const char* pText);
// The console echo of an error print of a channel.
void ConsoleEchoError(const char* pText);
// Once the console is up, the lines of the early queue join the pending list.
void ConsoleDrain();
// Appends the line to the pending list.
void ConsoleAddLine(const char* pText);
// Takes the pending lines, oldest first.
std::vector<std::string> TakeConsolePending();
// The console is ready to take lines (the installed check says so).
bool IsConsoleReady();
// Installs the readiness check (null: never ready) and returns the one it
// replaces; any thread.
using ConsoleReadyCheck = bool (*)();
ConsoleReadyCheck SetConsoleReadyCheck(ConsoleReadyCheck pfnCheck);
// Takes the lines out of the early queue (tests and tools).
std::vector<ConsoleLine> TakeConsoleLines();

} // namespace Pelgin
