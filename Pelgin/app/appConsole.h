// The in-game console's line queue. The console is a script-side window; the
// engine only hands it lines. Lines from any thread wait in the early queue
// (under its own lock) until the console is ready (the game object exists
// and LuaConsole is on), then move to the pending list (under the console
// lock), which the script thread flushes into "AddConsoleLog" once per tick.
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
// Moves the early queue into the pending list when the console is ready.
void ConsoleDrain();
// Appends the line to the pending list.
void ConsoleAddLine(const char* pText);
// Hands the pending lines to "AddConsoleLog" (text, true), oldest first.
// Lines added while it runs wait for the next flush.
void ConsoleFlush();
// Calls "DestroyConsole" under the game lock.
void DestroyConsole();
// Calls "ShowConsoleLog" with config.Developer under the game lock.
void ShowConsoleLogIfDeveloper();
bool IsLuaConsoleOn();
// The game object exists and LuaConsole is on.
bool IsConsoleReady();
// Takes the lines out of the early queue (tests and tools).
std::vector<ConsoleLine> TakeConsoleLines();

} // namespace Pelgin
