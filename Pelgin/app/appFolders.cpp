// Folder translations of the root file system.
#include "Pelgin/app/appFolders.h"

#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsChangeNotify.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osFolder.h"
#include "Pelgin/app/appApp.h"

namespace Pelgin {

// Mounts real folders at fixed virtual prefixes of the root file system, so that engine and
// scripts can use names such as "AppData" wherever the folder lies. The set-up functions build a
// path below "write/" and hand it to AddFolderTranslation, which makes the folder if needed,
// replaces the prefix's old mount and records the operating-system folder in the folder watching's
// table. AppData must be mounted before stale writes are looked for, as that search runs through
// the prefix.
std::map<std::string, std::string>& g_FolderMap = Corvel::g_WatchedFolders;
std::string g_strAppDataPath;
std::string g_strMyDocumentsPath;

namespace {

// The first mount-point dispatcher from the root inward.
Corvel::IDispatchFS* FindRootDispatcher()
{
  // The root may be wrapped in other file systems, so each layer is tested before stepping to its
  // inner one.
  for (Corvel::RCPtr<Corvel::IFileSystem> fs = Corvel::FS::GetRoot(); fs; fs = fs->GetInner())
    if (auto* pDispatch = dynamic_cast<Corvel::IDispatchFS*>(fs.Get()))
      return pDispatch;
  return nullptr;
}

// Either separator counts as an ending one; an empty path becomes "/".
std::string FolderWithSlash(std::string path)
{
  if (path.empty() || (path.back() != '/' && path.back() != '\\'))
    path += '/';
  return path;
}

} // namespace

std::string GetDevelopmentRoot()
{
  std::string path = Corvel::GetExecDirectory();
  Corvel::PathCutLastComponent(path);
  Corvel::PathCutLastComponent(path);
  return path;
}

std::string GetInstallFolder()
{
  return FolderWithSlash(Corvel::OS::GetFullPath("."));
}

bool AddFolderTranslation(const char* pFolder, const char* pPrefix)
{
  // The file system calls return an error, or null on success, so a non-null result here means the
  // folder could not be created.
  if (!Corvel::FS::Exists(pFolder) && Corvel::FS::CreateDirectory(pFolder)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Can't create path: %s", pFolder);
    return false;
  }
  Corvel::IDispatchFS* pRoot = FindRootDispatcher();
  if (!pRoot)
    return false;
  // A prefix mounted twice would keep answering from its first folder.
  if (!pRoot->Unmount(pPrefix))
    std::erase_if(g_FolderMap, [pPrefix](const auto& entry) { return entry.second == pPrefix; });
  // The translation gets the dispatcher itself, so a folder such as "write/..." is resolved
  // through the other mounts.
  pRoot->Mount(Corvel::CreateTransFS(pFolder, pRoot), pPrefix);
  std::string osPath;
  // A folder without an operating-system path is still mounted, but gets no entry in the table.
  Corvel::FS::GetMetadataString(pFolder, Corvel::FS::KeyOSPath(), osPath);
  if (!osPath.empty())
    g_FolderMap[osPath] = pPrefix;
  return true;
}

bool MountAppDataFolder(bool bLocal)
{
  std::string name = Corvel::GetCachedAppName(false);
  g_strAppDataPath = "write/";
  if (bLocal)
    g_strAppDataPath += std::string(Corvel::GetExecDirectory()) + "/AppData";
  else
    g_strAppDataPath += Corvel::GetAppDataFolder() + "/" + name;
  g_strAppDataPath = FolderWithSlash(g_strAppDataPath);
  // A failure here is not lost: AddFolderTranslation finds the folder missing, tries again and
  // returns false.
  Corvel::FS::CreateDirectory(g_strAppDataPath.c_str());
  return AddFolderTranslation(g_strAppDataPath.c_str(), "AppData");
}

int RemoveStaleWrites()
{
  std::vector<std::string> paths;
  Corvel::FS::FindFilesRecursive(paths, "AppData", "*.new");
  int nRemoved = 0;
  for (const std::string& path : paths) {
    // Only "<name>.<extension>.new": a user's own "notes.new" stays.
    std::string stem = path.substr(0, path.size() - 4);
    // The last dot or slash decides: "AppData/a.sav.new" leaves "AppData/a.sav", where a dot comes
    // last, so it goes; "AppData/notes.new" leaves "AppData/notes", where the slash comes last, so
    // it stays.
    size_t uDot = stem.find_last_of("./");
    uint32_t uAttributes = 0;
    if (uDot == std::string::npos || stem[uDot] != '.' || Corvel::FS::GetAttributes(uAttributes, path.c_str()) ||
        (uAttributes & Corvel::FS::ATTR_DIRECTORY))
      continue;
    if (Corvel::ErrorCategory err = Corvel::FS::Delete(path.c_str())) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "Could not remove the unfinished write %s: %s", path.c_str(), err);
      continue;
    }
    CR_PRINT(Corvel::g_chDebug, "Removed %s, left by a write that did not finish", path.c_str());
    ++nRemoved;
  }
  return nRemoved;
}

bool SetupDirectories(bool bLocal)
{
  if (!MountAppDataFolder(bLocal))
    return false;
  std::string name = Corvel::GetCachedAppName(false);
  if (IsDeveloperMode()) {
    g_strMyDocumentsPath = "Write/";
  } else {
    // The pictures folder comes first, the documents folder only when that is empty.
    std::string docs = Corvel::GetPicturesFolder();
    if (docs.empty())
      docs = Corvel::GetDocumentsFolder();
    // Unlike g_strAppDataPath, this is kept without "write/", which is added only for the mount.
    g_strMyDocumentsPath = FolderWithSlash(docs) + name + "/";
    if (!AddFolderTranslation(("write/" + g_strMyDocumentsPath).c_str(), "MyDocuments"))
      return false;
  }
  std::string shaders = GetDevelopmentRoot() + "vistra/shaders/";
  // Tested first because AddFolderTranslation would create a missing folder.
  if (Corvel::FS::Exists(("write/" + shaders).c_str()) &&
      !AddFolderTranslation(("write/" + shaders).c_str(), "shaders/vistra"))
    return false;
  return true;
}

void MapDevelopmentFolders()
{
  // Only a development tree that is there is mapped: the build folders of
  // this platform lie elsewhere, and nothing is created beside them.
  std::string root = "write/" + GetDevelopmentRoot();
  // A prefix that already resolves is left as it is, and a failed mapping does not stop the next.
  for (auto [pPrefix, pFolder] : {std::pair{"pelgin", "pelgin/scripts/"}, std::pair{"tamrel", "tamrel/"}}) {
    std::string folder = root + pFolder;
    if (!Corvel::FS::Exists(pPrefix) && Corvel::FS::Exists(folder.c_str()))
      AddFolderTranslation(folder.c_str(), pPrefix);
  }
}

void UnmapFolderTranslations()
{
  Corvel::IDispatchFS* pRoot = FindRootDispatcher();
  if (!pRoot)
    return;
  // A fixed list: a new prefix given to AddFolderTranslation has to be added here to be unmounted.
  for (const char* pPrefix : {"AppData", "MyDocuments", "game/pelgin", "write", "shaders/vistra", "pelgin", "tamrel"})
    if (pRoot->Unmount(pPrefix)) // most runs never map some of these: no error
      CR_PRINT(Corvel::g_chDebug, "Can't unregister TransFS: %s (not mounted?)", pPrefix);
}

} // namespace Pelgin
