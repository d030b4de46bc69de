// Folder translations: virtual prefixes ("AppData", "MyDocuments", the
// development folders) that stand for folders reached through another path
// of the file system, and the map from operating-system folders back to the
// prefixes that the folder watching reads. Main thread and script thread.
#pragma once

#include <map>
#include <string>

namespace Pelgin {

// Operating-system folder -> virtual prefix (the folder watching's table).
extern std::map<std::string, std::string>& g_FolderMap;
extern std::string g_strAppDataPath;     // virtual path of the user's data folder, "write/..."
extern std::string g_strMyDocumentsPath; // the user's documents folder for the game

// Mounts a path-translating file system over the folder at the prefix of the
// root dispatcher, creating the folder first; false when it can't. A
// translation already at the prefix is replaced.
bool AddFolderTranslation(const char* pFolder, const char* pPrefix);
// "AppData" alone: the per-user folder (beside the program when bLocal).
// Boot mounts it so that the engine's own files there work before the
// scripts call SetupDirectories, which may point it elsewhere.
bool MountAppDataFolder(bool bLocal);
// Deletes the "<name>.<extension>.new" files below "AppData": the copies that
// a save or a script-pack write makes beside its file and renames over it,
// left behind when such a write was killed. Returns how many went.
int RemoveStaleWrites();
// "AppData" (beside the program when bLocal), "MyDocuments" (not in
// developer mode) and "shaders/vistra" (when that folder exists).
bool SetupDirectories(bool bLocal);
// "pelgin" and "tamrel" from the development tree, when missing.
void MapDevelopmentFolders();
// Unmounts every translation.
void UnmapFolderTranslations();
// The executable's folder two levels up (with a trailing separator).
std::string GetDevelopmentRoot();
// The folder relative paths resolve against, with a trailing '/'.
std::string GetInstallFolder();

} // namespace Pelgin
