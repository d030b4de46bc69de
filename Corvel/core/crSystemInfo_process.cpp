// Temporary files and child processes.
#include <cassert>
#include <cstdint>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/os/osProcess.h"

namespace Corvel {

namespace Err {
// Runs child programs with temporary files as their standard streams. RunProcess turns blocks into
// strings, RunProcessText splits the command line, and RunProcessArgs does the work: it creates
// three files, writes the input, waits for the program and reads both outputs back. The input is
// therefore complete before the program starts, and the output is read only after the wait ends.
// Each step that fails returns its error category at once, except the final copy into the blocks;
// null means success.
const char TempFile[] = "Error creating temp file";
const char RunProcess[] = "Error running proccess";
} // namespace Err

namespace {

// Serves the log message only. Arguments are not quoted again, so one that contains a space can't
// be told from two.
std::string JoinArgs(const std::vector<std::string>& args)
{
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty())
      line += ' ';
    line += arg;
  }
  return line;
}

} // namespace

ErrorCategory CreateTempFile(OS::TempFile& out)
{
  std::string message;
  if (out.Create(message))
    return nullptr;
  CR_PRINT_ERROR(g_chSystem, "Failed to create temp file chTempFilename: %s", message.c_str());
  return SetError(Err::TempFile, "%s", message.c_str());
}

std::vector<std::string> SplitProcessCommandLine(const char* pCommandLine)
{
  std::vector<std::string> args;
  const char* p = pCommandLine ? pCommandLine : "";
  for (;;) {
    while (*p == ' ' || *p == '\t')
      ++p;
    if (!*p)
      return args;
    std::string arg;
    bool bQuoted = false;
    while (*p && (bQuoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        // The whole run is counted before anything is decided. Ahead of a quote each pair gives
        // one backslash, and an odd one left over makes the quote literal: three and a quote give
        // one backslash and a quote character. Two and a quote give one backslash, and the quote
        // is left for the next pass, where it opens or closes a group. Ahead of any other
        // character the run is kept unchanged.
        size_t uSlashes = 0;
        for (; *p == '\\'; ++p)
          ++uSlashes;
        // Backslashes escape only a quote that follows them.
        arg.append(*p == '"' ? uSlashes / 2 : uSlashes, '\\');
        if (*p == '"' && uSlashes % 2) {
          arg += '"';
          ++p;
        }
      } else if (*p == '"') {
        if (bQuoted && p[1] == '"') {
          arg += '"';  // "" inside quotes is one quote
          p += 2;
        } else {
          bQuoted = !bQuoted;
          ++p;
        }
      } else {
        arg += *p++;
      }
    }
    // Pushed even when empty, so a pair of quotes with nothing inside counts as an argument. A
    // quote that is never closed runs to the end of the text.
    args.push_back(arg);
  }
}

ErrorCategory RunProcessArgs(const char* pWorkingFolder, const std::vector<std::string>& args,
                             const std::string& input, std::string& output, std::string& errors)
{
  OS::TempFile in, out, err;
  for (OS::TempFile* pFile : {&in, &out, &err}) {
    if (ErrorCategory e = CreateTempFile(*pFile))
      return e;
  }
  if (!input.empty() && !in.WriteAndRewind(input.data(), input.size()))
    return SetError(Err::RunProcess, "%s", "can't write the process input");
  // The exit code is not handed to the caller; only the result of SpawnAndWait decides between
  // error and success.
  int nExitCode = 0;
  std::string message;
  if (!OS::SpawnAndWait(pWorkingFolder, args, in, out, err, nExitCode, message)) {
    CR_PRINT_ERROR(g_chSystem, "Failed to run process %s: %s\n", JoinArgs(args).c_str(), message.c_str());
    return SetError(Err::RunProcess, "%s", message.c_str());
  }
  if (!out.ReadAll(output) || !err.ReadAll(errors))
    return SetError(Err::RunProcess, "%s", "can't read the process output");
  return nullptr;
}

ErrorCategory RunProcessText(const char* pWorkingFolder, const char* pCommandLine, const std::string& input,
                             std::string& output, std::string& errors)
{
  return RunProcessArgs(pWorkingFolder, SplitProcessCommandLine(pCommandLine), input, output, errors);
}

} // namespace Corvel

namespace Corvel {

ErrorCategory SetBlockContents(const std::string& bytes, RCPtr<IBlock> block)
{
  // Block sizes are 32-bit, so the check must come before the cast, which would turn 4294967297
  // bytes into 1.
  if (bytes.size() > UINT32_MAX)
    return SetError(Err::InvalidParameter, "%s", "block contents over 4 GB");
  // Resizing first gives the block exactly the new length, so no tail of longer old contents
  // remains. Empty input needs only this step.
  ErrorCategory err = block->SetSize(uint32_t(bytes.size()));
  if (!err && !bytes.empty())
    err = block->Write(0, bytes.data(), uint32_t(bytes.size()));
  return err;
}

ErrorCategory ReadFileIntoBlock(const OS::TempFile& file, RCPtr<IBlock> block)
{
  std::string bytes;
  if (!file.ReadAll(bytes))
    return SetError(Err::RunProcess, "%s", "can't read the temporary file");
  return SetBlockContents(bytes, block);
}

ErrorCategory RunProcess(const char* pWorkingFolder, const char* pCommandLine, RCPtr<IBlock> input,
                         RCPtr<IBlock> output, RCPtr<IBlock> errors)
{
  assert(input && output && errors);
  std::string in(input->GetSize(), '\0');
  if (!in.empty()) {
    if (ErrorCategory err = input->Read(0, in.data(), uint32_t(in.size())))
      return err;
  }
  std::string out, err;
  if (ErrorCategory e = RunProcessText(pWorkingFolder, pCommandLine, in, out, err))
    return e;
  // Both blocks are filled even if the first one fails; when both fail, the error of the standard
  // output is returned.
  ErrorCategory e = SetBlockContents(out, output);
  ErrorCategory e2 = SetBlockContents(err, errors);
  return e ? e : e2;
}

} // namespace Corvel
