// One running instance per user: a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder), held with an exclusive
// advisory lock for as long as the holder lives. The system drops the lock
// when the process ends, however it ends. Thread-safe per holder.
#pragma once

#include <string>

namespace Corvel::OS {

class InstanceLock
{
public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock named pName; false when another process holds it. A lock
  // file that can't be made at all counts as taken by nobody (true): a
  // missing runtime folder must not stop the program.
  bool Acquire(const char* pName);
  void Release();
  bool IsHeld() const { return m_nFd >= 0; }
  // The lock file's path for a name.
  static std::string PathFor(const char* pName);

private:
  int m_nFd = -1;
};

} // namespace Corvel::OS
