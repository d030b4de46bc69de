// The interfaces of the virtual file system: file systems, open files
// (blocks) and folder enumerators, their open modes, attribute bits, error
// categories and the reference-counting base they share.
//
// Rules: an operation reports failure by returning an error category (null
// when it worked), with the details in the thread's error text (SetError).
// Categories compare by pointer. Paths are UTF-8 with '/' separators,
// relative to the file system they are handed to; names compare without
// regard to ASCII case. Tree operations run under the FS lock (the facade
// takes it); block reads and writes and enumerator steps run outside it.
// Out arguments are counted references; a new object's count starts at 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel {

class StrID;

namespace Err {
extern const char FileSystemError[];     // "File Sytem Error"
extern const char FileNotFound[];        // "File Not Found"
extern const char PathNotFound[];        // "Path Not Found"
extern const char VolumeNotFound[];      // "Volume Not Found"
extern const char AccessDenied[];        // "Access Denied"
extern const char NoMoreFiles[];         // "No More Files"
extern const char NotReady[];            // "Not Ready"
extern const char TooManyOpenFiles[];    // "Too Many Open Files"
extern const char WriteProtect[];        // "Write Protect"
extern const char DiskFull[];            // "Disk Full"
extern const char SharingViolation[];    // "Sharing Violation"
extern const char NoUnicodeTranslation[];// "No Unicode Translation"
extern const char BlockError[];          // "Block Error"
extern const char PoolError[];           // "Pool Error"
extern const char AllocationError[];     // "Allocation Error"
extern const char NotSizable[];          // "Memory block is not sizable"
extern const char RenameCrossFSs[];      // "Rename Cross FSs"
extern const char InvalidChar[];         // "Invalid Char"
extern const char EndsWithDot[];         // "Ends With Dot"
extern const char BeginsWithSpace[];     // "Begins With Space"
extern const char ReservedWinName[];     // "Reserved Win Name"
// "Invalid Format" is Err::InvalidFormat of crError.h.
} // namespace Err

namespace FS {

constexpr uint32_t OPEN_READ = 0x01;
constexpr uint32_t OPEN_WRITE = 0x02;         // the facade does not decode files opened with it
constexpr uint32_t OPEN_CREATE = 0x04;        // create when missing; with OPEN_TRUNCATE always anew
constexpr uint32_t OPEN_TRUNCATE = 0x08;      // without OPEN_CREATE the file must exist
constexpr uint32_t OPEN_SHARE_READ = 0x10;
constexpr uint32_t OPEN_SHARE_WRITE = 0x20;
constexpr uint32_t OPEN_RAW = 0x40;           // the facade does not decode the file

constexpr uint32_t ATTR_DIRECTORY = 1;        // mount points report exactly this
constexpr uint32_t ATTR_READONLY = 2;
constexpr uint32_t ATTR_HIDDEN = 4;

// The recursive FS lock; absent (locking does nothing) before Init and after
// Done. Lock order: the FS lock may be held while taking the statistics lock,
// never the other way round.
void LockFS();
void UnlockFS();
bool HasFSLock();

class ScopedFSLock
{
public:
  ScopedFSLock() { LockFS(); }
  ~ScopedFSLock() { UnlockFS(); }
  ScopedFSLock(const ScopedFSLock&) = delete;
  ScopedFSLock& operator=(const ScopedFSLock&) = delete;
};

// Metadata keys, interned at first use ("OSPath", "CreationTime",
// "ModificationTime"); compared by identity.
const StrID& KeyOSPath();
const StrID& KeyCreationTime();
const StrID& KeyModificationTime();

} // namespace FS

// Reference counting of every file-system object: the count changes under the
// FS lock when it exists, and the last Release runs the destructor inside it.
class CFSRefCounted : public virtual IRefCounted
{
public:
  int32_t AddRef() override;
  int32_t Release() override;
  int32_t GetRefCount() const override { return m_nRefCount.load(std::memory_order_relaxed); }

protected:
  ~CFSRefCounted() override = default;

private:
  std::atomic<int32_t> m_nRefCount{0};
};

// Random access to bytes, whether they sit in a file or in memory; offsets
// and sizes are 32-bit.
class IBlock : public virtual IRefCounted
{
public:
  // Reads exactly uSize bytes at uOffset; never past the end.
  virtual ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) = 0;
  // Writes exactly uSize bytes at uOffset; the range must lie inside the size.
  virtual ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) = 0;
  // Size in bytes (0 when it can't be had).
  virtual uint32_t GetSize() = 0;
  virtual ErrorCategory SetSize(uint32_t uSize) = 0;
  virtual ErrorCategory Flush() = 0;
  // Copies uSize bytes from uSrc to uDest; overlapping ranges move correctly.
  // "Block Error" when either range leaves the block.
  virtual ErrorCategory Move(uint32_t uDest, uint32_t uSrc, uint32_t uSize);
  // The bytes when they lie contiguously in memory, else null.
  virtual void* GetMemory() { return nullptr; }
};

namespace FS {

// Entries of one folder; a text returned stays valid until the next call on
// the same enumerator. Used by one thread at a time.
class IEnum : public virtual IRefCounted
{
public:
  // Positioned on an entry.
  virtual bool IsValid() = 0;
  // Steps on; IsValid turns false after the last entry.
  virtual ErrorCategory Next() = 0;
  // The current entry's name (final path component).
  virtual const char* GetName() = 0;
  // The folder given to FindFirst, a '/' unless it is empty, then the name.
  virtual const char* GetPath() = 0;
  // Attribute bits of the current entry; 0 when not positioned.
  virtual uint32_t GetAttributes() = 0;
};

} // namespace FS

class IFileSystem : public virtual IRefCounted
{
public:
  // Opens a file with FS::OPEN_* bits; out takes the new block.
  virtual ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) = 0;
  // Open for a path that may be missing: bExists tells whether Exists would
  // have answered true, and nothing is opened or reported when it would not.
  // File systems that can look the path up once for both override it.
  virtual ErrorCategory OpenIfExists(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode, bool& bExists);
  // Lists the entries of a folder (no pattern); positioned on the first one.
  virtual ErrorCategory FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder) = 0;
  // True for existing files and folders.
  virtual bool Exists(const char* pPath) = 0;
  // Size in bytes, 0 when missing (pack archives answer 0 for every path).
  virtual uint32_t GetFileSize(const char* pPath) = 0;
  virtual ErrorCategory Delete(const char* pPath) = 0;
  // Both paths lie in this file system.
  virtual ErrorCategory Rename(const char* pOld, const char* pNew) = 0;
  virtual ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) = 0;
  // New attributes are (old | uSet) & ~uClear.
  virtual ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear) = 0;
  virtual ErrorCategory CreateDirectory(const char* pPath) = 0;
  // The file's stored bytes when they lie in memory (pData may still be null
  // on success: then read the file normally); "Not Implemented" where unknown.
  virtual ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) = 0;
  virtual ErrorCategory ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB) = 0;
  // Success with a null block: the entry has no value for the key.
  virtual ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out) = 0;
  virtual ErrorCategory ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB) = 0;
  virtual ErrorCategory SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value) = 0;
  // Commits every pending change.
  virtual ErrorCategory Flush() = 0;
  // The file system this one wraps; null for those that wrap nothing.
  virtual RCPtr<IFileSystem> GetInner() = 0;
  // Moves a file over another, which need not exist: how files of user data
  // are saved (written beside, then moved over). Atomic where the file
  // system can; the default deletes the old file and renames.
  virtual ErrorCategory Replace(const char* pFrom, const char* pTo);
};

} // namespace Corvel
