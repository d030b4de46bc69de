// The product's command line: which arguments it takes, the usage text, and
// the check that runs before anything else of the engine starts.
#pragma once

#include <cstdio>

// -1 when the arguments (argv[1] on) are all known and complete and the run
// goes on; otherwise the exit code: 0 after the usage was asked for (printed
// to out), 2 after an unknown or incomplete argument (named, with the usage,
// on err).
int CheckVerdanoArguments(int argc, const char* const* argv, FILE* out, FILE* err);
