// Temporary files and child processes of the OS layer. A child runs from an
// argument vector, never through a shell. Thread-safe; a TempFile is used by
// one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace Corvel::OS {

// An anonymous temporary file: created exclusively under a fresh name in the
// temporary folder and removed from the folder at once, so it disappears
// when closed, whatever happens to the process.
class TempFile
{
public:
  TempFile() = default;
  ~TempFile() { Close(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // False on failure with the system's message in errorText.
  bool Create(std::string& errorText);
  bool IsOpen() const { return m_nFd >= 0; }
  // Writes all bytes at the current position, then goes back to the start.
  bool WriteAndRewind(const void* pData, size_t uSize);
  // The whole content, read from the start.
  bool ReadAll(std::string& out) const;
  void Close();
  int GetDescriptor() const { return m_nFd; }

private:
  int m_nFd = -1;
};

// Runs the program args[0] (searched in PATH when it has no '/') with the
// arguments, in the working folder when one is given, with the three files
// as standard input, output and error, and waits for it. False when it could
// not be started, with the system's message in errorText.
bool SpawnAndWait(const char* pWorkingFolder, const std::vector<std::string>& args, const TempFile& in,
                  const TempFile& out, const TempFile& err, int& nExitCode, std::string& errorText);

} // namespace Corvel::OS
