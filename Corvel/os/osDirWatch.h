// Folder change watching of the OS layer: whole folder trees are watched,
// one system watch per folder, and folders that appear later are added as
// they appear. Trees may lie inside one another: a folder's watch then
// belongs to each tree, and each reports the change under its own name.
// Changes are reported once the writer has closed the file; a new time
// stamp alone (as touch gives) is a modification. Poll never waits. A
// DirWatcher is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Corvel::OS {

enum class DirChange { Created, Modified, Deleted };

struct DirChangeEvent
{
  uint32_t uTree;        // the number AddTree returned
  std::string relative;  // path below the tree's folder, '/' between components
  DirChange kind;
};

class DirWatcher
{
public:
  DirWatcher() = default;
  ~DirWatcher() { Close(); }
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Starts the system service; false when it is not available.
  bool Open();
  bool IsOpen() const { return m_nFd >= 0; }
  // Watches the folder and every folder below it; returns the tree's number,
  // or -1 when the folder can't be watched.
  int32_t AddTree(const char* pFolder);
  // Appends the changes reported since the last poll.
  void Poll(std::vector<DirChangeEvent>& out);
  void Close();

private:
  struct Watch
  {
    uint32_t uTree;
    std::string relative;  // folder below the tree, empty for its root
  };
  void AddFolder(uint32_t uTree, const std::string& relative);
  void Handle(const void* pEvent, std::vector<DirChangeEvent>& out);
  void HandleFolder(const Watch& watch, const std::string& relative, std::vector<DirChangeEvent>& out);
  void HandleFile(const Watch& watch, const std::string& relative, uint32_t uMask, std::vector<DirChangeEvent>& out);

  int m_nFd = -1;
  std::vector<std::string> m_Trees;              // the root folder of each tree
  std::map<int, std::vector<Watch>> m_Watches;   // system watch -> the folder in each tree holding it
  std::set<std::pair<uint32_t, std::string>> m_Created;  // created, not yet closed
};

} // namespace Corvel::OS
