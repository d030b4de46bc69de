// The in-game console's line queue: any thread may add lines, and they wait
// here, under the queue's own lock, until the console is up.
#pragma once

#include <string>
#include <vector>

namespace Pelgin {

struct ConsoleLine
{
  std::string text;
  bool bError;
};

// Adds a plain line to the console.
void ConsolePrint(const char* pText);
// Adds an error line to the console.
void ConsoleEchoError(const char* pText);
// Adds an error line to the console and prints it on the "Console" channel.
void ConsoleError(const char* pText);
// Takes the queued lines out (the console calls this once it exists).
std::vector<ConsoleLine> TakeConsoleLines();

} // namespace Pelgin
