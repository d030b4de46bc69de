// Folder change notification over the OS layer's folder watcher.
#include "Corvel/fs/fsChangeNotify.h"

#include <memory>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osClock.h"
#include "Corvel/os/osDirWatch.h"

namespace Corvel {

// Turns raw folder events into batches of named changes for the registered monitors. Starting
// builds one Watcher from the folder table; each poll then queues the new events under their
// engine names and, once the interval has passed, delivers what is pending. Files that another
// program still holds open wait for a later batch. Monitors live in the Watcher, so they can be
// added only after a start and are gone after a stop.
std::map<std::string, std::string> g_WatchedFolders;

namespace {

constexpr size_t kMaxFolders = 64;

struct Watcher
{
  OS::DirWatcher dirs;
  std::map<uint32_t, std::string> prefixes;  // tree number -> name prefix
  std::vector<std::string> ignore;
  std::map<IChangeNotificationsMonitor*, int32_t> monitors;
  std::map<int32_t, IChangeNotificationsMonitor*> monitorsByNumber;
  // Names queued since the last delivery, so that repeated events for a file make one entry in
  // pending.
  std::map<std::string, FS::ChangeKind> dedupe;
  std::vector<FS::ChangeNotification> pending;
  uint32_t uLastCheck = 0;  // ms, tick count
};

std::unique_ptr<Watcher> s_pWatcher;

// "maps" becomes "maps/" and "maps/" stays as it is; an empty path stays empty so that names don't
// begin with a separator.
std::string MakePrefix(const std::string& enginePath)
{
  if (enginePath.empty() || enginePath.back() == '/' || enginePath.back() == '\\')
    return enginePath;
  return enginePath + '/';
}

FS::ChangeKind ToKind(OS::DirChange change)
{
  switch (change) {
  case OS::DirChange::Created: return FS::CHANGE_CREATED;
  case OS::DirChange::Modified: return FS::CHANGE_MODIFIED;
  case OS::DirChange::Deleted: break;
  }
  return FS::CHANGE_DELETED;
}

// Compares with the finished name, so a prefix needs '/' after the engine path and '\' below it:
// "maps/tmp\" covers "maps/tmp\a.txt".
bool IsIgnored(const Watcher& w, const std::string& name)
{
  for (const std::string& prefix : w.ignore) {
    if (name.size() >= prefix.size() && FS::EqualNoCase(name.c_str(), prefix.c_str(), prefix.size()))
      return true;
  }
  return false;
}

void Queue(Watcher& w, const OS::DirChangeEvent& event)
{
  std::string relative = event.relative;
  for (char& c : relative) {
    if (c == '/')
      c = '\\';
  }
  // Only the part below the folder was converted, so the prefix keeps its '/': "sub/a.txt" under
  // "maps/" gives "maps/sub\a.txt".
  std::string name = w.prefixes[event.uTree] + relative;
  FS::ChangeKind kind = ToKind(event.kind);
  if (IsIgnored(w, name))
    return;
  auto it = w.dedupe.find(name);
  if (it == w.dedupe.end()) {
    w.dedupe.emplace(name, kind);
    w.pending.push_back({name, kind});
  } else if (it->second == FS::CHANGE_MODIFIED && kind != FS::CHANGE_MODIFIED) {
    it->second = kind;
  }
}

// Sorts the pending changes into those to hand out now and those to try again. A monitor must not
// stop the notifications from OnChanges, because the loop is still walking the watcher's own map.
void Deliver(Watcher& w)
{
  std::vector<FS::ChangeNotification> ready, retry;
  for (FS::ChangeNotification& change : w.pending) {
    // A deleted file can't be opened, so its change skips the probe below.
    if (change.kind == FS::CHANGE_DELETED) {
      ready.push_back(std::move(change));
      continue;
    }
    std::string path = change.name;
    for (char& c : path) {
      if (c == '\\')
        c = '/';
    }
    // Opening the file tests whether its writer has finished. The block is local to the loop body,
    // so the file is let go before the monitors are called. A sharing violation keeps the change
    // for the next delivery; any other error drops it.
    RCPtr<IBlock> block;
    ErrorCategory e = FS::Open(block, path.c_str(), FS::OPEN_READ);
    if (!e)
      ready.push_back(std::move(change));
    else if (e == Err::SharingViolation)
      retry.push_back(std::move(change));
  }
  // Every delivery reaches the monitors, even one whose changes were all held back.
  for (auto& [pMonitor, nNumber] : w.monitors)
    pMonitor->OnChanges(ready);
  w.dedupe.clear();
  w.pending = std::move(retry);
}

} // namespace

bool StartChangeNotifications(const std::vector<std::string>& ignorePrefixes)
{
  // Built aside and installed only at the end, so a failure on the way leaves s_pWatcher
  // untouched.
  std::unique_ptr<Watcher> pWatcher(new (std::nothrow) Watcher);
  if (!pWatcher || !pWatcher->dirs.Open()) {
    CR_PRINT_ERROR(g_chDebug, "Folder change notification is not available\n");
    return false;
  }
  pWatcher->uLastCheck = OS::GetTickCount();
  size_t uUsed = 0;
  for (const auto& [folder, enginePath] : g_WatchedFolders) {
    // The map is sorted by folder name, so the names that sort last are the ones left out. A
    // folder that AddTree refuses still counts towards the limit.
    if (uUsed++ == kMaxFolders) {
      CR_PRINT_ERROR(g_chDebug, "Too many watched folders: %s and the folders after it are not watched\n",
                     folder.c_str());
      break;
    }
    int32_t nTree = pWatcher->dirs.AddTree(folder.c_str());
    if (nTree >= 0)
      pWatcher->prefixes[uint32_t(nTree)] = MakePrefix(enginePath);
  }
  pWatcher->ignore = ignorePrefixes;
  s_pWatcher = std::move(pWatcher);
  return true;
}

bool AreChangeNotificationsStarted()
{
  return s_pWatcher != nullptr;
}

void PollChangeNotifications(uint32_t uIntervalMs)
{
  if (!s_pWatcher)
    return;
  Watcher& w = *s_pWatcher;
  std::vector<OS::DirChangeEvent> events;
  w.dirs.Poll(events);
  for (const OS::DirChangeEvent& event : events)
    Queue(w, event);
  uint32_t uNow = OS::GetTickCount();
  // The unsigned difference survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
  if (uint32_t(uNow - w.uLastCheck) <= uIntervalMs)
    return;
  w.uLastCheck = uNow;
  if (!w.pending.empty())
    Deliver(w);
}

void StopChangeNotifications()
{
  // Changes not yet delivered are dropped along with the watcher.
  s_pWatcher.reset();
}

int32_t AddChangeNotificationsMonitor(IChangeNotificationsMonitor* pMonitor)
{
  if (!s_pWatcher || !pMonitor)
    return -1;
  Watcher& w = *s_pWatcher;
  auto it = w.monitors.find(pMonitor);
  if (it != w.monitors.end())
    return it->second;
  // The count can serve as the next number, 0, 1, 2 and so on, only because monitors are never
  // removed.
  int32_t nNumber = int32_t(w.monitors.size());
  w.monitors.emplace(pMonitor, nNumber);
  w.monitorsByNumber.emplace(nNumber, pMonitor);
  return nNumber;
}

} // namespace Corvel
