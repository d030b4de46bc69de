// The folder name index over inotify: case lookups of engine paths without
// reading a folder again for every change. A lookup in a watched folder,
// found or missing, costs no system call: the change queue is read at most
// once per tick of the coarse clock (one ioctl when it is empty), and a miss
// below a path found missing lately is answered without walking the path
// again.
#include "Corvel/os/osFolderIndex.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Corvel/os/osFolder.h"

namespace Corvel::OS {

namespace {

constexpr size_t kMaxFolders = 4096;
constexpr size_t kMaxResolved = 4096;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;
constexpr uint32_t kGoneMask = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

std::string Lower(std::string_view name)
{
  std::string key(name);
  for (char& c : key)
    c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return key;
}

// Lets the maps be asked with a string_view, without a string made for it.
struct NameHash
{
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <class T> using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

std::string JoinIndexPath(const std::string& folder, const std::string& name)
{
  if (folder.empty())
    return name;
  return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// The index key of the folder that a resolved prefix ending in '/' names.
std::string_view FolderKey(const std::string& out)
{
  return out.size() > 1 && out.back() == '/' ? std::string_view(out).substr(0, out.size() - 1) : out;
}

bool EntryExists(const std::string& path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// One folder's names. A watched folder is trusted until its watch reports a
// change; an unwatched one while its change times and identity stay as they
// were, and not at all when it was read within a short time of its last
// change (its change time may not move for a change in the same clock tick).
struct Folder
{
  // lower-cased name -> the spellings on the disk, in byte order
  NameMap<std::vector<std::string>> byLower;
  int nWatch = -1;  // inotify watch, -1 when unwatched
  struct timespec mtime{}, ctime{};
  uint64_t uDevice = 0, uInode = 0;
  bool bRacy = false;

  void Add(const std::string& name)
  {
    std::vector<std::string>& spellings = byLower[Lower(name)];
    auto it = std::lower_bound(spellings.begin(), spellings.end(), name);
    if (it == spellings.end() || *it != name)
      spellings.insert(it, name);
  }
  void Remove(const std::string& name)
  {
    auto found = byLower.find(Lower(name));
    if (found == byLower.end())
      return;
    std::vector<std::string>& spellings = found->second;
    auto it = std::lower_bound(spellings.begin(), spellings.end(), name);
    if (it != spellings.end() && *it == name)
      spellings.erase(it);
    if (spellings.empty())
      byLower.erase(found);
  }
  bool SameState(const struct stat& st) const
  {
    return !bRacy && uDevice == uint64_t(st.st_dev) && uInode == uint64_t(st.st_ino) &&
           mtime.tv_sec == st.st_mtim.tv_sec && mtime.tv_nsec == st.st_mtim.tv_nsec &&
           ctime.tv_sec == st.st_ctim.tv_sec && ctime.tv_nsec == st.st_ctim.tv_nsec;
  }
  void KeepState(const struct stat& st);
};

void Folder::KeepState(const struct stat& st)
{
  mtime = st.st_mtim;
  ctime = st.st_ctim;
  uDevice = uint64_t(st.st_dev);
  uInode = uint64_t(st.st_ino);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const struct timespec& last = st.st_ctim.tv_sec > st.st_mtim.tv_sec ? st.st_ctim : st.st_mtim;
  double fAge = double(now.tv_sec - last.tv_sec) + double(now.tv_nsec - last.tv_nsec) * 1e-9;
  bRacy = fAge < 0.05;
}

bool ReadNames(const char* pFolder, Folder& names)
{
  DIR* pDir = opendir(pFolder);
  if (!pDir)
    return false;
  while (dirent* pEnt = readdir(pDir)) {
    if (strcmp(pEnt->d_name, ".") != 0 && strcmp(pEnt->d_name, "..") != 0)
      names.Add(pEnt->d_name);
  }
  closedir(pDir);
  return true;
}

enum class Lookup { Exact, Other, Missing, Unknown };

// Where a walk first found a name missing from a watched folder: the lengths
// of the path as asked and as resolved up to and with that name; 0 for none.
struct WatchedMiss
{
  size_t uIn = 0, uOut = 0;
};

// A path found missing lately: a path below it, or itself, is missing too,
// resolved as the same prefix followed by the rest as written, until the
// index changes (m_uGeneration moves).
struct RecentMiss
{
  std::string in, out;
  uint64_t uGeneration = 0;
};
constexpr size_t kRecentMisses = 4;

// The spellings under one lower-case key: the name as spelt, or another
// spelling given back in name.
template <typename It>
Lookup FindSpelling(const Folder* pNames, It it, std::string& name)
{
  if (it == pNames->byLower.end())
    return Lookup::Missing;
  if (std::binary_search(it->second.begin(), it->second.end(), name))
    return Lookup::Exact;
  name = it->second.front();
  return Lookup::Other;
}

// How the name stands in the folder: there as spelt, there in another
// spelling (given back in name), missing, or unknown (the folder can't be read).
Lookup FindName(const Folder* pNames, std::string& name)
{
  if (!pNames)
    return Lookup::Unknown;
  char lower[256];
  if (name.size() > sizeof(lower))
    return FindSpelling(pNames, pNames->byLower.find(Lower(name)), name);
  for (size_t i = 0; i < name.size(); ++i)
    lower[i] = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] - 'A' + 'a') : name[i];
  return FindSpelling(pNames, pNames->byLower.find(std::string_view(lower, name.size())), name);
}

// The folders read so far by their disk path as resolved ("" is the current
// folder), their watches, and the paths already resolved. Everything is used
// under m_Lock.
class Index
{
public:
  std::mutex m_Lock;
  // A forked child shares the queue of the inotify instance with its
  // parent: it drops its copy at its first use instead of reading the
  // parent's events.
  bool m_bForked = false;

  // Resolves path in place.
  void Resolve(std::string& path, bool& bKnownMissing);
  void Note(const char* pDiskPath, bool bCreated);
  void DrainNow();

private:
  void Walk(const std::string& in, std::string& out, bool& bKnownMissing, WatchedMiss& miss);
  bool FindRecentMiss(const std::string& in, std::string& out) const;
  void RememberMiss(const std::string& in, const std::string& out, const WatchedMiss& miss);
  size_t ResolvedPrefix(const std::string& in, std::string& out, Folder*& pNames);
  void RememberResolved(std::string_view in, const std::string& disk);
  Folder* NamesOf(std::string_view key);
  Folder* ReadFolder(const std::string& key);
  int Watch(const std::string& key, const char* pPath);
  void EraseKey(const std::string& key);
  void DropTree(const std::string& key);
  void CheckCurrentFolder();
  bool DrainIfDue();
  bool Drain();
  bool Apply(const struct inotify_event& event);
  void Reset();
  void AfterFork();

  NameMap<Folder> m_Folders;
  std::unordered_map<int, std::vector<std::string>> m_KeysOfWatch;
  // Folders as written -> as found on the disk, so a path's leading folders
  // are not looked up one by one each time.
  NameMap<std::string> m_Resolved;
  int m_nNotify = -1;
  bool m_bNotifyTried = false;
  // Moves with every change of the index; recent misses hold while it stays.
  uint64_t m_uGeneration = 1;
  RecentMiss m_Misses[kRecentMisses];
  size_t m_uNextMiss = 0;
  std::vector<char> m_Events;  // read buffer of the inotify queue
  // Kept between lookups so that a lookup allocates nothing once they fit.
  std::string m_In, m_Part;
  struct timespec m_LastDrain{};
  uint64_t m_uCwdDevice = 0, m_uCwdInode = 0;
};

Index& TheIndex()
{
  static Index s_index;
  return s_index;
}

// The index's generation when this thread last resolved a path or made an
// in-order note. A change the thread makes after that and notes while the
// generation still stands had nothing read or re-read in between.
thread_local uint64_t t_uSeenGeneration = 0;

void LockBeforeFork()
{
  TheIndex().m_Lock.lock();
}

void UnlockInParent()
{
  TheIndex().m_Lock.unlock();
}

void UnlockInChild()
{
  TheIndex().m_bForked = true;
  TheIndex().m_Lock.unlock();
}

void Index::Reset()
{
  ++m_uGeneration;
  if (m_nNotify >= 0)
    close(m_nNotify);  // drops every watch at once
  m_nNotify = -1;
  m_bNotifyTried = false;
  m_Folders.clear();
  m_KeysOfWatch.clear();
  m_Resolved.clear();
}

int Index::Watch(const std::string& key, const char* pPath)
{
  if (!m_bNotifyTried) {
    static bool s_bForkHandlers = pthread_atfork(LockBeforeFork, UnlockInParent, UnlockInChild) == 0;
    if (!s_bForkHandlers)
      return -1;
    m_bNotifyTried = true;
    m_nNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_Events.resize(64 * 1024);
  }
  int nWatch = m_nNotify < 0 ? -1 : inotify_add_watch(m_nNotify, pPath, kWatchMask);
  if (nWatch >= 0)
    m_KeysOfWatch[nWatch].push_back(key);
  return nWatch;
}

void Index::EraseKey(const std::string& key)
{
  ++m_uGeneration;
  auto it = m_Folders.find(key);
  if (it == m_Folders.end())
    return;
  int nWatch = it->second.nWatch;
  m_Folders.erase(it);
  auto keys = m_KeysOfWatch.find(nWatch);
  if (keys == m_KeysOfWatch.end())
    return;
  keys->second.erase(std::remove(keys->second.begin(), keys->second.end(), key), keys->second.end());
  if (keys->second.empty()) {
    inotify_rm_watch(m_nNotify, nWatch);
    m_KeysOfWatch.erase(keys);
  }
}

// Forgets the folder and every folder read below it.
void Index::DropTree(const std::string& key)
{
  if (key.empty() || key == "/") {
    Reset();
    return;
  }
  std::vector<std::string> gone;
  for (const auto& [k, folder] : m_Folders)
    if (k.compare(0, key.size(), key) == 0 && (k.size() == key.size() || k[key.size()] == '/'))
      gone.push_back(k);
  for (const std::string& k : gone)
    EraseKey(k);
  m_Resolved.clear();
}

Folder* Index::ReadFolder(const std::string& key)
{
  ++m_uGeneration;
  const char* pPath = key.empty() ? "." : key.c_str();
  if (m_Folders.size() >= kMaxFolders)
    Reset();
  Folder names;
  // Watched before it is read, so no change can fall between the two.
  names.nWatch = Watch(key, pPath);
  struct stat st;
  bool bRead = names.nWatch >= 0 || (stat(pPath, &st) == 0 && S_ISDIR(st.st_mode));
  if (names.nWatch < 0 && bRead)
    names.KeepState(st);
  bRead = bRead && ReadNames(pPath, names);
  Folder& stored = m_Folders[key] = std::move(names);
  if (bRead)
    return &stored;
  EraseKey(key);
  return nullptr;
}

// The names of the folder; null when it can't be read.
Folder* Index::NamesOf(std::string_view view)
{
  auto it = m_Folders.find(view);
  if (it != m_Folders.end() && it->second.nWatch >= 0)
    return &it->second;
  std::string key(view);
  if (it != m_Folders.end()) {
    struct stat st;
    if (stat(key.empty() ? "." : key.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && it->second.SameState(st))
      return &it->second;
    EraseKey(key);
  }
  return ReadFolder(key);
}

bool Index::Apply(const struct inotify_event& event)
{
  ++m_uGeneration;
  if (event.mask & IN_Q_OVERFLOW) {
    Reset();
    return false;
  }
  auto it = m_KeysOfWatch.find(event.wd);
  if (it == m_KeysOfWatch.end())
    return true;
  std::vector<std::string> keys = it->second;
  std::string name = event.len ? event.name : "";
  for (const std::string& key : keys) {
    if (event.mask & kGoneMask) {
      DropTree(key);
      if (m_nNotify < 0)
        return false;
      continue;
    }
    auto folder = m_Folders.find(key);
    if (folder == m_Folders.end() || name.empty())
      continue;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      folder->second.Add(name);
    } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
      folder->second.Remove(name);
      std::string child = JoinIndexPath(key, name);
      if ((event.mask & IN_ISDIR) || m_Folders.count(child))
        DropTree(child);
    }
  }
  return true;
}

// Reads every event queued; true when there was any. The kernel queues an
// event before the change's own system call returns, so after a drain the
// index holds every change finished before it.
bool Index::Drain()
{
  // Asking how much is queued is cheaper than a read that finds nothing,
  // the usual case.
  int nQueued = 0;
  if (m_nNotify < 0 || (ioctl(m_nNotify, FIONREAD, &nQueued) == 0 && nQueued == 0))
    return false;
  bool bAny = false;
  while (m_nNotify >= 0) {
    ssize_t nRead = read(m_nNotify, m_Events.data(), m_Events.size());
    if (nRead <= 0)
      break;
    bAny = true;
    for (ssize_t nAt = 0; nAt < nRead;) {
      const auto* pEvent = reinterpret_cast<const struct inotify_event*>(m_Events.data() + nAt);
      if (!Apply(*pEvent))
        return true;
      nAt += ssize_t(sizeof(struct inotify_event) + pEvent->len);
    }
  }
  return bAny;
}

void Index::AfterFork()
{
  m_bForked = false;
  Reset();
}

// Drains at most once per tick of the coarse clock (a few ms), which reads
// no system call of its own.
bool Index::DrainIfDue()
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (now.tv_sec == m_LastDrain.tv_sec && now.tv_nsec == m_LastDrain.tv_nsec)
    return false;
  m_LastDrain = now;
  Drain();
  return true;
}

// Relative keys stand for the current folder of the moment: a change of it
// starts the index afresh.
void Index::CheckCurrentFolder()
{
  struct stat st;
  if (stat(".", &st) != 0)
    return;
  if (uint64_t(st.st_dev) == m_uCwdDevice && uint64_t(st.st_ino) == m_uCwdInode)
    return;
  m_uCwdDevice = uint64_t(st.st_dev);
  m_uCwdInode = uint64_t(st.st_ino);
  Reset();
}

size_t Index::ResolvedPrefix(const std::string& in, std::string& out, Folder*& pNames)
{
  for (size_t uEnd = in.rfind('/'); uEnd != std::string::npos && uEnd > 0; uEnd = in.rfind('/', uEnd - 1)) {
    auto it = m_Resolved.find(std::string_view(in).substr(0, uEnd));
    if (it == m_Resolved.end())
      continue;
    // Copied first: reading a folder may clear what is resolved.
    out.assign(it->second);
    if (!(pNames = NamesOf(out)))
      return 0;
    out += '/';
    return uEnd + 1;
  }
  return 0;
}

void Index::RememberResolved(std::string_view in, const std::string& disk)
{
  auto it = m_Resolved.find(in);
  if (it != m_Resolved.end()) {
    if (it->second != disk)
      it->second = disk;
    return;
  }
  if (m_Resolved.size() > kMaxResolved)
    m_Resolved.clear();
  m_Resolved.emplace(in, disk);
}

// One resolution over the index as it stands; miss tells where a name was
// was missing from a watched folder, which a drain could change.
void Index::Walk(const std::string& in, std::string& out, bool& bKnownMissing, WatchedMiss& miss)
{
  out.clear();
  Folder* pNames = nullptr;
  size_t i = ResolvedPrefix(in, out, pNames);
  if (i == 0 && !in.empty() && in[0] == '/') {
    out = "/";
    i = 1;
  }
  bool bMissing = false, bNamesKnown = i > 1;
  bKnownMissing = false;
  while (i <= in.size()) {
    size_t uEnd = std::min(in.find('/', i), in.size());
    std::string& part = m_Part;
    part.assign(in, i, uEnd - i);
    bool bName = !part.empty() && part != "." && part != "..";
    if (!bMissing && bName) {
      if (!bNamesKnown)
        pNames = NamesOf(FolderKey(out));
      Lookup found = FindName(pNames, part);
      // A folder that can't be listed may still be passed through.
      if (found == Lookup::Unknown && !EntryExists(JoinIndexPath(out, part)))
        bMissing = true;
      bKnownMissing = found == Lookup::Missing;
      if (bKnownMissing && pNames->nWatch >= 0 && miss.uIn == 0)
        miss = {uEnd, out.size() + part.size()};
      bMissing = bMissing || bKnownMissing;
    }
    bNamesKnown = false;
    out += part;
    if (!bMissing && uEnd < in.size() && bName)
      RememberResolved(std::string_view(in).substr(0, uEnd), out);
    if (uEnd < in.size())
      out += '/';
    i = uEnd + 1;
  }
}

bool Index::FindRecentMiss(const std::string& in, std::string& out) const
{
  for (const RecentMiss& miss : m_Misses) {
    size_t uLen = miss.in.size();
    if (miss.uGeneration != m_uGeneration || in.size() < uLen || (in.size() > uLen && in[uLen] != '/') ||
        in.compare(0, uLen, miss.in) != 0)
      continue;
    out.reserve(miss.out.size() + in.size() - uLen);
    out.assign(miss.out).append(in, uLen);
    return true;
  }
  return false;
}

void Index::RememberMiss(const std::string& in, const std::string& out, const WatchedMiss& miss)
{
  RecentMiss& slot = m_Misses[m_uNextMiss++ % kRecentMisses];
  slot.in.assign(in, 0, miss.uIn);
  slot.out.assign(out, 0, miss.uOut);
  slot.uGeneration = m_uGeneration;
}

void Index::Resolve(std::string& path, bool& bKnownMissing)
{
  if (m_bForked)
    AfterFork();
  // The path as asked; path itself receives the answer.
  const std::string& in = m_In;
  m_In.assign(path);
  if (in.empty() || in[0] != '/')
    CheckCurrentFolder();
  // The queue is read at most once per tick of the coarse clock: within a
  // tick a miss is answered from the index as it stands. The engine's own
  // changes are in it already; another program's show from the next tick on,
  // or at once after DrainNow.
  DrainIfDue();
  // A path below one found missing is missing too while the index stays.
  if (FindRecentMiss(in, path)) {
    bKnownMissing = true;
  } else {
    WatchedMiss miss;
    Walk(in, path, bKnownMissing, miss);
    if (miss.uIn != 0)
      RememberMiss(in, path, miss);
  }
  t_uSeenGeneration = m_uGeneration;
}

void Index::DrainNow()
{
  if (m_bForked)
    AfterFork();
  clock_gettime(CLOCK_MONOTONIC_COARSE, &m_LastDrain);
  Drain();
}

void Index::Note(const char* pDiskPath, bool bCreated)
{
  if (m_bForked)
    AfterFork();
  // A note can come late: between a change and its note another thread may
  // read the notices of a later change of the same name (made by another
  // thread or process), and applying the note as given would then undo it
  // for good. When the index moved since this thread last looked, which was
  // before its change, the disk is asked what the name holds now; notices
  // still queued replay every change since, so they end on that state too.
  const bool bInOrder = t_uSeenGeneration == m_uGeneration;
  ++m_uGeneration;
  if (bInOrder)
    t_uSeenGeneration = m_uGeneration;
  std::string path = pDiskPath;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  size_t uSlash = path.rfind('/');
  std::string key = uSlash == std::string::npos ? "" : uSlash == 0 ? "/" : path.substr(0, uSlash);
  std::string name = uSlash == std::string::npos ? path : path.substr(uSlash + 1);
  if (name.empty() || name == "." || name == "..")
    return;
  const bool bThere = bInOrder ? bCreated : EntryExists(path);
  if ((!bCreated || !bThere) && m_Folders.count(JoinIndexPath(key, name)))
    DropTree(JoinIndexPath(key, name));
  auto it = m_Folders.find(key);
  if (it == m_Folders.end())
    return;
  if (it->second.nWatch < 0)
    EraseKey(key);  // its new change times must be read with it
  else if (bThere)
    it->second.Add(name);
  else
    it->second.Remove(name);
}

} // namespace

void ResolvePathInPlace(std::string& path, bool* pMissing)
{
  Index& index = TheIndex();
  std::lock_guard<std::mutex> guard(index.m_Lock);
  bool bKnownMissing = false;
  index.Resolve(path, bKnownMissing);
  if (pMissing)
    *pMissing = bKnownMissing;
}

std::string ResolvePath(const char* pPath, bool* pMissing)
{
  std::string path = pPath;
  ResolvePathInPlace(path, pMissing);
  return path;
}

namespace FolderIndex {

void NoteCreated(const char* pDiskPath)
{
  Index& index = TheIndex();
  std::lock_guard<std::mutex> guard(index.m_Lock);
  index.Note(pDiskPath, true);
}

void NoteRemoved(const char* pDiskPath)
{
  Index& index = TheIndex();
  std::lock_guard<std::mutex> guard(index.m_Lock);
  index.Note(pDiskPath, false);
}

} // namespace FolderIndex

void WaitForOutsideChanges()
{
  Index& index = TheIndex();
  std::lock_guard<std::mutex> guard(index.m_Lock);
  index.DrainNow();
}

} // namespace Corvel::OS
