// The script side of engine services that call into scripts: translation of
// bracketed texts through "TranslateText" and folder change notification
// through "FileSystemChanged".
#pragma once

#include <string>
#include <vector>

#include "Corvel/fs/fsChangeNotify.h"

namespace Pelgin {

// Calls the scripts' "TranslateText" with the text under the global game
// lock; false when there is no state or the call failed.
bool LuaTranslateText(const char* pText, std::string& out);

// Hands each batch of changed files to the scripts' "FileSystemChanged" as an
// array of {filename = ..., change = "Created"|"Modified"|"Deleted"}.
class CLuaChangeNotificationsMonitor final : public Corvel::IChangeNotificationsMonitor
{
public:
  void OnChanges(const std::vector<Corvel::FS::ChangeNotification>& changes) override;
};

// Registers the script monitor when watching has started.
void LuaRegisterChangeMonitor();
// The per-tick poll of the script thread: only while config.Developer is on,
// at most every const.FSChangeNotifyTimeMs.
void LuaPollChangeNotifications();

} // namespace Pelgin
