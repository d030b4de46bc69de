// Folder change watching over inotify.
#include "Corvel/os/osDirWatch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace Corvel::OS {

namespace {

// Turns inotify events into change events for whole folder trees. AddTree registers a root and
// AddFolder walks down from it, recording in m_Watches which tree and relative folder each system
// watch stands for. Poll reads the queued events and passes them to Handle, which goes through the
// owners of the watch and sends file events to HandleFile and new folders to HandleFolder.
// m_Created remembers a file's creation across polls until its close. Open must come first, and it
// drops all earlier trees.
constexpr uint32_t kFolderMask = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_DELETE_SELF |
                                 IN_ONLYDIR | IN_EXCL_UNLINK;

std::string Join(const std::string& a, const std::string& b)
{
  // An empty first part is the tree's root: "" and "b.txt" give "b.txt", not "/b.txt".
  if (a.empty())
    return b;
  return a + '/' + b;
}

} // namespace

bool DirWatcher::Open()
{
  Close();
  m_nFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return m_nFd >= 0;
}

void DirWatcher::Close()
{
  if (m_nFd >= 0)
    close(m_nFd);
  m_nFd = -1;
  m_Trees.clear();
  m_Watches.clear();
  m_Created.clear();
}

void DirWatcher::AddFolder(uint32_t uTree, const std::string& relative)
{
  std::string folder = relative.empty() ? m_Trees[uTree] : m_Trees[uTree] + '/' + relative;
  int nWatch = inotify_add_watch(m_nFd, folder.c_str(), kFolderMask);
  if (nWatch < 0)
    return;
  // The system hands out one watch per folder, whichever tree asks.
  std::vector<Watch>& owners = m_Watches[nWatch];
  // A folder this tree already owns ends the walk here, before its subfolders.
  for (const Watch& w : owners)
    if (w.uTree == uTree)
      return;
  owners.push_back(Watch{uTree, relative});
  DIR* pDir = opendir(folder.c_str());
  if (!pDir)
    return;
  while (dirent* pEntry = readdir(pDir)) {
    std::string name = pEntry->d_name;
    if (name == "." || name == "..")
      continue;
    if (pEntry->d_type == DT_DIR)
      AddFolder(uTree, Join(relative, name));
  }
  closedir(pDir);
}

int32_t DirWatcher::AddTree(const char* pFolder)
{
  if (m_nFd < 0 || !pFolder || !*pFolder)
    return -1;
  std::string root = pFolder;
  // Paths below are joined with '/', so "/data//" becomes "/data", while "/" alone stays.
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  uint32_t uTree = uint32_t(m_Trees.size());
  m_Trees.push_back(root);
  // Tests the root here because AddFolder reports no failure; asking again there yields the same
  // watch.
  int nWatch = inotify_add_watch(m_nFd, root.c_str(), kFolderMask);
  if (nWatch < 0) {
    m_Trees.pop_back();
    return -1;
  }
  AddFolder(uTree, "");
  return int32_t(uTree);
}

void DirWatcher::HandleFolder(const Watch& watch, const std::string& relative, std::vector<DirChangeEvent>& out)
{
  // A folder that appears is watched at once; files already written into
  // it before the watch existed are reported as created.
  AddFolder(watch.uTree, relative);
  // Listing follows the watch, so a file created between the two is not missed.
  std::string folder = m_Trees[watch.uTree] + '/' + relative;
  if (DIR* pDir = opendir(folder.c_str())) {
    while (dirent* pEntry = readdir(pDir)) {
      if (pEntry->d_type == DT_REG)
        out.push_back({watch.uTree, Join(relative, pEntry->d_name), DirChange::Created});
    }
    closedir(pDir);
  }
}

void DirWatcher::HandleFile(const Watch& watch, const std::string& relative, uint32_t uMask,
                            std::vector<DirChangeEvent>& out)
{
  // A new file's create, attribute and close events give one Created: the key stays in m_Created
  // until the close, and a later close gives Modified.
  auto key = std::make_pair(watch.uTree, relative);
  if (uMask & IN_CREATE) {
    m_Created.insert(key);
  } else if (uMask & IN_CLOSE_WRITE) {
    bool bCreated = m_Created.erase(key) != 0;
    out.push_back({watch.uTree, relative, bCreated ? DirChange::Created : DirChange::Modified});
  } else if ((uMask & IN_ATTRIB) && !m_Created.count(key)) {
    out.push_back({watch.uTree, relative, DirChange::Modified});
  } else if (uMask & IN_DELETE) {
    m_Created.erase(key);
    out.push_back({watch.uTree, relative, DirChange::Deleted});
  }
}

void DirWatcher::Handle(const void* pRaw, std::vector<DirChangeEvent>& out)
{
  const inotify_event* pEvent = static_cast<const inotify_event*>(pRaw);
  auto it = m_Watches.find(pEvent->wd);
  // The system has dropped this watch, for example because its folder was deleted, so its entry
  // goes too.
  if (pEvent->mask & IN_IGNORED) {
    if (it != m_Watches.end())
      m_Watches.erase(it);
    return;
  }
  if (it == m_Watches.end() || pEvent->len == 0 || !pEvent->name[0])
    return;
  const std::vector<Watch> owners = it->second;  // adding folders may change the map
  for (const Watch& watch : owners) {
    std::string relative = Join(watch.relative, pEvent->name);
    if (!(pEvent->mask & IN_ISDIR))
      HandleFile(watch, relative, pEvent->mask, out);
    else if (pEvent->mask & (IN_CREATE | IN_MOVED_TO))
      HandleFolder(watch, relative, out);
  }
}

void DirWatcher::Poll(std::vector<DirChangeEvent>& out)
{
  if (m_nFd < 0)
    return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t nRead = read(m_nFd, buffer, sizeof(buffer));
    if (nRead < 0 && errno == EINTR)
      continue;
    // The descriptor is non-blocking, so an empty queue ends the loop here instead of waiting.
    if (nRead <= 0)
      return;
    for (ssize_t nAt = 0; nAt < nRead;) {
      const inotify_event* pEvent = reinterpret_cast<const inotify_event*>(buffer + nAt);
      Handle(pEvent, out);
      // Records vary in length: len counts the name with its padding, so the next record starts
      // right after it.
      nAt += ssize_t(sizeof(inotify_event) + pEvent->len);
    }
  }
}

} // namespace Corvel::OS
