// Folder change notification: watches the folders of the watched-folder
// table, collects the files created, modified or deleted on the disk and
// hands them in batches to the registered monitors. There is no watcher
// thread: the script thread asks for changes each tick, and start and stop
// happen while no other thread touches the watcher.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Corvel {

namespace FS {

enum ChangeKind : int32_t { CHANGE_CREATED = 0, CHANGE_MODIFIED = 1, CHANGE_DELETED = 2 };

struct ChangeNotification
{
  // The folder's engine path, '/', then the path below the folder with '\'
  // between its components (the relative path alone for an empty engine path).
  std::string name;
  ChangeKind kind;
};

} // namespace FS

class IChangeNotificationsMonitor
{
public:
  virtual ~IChangeNotificationsMonitor() = default;
  virtual void OnChanges(const std::vector<FS::ChangeNotification>& changes) = 0;
};

// Operating-system folder (UTF-8) -> engine path under which its files are
// seen. Filled before watching starts; read once by StartChangeNotifications.
extern std::map<std::string, std::string> g_WatchedFolders;

// Starts watching the folders of g_WatchedFolders (at most 64); names that
// begin with an ignore prefix (ASCII case ignored) are never delivered.
// False when the watcher can't be created: watching is then off.
bool StartChangeNotifications(const std::vector<std::string>& ignorePrefixes);
// True between a successful start and the stop.
bool AreChangeNotificationsStarted();
// Collects the changes and delivers them when more than uIntervalMs passed
// since the last delivery check. Does nothing while not started.
void PollChangeNotifications(uint32_t uIntervalMs);
void StopChangeNotifications();
// The monitor's number: a monitor already registered keeps its number, a new
// one gets the count of monitors before it. Monitors are never removed.
int32_t AddChangeNotificationsMonitor(IChangeNotificationsMonitor* pMonitor);

} // namespace Corvel
