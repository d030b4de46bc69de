// The executable's entry: hands the command line to the engine's process entry.
#include <cstdio>
#include <string>

#include "Corvel/core/crSystem.h"
#include "Corvel/os/osHeap.h"
#include "Pelgin/app/appMain.h"
#include "Verdano/verdanoApp.h"
#include "Verdano/verdanoArgs.h"

namespace {

int VerdanoMain()
{
  return Pelgin::AppMain(&CreateVerdanoApp);
}

} // namespace

int main(int argc, char** argv)
{
  // Before any thread starts: frames free and allocate the same large
  // buffers, which must not go back to the kernel in between. The program
  // that owns the process decides this, not the engine's entry, so that a
  // benchmark entering through it can still measure the allocator's defaults.
  Corvel::OS::KeepHeap();
  // Piped output (a tee, a CI log) shows each line as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (int nExit = CheckVerdanoArguments(argc, argv, stdout, stderr); nExit >= 0)
    return nExit;
  // The engine sees one command-line text, the arguments after the program
  // name joined by spaces, and splits it at spaces itself.
  std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1)
      cmdLine += ' ';
    cmdLine += argv[i];
  }
  return Corvel::ProcessEntry(cmdLine.c_str(), &VerdanoMain);
}
