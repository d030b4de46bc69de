// Child processes that run on beside the engine or are waited for with their
// output collected. A child runs from an argument vector, never through a
// shell. A ChildProcess is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace Corvel::OS {

class ChildProcess
{
public:
  ChildProcess() = default;
  // A started child that was not waited for is reaped in the background.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (searched in PATH when it has no '/'). With pInput its
  // bytes are the standard input (an exclusively created temporary file),
  // else the engine's own standard input is inherited. With bCapture the
  // standard output and error go to pipes that Wait reads. False with the
  // system's message in errorText when nothing was started.
  bool Start(const std::vector<std::string>& args, const std::string* pInput, bool bCapture, std::string& errorText);
  int GetPid() const { return m_nPid; }
  // Waits for the end; with capture both streams come back whole. Returns
  // the exit code (128 + signal number when a signal ended it).
  int Wait(std::string& out, std::string& err);

private:
  int m_nPid = -1;
  int m_nOut = -1, m_nErr = -1;  // read ends of the capture pipes
};

} // namespace Corvel::OS
