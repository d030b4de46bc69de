// Native files and folders over POSIX.
#include "Corvel/os/osFile.h"
#include "Corvel/os/osSpawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvel::OS {

// Wraps POSIX calls for whole files, folder listings, well-known paths and a writable file object.
// The free functions keep no state between calls, and failure comes back as false or a marker
// value, never as an exception thrown for the system error. NativeFile owns one descriptor, with
// -1 meaning closed: Create opens it, Write and Flush use it, and Close or the destructor releases
// it.
FolderResult CreateFolder(const char* pPath)
{
  if (mkdir(pPath, 0777) == 0)
    return FolderResult::Created;
  if (errno == EEXIST) {
    struct stat st;
    if (stat(pPath, &st) == 0 && S_ISDIR(st.st_mode))
      return FolderResult::AlreadyExists;
  }
  return FolderResult::Failed;
}

bool PathExists(const char* pPath)
{
  struct stat st;
  return stat(pPath, &st) == 0;
}

bool DeleteFile(const char* pPath)
{
  return unlink(pPath) == 0;
}

bool MoveFile(const char* pFrom, const char* pTo)
{
  // renameat2 with RENAME_NOREPLACE keeps an existing target; link+unlink
  // serves file systems that lack it.
  if (renameat2(AT_FDCWD, pFrom, AT_FDCWD, pTo, RENAME_NOREPLACE) == 0)
    return true;
  // Only these two errors lead to the fallback; any other, such as EEXIST for an existing target,
  // is final.
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // link also fails when the target exists, so the fallback doesn't overwrite either.
  if (link(pFrom, pTo) != 0)
    return false;
  unlink(pFrom);
  return true;
}

bool CopyFile(const char* pFrom, const char* pTo)
{
  int in = open(pFrom, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  int out = open(pTo, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  char buf[65536];
  bool bOk = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // Zero is the end of the file, a negative count a read error.
      bOk = n == 0;
      break;
    }
    if (!WriteAll(out, buf, size_t(n))) {
      bOk = false;
      break;
    }
  }
  close(in);
  // close stands first so that the descriptor is released even after a failed copy; its own error
  // also makes the copy fail.
  return close(out) == 0 && bOk;
}

bool ReadWholeFile(const char* pPath, size_t uMaxSize, std::vector<uint8_t>& out)
{
  int nFd = open(pPath, O_RDONLY | O_CLOEXEC);
  if (nFd < 0)
    return false;
  struct stat st{};
  // The size is checked before the buffer grows, so uMaxSize bounds the allocation. Anything but a
  // regular file is refused.
  bool bOk = fstat(nFd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= uMaxSize;
  if (bOk) {
    out.resize(size_t(st.st_size));
    size_t uDone = 0;
    while (bOk && uDone < out.size()) {
      ssize_t n = read(nFd, out.data() + uDone, out.size() - uDone);
      // A read of zero bytes here means the file became shorter than fstat reported, which counts
      // as failure.
      bOk = n > 0;
      uDone += bOk ? size_t(n) : 0;
    }
  }
  close(nFd);
  return bOk;
}

std::vector<std::string> FindSystemFallbackFonts()
{
  static const char* const kFiles[] = {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                                       "/usr/share/fonts/truetype/droid/DroidSansFallback.ttf"};
  std::vector<std::string> found;
  for (const char* pFile : kFiles)
    if (PathExists(pFile))
      found.emplace_back(pFile);
  return found;
}

int64_t GetFileSize(const char* pPath)
{
  struct stat st;
  return stat(pPath, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool ListFiles(const char* pFolder, const char* pSuffix, std::vector<FileEntry>& out)
{
  DIR* pDir = opendir(*pFolder ? pFolder : ".");
  if (!pDir)
    return false;
  size_t uSuffix = strlen(pSuffix);
  std::string path;
  while (dirent* pEnt = readdir(pDir)) {
    size_t uLen = strlen(pEnt->d_name);
    // With suffix ".txt", "A.TXT" has length 5 and is compared from offset 1, without regard to
    // case.
    if (uLen < uSuffix || strcasecmp(pEnt->d_name + uLen - uSuffix, pSuffix) != 0)
      continue;
    // No separator is added, so pFolder must be empty or end in '/'.
    path.assign(pFolder).append(pEnt->d_name);
    struct statx stx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME | STATX_TYPE, &stx) != 0)
      continue;
    if (!S_ISREG(stx.stx_mode))
      continue;
    // The mask tells whether the file system supplied a birth time; otherwise the change time
    // stands in.
    const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
    out.push_back({pEnt->d_name, int64_t(t.tv_sec) * 1000000000ll + t.tv_nsec});
  }
  closedir(pDir);
  return true;
}

int64_t GetModificationTime(const char* pPath)
{
  struct stat st;
  // Failure gives 0 here, while GetFileSize gives -1.
  return stat(pPath, &st) == 0 ? int64_t(st.st_mtime) : 0;
}

std::string GetExecutablePath()
{
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return {};
  // readlink writes no terminating null, so the string is built from the returned length.
  return std::string(buf, size_t(n));
}

std::string GetTempFolder()
{
  const char* pDir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps back() below valid.
  std::string s = (pDir && *pDir) ? pDir : "/tmp";
  if (s.back() != '/')
    s += '/';
  return s;
}

std::string GetCurrentFolder()
{
  char buf[4096];
  if (!getcwd(buf, sizeof(buf)))
    return "./";
  std::string s = buf;
  if (s.back() != '/')
    s += '/';
  return s;
}

NativeFile::~NativeFile()
{
  Close();
}

bool NativeFile::Create(const char* pPath)
{
  // The previous file is closed first, so it is gone even when the new open fails.
  Close();
  m_nFd = open(pPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return m_nFd >= 0;
}

bool NativeFile::Write(const void* pData, size_t uSize)
{
  return WriteAll(m_nFd, pData, uSize);
}

void NativeFile::Flush()
{
  if (m_nFd >= 0)
    fsync(m_nFd);
}

void NativeFile::Close()
{
  if (m_nFd >= 0) {
    close(m_nFd);
    // The reset makes a second Close, or the destructor after it, do nothing.
    m_nFd = -1;
  }
}

} // namespace Corvel::OS
