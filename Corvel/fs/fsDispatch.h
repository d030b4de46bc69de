// The mount dispatcher: joins file systems into one name space, routing each
// path to the file system whose mount path is its longest prefix (compared
// without regard to ASCII case), with that prefix cut off. Mount and Unmount
// take the FS lock; the other operations expect the caller to hold it.
#pragma once

#include <string>
#include <vector>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class IDispatchFS : public IFileSystem
{
public:
  // Appends a mount; mount paths have no leading or trailing '/', "" is the top.
  virtual void Mount(RCPtr<IFileSystem> fs, const char* pPath) = 0;
  // Removes the earliest mount of that path; "Path Not Found" when none.
  virtual ErrorCategory Unmount(const char* pPath) = 0;
};

class CDispatchFS : public IDispatchFS, public virtual CFSRefCounted
{
public:
  struct MountPoint
  {
    std::string path;
    RCPtr<IFileSystem> fs;
  };

  void Mount(RCPtr<IFileSystem> fs, const char* pPath) override;
  ErrorCategory Unmount(const char* pPath) override;

  ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) override;
  ErrorCategory FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder) override;
  bool Exists(const char* pPath) override;
  uint32_t GetFileSize(const char* pPath) override;
  ErrorCategory Delete(const char* pPath) override;
  ErrorCategory Rename(const char* pOld, const char* pNew) override;
  ErrorCategory Replace(const char* pFrom, const char* pTo) override;
  ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) override;
  ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear) override;
  ErrorCategory CreateDirectory(const char* pPath) override;
  ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) override;
  ErrorCategory ReservedQuery(const char* pPath, uint32_t uA, uint32_t uB) override;
  ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out) override;
  ErrorCategory ReservedUpdate(const char* pPath, uint32_t uA, uint32_t uB) override;
  ErrorCategory SetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock> value) override;
  ErrorCategory Flush() override;
  RCPtr<IFileSystem> GetInner() override { return {}; }

  // The file system serving pPath, the remainder to hand it (null when pPath
  // names the mount point itself) and the mount index; null when none matches.
  RCPtr<IFileSystem> Resolve(const char* pPath, const char*& pRest, int& nIndex);
  // As Resolve, the mount index alone (-1 when none matches).
  int FindMount(const char* pPath, const char*& pRest) const;
  // Rename or Replace in the one mounted file system both paths lie in.
  using PairOperation = ErrorCategory (IFileSystem::*)(const char*, const char*);
  ErrorCategory RoutePair(const char* pOld, const char* pNew, PairOperation pfnOperation);
  // Both paths in one mounted file system, below its mount point.
  ErrorCategory ResolvePair(const char* pOld, const char* pNew, RCPtr<IFileSystem>& fs, const char*& pOldRest,
                            const char*& pNewRest);

private:
  std::vector<MountPoint> m_Mounts;  // in mount order
  bool m_bFlushing = false;          // a dispatcher reachable from its mounts flushes once
};

// A new, empty dispatcher; null when memory runs out.
RCPtr<IDispatchFS> CreateDispatchFS();

} // namespace Corvel
