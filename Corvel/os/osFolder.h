// Files and folders of the disk for the folder file system. Paths are UTF-8
// with '/' separators, relative to the current folder unless they begin with
// '/'. Engine names are found without regard to ASCII case: ResolvePath maps
// a path onto the disk's spelling. Opens keep the engine's sharing rules
// between the process's own open files. All functions are thread-safe; an
// OS::File is used by several threads only for positioned reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvel::OS {

enum class FsError {
  None,
  FileNotFound,
  PathNotFound,
  AccessDenied,
  TooManyOpenFiles,
  WriteProtect,
  NotReady,
  SharingViolation,
  DiskFull,
  AlreadyExists,
  Other,
};

// The disk spelling of a path: each existing component is looked up without
// regard to ASCII case (an exact spelling wins; among several entries that
// differ only in case, the first in byte order); from the first missing
// component on, the path is kept as given.
// pMissing, when given, is set when the path is known not to exist (a
// component is missing from a folder that could be listed).
std::string ResolvePath(const char* pPath, bool* pMissing = nullptr);
// ResolvePath over the path held in path, written back into it: no new
// string for the many lookups of one caller.
void ResolvePathInPlace(std::string& path, bool* pMissing = nullptr);
// The process's own changes show in ResolvePath at once, other programs'
// within a tick of the coarse clock. This reads every change already
// reported now, so that a change another program finished before the call
// shows in the next lookup.
void WaitForOutsideChanges();

struct PathInfo
{
  bool bExists = false;
  bool bDirectory = false;  // a link to a folder counts as a folder
  bool bLink = false;       // the entry itself is a symbolic link
  bool bReadOnly = false;   // no write permission for the owner
  bool bHidden = false;     // name begins with '.', or marked hidden
  uint64_t uSize = 0;
  uint64_t uDevice = 0, uInode = 0;
};
// Information on a disk path (no case lookup).
FsError GetPathInfo(const char* pDiskPath, PathInfo& info);
// Whether an entry is there (a dangling link counts), with one system call.
bool HasEntry(const char* pDiskPath);

// A 16-byte date record: year, month, day of week (0 = Sunday), day, hour,
// minute, second, milliseconds, each 16 bits, in local time.
struct TimeRecord
{
  uint16_t year, month, dayOfWeek, day, hour, minute, second, millisecond;
};
// Birth time (the change time where the disk keeps none) and modification time.
FsError GetPathTimes(const char* pDiskPath, TimeRecord& creation, TimeRecord& modification);

struct FolderEntry
{
  std::string name;
  PathInfo info;
};
// The entries of a folder but "." and "..", sorted by name without regard to
// ASCII case. Without bWithInfo the names come from one pass over the folder
// and info stays empty (bExists false); GetEntryInfo fills it when wanted.
FsError ListFolder(const char* pDiskPath, std::vector<FolderEntry>& out, bool bWithInfo = true);
// What ListFolder tells of one entry of a folder (a link reports what it
// points to, with bLink set; no hidden mark is read).
FsError GetEntryInfo(const char* pFolderDisk, const char* pName, PathInfo& info);

FsError MakeFolder(const char* pDiskPath);
// Removes a file or a symbolic link (never what it points to).
FsError RemoveFile(const char* pDiskPath);
// Removes an empty folder.
FsError RemoveFolder(const char* pDiskPath);
// Fails with AlreadyExists when the target exists.
FsError RenameNoReplace(const char* pOldDisk, const char* pNewDisk);
// Plain rename (a change of spelling of one entry).
FsError RenameEntry(const char* pOldDisk, const char* pNewDisk);
FsError SetReadOnly(const char* pDiskPath, bool bReadOnly);
FsError SetHidden(const char* pDiskPath, bool bHidden);
// The absolute form of a path, "." and ".." components removed.
std::string GetFullPath(const char* pPath);
// True when a file of the process is open at that disk path.
bool IsOpenInProcess(const char* pDiskPath);

// An open file of the disk.
class File
{
public:
  enum Disposition { OpenExisting, OpenAlways, CreateAlways, TruncateExisting };
  static constexpr uint32_t AccessRead = 1, AccessWrite = 2, ShareRead = 4, ShareWrite = 8;

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens with access and share bits; another open of the same file in this
  // process that the two sharing sets exclude fails with SharingViolation.
  FsError Open(const char* pDiskPath, uint32_t uAccess, Disposition disposition);
  void Close();
  bool IsOpen() const { return m_nFd >= 0; }

  // Positioned transfers, no file pointer: safe from several threads.
  FsError ReadAt(uint64_t uOffset, void* pDest, uint32_t uSize, uint32_t& uDone);
  FsError WriteAt(uint64_t uOffset, const void* pSrc, uint32_t uSize, uint32_t& uDone);
  FsError GetSize(uint64_t& uSize);
  // The size the file had when it was opened (0 after a truncating open).
  uint64_t GetOpenedSize() const { return m_uOpenedSize; }
  FsError SetSize(uint64_t uSize);
  FsError Sync();

private:
  FsError Register(int nFd, uint64_t uDevice, uint64_t uInode, uint64_t uSize, uint32_t uAccess);

  int m_nFd = -1;
  uint64_t m_uDevice = 0, m_uInode = 0;
  uint32_t m_uAccess = 0;
  uint64_t m_uOpenedSize = 0;
};

} // namespace Corvel::OS
