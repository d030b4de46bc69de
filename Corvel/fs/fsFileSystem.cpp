// Error categories, the FS lock, metadata keys and the shared bodies of the
// file-system interfaces.
#include "Corvel/fs/fsFileSystem.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsFSLock.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {

// Supplies default bodies that file systems and blocks inherit, along with the category strings,
// the metadata keys and the process-wide FS lock. The defaults are built from virtual calls on the
// same object, so a derived class gets them by supplying those calls. Reference counting goes
// through the FS lock, which exists between CreateFSLock and DestroyFSLock; outside that span
// locking does nothing and the atomic count works alone.
ErrorCategory IFileSystem::Replace(const char* pFrom, const char* pTo)
{
  // A missing target skips the delete. A failed delete ends the call before pFrom is touched.
  if (Exists(pTo))
    if (ErrorCategory err = Delete(pTo))
      return err;
  return Rename(pFrom, pTo);
}

ErrorCategory IFileSystem::OpenIfExists(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode, bool& bExists)
{
  // bExists stays true when Open fails afterwards, which lets the caller tell a missing path from
  // one that could not be opened.
  bExists = Exists(pPath);
  if (!bExists) {
    out = nullptr;
    return Err::PathNotFound;
  }
  return Open(out, pPath, uMode);
}

namespace Err {
const char FileSystemError[] = "File Sytem Error";
const char FileNotFound[] = "File Not Found";
const char PathNotFound[] = "Path Not Found";
const char VolumeNotFound[] = "Volume Not Found";
const char AccessDenied[] = "Access Denied";
const char NoMoreFiles[] = "No More Files";
const char NotReady[] = "Not Ready";
const char TooManyOpenFiles[] = "Too Many Open Files";
const char WriteProtect[] = "Write Protect";
const char DiskFull[] = "Disk Full";
const char SharingViolation[] = "Sharing Violation";
const char NoUnicodeTranslation[] = "No Unicode Translation";
const char BlockError[] = "Block Error";
const char PoolError[] = "Pool Error";
const char AllocationError[] = "Allocation Error";
const char NotSizable[] = "Memory block is not sizable";
const char RenameCrossFSs[] = "Rename Cross FSs";
const char InvalidChar[] = "Invalid Char";
const char EndsWithDot[] = "Ends With Dot";
const char BeginsWithSpace[] = "Begins With Space";
const char ReservedWinName[] = "Reserved Win Name";
} // namespace Err

namespace FS {

namespace {
std::atomic<std::recursive_mutex*> s_pLock{nullptr};
}

void LockFS()
{
  if (std::recursive_mutex* p = s_pLock.load(std::memory_order_acquire))
    p->lock();
}

void UnlockFS()
{
  if (std::recursive_mutex* p = s_pLock.load(std::memory_order_acquire))
    p->unlock();
}

bool HasFSLock()
{
  return s_pLock.load(std::memory_order_acquire) != nullptr;
}

void CreateFSLock()
{
  // A failed allocation stores null, so locking stays absent. LockFS and UnlockFS load the pointer
  // separately, so no thread may be between them when it changes.
  if (!s_pLock.load(std::memory_order_acquire))
    s_pLock.store(new (std::nothrow) std::recursive_mutex, std::memory_order_release);
}

void DestroyFSLock()
{
  delete s_pLock.exchange(nullptr, std::memory_order_acq_rel);
}

const StrID& KeyOSPath()
{
  static const StrID s_id("OSPath");
  return s_id;
}

const StrID& KeyCreationTime()
{
  static const StrID s_id("CreationTime");
  return s_id;
}

const StrID& KeyModificationTime()
{
  static const StrID s_id("ModificationTime");
  return s_id;
}

} // namespace FS

int32_t CFSRefCounted::AddRef()
{
  FS::ScopedFSLock lock;
  return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t CFSRefCounted::Release()
{
  // The mutex has to be recursive: the destructor runs inside the lock, and releasing other
  // counted objects there locks again on the same thread.
  FS::ScopedFSLock lock;
  int32_t nCount = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (nCount == 0)
    delete this;
  return nCount;
}

ErrorCategory IBlock::Move(uint32_t uDest, uint32_t uSrc, uint32_t uSize)
{
  uint32_t uBlockSize = GetSize();
  // Comparing with the remaining room avoids a 32-bit sum that could wrap: in a block of 100
  // bytes, uSrc 90 with uSize 20 fails because 20 > 10.
  if (uSrc > uBlockSize || uSize > uBlockSize - uSrc || uDest > uBlockSize || uSize > uBlockSize - uDest)
    return SetError(Err::BlockError, "boundary check error");
  if (uSize == 0 || uDest == uSrc)
    return nullptr;
  uint32_t uChunk = std::min<uint32_t>(uSize, 65536);
  char* pBuffer = static_cast<char*>(MemAlloc(uChunk));
  if (!pBuffer)
    return SetError(Err::AllocationError, "move buffer of %u bytes", uChunk);
  ErrorCategory err = nullptr;
  // Walk from the end when moving up, so the source is read before it is overwritten.
  bool bBackward = uDest > uSrc;
  for (uint32_t uDone = 0; uDone < uSize && !err;) {
    uint32_t n = std::min(uChunk, uSize - uDone);
    // For 150000 bytes the backward walk uses offsets 84464, 18928 and 0, the last chunk being
    // 18928 bytes; the forward walk uses 0, 65536 and 131072.
    uint32_t uOffset = bBackward ? uSize - uDone - n : uDone;
    err = Read(uSrc + uOffset, pBuffer, n);
    if (!err)
      err = Write(uDest + uOffset, pBuffer, n);
    uDone += n;
  }
  MemFree(pBuffer);
  return err;
}

} // namespace Corvel
