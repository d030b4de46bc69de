// Files and folders over POSIX, with case-insensitive lookup of names and
// the engine's sharing rules kept between the process's own opens.
#include "Corvel/os/osFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace Corvel::OS {

namespace {

constexpr char kHiddenAttr[] = "user.verdano.hidden";

FsError FromErrno(int nErr)
{
  switch (nErr) {
  case 0: return FsError::None;
  case ENOENT: return FsError::FileNotFound;
  case ENOTDIR: return FsError::PathNotFound;
  case EACCES:
  case EPERM:
  case EISDIR: return FsError::AccessDenied;
  case EMFILE:
  case ENFILE: return FsError::TooManyOpenFiles;
  case EROFS: return FsError::WriteProtect;
  case ENOSPC:
  case EDQUOT: return FsError::DiskFull;
  case EBUSY:
  case ETXTBSY: return FsError::SharingViolation;
  case EEXIST: return FsError::AlreadyExists;
  case ENXIO:
  case ENODEV: return FsError::NotReady;
  default: return FsError::Other;
  }
}

// A missing entry is "file not found" when its folder exists, else "path not found".
FsError MissingError(const char* pDiskPath)
{
  std::string parent = pDiskPath;
  size_t uSlash = parent.find_last_of('/');
  if (uSlash == std::string::npos)
    return FsError::FileNotFound;
  parent.resize(uSlash ? uSlash : 1);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? FsError::FileNotFound : FsError::PathNotFound;
}

FsError LastError(const char* pDiskPath)
{
  int nErr = errno;
  return nErr == ENOENT ? MissingError(pDiskPath) : FromErrno(nErr);
}

bool EntryExists(const std::string& path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name)
{
  if (folder.empty())
    return name;
  return folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string Lower(const std::string& name)
{
  std::string key = name;
  for (char& c : key)
    c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return key;
}

// One folder's names, read once and trusted while the folder's change times
// and identity stay as they were; misses are answered from it too, so a name
// that is not there costs one stat of the folder. A folder read within a
// short time of its last change is read again at its next use: its change
// time may not move for a change made in the same clock tick.
struct FolderNames
{
  struct timespec mtime{}, ctime{};
  uint64_t uDevice = 0, uInode = 0;
  bool bRacy = false;
  std::unordered_map<std::string, std::string> byLower;  // lower-cased -> first in byte order
  std::unordered_set<std::string> exact;
};

struct FolderIndex
{
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const FolderNames>> folders;
  // Folders as written -> as found on the disk, so a path's leading folders
  // are not looked up one by one each time; the disk folder is checked
  // (through its names) whenever the entry is used.
  std::unordered_map<std::string, std::string> resolved;
};

FolderIndex& Index()
{
  static FolderIndex s_index;
  return s_index;
}

bool SameState(const FolderNames& names, const struct stat& st)
{
  return !names.bRacy && names.uDevice == uint64_t(st.st_dev) && names.uInode == uint64_t(st.st_ino) &&
         names.mtime.tv_sec == st.st_mtim.tv_sec && names.mtime.tv_nsec == st.st_mtim.tv_nsec &&
         names.ctime.tv_sec == st.st_ctim.tv_sec && names.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

std::shared_ptr<const FolderNames> ReadNames(const char* pFolder, const struct stat& st)
{
  DIR* pDir = opendir(pFolder);
  if (!pDir)
    return nullptr;
  auto pNames = std::make_shared<FolderNames>();
  while (dirent* pEnt = readdir(pDir)) {
    std::string name = pEnt->d_name;
    if (name == "." || name == "..")
      continue;
    auto [it, bNew] = pNames->byLower.emplace(Lower(name), name);
    if (!bNew && name < it->second)
      it->second = name;
    pNames->exact.insert(std::move(name));
  }
  closedir(pDir);
  pNames->mtime = st.st_mtim;
  pNames->ctime = st.st_ctim;
  pNames->uDevice = uint64_t(st.st_dev);
  pNames->uInode = uint64_t(st.st_ino);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const struct timespec& last = st.st_ctim.tv_sec > st.st_mtim.tv_sec ? st.st_ctim : st.st_mtim;
  double fAge = double(now.tv_sec - last.tv_sec) + double(now.tv_nsec - last.tv_nsec) * 1e-9;
  pNames->bRacy = fAge < 0.05;
  return pNames;
}

// The names of the folder, read again when it changed; null when unreadable.
std::shared_ptr<const FolderNames> NamesOf(const std::string& folder)
{
  const char* pFolder = folder.empty() ? "." : folder.c_str();
  struct stat st;
  if (stat(pFolder, &st) != 0 || !S_ISDIR(st.st_mode))
    return nullptr;
  FolderIndex& index = Index();
  {
    std::lock_guard<std::mutex> guard(index.lock);
    auto it = index.folders.find(folder);
    if (it != index.folders.end() && SameState(*it->second, st))
      return it->second;
  }
  std::shared_ptr<const FolderNames> pNames = ReadNames(pFolder, st);
  if (pNames) {
    std::lock_guard<std::mutex> guard(index.lock);
    if (index.folders.size() > 4096)
      index.folders.clear();
    index.folders[folder] = pNames;
  }
  return pNames;
}

enum class Lookup { Exact, Other, Missing, Unknown };

// How the name stands in the folder: there as spelt, there in another
// spelling (given back in name), missing, or unknown (the folder can't be read).
Lookup FindName(const FolderNames* pNames, std::string& name)
{
  if (!pNames)
    return Lookup::Unknown;
  if (pNames->exact.count(name))
    return Lookup::Exact;
  auto it = pNames->byLower.find(Lower(name));
  if (it == pNames->byLower.end())
    return Lookup::Missing;
  name = it->second;
  return Lookup::Other;
}

// Files open in this process: (device, inode) -> access and share bits of each open.
struct OpenTable
{
  std::mutex lock;
  std::multimap<std::pair<uint64_t, uint64_t>, uint32_t> opens;
};

OpenTable& Opens()
{
  static OpenTable s_table;
  return s_table;
}

// Two opens may coexist when each one's access is shared by the other.
bool Compatible(uint32_t a, uint32_t b)
{
  auto allows = [](uint32_t uAccess, uint32_t uShare) {
    return (!(uAccess & File::AccessRead) || (uShare & File::ShareRead)) &&
           (!(uAccess & File::AccessWrite) || (uShare & File::ShareWrite));
  };
  return allows(a, b) && allows(b, a);
}

void FillInfo(const struct stat& st, bool bLink, const char* pName, PathInfo& info)
{
  info.bExists = true;
  info.bDirectory = S_ISDIR(st.st_mode);
  info.bLink = bLink;
  info.bReadOnly = !(st.st_mode & S_IWUSR);
  info.bHidden = pName[0] == '.';
  info.uSize = uint64_t(st.st_size);
  info.uDevice = uint64_t(st.st_dev);
  info.uInode = uint64_t(st.st_ino);
}

const char* BaseName(const char* pPath)
{
  const char* pSlash = strrchr(pPath, '/');
  return pSlash && pSlash[1] ? pSlash + 1 : pPath;
}

bool HasHiddenMark(const char* pPath)
{
  return lgetxattr(pPath, kHiddenAttr, nullptr, 0) >= 0;
}

TimeRecord ToRecord(const struct statx_timestamp& t)
{
  time_t secs = time_t(t.tv_sec);
  struct tm local;
  localtime_r(&secs, &local);
  return {uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_wday),
          uint16_t(local.tm_mday), uint16_t(local.tm_hour), uint16_t(local.tm_min), uint16_t(local.tm_sec),
          uint16_t(t.tv_nsec / 1000000)};
}

} // namespace

namespace {

// The longest leading folder of the path (ending before a '/') already
// resolved: its length in the path, 0 when none; out and pNames take it.
size_t ResolvedPrefix(const std::string& in, std::string& out, std::shared_ptr<const FolderNames>& pNames)
{
  for (size_t uEnd = in.rfind('/'); uEnd != std::string::npos && uEnd > 0; uEnd = in.rfind('/', uEnd - 1)) {
    std::string disk;
    {
      std::lock_guard<std::mutex> guard(Index().lock);
      auto it = Index().resolved.find(in.substr(0, uEnd));
      if (it == Index().resolved.end())
        continue;
      disk = it->second;
    }
    if (!(pNames = NamesOf(disk)))
      return 0;
    out = disk + '/';
    return uEnd + 1;
  }
  return 0;
}

void RememberResolved(const std::string& in, const std::string& disk)
{
  std::lock_guard<std::mutex> guard(Index().lock);
  if (Index().resolved.size() > 4096)
    Index().resolved.clear();
  Index().resolved[in] = disk;
}

} // namespace

std::string ResolvePath(const char* pPath, bool* pMissing)
{
  std::string in = pPath;
  std::string out;
  std::shared_ptr<const FolderNames> pNames;
  size_t i = ResolvedPrefix(in, out, pNames);
  if (i == 0 && !in.empty() && in[0] == '/') {
    out = "/";
    i = 1;
  }
  bool bMissing = false, bKnownMissing = false, bNamesKnown = i > 1;
  while (i <= in.size()) {
    size_t uEnd = in.find('/', i);
    if (uEnd == std::string::npos)
      uEnd = in.size();
    std::string part = in.substr(i, uEnd - i);
    if (!bMissing && !part.empty() && part != "." && part != "..") {
      if (!bNamesKnown)
        pNames = NamesOf(out.size() > 1 && out.back() == '/' ? out.substr(0, out.size() - 1) : out);
      Lookup found = FindName(pNames.get(), part);
      // A folder that can't be listed may still be passed through.
      if (found == Lookup::Unknown && !EntryExists(Join(out, part)))
        bMissing = true;
      bKnownMissing = found == Lookup::Missing;
      bMissing = bMissing || bKnownMissing;
    }
    bNamesKnown = false;
    out += part;
    if (!bMissing && uEnd < in.size() && !part.empty() && part != "." && part != "..")
      RememberResolved(in.substr(0, uEnd), out);
    if (uEnd < in.size())
      out += '/';
    i = uEnd + 1;
  }
  if (pMissing)
    *pMissing = bKnownMissing;
  return out;
}

FsError GetPathInfo(const char* pDiskPath, PathInfo& info)
{
  info = PathInfo();
  struct stat st;
  if (lstat(*pDiskPath ? pDiskPath : ".", &st) != 0)
    return LastError(pDiskPath);
  bool bLink = S_ISLNK(st.st_mode);
  if (bLink) {
    struct stat target;
    if (stat(pDiskPath, &target) == 0)
      st = target;
  }
  FillInfo(st, bLink, BaseName(pDiskPath), info);
  info.bHidden = info.bHidden || HasHiddenMark(pDiskPath);
  return FsError::None;
}

FsError GetPathTimes(const char* pDiskPath, TimeRecord& creation, TimeRecord& modification)
{
  struct statx stx;
  if (statx(AT_FDCWD, *pDiskPath ? pDiskPath : ".", 0, STATX_BTIME | STATX_CTIME | STATX_MTIME, &stx) != 0)
    return LastError(pDiskPath);
  creation = ToRecord((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime);
  modification = ToRecord(stx.stx_mtime);
  return FsError::None;
}

FsError ListFolder(const char* pDiskPath, std::vector<FolderEntry>& out)
{
  int nFd = open(*pDiskPath ? pDiskPath : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nFd < 0)
    return errno == ENOENT ? FsError::PathNotFound : FromErrno(errno);
  DIR* pDir = fdopendir(nFd);
  if (!pDir) {
    close(nFd);
    return FromErrno(errno);
  }
  while (dirent* pEnt = readdir(pDir)) {
    if (strcmp(pEnt->d_name, ".") == 0 || strcmp(pEnt->d_name, "..") == 0)
      continue;
    struct stat st;
    if (fstatat(nFd, pEnt->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone meanwhile
    bool bLink = S_ISLNK(st.st_mode);
    if (bLink) {
      struct stat target;
      if (fstatat(nFd, pEnt->d_name, &target, 0) == 0)
        st = target;
    }
    FolderEntry entry;
    entry.name = pEnt->d_name;
    FillInfo(st, bLink, pEnt->d_name, entry.info);
    out.push_back(std::move(entry));
  }
  closedir(pDir);
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
    int n = strcasecmp(a.name.c_str(), b.name.c_str());
    return n != 0 ? n < 0 : a.name < b.name;
  });
  return FsError::None;
}

FsError MakeFolder(const char* pDiskPath)
{
  if (mkdir(pDiskPath, 0777) == 0)
    return FsError::None;
  return LastError(pDiskPath);
}

FsError RemoveFile(const char* pDiskPath)
{
  return unlink(pDiskPath) == 0 ? FsError::None : LastError(pDiskPath);
}

FsError RemoveFolder(const char* pDiskPath)
{
  if (rmdir(pDiskPath) == 0)
    return FsError::None;
  return errno == ENOTEMPTY ? FsError::Other : LastError(pDiskPath);
}

FsError RenameNoReplace(const char* pOldDisk, const char* pNewDisk)
{
  if (renameat2(AT_FDCWD, pOldDisk, AT_FDCWD, pNewDisk, RENAME_NOREPLACE) == 0)
    return FsError::None;
  if (errno != EINVAL && errno != ENOSYS)
    return errno == ENOENT ? MissingError(pOldDisk) : FromErrno(errno);
  // The disk can't refuse replacing by itself.
  if (EntryExists(pNewDisk))
    return FsError::AlreadyExists;
  return RenameEntry(pOldDisk, pNewDisk);
}

FsError RenameEntry(const char* pOldDisk, const char* pNewDisk)
{
  return rename(pOldDisk, pNewDisk) == 0 ? FsError::None : LastError(pOldDisk);
}

FsError SetReadOnly(const char* pDiskPath, bool bReadOnly)
{
  struct stat st;
  if (stat(pDiskPath, &st) != 0)
    return LastError(pDiskPath);
  mode_t mode = st.st_mode & 07777;
  mode = bReadOnly ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return chmod(pDiskPath, mode) == 0 ? FsError::None : LastError(pDiskPath);
}

FsError SetHidden(const char* pDiskPath, bool bHidden)
{
  if (bHidden) {
    if (lsetxattr(pDiskPath, kHiddenAttr, "1", 1, 0) == 0)
      return FsError::None;
  } else if (lremovexattr(pDiskPath, kHiddenAttr) == 0 || errno == ENODATA) {
    return FsError::None;
  }
  return LastError(pDiskPath);
}

std::string GetFullPath(const char* pPath)
{
  std::string full;
  if (pPath[0] != '/') {
    char buf[4096];
    full = getcwd(buf, sizeof(buf)) ? buf : ".";
  }
  std::vector<std::string> parts;
  std::string joined = full + '/' + pPath;
  size_t i = 0;
  while (i <= joined.size()) {
    size_t uEnd = joined.find('/', i);
    if (uEnd == std::string::npos)
      uEnd = joined.size();
    std::string part = joined.substr(i, uEnd - i);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = uEnd + 1;
  }
  std::string out;
  for (const std::string& part : parts)
    out += '/' + part;
  if (!joined.empty() && joined.back() == '/' && !out.empty())
    out += '/';
  return out.empty() ? "/" : out;
}

bool IsOpenInProcess(const char* pDiskPath)
{
  struct stat st;
  if (lstat(pDiskPath, &st) != 0)
    return false;
  std::lock_guard<std::mutex> guard(Opens().lock);
  return Opens().opens.count({uint64_t(st.st_dev), uint64_t(st.st_ino)}) != 0;
}

File::~File()
{
  Close();
}

FsError File::Open(const char* pDiskPath, uint32_t uAccess, Disposition disposition)
{
  Close();
  struct stat st;
  bool bExisted = stat(pDiskPath, &st) == 0;
  if (bExisted && S_ISDIR(st.st_mode))
    return FsError::AccessDenied;
  // Read-only files refuse writers even to a privileged process.
  bool bWrites = (uAccess & AccessWrite) || disposition == CreateAlways || disposition == TruncateExisting;
  if (bExisted && bWrites && !(st.st_mode & S_IWUSR))
    return FsError::AccessDenied;
  int nFlags = O_CLOEXEC | ((uAccess & AccessWrite) ? ((uAccess & AccessRead) ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (disposition == OpenAlways || disposition == CreateAlways)
    nFlags |= O_CREAT;
  int nFd = open(pDiskPath, nFlags, 0666);
  if (nFd < 0)
    return LastError(pDiskPath);
  if (fstat(nFd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(nFd);
    return FsError::AccessDenied;
  }
  std::pair<uint64_t, uint64_t> id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  {
    std::lock_guard<std::mutex> guard(Opens().lock);
    auto range = Opens().opens.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
      if (!Compatible(it->second, uAccess)) {
        close(nFd);
        return FsError::SharingViolation;
      }
    }
    Opens().opens.insert({id, uAccess});
  }
  m_nFd = nFd;
  m_uDevice = id.first;
  m_uInode = id.second;
  m_uAccess = uAccess;
  if ((disposition == CreateAlways || disposition == TruncateExisting) && ftruncate(nFd, 0) != 0) {
    FsError err = FromErrno(errno);
    Close();
    return err;
  }
  return FsError::None;
}

void File::Close()
{
  if (m_nFd < 0)
    return;
  {
    std::lock_guard<std::mutex> guard(Opens().lock);
    auto range = Opens().opens.equal_range({m_uDevice, m_uInode});
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == m_uAccess) {
        Opens().opens.erase(it);
        break;
      }
    }
  }
  close(m_nFd);
  m_nFd = -1;
}

FsError File::ReadAt(uint64_t uOffset, void* pDest, uint32_t uSize, uint32_t& uDone)
{
  uDone = 0;
  char* p = static_cast<char*>(pDest);
  while (uDone < uSize) {
    ssize_t n = pread(m_nFd, p + uDone, uSize - uDone, off_t(uOffset + uDone));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return FromErrno(errno);
    if (n == 0)
      break;
    uDone += uint32_t(n);
  }
  return FsError::None;
}

FsError File::WriteAt(uint64_t uOffset, const void* pSrc, uint32_t uSize, uint32_t& uDone)
{
  uDone = 0;
  const char* p = static_cast<const char*>(pSrc);
  while (uDone < uSize) {
    ssize_t n = pwrite(m_nFd, p + uDone, uSize - uDone, off_t(uOffset + uDone));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return FromErrno(errno);
    if (n == 0)
      break;
    uDone += uint32_t(n);
  }
  return FsError::None;
}

FsError File::GetSize(uint64_t& uSize)
{
  struct stat st;
  if (fstat(m_nFd, &st) != 0)
    return FromErrno(errno);
  uSize = uint64_t(st.st_size);
  return FsError::None;
}

FsError File::SetSize(uint64_t uSize)
{
  return ftruncate(m_nFd, off_t(uSize)) == 0 ? FsError::None : FromErrno(errno);
}

FsError File::Sync()
{
  return fdatasync(m_nFd) == 0 ? FsError::None : FromErrno(errno);
}

} // namespace Corvel::OS
