// The product's command line and its usage text.
#include "Verdano/verdanoArgs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Corvel/core/crText.h"

namespace {

// None takes no further argument; the other kinds use up the one that follows, once IsValueOf
// accepts it.
enum class Value { None, Word, Port, SpeakerMode };

struct Option
{
  const char* pName;
  Value value;
  const char* pValueName; // in the usage and the error
  const char* pText;
};

// The scripts read -webport, -mapgen and --window* from the command line;
// the engine itself reads -safe and /a.
const Option kOptions[] = {
    {"-safe", Value::None, "", "start in safe mode (the shader cache is deleted)"},
    {"/a", Value::SpeakerMode, "<mode>", "sound output: RAW, MONO, 2.0, QUAD, SURROUND, 5.1, 7.1 or PROLOGIC"},
    {"-webport", Value::Port, "<port>", "the port of the demo's web server on this machine"},
    {"-mapgen", Value::Word, "<folder>", "only make the demo map into the folder, then end"},
    {"--window", Value::None, "", "the demo gives way to the game in a window"},
    {"--window-tour", Value::None, "", "the window game's guided tour"},
    {"--help", Value::None, "", "print this text and end (also -h)"},
};

// Keep this list in step with the modes named in the usage text of "/a", which is written out
// separately.
const char* const kSpeakerModes[] = {"RAW", "MONO", "2.0", "QUAD", "SURROUND", "5.1", "7.1", "PROLOGIC"};

void PrintUsage(FILE* to, const char* pProgram)
{
  std::fprintf(to, "usage: %s [option ...]\n", pProgram);
  for (const Option& option : kOptions) {
    // Name and value are joined first so that the padding counts both: "-mapgen <folder>" has 16
    // characters and gets two more blanks.
    std::string head = std::string(option.pName) + (option.pValueName[0] ? " " : "") + option.pValueName;
    std::fprintf(to, "  %-18s %s\n", head.c_str(), option.pText);
  }
}

const Option* FindOption(const char* pArg)
{
  for (const Option& option : kOptions)
    if (Corvel::CompareNoCase(pArg, option.pName) == 0)
      return &option;
  return nullptr;
}

bool IsValueOf(Value kind, const char* pValue)
{
  // A null value means the option came last. The dash test makes "-mapgen -safe" report a lacking
  // folder instead of taking the next option as its name; a port such as "-80" fails the digit
  // test instead.
  if (!pValue || !pValue[0] || (pValue[0] == '-' && kind != Value::Port))
    return false;
  switch (kind) {
  case Value::Port: {
    size_t uLen = strlen(pValue);
    // Digits only keeps out the signs and blanks strtol would accept, and five of them can't
    // overflow a long. "65536" passes here and fails the range test.
    if (uLen > 5 || strspn(pValue, "0123456789") != uLen)
      return false;
    long nPort = strtol(pValue, nullptr, 10);
    return nPort > 0 && nPort < 65536;
  }
  case Value::SpeakerMode:
    for (const char* pMode : kSpeakerModes)
      if (Corvel::CompareNoCase(pValue, pMode) == 0)
        return true;
    return false;
  default:
    return true;
  }
}

} // namespace

int CheckVerdanoArguments(int argc, const char* const* argv, FILE* out, FILE* err)
{
  const char* pProgram = argc > 0 && argv[0] ? argv[0] : "verdano";
  for (int i = 1; i < argc; ++i) {
    const char* pArg = argv[i];
    // Arguments are judged from left to right and the first decisive one ends the check: "--help"
    // before an unknown argument returns 0, after it the result is 2. "-h" must be lower case.
    if (strcmp(pArg, "-h") == 0 || Corvel::CompareNoCase(pArg, "--help") == 0) {
      PrintUsage(out, pProgram);
      return 0;
    }
    const Option* pOption = FindOption(pArg);
    if (!pOption) {
      std::fprintf(err, "%s: unknown argument \"%s\"\n", pProgram, pArg);
      PrintUsage(err, pProgram);
      return 2;
    }
    if (pOption->value == Value::None)
      continue;
    const char* pValue = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!IsValueOf(pOption->value, pValue)) {
      std::fprintf(err, "%s: %s needs %s (%s)\n", pProgram, pOption->pName, pOption->pValueName, pOption->pText);
      PrintUsage(err, pProgram);
      return 2;
    }
    // Steps over the value so that it isn't looked up as an option: after "-webport 8080" the loop
    // goes on with the argument behind 8080.
    ++i;
  }
  return -1;
}
