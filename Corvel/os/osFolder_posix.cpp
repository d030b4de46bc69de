// Files and folders over POSIX, with the engine's sharing rules kept between
// the process's own opens; the case lookup of names is the folder index's.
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

#include "Corvel/os/osFolderIndex.h"

namespace Corvel::OS {

namespace {

// Turns requests on disk paths into POSIX calls and folds errno values into FsError codes.
// Creations, removals and renames that succeed are reported to FolderIndex, so that it can follow
// the disk. Open files pass through one process-wide table keyed by device and inode: File::Open
// obtains a descriptor, Register checks it against the other opens and enters it, and Close takes
// it out again. A mutex guards that table, while a File's own members have no lock. Existing
// contents are truncated only after Register has agreed.
constexpr char kHiddenAttr[] = "user.verdano.hidden";

// Several causes share one code, so the errno can't be recovered from the result. ENOENT becomes
// FileNotFound without a look at the folder; LastError is the variant that tells the two cases
// apart.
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
  // A slash at index 0 means the parent is the root, which must keep its one character: "/x" gives
  // "/", while "a/b/x" gives "a/b".
  parent.resize(uSlash ? uSlash : 1);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? FsError::FileNotFound : FsError::PathNotFound;
}

// Call it straight after the failing call. errno is copied first because the stat in MissingError
// may overwrite it.
FsError LastError(const char* pDiskPath)
{
  int nErr = errno;
  return nErr == ENOENT ? MissingError(pDiskPath) : FromErrno(nErr);
}

// With lstat a dangling link counts as existing, since its name is taken all the same.
bool EntryExists(const char* pPath)
{
  struct stat st;
  return lstat(pPath, &st) == 0;
}

// Files open in this process: (device, inode) -> access and share bits of each open.
struct OpenTable
{
  std::mutex lock;
  // A multimap, because one file may be open several times, with one entry per open.
  std::multimap<std::pair<uint64_t, uint64_t>, uint32_t> opens;
};

// The function-local static is built on first use, and the language makes that thread-safe.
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
  // Both directions must pass. If a has AccessRead with ShareRead only, and b has AccessWrite
  // sharing everything, b accepts a's reading but a refuses b's writing, so the pair fails.
  return allows(a, b) && allows(b, a);
}

// When a link resolves, st is the target's record: type, size and identity then describe the
// target, and only bLink remembers the link. Read-only looks at the owner's write bit alone, the
// same bit that OpenExistingOrCreate tests.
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

// A null buffer of size 0 asks only for the value's length, so presence counts and not content.
// Any failure, such as a filesystem without attributes, reads as not hidden.
bool HasHiddenMark(const char* pPath)
{
  return lgetxattr(pPath, kHiddenAttr, nullptr, 0) >= 0;
}

// The record is in local time. struct tm counts years from 1900 and months from 0, hence the
// offsets; nanoseconds are cut to whole milliseconds, so 987654321 gives 987.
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
FsError GetPathInfo(const char* pDiskPath, PathInfo& info)
{
  info = PathInfo();
  struct stat st;
  // An empty path stands for the current folder.
  if (lstat(*pDiskPath ? pDiskPath : ".", &st) != 0)
    return LastError(pDiskPath);
  bool bLink = S_ISLNK(st.st_mode);
  // A link whose target can't be reached keeps its own record, so it is still reported as
  // existing.
  if (bLink) {
    struct stat target;
    if (stat(pDiskPath, &target) == 0)
      st = target;
  }
  FillInfo(st, bLink, BaseName(pDiskPath), info);
  info.bHidden = info.bHidden || HasHiddenMark(pDiskPath);
  return FsError::None;
}

bool HasEntry(const char* pDiskPath)
{
  struct stat st;
  return lstat(*pDiskPath ? pDiskPath : ".", &st) == 0;
}

// statx with no flags follows links, so the times are the target's, and a dangling link fails here
// although GetPathInfo accepts it.
FsError GetPathTimes(const char* pDiskPath, TimeRecord& creation, TimeRecord& modification)
{
  struct statx stx;
  if (statx(AT_FDCWD, *pDiskPath ? pDiskPath : ".", 0, STATX_BTIME | STATX_CTIME | STATX_MTIME, &stx) != 0)
    return LastError(pDiskPath);
  // Not every filesystem keeps a birth time. The returned mask tells whether one came; otherwise
  // the inode change time stands in for it.
  creation = ToRecord((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime);
  modification = ToRecord(stx.stx_mtime);
  return FsError::None;
}

namespace {

// Names are resolved against the folder's descriptor, so a listing stays with the folder it opened
// even if that folder is renamed meanwhile.
bool EntryInfoAt(int nFolderFd, const char* pName, PathInfo& info)
{
  struct stat st;
  if (fstatat(nFolderFd, pName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  bool bLink = S_ISLNK(st.st_mode);
  if (bLink) {
    struct stat target;
    if (fstatat(nFolderFd, pName, &target, 0) == 0)
      st = target;
  }
  FillInfo(st, bLink, BaseName(pName), info);
  return true;
}

} // namespace

// Entries are appended to out, and the final sort covers whatever it held before.
FsError ListFolder(const char* pDiskPath, std::vector<FolderEntry>& out, bool bWithInfo)
{
  int nFd = open(*pDiskPath ? pDiskPath : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The folder itself was asked for, so its absence is "path not found" rather than "file not
  // found".
  if (nFd < 0)
    return errno == ENOENT ? FsError::PathNotFound : FromErrno(errno);
  // On success pDir owns nFd and closedir releases both; only a failed fdopendir leaves nFd to be
  // closed by hand.
  DIR* pDir = fdopendir(nFd);
  if (!pDir) {
    close(nFd);
    return FromErrno(errno);
  }
  while (dirent* pEnt = readdir(pDir)) {
    if (strcmp(pEnt->d_name, ".") == 0 || strcmp(pEnt->d_name, "..") == 0)
      continue;
    FolderEntry entry;
    entry.name = pEnt->d_name;
    if (bWithInfo && !EntryInfoAt(nFd, pEnt->d_name, entry.info))
      continue;  // gone meanwhile
    out.push_back(std::move(entry));
  }
  closedir(pDir);
  // Case is ignored first, so "apple" comes before "Banana". Names equal but for case fall back to
  // byte order, "Readme" before "readme", which keeps the result independent of readdir's order.
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
    int n = strcasecmp(a.name.c_str(), b.name.c_str());
    return n != 0 ? n < 0 : a.name < b.name;
  });
  return FsError::None;
}

FsError GetEntryInfo(const char* pFolderDisk, const char* pName, PathInfo& info)
{
  info = PathInfo();
  std::string path = *pFolderDisk ? pFolderDisk : ".";
  if (path.back() != '/')
    path += '/';
  path += pName;
  // EntryInfoAt returns right after its failing call, so errno still belongs to that call.
  return EntryInfoAt(AT_FDCWD, path.c_str(), info) ? FsError::None : FromErrno(errno);
}

FsError MakeFolder(const char* pDiskPath)
{
  if (mkdir(pDiskPath, 0777) != 0)
    return LastError(pDiskPath);
  // The index is told only after the disk has changed, so a failed call leaves it untouched. The
  // removals below keep the same rule.
  FolderIndex::NoteCreated(pDiskPath);
  return FsError::None;
}

FsError RemoveFile(const char* pDiskPath)
{
  if (unlink(pDiskPath) != 0)
    return LastError(pDiskPath);
  FolderIndex::NoteRemoved(pDiskPath);
  return FsError::None;
}

FsError RemoveFolder(const char* pDiskPath)
{
  if (rmdir(pDiskPath) != 0)
    return errno == ENOTEMPTY ? FsError::Other : LastError(pDiskPath);
  FolderIndex::NoteRemoved(pDiskPath);
  return FsError::None;
}

namespace {

// The removal is noted first: if both paths are the same, the last note must say that the entry
// exists.
void NoteRenamed(const char* pOldDisk, const char* pNewDisk)
{
  FolderIndex::NoteRemoved(pOldDisk);
  FolderIndex::NoteCreated(pNewDisk);
}

} // namespace

FsError RenameNoReplace(const char* pOldDisk, const char* pNewDisk)
{
  if (renameat2(AT_FDCWD, pOldDisk, AT_FDCWD, pNewDisk, RENAME_NOREPLACE) == 0) {
    NoteRenamed(pOldDisk, pNewDisk);
    return FsError::None;
  }
  // EINVAL and ENOSYS can mean that the filesystem or kernel lacks the flag; other errors are
  // final. EINVAL also comes from moving a folder into itself, which the plain rename can then
  // report.
  if (errno != EINVAL && errno != ENOSYS)
    return errno == ENOENT ? MissingError(pOldDisk) : FromErrno(errno);
  // The disk can't refuse replacing by itself.
  if (EntryExists(pNewDisk))
    return FsError::AlreadyExists;
  return RenameEntry(pOldDisk, pNewDisk);
}

// As rename does, this replaces an existing file at the new path.
FsError RenameEntry(const char* pOldDisk, const char* pNewDisk)
{
  if (rename(pOldDisk, pNewDisk) != 0)
    return LastError(pOldDisk);
  NoteRenamed(pOldDisk, pNewDisk);
  return FsError::None;
}

FsError SetReadOnly(const char* pDiskPath, bool bReadOnly)
{
  struct stat st;
  if (stat(pDiskPath, &st) != 0)
    return LastError(pDiskPath);
  mode_t mode = st.st_mode & 07777;
  // Setting clears all three write bits, clearing gives back only the owner's: 0664 becomes 0444,
  // then 0644.
  mode = bReadOnly ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return chmod(pDiskPath, mode) == 0 ? FsError::None : LastError(pDiskPath);
}

// Both directions may be repeated: flag 0 creates or replaces the mark, and ENODATA means there
// was none to remove. Clearing it does not reveal a name with a leading dot, which GetPathInfo
// reports as hidden anyway.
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

// Works on the text alone, so links are not resolved and the path need not exist. "/a/./b/../c/"
// collects a and b, drops b at "..", adds c and gives "/a/c/". A ".." at the root is ignored.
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
    // The last piece has uEnd at the length, so this step takes i past it and ends the loop.
    i = uEnd + 1;
  }
  std::string out;
  for (const std::string& part : parts)
    out += '/' + part;
  if (!joined.empty() && joined.back() == '/' && !out.empty())
    out += '/';
  return out.empty() ? "/" : out;
}

// The match is by device and inode, so a file opened under another hard link is found too.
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

namespace {

// A creating open first tries to make the file anew: when that works there
// was nothing to look at before (no folder, no read-only file) and nothing
// to truncate. -1 when it did not (the name is taken, or the open would fail
// anyway): the full open then decides, and reports as it always has.
int CreateNew(const char* pDiskPath, int nFlags, File::Disposition disposition)
{
  if (disposition != File::OpenAlways && disposition != File::CreateAlways)
    return -1;
  return open(pDiskPath, nFlags | O_CREAT | O_EXCL, 0666);
}

// The open after a look at what is there (a folder, a read-only file).
FsError OpenExistingOrCreate(const char* pDiskPath, int nFlags, uint32_t uAccess, File::Disposition disposition,
                             int& nFd, bool& bCreated)
{
  struct stat st;
  // A plain read needs no look before the open: the open itself finds a
  // missing file, and the look after it a folder.
  bool bWrites = (uAccess & File::AccessWrite) || disposition != File::OpenExisting;
  bool bExisted = bWrites && stat(pDiskPath, &st) == 0;
  if (bExisted && S_ISDIR(st.st_mode))
    return FsError::AccessDenied;
  // Read-only files refuse writers even to a privileged process.
  bool bWriteAccess =
      (uAccess & File::AccessWrite) || disposition == File::CreateAlways || disposition == File::TruncateExisting;
  if (bExisted && bWriteAccess && !(st.st_mode & S_IWUSR))
    return FsError::AccessDenied;
  // O_TRUNC is left out on purpose of the order in Open: the sharing check comes before
  // truncation.
  if (disposition == File::OpenAlways || disposition == File::CreateAlways)
    nFlags |= O_CREAT;
  nFd = open(pDiskPath, nFlags, 0666);
  if (nFd < 0)
    return LastError(pDiskPath);
  // For a plain read bExisted is false without a look, but O_CREAT is then unset, so nothing is
  // reported as created.
  bCreated = !bExisted && (nFlags & O_CREAT);
  return FsError::None;
}

} // namespace

// The former file is closed first, so a failed open leaves the object closed and not on its old
// file.
FsError File::Open(const char* pDiskPath, uint32_t uAccess, Disposition disposition)
{
  Close();
  int nFlags = O_CLOEXEC | ((uAccess & AccessWrite) ? ((uAccess & AccessRead) ? O_RDWR : O_WRONLY) : O_RDONLY);
  int nFd = CreateNew(pDiskPath, nFlags, disposition);
  const bool bMadeNew = nFd >= 0;
  bool bCreated = bMadeNew;
  if (!bMadeNew) {
    FsError err = OpenExistingOrCreate(pDiskPath, nFlags, uAccess, disposition, nFd, bCreated);
    if (err != FsError::None)
      return err;
  }
  if (bCreated)
    FolderIndex::NoteCreated(pDiskPath);
  struct stat st;
  // Asking the descriptor describes the file really opened, whatever the path names by now. It
  // also catches a folder opened for plain reading.
  if (fstat(nFd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(nFd);
    return FsError::AccessDenied;
  }
  // On refusal Register has already closed nFd, so it must not be closed again here.
  if (FsError err = Register(nFd, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), uAccess);
      err != FsError::None)
    return err;
  // A file this open made is empty already: truncating it again would only
  // cost a call (and, on ext4, a flush of its data when it is closed).
  if ((disposition == CreateAlways || disposition == TruncateExisting) && !bMadeNew) {
    // The contents go only now, so an open refused for sharing leaves them intact.
    m_uOpenedSize = 0;
    if (ftruncate(nFd, 0) != 0) {
      FsError err = FromErrno(errno);
      Close();
      return err;
    }
  }
  return FsError::None;
}

// Takes the open descriptor as this file's when no other open of the same
// file in the process refuses the access; closes it otherwise.
FsError File::Register(int nFd, uint64_t uDevice, uint64_t uInode, uint64_t uSize, uint32_t uAccess)
{
  std::pair<uint64_t, uint64_t> id{uDevice, uInode};
  {
    // One lock spans check and insertion; otherwise two conflicting opens could each find the
    // table free and both enter.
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
  m_uOpenedSize = uSize;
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
      // Entries with equal bits are interchangeable, so one is erased, whichever open added it.
      if (it->second == m_uAccess) {
        Opens().opens.erase(it);
        break;
      }
    }
  }
  // The table entry goes first. While the descriptor is open its inode number can't pass to a new
  // file, so no other file meets a stale entry.
  close(m_nFd);
  m_nFd = -1;
}

// Repeats short reads until uSize bytes or the end of the file. Reaching the end is no error: 100
// bytes asked at offset 70 of an 80-byte file give None with uDone 10. After a failure uDone still
// counts what arrived.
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

// Repeats short writes in the same way. A write of 0 bytes ends the loop instead of spinning, so
// compare uDone with uSize even on None.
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

// The size at this moment, unlike m_uOpenedSize, which is set only during opening.
FsError File::GetSize(uint64_t& uSize)
{
  struct stat st;
  if (fstat(m_nFd, &st) != 0)
    return FromErrno(errno);
  uSize = uint64_t(st.st_size);
  return FsError::None;
}

// Growing the file fills the new part with zeros; shrinking drops the tail.
FsError File::SetSize(uint64_t uSize)
{
  return ftruncate(m_nFd, off_t(uSize)) == 0 ? FsError::None : FromErrno(errno);
}

// fdatasync flushes the data and the metadata needed to read it back, such as a new size, but may
// leave timestamps for later.
FsError File::Sync()
{
  return fdatasync(m_nFd) == 0 ? FsError::None : FromErrno(errno);
}

} // namespace Corvel::OS
